#pragma once
// The program's help inside the program: the HTML pages of docs/help shown in a text browser,
// since a station computer on a rig may have no web browser at all.

#include <QStringList>
#include <QWidget>

class QLabel;
class QTextBrowser;
class QToolButton;

// Where the pages may be, in order: docs/help in the program folder, the installed share
// folders, the source tree.
QStringList help_folders();
// The first folder of the list that holds index.html, or an empty text.
QString find_help_start(const QStringList& folders);

class THelpWindow : public QWidget {
    Q_OBJECT

public:
    // folders: as help_folders(); the start page is index.html of the first that has one.
    explicit THelpWindow(const QStringList& folders, QWidget* parent = nullptr);
    // Whether the pages were found (otherwise the window says where it looked).
    bool has_pages() const { return !start_.isEmpty(); }
    // Shows a page of the help by its file name and anchor ("settings.html#raznoe"), so a
    // window's help opens where it is explained. Nothing happens when the pages are missing.
    void show_page(const QString& page);

    QTextBrowser* Browser;
    QToolButton* btnBack;
    QToolButton* btnForward;
    QToolButton* btnHome;

private:
    QString start_;
};
