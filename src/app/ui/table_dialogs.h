#pragma once
// The two confirmations of the results table page: clearing the whole table takes two
// deliberate presses; deleting the selected rows asks whether to remove them or zero them.

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

class TDelTableForm : public QDialog {
    Q_OBJECT

public:
    explicit TDelTableForm(QWidget* parent = nullptr);
    // Closed with OK and the box checked.
    bool confirmed() const;

    QCheckBox* CheckBox1;
    QLabel* Label2;
    QPushButton* btnErase;
    QPushButton* btnCancel;

private:
    void erase_pressed();
    bool armed_ = false;
};

class TDelTableRowsForm : public QDialog {
    Q_OBJECT

public:
    enum class Choice { cancel, remove, zero };
    explicit TDelTableRowsForm(QWidget* parent = nullptr);
    Choice choice() const;

    QRadioButton* rbDelete;
    QRadioButton* rbZero;
    QPushButton* btnDelete;
    QPushButton* btnCancel;
};
