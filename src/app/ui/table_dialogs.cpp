/*
 * Two confirmation dialogs for the results table. TDelTableForm clears the whole table only
 * through a ticked box and two presses of the erase button: ticking the box enables the button,
 * the first press arms the dialog and swaps the box for a warning, and the second press accepts.
 * TDelTableRowsForm asks whether the selected rows are removed or filled with zeros, and it cannot
 * be accepted until one choice is picked. Callers run either dialog and then read confirmed() or
 * choice(), and both also check how the dialog was closed.
 */
#include "app/ui/table_dialogs.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TDelTableForm::TDelTableForm(QWidget* parent) : QDialog(parent) {
    setObjectName("DelTableForm");
    setWindowTitle(QStringLiteral("  Очистка таблицы"));
    setAutoFillBackground(true);
    // The whole dialog is painted yellow; setAutoFillBackground above makes the Window colour
    // actually fill it.
    QPalette yellow = palette();
    yellow.setColor(QPalette::Window, QColor(255, 255, 0));
    setPalette(yellow);
    auto* column = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("ВНИМАНИЕ !"), this);
    heading->setObjectName("Label1");
    heading->setAlignment(Qt::AlignCenter);
    QFont big = heading->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 6);
    heading->setFont(big);
    QPalette red = heading->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    heading->setPalette(red);
    column->addWidget(heading);
    CheckBox1 =
        new QCheckBox(QStringLiteral("Да, я действительно хочу стереть все записи в таблице"), this);
    CheckBox1->setObjectName("CheckBox1");
    column->addWidget(CheckBox1);
    Label2 = new QLabel(QStringLiteral("Нажмите кнопку \"Стереть\" ещё раз для очистки записей или "
                                       "\"Отмена\", если Вы не хотите очищать записи"),
                        this);
    Label2->setObjectName("Label2");
    Label2->setWordWrap(true);
    Label2->hide();
    column->addWidget(Label2);
    auto* buttons = new QHBoxLayout;
    btnErase = new QPushButton(QStringLiteral("Стереть..."), this);
    btnErase->setObjectName("btnErase");
    // Erase stays disabled until CheckBox1 is ticked, and the toggled connection below keeps it in
    // step, so unticking disables it again.
    btnErase->setEnabled(false);
    btnErase->setAutoDefault(false);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName("btnCancel");
    // Cancel is the default button and Erase is not auto-default, so Enter closes the dialog
    // without erasing.
    btnCancel->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(btnErase);
    buttons->addWidget(btnCancel);
    column->addLayout(buttons);
    connect(CheckBox1, &QCheckBox::toggled, btnErase, &QPushButton::setEnabled);
    connect(btnErase, &QPushButton::clicked, this, &TDelTableForm::erase_pressed);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The first press only arms the dialog and changes its look; only a press made while armed_ is
// true accepts it.
void TDelTableForm::erase_pressed() {
    if (armed_) {
        accept();
        return;
    }
    // The second press is the one that erases.
    armed_ = true;
    CheckBox1->hide();
    Label2->show();
    // The warning's lines get their full height.
    Label2->setMinimumWidth(CheckBox1->sizeHint().width());
    adjustSize();
    btnErase->setText(QStringLiteral("СТЕРЕТЬ !"));
    QFont bold = btnErase->font();
    bold.setBold(true);
    btnErase->setFont(bold);
    // Focus moves to Cancel, so a key pressed straight after arming does not reach the erase
    // button.
    btnCancel->setFocus();
}

bool TDelTableForm::confirmed() const {
    // All three conditions must hold, so a dialog that was closed any other way, or accepted
    // without the arming press, counts as not confirmed.
    return result() == QDialog::Accepted && armed_ && CheckBox1->isChecked();
}

TDelTableRowsForm::TDelTableRowsForm(QWidget* parent) : QDialog(parent) {
    setObjectName("DelTableRowsForm");
    setWindowTitle(QStringLiteral(" Удаление строк"));
    auto* column = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Что Вы хотите сделать"), this);
    group->setObjectName("RadioGroup1");
    auto* choices = new QVBoxLayout(group);
    rbDelete = new QRadioButton(QStringLiteral("Стереть выделенные строки"), group);
    rbDelete->setObjectName("rbDelete");
    rbZero = new QRadioButton(QStringLiteral("Заполнить выделенные строки нулями"), group);
    rbZero->setObjectName("rbZero");
    choices->addWidget(rbDelete);
    choices->addWidget(rbZero);
    column->addWidget(group);
    auto* buttons = new QHBoxLayout;
    btnDelete = new QPushButton(QStringLiteral("Удалить"), this);
    btnDelete->setObjectName("btnDelete");
    // Neither radio button starts checked, so Delete stays disabled until the operator picks one.
    btnDelete->setEnabled(false);
    btnDelete->setAutoDefault(false);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(btnDelete);
    buttons->addWidget(btnCancel);
    column->addLayout(buttons);
    for (QRadioButton* r : {rbDelete, rbZero})
        connect(r, &QRadioButton::toggled, this, [this] { btnDelete->setEnabled(true); });
    connect(btnDelete, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TDelTableRowsForm::Choice TDelTableRowsForm::choice() const {
    // A rejected or closed dialog gives cancel whatever was picked, and an accepted dialog with
    // neither button checked also falls through to cancel.
    if (result() != QDialog::Accepted) return Choice::cancel;
    if (rbZero->isChecked()) return Choice::zero;
    if (rbDelete->isChecked()) return Choice::remove;
    return Choice::cancel;
}
