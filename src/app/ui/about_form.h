#pragma once
// "О программе": the program, its version and build stamp, the maker's addresses and the
// licences of the libraries it is built on.

#include <QDialog>

class QLabel;
class QPushButton;

// "0.1.0"
QString program_version();
// The build's date and time, "Dec 13 2026 / 07:40:12".
QString build_stamp();
// The source tree the program was built from (its docs/help serves a build that is not
// installed).
QString source_folder();

class TAboutForm : public QDialog {
    Q_OBJECT

public:
    explicit TAboutForm(QWidget* parent = nullptr);

    QLabel* ProductName;
    QLabel* Comments;
    QLabel* Licences;
    QPushButton* OKButton;
};
