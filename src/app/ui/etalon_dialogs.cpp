/*
 * Two dialogs of the calibration window. TEditEtalForm shows one row per gas for its
 * concentration, a repeats choice and an optional dilution of b parts to c. edit() fills the
 * dialog from a line. take() checks the entries and writes them back into line_, and for a new
 * line it also stores the undiluted concentrations in the settings file. OK accepts only when
 * take() succeeds. TEtalStartForm is a prompt with OK and Cancel whose text names the line about
 * to be run.
 */
#include "app/ui/etalon_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "calibration/etalon_procedure.h"
#include "lib/numstr.h"
#include "settings/ini_file.h"

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

TEditEtalForm::TEditEtalForm(const std::vector<std::string>& gas_names, std::string settings_file,
                             QWidget* parent)
    : QDialog(parent), gas_names_(gas_names), settings_file_(std::move(settings_file)) {
    setObjectName("EditEtalForm");
    resize(260, 380);
    auto* v = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Абсолютные значения газов:"), this);
    v->addWidget(heading);
    // One row per gas: column 0 holds the name, column 1 the value.
    Grid1 = new QTableWidget(static_cast<int>(gas_names_.size()), 2, this);
    Grid1->setObjectName("Grid1");
    Grid1->setAccessibleName(QStringLiteral("Концентрации газов"));
    Grid1->horizontalHeader()->hide();
    Grid1->verticalHeader()->hide();
    Grid1->horizontalHeader()->setStretchLastSection(true);
    for (int g = 0; g < static_cast<int>(gas_names_.size()); ++g) {
        auto* name = new QTableWidgetItem(q(gas_names_[static_cast<std::size_t>(g)]) + ", %");
        // Only enabled, so the name cell can be neither edited nor selected.
        name->setFlags(Qt::ItemIsEnabled);
        Grid1->setItem(g, 0, name);
        // A placeholder; edit() overwrites every value.
        Grid1->setItem(g, 1, new QTableWidgetItem("0"));
    }
    Grid1->resizeColumnToContents(0);
    v->addWidget(Grid1, 1);

    auto* repeats = new QHBoxLayout;
    auto* repeats_label = new QLabel(QStringLiteral("Кол-во повторов:"), this);
    repeats->addWidget(repeats_label);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setAccessibleName(QStringLiteral("Кол-во повторов"));
    for (int i = 1; i <= 10; ++i) ComboBox1->addItem(QString::number(i));
    // Index 2 is "3", the same default take() falls back to.
    ComboBox1->setCurrentIndex(2);
    repeats_label->setBuddy(ComboBox1);
    repeats->addWidget(ComboBox1);
    v->addLayout(repeats);

    auto* dilution = new QHBoxLayout;
    CheckBox1 = new QCheckBox(QStringLiteral("Разбавление"), this);
    CheckBox1->setObjectName("CheckBox1");
    dilution->addWidget(CheckBox1);
    // Editable: a dilution that is not in the lists can be typed.
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName("ComboBox2");
    ComboBox2->setAccessibleName(QStringLiteral("Разбавление, числитель"));
    ComboBox2->setEditable(true);
    for (int n : {1, 2, 4, 5, 10, 20, 40, 50, 100, 200, 400, 500, 1000})
        ComboBox2->addItem(QString::number(n));
    dilution->addWidget(ComboBox2);
    dilution->addWidget(new QLabel(QStringLiteral("к"), this));
    ComboBox3 = new QComboBox(this);
    ComboBox3->setObjectName("ComboBox3");
    ComboBox3->setAccessibleName(QStringLiteral("Разбавление, знаменатель"));
    ComboBox3->setEditable(true);
    for (int m : {10,   20,   50,   100,  200,  300,  400,  500,  600,  700,  800, 900,
                  1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800, 1900, 2000})
        ComboBox3->addItem(QString::number(m));
    dilution->addWidget(ComboBox3);
    v->addLayout(dilution);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    v->addLayout(buttons);
    // When take() fails, its message has been shown and the dialog stays open.
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (take()) accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Public, so it can be replaced after construction.
    show_error = [this](const QString& text) { QMessageBox::critical(this, windowTitle(), text); };
}

