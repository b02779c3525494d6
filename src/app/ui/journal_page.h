#pragma once
// The "Журнал" page: the journal's lines in the list `lbLog`, the tool buttons to add an
// entry and to clear the journal, and the same two commands on the list's pop-up menu.

#include <QDialog>
#include <QWidget>
#include <boost/signals2/connection.hpp>
#include <functional>
#include <optional>

class Journal;
class QLineEdit;
class QListWidget;
class QToolButton;

// The operator's line for the journal.
class TLogAddTextForm : public QDialog {
    Q_OBJECT
public:
    explicit TLogAddTextForm(QWidget* parent = nullptr);
    QLineEdit* Edit1;
};

class JournalPage : public QWidget {
    Q_OBJECT

public:
    explicit JournalPage(Journal& journal, QWidget* parent = nullptr);

    // The operator's two commands.
    void AddLogLine();
    void ClearLog();

    // How the commands ask the operator; tests replace them. ask_text: the typed text, or
    // nothing when cancelled. confirm_clear: true for Yes.
    std::function<std::optional<QString>()> ask_text;
    std::function<bool()> confirm_clear;

    // Shows the journal's lines again (after attach_journal, which raises nothing).
    void refresh();

    QListWidget* lbLog;
    QToolButton* tbtnAddText;
    QToolButton* tbtnClearTextLog;

private:
    Journal& journal_;
    boost::signals2::scoped_connection changed_;
};
