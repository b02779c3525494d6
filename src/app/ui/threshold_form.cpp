/*
 * A dialog for the gas-total threshold and the source of its reading. The constructor fills the
 * field and the radio buttons from the Configuration it holds by reference, and
 * run_threshold_dialog runs the dialog modally. The overridden accept checks the text with
 * is_number before writing the type and value back into that same Configuration, so Cancel leaves
 * it untouched. The validator on the field only limits what can be typed, and the full check
 * happens at OK.
 */
#include "app/ui/threshold_form.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "controls/style_form.h"
#include "lib/numstr.h"
#include "settings/configuration.h"

namespace {

// Digits with one decimal comma or point; the sign is not offered: a negative threshold
// would start an analysis at every reading.
bool is_number(const QString& text) {
    // There are two alternatives: digits with an optional separator and fraction ("12", "12,",
    // "0,050"), or a separator followed by at least one digit (",5"), each with optional blanks
    // around it. An empty text or a lone "," matches neither.
    static const QRegularExpression number(
        QStringLiteral("^\\s*\\d+([.,]\\d*)?\\s*$|^\\s*[.,]\\d+\\s*$"));
    return number.match(text).hasMatch();
}

}  // namespace

TPorogForm::TPorogForm(Configuration& config, bool internal_enabled, QWidget* parent)
    : QDialog(parent), config_(config) {
    setObjectName("PorogForm");
    setWindowTitle(QString::fromUtf8(caption));
    auto* column = new QVBoxLayout(this);

    auto* work = new QGroupBox(QStringLiteral("Работа хроматографа"), this);
    auto* row = new QHBoxLayout(work);
    row->addWidget(new QLabel(QStringLiteral("При показаниях газосумматора более чем: "), work));
    edPorog = new QLineEdit(work);
    edPorog->setObjectName("edPorog");
    edPorog->setAccessibleName(QStringLiteral("Порог срабатывания, %"));
    // The validator also lets through partial input such as an empty field or a lone ".", which is
    // why accept() checks the text again with is_number.
    edPorog->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^\\d*([.,]\\d*)?$")), edPorog));
    row->addWidget(edPorog);
    row->addWidget(new QLabel(QStringLiteral("%"), work));
    column->addWidget(work);

    auto* source = new QGroupBox(QStringLiteral("Источник показаний газосумматора"), this);
    auto* choices = new QVBoxLayout(source);
    rbInternal = new QRadioButton(QStringLiteral("Внутренний газосумматор"), source);
    rbInternal->setObjectName("rbInternal");
    rbRegistration = new QRadioButton(QStringLiteral("С программы \"Регистрация\""), source);
    rbRegistration->setObjectName("rbRegistration");
    choices->addWidget(rbInternal);
    choices->addWidget(rbRegistration);
    column->addWidget(source);
    // A disabled internal source can still end up checked below when the configuration's type
    // selects it.
    rbInternal->setEnabled(internal_enabled);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName("btnCancel");
    btnHelp = new QPushButton(QStringLiteral("Справка"), this);
    btnHelp->setObjectName("btnHelp");
    btnHelp->setEnabled(false);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    column->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &TPorogForm::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TPorogForm::reject);

    (config_.porog_po_summe_type ? rbRegistration : rbInternal)->setChecked(true);
    edPorog->setText(QString::fromStdString(lib::real_to_text(config_.porog_po_summe_value, 3)));
    style_form(this);
}

bool TPorogForm::run_threshold_dialog() {
    return exec() == QDialog::Accepted;
}

void TPorogForm::accept() {
    // An empty field, or one holding only a separator, stops here: refuse shows the message, the
    // field gets focus, and the dialog stays open with nothing stored.
    if (!is_number(edPorog->text())) {
        refuse(QString::fromUtf8(bad_number_text));
        edPorog->setFocus();
        return;
    }
    // The type is true when the registration program's value is the source and false for the
    // internal gas total, the same mapping the constructor used to choose the radio button.
    config_.porog_po_summe_type = rbRegistration->isChecked();
    config_.porog_po_summe_value = lib::text_to_real(edPorog->text().toStdString());
    QDialog::accept();
}

void TPorogForm::refuse(const QString& text) {
    QMessageBox::critical(this, QStringLiteral("Ошибка ввода параметра"), text);
}