void TEditEtalForm::edit(const GazEtalLine& line, bool new_line) {
    line_ = line;
    new_line_ = new_line;
    setWindowTitle(new_line ? QStringLiteral("  Добавить") : QStringLiteral("  Редактирование"));
    const int gases = static_cast<int>(gas_names_.size());
    // Sized to the gas count, so every gas index used below and in take() is valid.
    line_.points.resize(static_cast<std::size_t>(gases));
    std::vector<double> shown(static_cast<std::size_t>(gases), 0.0);
    // Cleared on each call, so a previous edit leaves no checked dilution.
    CheckBox1->setChecked(false);
    if (new_line) {
        CheckBox1->setEnabled(true);
        // Values come from the settings file; gases with no remembered value stay at 0.
        const auto remembered = calib::remembered_concentrations(
            lib::IniFile(settings_file_).read_string(section, key, ""), gases);
        for (std::size_t g = 0; g < remembered.size(); ++g) shown[g] = remembered[g];
    } else {
        // For an existing line, dilution can only be changed when its name already holds one.
        CheckBox1->setEnabled(false);
        double undiluted = 1;
        if (const auto d = calib::dilution_of(line.name)) {
            CheckBox1->setEnabled(true);
            CheckBox1->setChecked(true);
            ComboBox2->setCurrentText(QString::number(d->n));
            ComboBox3->setCurrentText(QString::number(d->m));
            // Stored concentrations are diluted ones, shown multiplied by m/n. With "1 / 10", a
            // stored 0.5 shows as 5, and take() turns it back into 5 × 1/10 = 0.5.
            undiluted = static_cast<double>(d->m) / d->n;
        }
        for (int g = 0; g < gases; ++g)
            shown[static_cast<std::size_t>(g)] =
                line_.points[static_cast<std::size_t>(g)].concentration * undiluted;
    }
    for (int g = 0; g < gases; ++g)
        Grid1->item(g, 1)->setText(q(lib::default_real_text(shown[static_cast<std::size_t>(g)])));
    // Repeats with no matching entry leave the combo's current choice unchanged.
    ComboBox1->setCurrentText(QString::number(line.repeats));
}

bool TEditEtalForm::take() {
    const int gases = static_cast<int>(gas_names_.size());
    // Every gas is checked before line_ is touched, so a rejected entry changes nothing.
    std::vector<double> entered;
    for (int g = 0; g < gases; ++g) {
        const QString text = Grid1->item(g, 1)->text();
        const auto v = calib::parse_number(text.toStdString());
        if (!v || *v < 0) {
            show_error(QStringLiteral("Концентрация газа \"%1\" введена неверно: \"%2\". Введите "
                                      "неотрицательное число.")
                           .arg(q(gas_names_[static_cast<std::size_t>(g)]), text));
            return false;
        }
        entered.push_back(*v);
    }
    double factor = 1;
    std::string name;
    // Without dilution the name is empty and the factor is 1.
    if (CheckBox1->isChecked()) {
        int b = 0, c = 0;
        const std::string bt = ComboBox2->currentText().trimmed().toStdString();
        const std::string ct = ComboBox3->currentText().trimmed().toStdString();
        // Both parts must be whole numbers above zero, which also rules out a zero divisor.
        if (!lib::text_to_int(bt, b) || !lib::text_to_int(ct, c) || b <= 0 || c <= 0) {
            show_error(QStringLiteral("Разбавление задаётся двумя целыми положительными числами."));
            return false;
        }
        // Built from the trimmed texts in the same "b / c" form the start prompt shows.
        name = bt + " / " + ct;
        factor = static_cast<double>(b) / c;
    }
    line_.name = name;
    // Anything that is not a whole number of at least 1 becomes 3.
    int repeats = 3;
    if (!lib::text_to_int(ComboBox1->currentText().toStdString(), repeats) || repeats < 1)
        repeats = 3;
    line_.repeats = repeats;
    for (int g = 0; g < gases; ++g)
        line_.points[static_cast<std::size_t>(g)].concentration =
            entered[static_cast<std::size_t>(g)] * factor;
    // Only a new line with a settings file is remembered, and what is stored is the entered,
    // undiluted values.
    if (new_line_ && !settings_file_.empty()) {
        // Written with points: a decimal comma would split the values of the list.
        std::string list;
        for (double v : entered) {
            if (!list.empty()) list += ",";
            std::string t = lib::default_real_text(v);
            for (char& ch : t)
                if (ch == ',') ch = '.';
            list += t;
        }
        // The comma-separated list is stored in quotes.
        lib::IniFile(settings_file_).write_string(section, key, "\"" + list + "\"");
    }
    return true;
}

TEtalStartForm::TEtalStartForm(QWidget* parent) : QDialog(parent) {
    setObjectName("EtalStartForm");
    setWindowTitle(QStringLiteral("  Внимание!!!"));
    auto* v = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setWordWrap(true);
    QFont f = Label1->font();
    f.setPointSize(16);
    f.setBold(true);
    Label1->setFont(f);
    Label1->setStyleSheet("color: blue");
    Label1->setMinimumWidth(420);
    v->addWidget(Label1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addStretch(1);
    v->addLayout(buttons);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TEtalStartForm::set_line_name(const std::string& name) {
    // The prompt names the line, for example a dilution such as "1 / 10".
    Label1->setText(QStringLiteral("Введите газ с разбавлением \"") + q(name) +
                    QStringLiteral("\" и нажмите кнопку \"OK\""));
}
