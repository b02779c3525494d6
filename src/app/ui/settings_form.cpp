/*
 * Builds the working-settings dialog: six tabs filled from the configuration and the system by
 * fill, checked by check_pages when OK is pressed, and written back by store_values under the
 * system lock. Each numeric line edit is registered in numbers_ with its range and the values that
 * replace an out-of-range entry; correct_number applies them when the field is left and again at
 * OK. Some controls act at once and not at OK: the device-type selector goes through the station,
 * the threshold dialog and the manufacturer gestures write to config_, and the zero-setting button
 * drives the total-gas part on a timer. Cancel skips store, so the other edits are not kept.
 */
#include "app/ui/settings_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostAddress>
#include <QHostInfo>
#include <QIntValidator>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/station.h"
#include "app/ui/help_window.h"
#include "app/ui/reg_computer_form.h"
#include "app/ui/threshold_form.h"
#include "controls/color_selector.h"
#include "controls/style_form.h"
#include "lib/lock.h"
#include "lib/numstr.h"
#include "platform/serial_port_list.h"
#include "processing/gaz_options.h"
#include "settings/configuration.h"
#include "summ/total_gas_part.h"
#include "system/tavro_system.h"

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

const QRegularExpression& real_pattern() {
    // Matches an optional minus sign and then either digits with an optional point-or-comma
    // fraction, or a fraction alone: "-12", "3,", ",5" and " 7.25 " match; "", "-" and "1e3" do
    // not.
    static const QRegularExpression p(QStringLiteral("^\\s*-?(\\d+([.,]\\d*)?|[.,]\\d+)\\s*$"));
    return p;
}

// Only text that matches the pattern reaches text_to_real. On no match, out is left untouched and
// the result is false.
bool parse_real(const QString& text, double& out) {
    if (!real_pattern().match(text).hasMatch()) return false;
    out = lib::text_to_real(text.toStdString());
    return true;
}

// Trims first. The result is whatever text_to_int reports.
bool parse_int(const QString& text, int& out) {
    return lib::text_to_int(text.trimmed().toStdString(), out);
}

// What may be typed into a number field: a sign, digits and, for reals, one comma or point.
QValidator* typing_validator(bool integer, QObject* parent) {
    // Partial input such as "" or "-" passes while typing, so a finished field still needs the
    // checks in correct_number and check_pages.
    return new QRegularExpressionValidator(
        QRegularExpression(integer ? QStringLiteral("^-?\\d*$")
                                   : QStringLiteral("^-?\\d*([.,]\\d*)?$")),
        parent);
}

QString range_text(double lo, double hi, bool integer) {
    // Integer ranges print as whole numbers, so 1 and 86400 give "1..86400". Real ranges use
    // real_to_text.
    const auto t = [integer](double v) {
        return integer ? QString::number(static_cast<long long>(v)) : q(lib::real_to_text(v));
    };
    return t(lo) + QStringLiteral("..") + t(hi);
}

QColor qcolour(lib::color_t c) {
    // Built from the red, green and blue parts only; QColor(r, g, b) is fully opaque.
    return QColor(lib::color_r(c), lib::color_g(c), lib::color_b(c));
}

// Editors of the numeric cells of a grid take only what a number can hold.
class NumberDelegate : public QStyledItemDelegate {
public:
    // Columns listed in integer_columns get the integer validator and those in real_columns the
    // real one. All other columns keep a plain editor.
    NumberDelegate(QObject* parent, std::vector<int> integer_columns, std::vector<int> real_columns)
        : QStyledItemDelegate(parent),
          integer_(std::move(integer_columns)),
          real_(std::move(real_columns)) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        // A validator is attached only when the default editor is a QLineEdit. The validator is
        // parented to the editor, so it goes away with it.
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            const int c = index.column();
            if (std::find(integer_.begin(), integer_.end(), c) != integer_.end())
                edit->setValidator(typing_validator(true, edit));
            else if (std::find(real_.begin(), real_.end(), c) != real_.end())
                edit->setValidator(typing_validator(false, edit));
        }
        return w;
    }

private:
    std::vector<int> integer_, real_;
};

// Row captions of the time grid and the program value each row holds, by device type.
struct ProgramRows {
    std::vector<const char*> captions;
    // For "Тирон", row 0 is program_times[1], because program_times[0] is the dose edited in
    // cbDose on the manufacturer page.
    int first_value;  // index into program_times of row 0
};

// Device types other than the three named ones get generic captions and eight rows starting at
// program_times[0].
ProgramRows program_rows(int type) {
    switch (type) {
        case device_pg4dm:
            return {{"Включение дозы ", "Включение нагрева 1 ", "Включение анализа ",
                     "Включение нагрева 2 ", "Включение нагрева 3 ", "Включение вентилятора ",
                     "Длительность цикла "},
                    0};
        case device_tiron:
            return {{"Время начала нагрева ", "Время окончания нагрева ", "Интенсивность нагрева ",
                     "Длительность цикла "},
                    1};
        case device_velor:
            return {{"Длительность забора дозы ", "Выключение клапана 1 ", "Включение клапана 2 ",
                     "Выключение клапана 2 ", "Включение клапана 3 ", "Выключение клапана 3 ",
                     "Длительность цикла ", "Температура колонки "},
                    0};
        default:
            return {{"время1 ", "время2 ", "время3 ", "время4 ", "время5 ", "время6 ", "время7 ",
                     "время_цикла "},
                    0};
    }
}

// The device takes each program value as one byte.
constexpr int program_max = 255;

// Gas-table column indices. gas_columns is the column count, used to size the table.
enum GasColumn { col_name, col_short, col_start, col_end, col_channel, col_colour, gas_columns };

QLabel* label(const char* text, QWidget* parent) {
    return new QLabel(QString::fromUtf8(text), parent);
}

QCheckBox* check(const char* name, const char* text, QWidget* parent) {
    auto* c = new QCheckBox(QString::fromUtf8(text), parent);
    c->setObjectName(name);
    return c;
}

QComboBox* combo(const char* name, const QString& accessible, const QStringList& items,
                 bool editable, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setAccessibleName(accessible);
    c->addItems(items);
    c->setEditable(editable);
    return c;
}

QLineEdit* edit(const char* name, const QString& accessible, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setAccessibleName(accessible);
    return e;
}

// Both ends are included: numbers(1, 6) gives "1" to "6".
QStringList numbers(int from, int to) {
    QStringList l;
    for (int i = from; i <= to; ++i) l << QString::number(i);
    return l;
}

QStringList device_names() {
    // The list's order is the device type number: index 0, 1 or 2 is what fill selects and what
    // change_device_type receives.
    return {QStringLiteral("ПГ-4ДМ"), QStringLiteral("Тирон"), QStringLiteral("Велор")};
}

}  // namespace

// A number field of a page: its range, and what a value beyond each end becomes.
struct TOptForm::NumberField {
    QLineEdit* edit;
    QWidget* page;
    QString caption;
    bool integer;
    // A value below lo becomes fix_lo and a value above hi becomes fix_hi. These need not equal
    // the limits: the period uses 1..86400 but turns 0 into 120.
    double lo, hi, fix_lo, fix_hi;
};

TOptForm::TOptForm(app::Station& station, std::vector<std::string> ports, QWidget* parent)
    : QDialog(parent),
      station_(station),
      config_(station.config()),
      system_(station.system()),
      ports_(std::move(ports)) {
    setObjectName("OptForm");
    setWindowTitle(QStringLiteral("  Настройки"));
    auto* column = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    PageControl->setDocumentMode(true);
    column->addWidget(PageControl, 1);
    // All pages are built before fill runs, so every control fill touches already exists.
    build_mode_page();
    build_gas_page();
    build_screen_page();
    build_summ_page();
    build_other_page();
    build_manufacturer_page();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName("btnCancel");
    btnHelp = new QPushButton(QStringLiteral("Справка"), this);
    btnHelp->setObjectName("btnHelp");
    connect(btnHelp, &QPushButton::clicked, this, [this] {
        // The help opens at the page of the settings shown now.
        const QWidget* shown = PageControl->currentWidget();
        // Any page not listed, which means the manufacturer page, opens the help at
        // "proizvoditel".
        const char* anchor = shown == tsMode     ? "rezhim"
                             : shown == tsGas    ? "gaz"
                             : shown == tsScreen ? "ekran"
                             : shown == tsSumm   ? "gazosummator"
                             : shown == tsOther  ? "raznoe"
                                                 : "proizvoditel";
        auto* help = new THelpWindow(help_folders(), this);
        // The help window deletes itself when closed. As a child of the dialog, it is also
        // destroyed with it.
        help->setAttribute(Qt::WA_DeleteOnClose);
        help->show_page(QStringLiteral("settings.html#") + QLatin1String(anchor));
        help->show();
    });
    buttons->addWidget(btnOK);
    buttons->addSpacing(16);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    column->addLayout(buttons);
    // Connected to this class's accept override, which closes the dialog only if store succeeds.
    connect(btnOK, &QPushButton::clicked, this, &TOptForm::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TOptForm::reject);

    ZeroTimer = new QTimer(this);
    ZeroTimer->setObjectName("ZeroTimer");
    // Each 200 ms tick advances the zero setting by one step in zero_setting_step.
    ZeroTimer->setInterval(200);
    connect(ZeroTimer, &QTimer::timeout, this, &TOptForm::zero_setting_step);

    // Ctrl+Alt with a function key alone switches the console under X: these add Shift.
    auto* plain = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F12), this);
    // The extended gesture differs only in the manufacturer_mode value it writes.
    connect(plain, &QShortcut::activated, this, [this] { manufacturer_gesture(false); });
    auto* extended =
        new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_F12), this);
    connect(extended, &QShortcut::activated, this, [this] { manufacturer_gesture(true); });
    auto* type = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F11), this);
    connect(type, &QShortcut::activated, this, [this] { device_type_gesture(); });

    // The controls are filled before style_form is applied and the dialog is sized.
    fill();
    style_form(this);
    resize(640, 520);
}

TOptForm::~TOptForm() {
    // A zero setting cut short by closing the dialog must not go on moving the shift.
    if (ZeroTimer->isActive()) system_.link().summ().end_zero_setting();
}

// ---------------------------------------------------------------------------------------------
// Pages

void TOptForm::add_number(QLineEdit* e, QWidget* page, const QString& caption, bool integer,
                          double lo, double hi, double fix_lo, double fix_hi) {
    // Also sets the typing validator, so a field registered here needs no separate validator.
    e->setValidator(typing_validator(integer, e));
    numbers_.push_back({e, page, caption, integer, lo, hi, fix_lo, fix_hi});
    // The lambda stores an index, not a pointer, because later push_back calls may reallocate
    // numbers_. It looks the field up on each call.
    const std::size_t i = numbers_.size() - 1;
    // Leaving the field fixes an out-of-range value at once and tells the operator. Text that is
    // not a number is left for check_pages.
    connect(e, &QLineEdit::editingFinished, this, [this, i] { correct_number(numbers_[i], true); });
}

void TOptForm::build_mode_page() {
    tsMode = new QWidget;
    tsMode->setObjectName("tsMode");
    PageControl->addTab(tsMode, QStringLiteral("Режим"));
    auto* page = new QHBoxLayout(tsMode);

    auto* mode = new QGroupBox(QStringLiteral("Режим работы"), tsMode);
    mode->setObjectName("gbMode");
    auto* g = new QGridLayout(mode);
    const char* texts[6] = {"Ручной",
                            "С промежутком времени в ",
                            "Непрерывно",
                            "С программы регистрации",
                            "От показаний газосумматора",
                            "От основного хроматографа"};
    // Radio index i is work mode i: fill checks rbMode[work_mode] and store takes the checked
    // index.
    for (int i = 0; i < 6; ++i) {
        rbMode[i] = new QRadioButton(QString::fromUtf8(texts[i]), mode);
        rbMode[i]->setObjectName(QStringLiteral("rbMode%1").arg(i));
        g->addWidget(rbMode[i], i, 0);
    }
    cbPeriod = combo("cbPeriod", QStringLiteral("Промежуток времени, секунд"),
                     {"120", "150", "180"}, true, mode);
    g->addWidget(cbPeriod, 1, 1);
    g->addWidget(label("секунд", mode), 1, 2);
    // Typing a period selects the "period" mode. fill blocks this signal while it sets the text.
    connect(cbPeriod, &QComboBox::editTextChanged, this, [this] { rbMode[1]->setChecked(true); });
    // Example: a period of 0 becomes 120 and 90000 becomes 86400.
    add_number(cbPeriod->lineEdit(), tsMode, QStringLiteral("С промежутком времени в"), true, 1,
               86400, 120, 86400);
    g->addWidget(label("Количество разгонок для входа в режим", mode), 6, 0);
    cbDepthCounter =
        combo("cbDepthCounter", QStringLiteral("Количество разгонок для входа в режим"),
              numbers(0, 10), false, mode);
    g->addWidget(cbDepthCounter, 6, 1);
    chSaveAll = check("chSaveAll", "Сохранять все разгонки подряд в непрерывном режиме", mode);
    g->addWidget(chSaveAll, 7, 0, 1, 3);
    chSaveScience = check("chSaveScience", "Сохранять разгонки для научной обработки", mode);
    // Hidden, but still filled and stored, so its configured value is kept.
    chSaveScience->setVisible(false);
    g->addWidget(chSaveScience, 8, 0, 1, 3);
    lblSlaveStart = label("Запуск цикла ведомого хроматографа:", mode);
    edSlaveStart =
        edit("edSlaveStart", QStringLiteral("Запуск цикла ведомого хроматографа, сек."), mode);
    lblSlaveStartUnit = label("сек.", mode);
    g->addWidget(lblSlaveStart, 9, 0);
    g->addWidget(edSlaveStart, 9, 1);
    g->addWidget(lblSlaveStartUnit, 9, 2);
    add_number(edSlaveStart, tsMode, QStringLiteral("Запуск цикла ведомого хроматографа"), false, 0,
               3600, 0, 3600);
    g->setRowStretch(10, 1);
    page->addWidget(mode, 3);

    auto* times = new QGroupBox(QStringLiteral("Настройка времени (сек)"), tsMode);
    auto* t = new QVBoxLayout(times);
    grTime = new QTableWidget(0, 2, times);
    grTime->setObjectName("grTime");
    grTime->setAccessibleName(QStringLiteral("Настройка времени (сек)"));
    grTime->horizontalHeader()->setVisible(false);
    grTime->verticalHeader()->setVisible(false);
    grTime->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    grTime->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // Only column 1, the values, takes whole numbers. Column 0 holds the captions.
    grTime->setItemDelegate(new NumberDelegate(grTime, {1}, {}));
    t->addWidget(grTime);
    page->addWidget(times, 2);
    // A click on a caption goes to its value.
    connect(grTime, &QTableWidget::cellClicked, this, [this](int row, int col) {
        if (col == 0) grTime->setCurrentCell(row, 1);
    });
    connect(grTime, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Only "Тирон" rows are checked while editing. check_program_row ignores rows of other
        // types anyway.
        if (item->column() == 1 && shown_type_ == device_tiron) check_program_row(item->row());
    });
}

void TOptForm::build_gas_page() {
    tsGas = new QWidget;
    tsGas->setObjectName("tsGas");
    PageControl->addTab(tsGas, QStringLiteral("Газ"));
    auto* page = new QVBoxLayout(tsGas);
    // The row count is set in fill_gas_grid, one row per configured gas.
    grGases = new QTableWidget(0, gas_columns, tsGas);
    grGases->setObjectName("grGases");
    grGases->setAccessibleName(QStringLiteral("Перечень газов"));
    grGases->setHorizontalHeaderLabels(
        {QStringLiteral(" Название "), QStringLiteral("Кракт.назв."), QStringLiteral("Нач.вых.,с"),
         QStringLiteral("Оконч.вых.,с"), QStringLiteral("Канал АЦП"), QStringLiteral(" Цвет ")});
    grGases->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grGases->horizontalHeader()->setStretchLastSection(true);
    grGases->setItemDelegate(new NumberDelegate(grGases, {col_channel}, {col_start, col_end}));
    page->addWidget(grGases, 1);
    // A press on a name moves to the short-name column. A press on the colour column opens the
    // colour picker for that row.
    connect(grGases, &QTableWidget::cellPressed, this, [this](int row, int col) {
        if (col == col_name) grGases->setCurrentCell(row, col_short);
        if (col == col_colour) pick_gas_colour(row);
    });

    auto* misc = new QGroupBox(QStringLiteral("Разное"), tsGas);
    auto* g = new QGridLayout(misc);
    chCorrection = check("chCorrection", "Автоматически корректировать время выхода газа", misc);
    g->addWidget(chCorrection, 0, 0, 1, 3);
    g->addWidget(label("Минимальная концентрация газа", misc), 1, 0);
    edMinGaz = edit("edMinGaz", QStringLiteral("Минимальная концентрация газа, %"), misc);
    g->addWidget(edMinGaz, 1, 1);
    g->addWidget(label("%", misc), 1, 2);
    // The minimum concentration is kept within 0..100 %.
    add_number(edMinGaz, tsGas, QStringLiteral("Минимальная концентрация газа"), false, 0, 100, 0,
               100);
    page->addWidget(misc);
}

void TOptForm::build_screen_page() {
    tsScreen = new QWidget;
    tsScreen->setObjectName("tsScreen");
    PageControl->addTab(tsScreen, QStringLiteral("Экран"));
    auto* page = new QGridLayout(tsScreen);

    // Each button holds a pointer to its colour member. A confirmed choice updates the member and
    // the button, and store_values copies the member into the configuration.
    const auto colour_button = [this](const char* name, const QString& text, lib::color_t* value,
                                      QWidget* parent) {
        auto* b = new QPushButton(parent);
        b->setObjectName(name);
        b->setAccessibleName(text);
        b->setMinimumWidth(80);
        connect(b, &QPushButton::clicked, this, [this, b, text, value] {
            // An empty result from the picker leaves the colour unchanged.
            if (const auto c = pick_colour(text, *value)) {
                *value = *c;
                set_colour_button(b, *c);
            }
        });
        return b;
    };
    auto* colours = new QGroupBox(QStringLiteral("Цвета"), tsScreen);
    auto* cg = new QGridLayout(colours);
    cg->addWidget(label("Фон графиков", colours), 0, 0);
    btnBackColor =
        colour_button("btnBackColor", QStringLiteral("Фон графиков"), &background_, colours);
    cg->addWidget(btnBackColor, 0, 1);
    auto* ch1 = new QGroupBox(QStringLiteral("Канал 1"), colours);
    auto* c1 = new QGridLayout(ch1);
    c1->addWidget(label("Цвет кривой", ch1), 0, 0);
    btnCurveColor =
        colour_button("btnCurveColor", QStringLiteral("Цвет кривой, канал 1"), &curve_, ch1);
    c1->addWidget(btnCurveColor, 0, 1);
    c1->addWidget(label("Толщина кривой", ch1), 1, 0);
    spCurveWidth = new QSpinBox(ch1);
    spCurveWidth->setObjectName("spCurveWidth");
    spCurveWidth->setAccessibleName(QStringLiteral("Толщина кривой, канал 1"));
    // Curve widths are limited to 1..10 by the spin box itself, so check_pages does not check
    // them.
    spCurveWidth->setRange(1, 10);
    c1->addWidget(spCurveWidth, 1, 1);
    cg->addWidget(ch1, 1, 0, 1, 2);
    gbChannel2 = new QGroupBox(QStringLiteral("Канал 2"), colours);
    gbChannel2->setObjectName("gbChannel2");
    auto* c2 = new QGridLayout(gbChannel2);
    c2->addWidget(label("Цвет кривой", gbChannel2), 0, 0);
    btnCurveColor2 = colour_button("btnCurveColor2", QStringLiteral("Цвет кривой, канал 2"),
                                   &curve2_, gbChannel2);
    c2->addWidget(btnCurveColor2, 0, 1);
    c2->addWidget(label("Толщина кривой", gbChannel2), 1, 0);
    spCurveWidth2 = new QSpinBox(gbChannel2);
    spCurveWidth2->setObjectName("spCurveWidth2");
    spCurveWidth2->setAccessibleName(QStringLiteral("Толщина кривой, канал 2"));
    spCurveWidth2->setRange(1, 10);
    c2->addWidget(spCurveWidth2, 1, 1);
    cg->addWidget(gbChannel2, 2, 0, 1, 2);
    page->addWidget(colours, 0, 0, 2, 1);

    auto* grid = new QGroupBox(QStringLiteral("Разлиновка"), tsScreen);
    auto* gg = new QGridLayout(grid);
    gg->addWidget(label("По горизонтали, сек", grid), 0, 0);
    cbGridH = combo("cbGridH", QStringLiteral("По горизонтали, сек"), {"2", "5", "10", "15", "20"},
                    true, grid);
    gg->addWidget(cbGridH, 0, 1);
    // Horizontal grid steps go from 2 to 3600 seconds. Out-of-range entries become the nearer
    // limit.
    add_number(cbGridH->lineEdit(), tsScreen, QStringLiteral("По горизонтали, сек"), true, 2, 3600,
               2, 3600);
    gg->addWidget(label("По вертикали, шт", grid), 1, 0);
    cbGridV =
        combo("cbGridV", QStringLiteral("По вертикали, шт"), {"10", "20", "40", "50"}, true, grid);
    gg->addWidget(cbGridV, 1, 1);
    add_number(cbGridV->lineEdit(), tsScreen, QStringLiteral("По вертикали, шт"), true, 2, 200, 2,
               200);
    gg->addWidget(label("Ширина экрана, сек", grid), 2, 0);
    edScreenWidth = edit("edScreenWidth", QStringLiteral("Ширина экрана, сек"), grid);
    gg->addWidget(edScreenWidth, 2, 1);
    add_number(edScreenWidth, tsScreen, QStringLiteral("Ширина экрана, сек"), true, 1, 86400, 1,
               86400);
    page->addWidget(grid, 0, 1);

    auto* font = new QGroupBox(QStringLiteral("Шрифт"), tsScreen);
    auto* fg = new QGridLayout(font);
    fg->addWidget(label("Имя шрифта", font), 0, 0);
    cbFontName = new QFontComboBox(font);
    cbFontName->setObjectName("cbFontName");
    cbFontName->setAccessibleName(QStringLiteral("Имя шрифта"));
    fg->addWidget(cbFontName, 0, 1);
    fg->addWidget(label("Размер шрифта", font), 1, 0);
    spFontSize = new QSpinBox(font);
    spFontSize->setObjectName("spFontSize");
    spFontSize->setAccessibleName(QStringLiteral("Размер шрифта"));
    // Font sizes are limited to 5..20 by the spin boxes.
    spFontSize->setRange(5, 20);
    fg->addWidget(spFontSize, 1, 1);
    fg->addWidget(label("Размер шрифта для таблицы", font), 2, 0);
    spTableFontSize = new QSpinBox(font);
    spTableFontSize->setObjectName("spTableFontSize");
    spTableFontSize->setAccessibleName(QStringLiteral("Размер шрифта для таблицы"));
    spTableFontSize->setRange(5, 20);
    fg->addWidget(spTableFontSize, 2, 1);
    lblFontPreview = new QLabel(QStringLiteral("Шрифт"), font);
    lblFontPreview->setObjectName("lblFontPreview");
    lblFontPreview->setFrameShape(QFrame::Panel);
    lblFontPreview->setAlignment(Qt::AlignCenter);
    lblFontPreview->setMinimumHeight(48);
    fg->addWidget(lblFontPreview, 3, 0, 1, 2);
    page->addWidget(font, 1, 1);
    page->setRowStretch(2, 1);
    // The preview follows both the font family and the size as they change.
    connect(cbFontName, &QFontComboBox::currentFontChanged, this,
            [this] { update_font_preview(); });
    connect(spFontSize, &QSpinBox::textChanged, this, [this] { update_font_preview(); });
}

void TOptForm::build_summ_page() {
    tsSumm = new QWidget;
    tsSumm->setObjectName("tsSumm");
    PageControl->addTab(tsSumm, QStringLiteral("Газосумматор"));
    auto* page = new QVBoxLayout(tsSumm);
    btnPorog = new QPushButton(QStringLiteral("Порог срабатывания от газосумматора..."), tsSumm);
    btnPorog->setObjectName("btnPorog");
    connect(btnPorog, &QPushButton::clicked, this, &TOptForm::threshold_clicked);
    page->addWidget(btnPorog, 0, Qt::AlignLeft);
    auto* top = new QHBoxLayout;
    chUseSumm = check("chUseSumm", "Использовать газосумматор", tsSumm);
    top->addWidget(chUseSumm);
    top->addStretch(1);
    lblSummPort = label("Имя порта", tsSumm);
    top->addWidget(lblSummPort);
    cbSummPort = combo("cbSummPort", QStringLiteral("Имя порта газосумматора"), {}, true, tsSumm);
    cbSummPort->setMinimumWidth(260);
    top->addWidget(cbSummPort);
    page->addLayout(top);

    pnlSumm = new QWidget(tsSumm);
    pnlSumm->setObjectName("pnlSumm");
    auto* p = new QGridLayout(pnlSumm);
    chShowSumm = check("chShowSumm", "Выводить показания газосумматора на экран", pnlSumm);
    p->addWidget(chShowSumm, 0, 0, 1, 3);
    p->addWidget(label("Точность числа", pnlSumm), 1, 0);
    cbSummPrec = combo("cbSummPrec", QStringLiteral("Точность числа, знаков после запятой"),
                       numbers(0, 5), false, pnlSumm);
    p->addWidget(cbSummPrec, 1, 1);
    p->addWidget(label("знаков после запятой", pnlSumm), 1, 2);
    chShowWin = check("chShowWin", "Показать график газосумматора", pnlSumm);
    p->addWidget(chShowWin, 2, 0, 1, 3);
    auto* settings = new QGroupBox(QStringLiteral("Настройки газосумматора"), pnlSumm);
    auto* s = new QGridLayout(settings);
    lblCoeff = label("Коэффицент газосумматора", settings);
    s->addWidget(lblCoeff, 0, 0);
    edCoeff = edit("edCoeff", QStringLiteral("Коэффицент газосумматора"), settings);
    s->addWidget(edCoeff, 0, 1);
    // The coefficient is kept within 0..1e6.
    add_number(edCoeff, tsSumm, QStringLiteral("Коэффицент газосумматора"), false, 0, 1e6, 0, 1e6);
    s->addWidget(label("Сдвиг нуля:", settings), 1, 0);
    edNull = edit("edNull", QStringLiteral("Сдвиг нуля, В."), settings);
    s->addWidget(edNull, 1, 1);
    s->addWidget(label("В.", settings), 1, 2);
    // The zero shift is kept within −100..100 V, so 150 becomes 100.
    add_number(edNull, tsSumm, QStringLiteral("Сдвиг нуля"), false, -100, 100, -100, 100);
    lblRange = label("Диапазон", settings);
    s->addWidget(lblRange, 2, 0);
    edRange = edit("edRange", QStringLiteral("Диапазон, %."), settings);
    s->addWidget(edRange, 2, 1);
    lblRangeUnit = label("%.", settings);
    s->addWidget(lblRangeUnit, 2, 2);
    add_number(edRange, tsSumm, QStringLiteral("Диапазон"), false, 0, 100, 0, 100);
    btnZero = new QPushButton(QStringLiteral("Автоматическая установка сдвига нуля"), settings);
    btnZero->setObjectName("btnZero");
    connect(btnZero, &QPushButton::clicked, this, &TOptForm::zero_setting_clicked);
    s->addWidget(btnZero, 3, 0, 1, 3);
    p->addWidget(settings, 3, 0, 1, 3);
    page->addWidget(pnlSumm);
    page->addStretch(1);

    // The "from total gas" mode stays selectable when the analyzer is used or when the threshold
    // comes from the total.
    connect(chUseSumm, &QCheckBox::toggled, this, [this](bool on) {
        rbMode[TavroSystem::mode_total_gas]->setEnabled(on || config_.porog_po_summe_type);
        update_summ_visibility();
    });
}

void TOptForm::build_other_page() {
    tsOther = new QWidget;
    tsOther->setObjectName("tsOther");
    PageControl->addTab(tsOther, QStringLiteral("Разное"));
    auto* page = new QVBoxLayout(tsOther);
    auto* link = new QGroupBox(QStringLiteral("Связь"), tsOther);
    auto* l = new QGridLayout(link);
    l->addWidget(label("Имя порта", link), 0, 0);
    cbPort = combo("cbPort", QStringLiteral("Имя порта хроматографа"), {}, true, link);
    cbPort->setMinimumWidth(300);
    l->addWidget(cbPort, 0, 1);
    l->addWidget(label("Тип хроматографа", link), 1, 0);
    lblDeviceType = new QLabel(link);
    lblDeviceType->setObjectName("lblDeviceType");
    QFont bold = lblDeviceType->font();
    bold.setBold(true);
    lblDeviceType->setFont(bold);
    l->addWidget(lblDeviceType, 1, 1);
    page->addWidget(link);

    auto* reg = new QGroupBox(QStringLiteral("Компьютер Регистрации"), tsOther);
    auto* r = new QGridLayout(reg);
    edRegComputer = edit("edRegComputer", QStringLiteral("Компьютер Регистрации"), reg);
    r->addWidget(edRegComputer, 0, 0, 1, 2);
    btnRegDefault = new QPushButton(QStringLiteral("По умолчанию (локальный компьютер)"), reg);
    btnRegDefault->setObjectName("btnRegDefault");
    r->addWidget(btnRegDefault, 1, 0);
    btnRegChoose = new QPushButton(QStringLiteral("Выбрать..."), reg);
    btnRegChoose->setObjectName("btnRegChoose");
    r->addWidget(btnRegChoose, 1, 1);
    lblRegStatus = new QLabel(reg);
    lblRegStatus->setObjectName("lblRegStatus");
    lblRegStatus->setWordWrap(true);
    r->addWidget(lblRegStatus, 2, 0, 1, 2);
    // Each finished edit starts a new lookup, so the status line follows the name as typed.
    connect(edRegComputer, &QLineEdit::editingFinished, this, &TOptForm::look_up_computer);
    connect(btnRegDefault, &QPushButton::clicked, this, [this] {
        edRegComputer->setText(QStringLiteral("localhost"));
        look_up_computer();
    });
    connect(btnRegChoose, &QPushButton::clicked, this, &TOptForm::choose_computer_clicked);
    page->addWidget(reg);
    chRemote = check("chRemote", "Позволить другой программе управлять режимами", tsOther);
    page->addWidget(chRemote);

    auto* rig = new QGroupBox(QStringLiteral("Выгрузка для систем буровой"), tsOther);
    auto* w = new QGridLayout(rig);
    chWitsTcp = check("chWitsTcp", "WITS0 по сети, порт TCP", rig);
    w->addWidget(chWitsTcp, 0, 0);
    edWitsPort = edit("edWitsPort", QStringLiteral("Порт TCP WITS0"), rig);
    // Limits typing to 1..65535. check_pages checks the port again, and only when TCP output is
    // on.
    edWitsPort->setValidator(new QIntValidator(1, 65535, edWitsPort));
    w->addWidget(edWitsPort, 0, 1);
    chWitsSerial = check("chWitsSerial", "WITS0 в последовательный порт", rig);
    w->addWidget(chWitsSerial, 1, 0);
    cbWitsPort = combo("cbWitsPort", QStringLiteral("Последовательный порт WITS0"), {}, true, rig);
    w->addWidget(cbWitsPort, 1, 1);
    chSaveAndi = check("chSaveAndi", "Сохранять хроматограммы в формате ANDI (.cdf)", rig);
    w->addWidget(chSaveAndi, 2, 0, 1, 2);
    page->addWidget(rig);
    page->addStretch(1);
}

void TOptForm::build_manufacturer_page() {
    tsManufacturer = new QWidget;
    tsManufacturer->setObjectName("tsManufacturer");
    const int index =
        PageControl->addTab(tsManufacturer, QStringLiteral("Настройки производителя"));
    // The manufacturer tab stays hidden until the Ctrl+Shift+F12 gesture.
    PageControl->setTabVisible(index, false);
    auto* page = new QGridLayout(tsManufacturer);

    auto* adc = new QGroupBox(QStringLiteral("АЦП"), tsManufacturer);
    auto* a = new QGridLayout(adc);
    chShowAdc = check("chShowAdc", "Выводить значение АЦП на экран", adc);
    a->addWidget(chShowAdc, 0, 0, 1, 2);
    a->addWidget(label("Формат представления числа АЦП", adc), 1, 0);
    cbAdcMode =
        combo("cbAdcMode", QStringLiteral("Формат представления числа АЦП"),
              {QStringLiteral("шестнадцатиричный"), QStringLiteral("десятичный")}, false, adc);
    a->addWidget(cbAdcMode, 1, 1);
    page->addWidget(adc, 0, 0);

    auto* gas = new QGroupBox(QStringLiteral("Газ - Разное"), tsManufacturer);
    auto* g = new QGridLayout(gas);
    g->addWidget(label("Расчёт нуля в первые", gas), 0, 0);
    cbZeroTime = combo("cbZeroTime", QStringLiteral("Расчёт нуля в первые, сек."), numbers(1, 6),
                       false, gas);
    g->addWidget(cbZeroTime, 0, 1);
    g->addWidget(label("сек.", gas), 0, 2);
    page->addWidget(gas, 0, 1);

    gbTiron = new QGroupBox(QStringLiteral("Хроматограф \"Тирон\""), tsManufacturer);
    gbTiron->setObjectName("gbTiron");
    auto* t = new QGridLayout(gbTiron);
    t->addWidget(label("Длительность забора дозы", gbTiron), 0, 0);
    cbDose = combo("cbDose", QStringLiteral("Длительность забора дозы, сек."), numbers(1, 6), true,
                   gbTiron);
    // The dose has a typing validator but is not in numbers_. Its range is checked in check_pages,
    // and only for "Тирон".
    cbDose->lineEdit()->setValidator(typing_validator(true, cbDose));
    t->addWidget(cbDose, 0, 1);
    t->addWidget(label("сек.", gbTiron), 0, 2);
    page->addWidget(gbTiron, 1, 0);

    auto* channels = new QGroupBox(QStringLiteral("АЦП"), tsManufacturer);
    auto* c = new QGridLayout(channels);
    c->addWidget(label("Количество каналов АЦП", channels), 0, 0);
    cbChannels =
        combo("cbChannels", QStringLiteral("Количество каналов АЦП"), {"1", "2"}, false, channels);
    c->addWidget(cbChannels, 0, 1);
    page->addWidget(channels, 1, 1);

    gbDeviceType = new QGroupBox(
        QStringLiteral("Уникальная возможность сменить тип хроматографа :)"), tsManufacturer);
    gbDeviceType->setObjectName("gbDeviceType");
    auto* d = new QGridLayout(gbDeviceType);
    cbDeviceType =
        combo("cbDeviceType", QStringLiteral("Тип хроматографа"), {}, false, gbDeviceType);
    d->addWidget(cbDeviceType, 0, 0);
    d->addWidget(label("Требуется перезапуск программы !!!", gbDeviceType), 1, 0);
    // Shown only by device_type_gesture.
    gbDeviceType->setVisible(false);
    page->addWidget(gbDeviceType, 2, 0, 1, 2);
    page->setRowStretch(3, 1);
    // activated fires only on the operator's choice, so filling the combo in fill does not change
    // the device type.
    connect(cbDeviceType, &QComboBox::activated, this, &TOptForm::change_device_type);
}

// ---------------------------------------------------------------------------------------------
// Filling

void TOptForm::fill() {
    // Changes config_ itself before any control reads it. This happens whether the dialog ends
    // with OK or Cancel.
    config_.apply_dialog_open_corrections();
    const bool slave = config_.master_window_handle != 0;
    const bool has_slave = config_.slave_window_handle != 0;
    rbMode[TavroSystem::mode_total_gas]->setEnabled(config_.summ_use ||
                                                    config_.porog_po_summe_type);
    // The "from main chromatograph" mode is visible only when master_window_handle is nonzero.
    rbMode[TavroSystem::mode_from_main]->setVisible(slave);
    lblSlaveStart->setVisible(has_slave);
    edSlaveStart->setVisible(has_slave);
    lblSlaveStartUnit->setVisible(has_slave);
    // A work_mode outside 0..5 leaves every radio unchecked, and store then falls back to
    // mode_manual.
    if (system_.work_mode >= 0 && system_.work_mode <= 5)
        rbMode[system_.work_mode]->setChecked(true);

    {
        // Blocked so that setting the text does not select the "period" mode.
        const QSignalBlocker quiet(cbPeriod);
        // A period never set (0) is stored as 120 anyway: shown so from the start.
        cbPeriod->setEditText(
            QString::number(system_.time_mode_period > 0 ? system_.time_mode_period : 120));
    }
    // Out-of-range stored values are shown as the nearer end of 0..10.
    cbDepthCounter->setCurrentIndex(std::clamp(system_.max_depth_counter, 0, 10));
    chSaveAll->setChecked(system_.save_all_values);
    chSaveScience->setChecked(system_.save_science_values);
    // The slave start is shown with one decimal. store_values keeps only the whole seconds.
    edSlaveStart->setText(q(lib::real_to_text(config_.slave_start_sec, 1)));

    fill_gas_grid();
    chCorrection->setChecked(config_.retention_correction);
    edMinGaz->setText(q(lib::real_to_text(config_.min_gaz_value, 6)));

    background_ = config_.background_color;
    curve_ = config_.curve_color;
    curve2_ = config_.curve_color2;
    set_colour_button(btnBackColor, background_);
    set_colour_button(btnCurveColor, curve_);
    set_colour_button(btnCurveColor2, curve2_);
    spCurveWidth->setValue(config_.curve_width);
    spCurveWidth2->setValue(config_.curve_width2);
    gbChannel2->setVisible(config_.max_channels > 1);
    cbGridH->setEditText(QString::number(config_.grid_horizontal));
    cbGridV->setEditText(QString::number(config_.grid_vertical));
    edScreenWidth->setText(QString::number(config_.screen_seconds));
    cbFontName->setCurrentFont(QFont(q(config_.font_name)));
    spFontSize->setValue(config_.font_size);
    spTableFontSize->setValue(config_.table_font_size);
    update_font_preview();

    chUseSumm->setChecked(config_.summ_use);
    chShowSumm->setChecked(config_.summ_show);
    cbSummPrec->setCurrentIndex(std::clamp(config_.gaz_summ_prec, 0, 5));
    chShowWin->setChecked(config_.summ_show_win);
    edCoeff->setText(q(lib::real_to_text(config_.summ_coeff, 3)));
    edNull->setText(q(lib::real_to_text(config_.summ_null, 3)));
    edRange->setText(q(lib::real_to_text(config_.summ_max10, 3)));

    // Both port lists hold the ports present now; a configured port that is not there is
    // still shown, so opening the dialog with the adapter unplugged does not lose its name.
    for (QComboBox* c : {cbPort, cbSummPort}) {
        c->clear();
        for (const std::string& p : ports_) c->addItem(q(p));
    }
    // Setting the edit text on an editable combo shows a configured port even when it is not in
    // the list.
    cbPort->setEditText(q(config_.port_name));
    cbSummPort->setEditText(q(config_.summ_port_name));
    edRegComputer->setText(q(config_.reg_computer_name));
    look_up_computer();
    chRemote->setChecked(config_.remote_control);
    const station::Wits0Options& wits = system_.wits0_options();
    chWitsTcp->setChecked(wits.tcp);
    edWitsPort->setText(QString::number(wits.tcp_port));
    chWitsSerial->setChecked(wits.serial);
    cbWitsPort->clear();
    for (const std::string& p : ports_) cbWitsPort->addItem(q(p));
    cbWitsPort->setEditText(q(wits.serial_port));
    chSaveAndi->setChecked(system_.save_andi_files);

    chShowAdc->setChecked(config_.show_adc_values);
    cbAdcMode->setCurrentIndex(config_.scr_adc_value_mode);
    // Clamped to 1..6 and shifted to an index of 0..5. store_values adds 1 back.
    cbZeroTime->setCurrentIndex(std::clamp(config_.zero_calc_seconds, 1, 6) - 1);
    cbDose->setEditText(QString::number(config_.program_times[0]));
    cbChannels->setCurrentIndex(config_.max_channels == 2 ? 1 : 0);

    cbDeviceType->clear();
    cbDeviceType->addItems(device_names());
    // A type outside 0..2 shows no selection in the combo.
    cbDeviceType->setCurrentIndex(config_.device_type >= 0 && config_.device_type <= 2
                                      ? static_cast<int>(config_.device_type)
                                      : -1);
    // shown_type_ then decides the time-grid rows, the "Тирон" panel, which total-gas controls are
    // visible, and which checks run at OK.
    shown_type_ = config_.device_type;
    lblDeviceType->setText(q(device_type_name(shown_type_)));
    fill_time_grid();
    update_summ_visibility();
}

void TOptForm::fill_time_grid() {
    // Blocked so that itemChanged does not run check_program_row on cells that are still being
    // filled.
    const QSignalBlocker quiet(grTime);
    const ProgramRows rows = program_rows(shown_type_);
    // The row count follows the type, for example 7 rows for ПГ-4ДМ and 4 for "Тирон".
    grTime->setRowCount(static_cast<int>(rows.captions.size()));
    for (int r = 0; r < grTime->rowCount(); ++r) {
        auto* caption =
            new QTableWidgetItem(QString::fromUtf8(rows.captions[static_cast<std::size_t>(r)]));
        // Captions are only enabled, not editable or selectable.
        caption->setFlags(Qt::ItemIsEnabled);
        grTime->setItem(r, 0, caption);
        // Example: for "Тирон", row 0 reads program_times[1] and row 3 reads program_times[4].
        int v = config_.program_times[static_cast<std::size_t>(rows.first_value + r)];
        // The heating intensity of a "Тирон" is 1 .. 63.
        if (shown_type_ == device_tiron && r == 2) v = v >= 64 ? 63 : (v <= 0 ? 1 : v);
        grTime->setItem(r, 1, new QTableWidgetItem(QString::number(v)));
    }
    grTime->resizeColumnToContents(0);
    // Widened by two spaces beyond the longest caption.
    grTime->setColumnWidth(0,
                           grTime->columnWidth(0) + grTime->fontMetrics().horizontalAdvance("  "));
    // The dose panel is shown only for "Тирон".
    gbTiron->setVisible(shown_type_ == device_tiron);
}

void TOptForm::fill_gas_grid() {
    const GazOptions& gases = system_.gases();
    grGases->setRowCount(gases.count());
    for (int i = 0; i < gases.count(); ++i) {
        const Gaz& g = gases.gas(i);
        grGases->setItem(i, col_name, new QTableWidgetItem(q(g.name)));
        grGases->setItem(i, col_short, new QTableWidgetItem(q(g.short_name)));
        grGases->setItem(i, col_start, new QTableWidgetItem(q(lib::real_to_text(g.start, 1))));
        grGases->setItem(i, col_end, new QTableWidgetItem(q(lib::real_to_text(g.end, 1))));
        grGases->setItem(i, col_channel, new QTableWidgetItem(QString::number(g.channel)));
        auto* colour = new QTableWidgetItem;
        // The colour cell is not editable: colours change only through pick_gas_colour.
        colour->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // The colour number is kept in UserRole. The background only displays it, and store_values
        // reads the number back from UserRole.
        colour->setData(Qt::UserRole, static_cast<qulonglong>(g.colour));
        colour->setBackground(qcolour(g.colour));
        colour->setToolTip(QString::number(g.colour));
        grGases->setItem(i, col_colour, colour);
    }
}

void TOptForm::update_summ_visibility() {
    pnlSumm->setVisible(chUseSumm->isChecked());
    // "Тирон" shows the zero-setting button and the range, and hides the coefficient and the
    // analyzer port.
    const bool tiron = shown_type_ == device_tiron;
    btnZero->setVisible(tiron);
    lblRange->setVisible(tiron);
    edRange->setVisible(tiron);
    lblRangeUnit->setVisible(tiron);
    lblCoeff->setVisible(!tiron);
    edCoeff->setVisible(!tiron);
    lblSummPort->setVisible(!tiron);
    cbSummPort->setVisible(!tiron);
}

void TOptForm::update_font_preview() {
    QFont f = cbFontName->currentFont();
    int size = 0;
    // If the size text cannot be read, 10 is used. max(1, …) keeps the point size positive.
    if (!parse_int(spFontSize->text(), size)) size = 10;
    f.setPointSize(std::max(1, size));
    lblFontPreview->setFont(f);
}

void TOptForm::set_colour_button(QPushButton* b, lib::color_t c) {
    // The button is painted by a style sheet. The tooltip shows the colour number.
    b->setStyleSheet(QStringLiteral("background-color: %1;").arg(qcolour(c).name()));
    b->setToolTip(QString::number(c));
}

// ---------------------------------------------------------------------------------------------
// Actions

void TOptForm::manufacturer_gesture(bool extended) {
    // Stays set for the life of the dialog, which lets device_type_gesture show the type selector.
    manufacturer_shown_ = true;
    PageControl->setTabVisible(PageControl->indexOf(tsManufacturer), true);
    PageControl->setCurrentWidget(tsManufacturer);
    gbTiron->setVisible(shown_type_ == device_tiron);
    // Written to config_ at once, whether the dialog ends with OK or Cancel.
    config_.manufacturer_mode = extended;
}

void TOptForm::device_type_gesture() {
    // Works only while the manufacturer page is both unlocked and showing.
    if (manufacturer_shown_ && PageControl->currentWidget() == tsManufacturer)
        gbDeviceType->setVisible(true);
}

void TOptForm::change_device_type(int type) {
    if (type < 0 || type > 2) return;
    // The station applies the new type at once, with no OK needed.
    station_.change_device_type(type);
    shown_type_ = type;
    // The station has set the new type's defaults: the controls they touch show them.
    lblDeviceType->setText(q(device_type_name(type)));
    fill_time_grid();
    cbDose->setEditText(QString::number(config_.program_times[0]));
    // The channel count goes back to one, the first item.
    cbChannels->setCurrentIndex(0);
    update_summ_visibility();
}

int TOptForm::program_cell(int row, bool& ok) const {
    int v = 0;
    const QTableWidgetItem* item = grTime->item(row, 1);
    // ok is false when the cell is missing or holds no integer. The value is then 0.
    ok = item != nullptr && parse_int(item->text(), v);
    return v;
}

void TOptForm::check_program_row(int row) {
    // checking_ stops the recursion: setting the fixed text raises itemChanged, which calls this
    // method again.
    if (checking_ || shown_type_ != device_tiron || row < 0 || row > 3) return;
    const QTableWidgetItem* own = grTime->item(row, 1);
    // An empty cell is not checked while editing. check_pages catches it at OK.
    if (own == nullptr || own->text().trimmed().isEmpty()) return;
    bool start_ok = false, end_ok = false, intensity_ok = false, cycle_ok = false;
    const int start = program_cell(0, start_ok);
    const int end = program_cell(1, end_ok);
    const int intensity = program_cell(2, intensity_ok);
    const int cycle = program_cell(3, cycle_ok);
    QString text;
    int fixed = 0;
    switch (row) {
        case 2:
            if (!intensity_ok) return;
            // Example: 70 becomes 63 and 0 becomes 1.
            if (intensity >= 64 || intensity <= 0) {
                text = QStringLiteral(
                    "Значение параметра должно быть в интервале 1..63. Значение будет "
                    "автоматически исправлено.");
                fixed = intensity >= 64 ? 63 : 1;
            }
            break;
        case 3:
            // A cell that is no number is left to the check at "OK".
            if (!cycle_ok || !end_ok) return;
            // Example: an end of 60 with a cycle of 60 or less sets the cycle to 120.
            if (end >= cycle) {
                text = QStringLiteral(
                    "Длительность цикла должна быть больше времени окончания нагрева! Значение "
                    "будет автоматически исправлено.");
                fixed = 120;
            }
            break;
        case 1:
            if (!end_ok || !cycle_ok || !start_ok) return;
            // The end is first compared with the cycle and then with the start. Either failure
            // sets the end to 60.
            if (end >= cycle) {
                text = QStringLiteral(
                    "Время окончания нагрева должно быть меньше длительности цикла! Значение "
                    "будет автоматически исправлено.");
                fixed = 60;
            } else if (start >= end) {
                text = QStringLiteral(
                    "Время окончания нагрева должно быть больше времени начала нагрева! Значение "
                    "будет автоматически исправлено.");
                fixed = 60;
            }
            break;
        case 0:
            if (!start_ok || !end_ok) return;
            // A start at or after the end sets the start to 18.
            if (start >= end) {
                text = QStringLiteral(
                    "Время начала нагрева должно быть меньше времени окончания нагрева! Значение "
                    "будет автоматически исправлено.");
                fixed = 18;
            }
            break;
        default:
            return;
    }
    if (text.isEmpty()) return;
    checking_ = true;
    // The message is shown before the fix, so the cell still shows the bad value while the box is
    // open.
    message(QString::fromUtf8(input_error_caption), text);
    grTime->item(row, 1)->setText(QString::number(fixed));
    checking_ = false;
}

void TOptForm::threshold_clicked() {
    const bool internal = chUseSumm->isChecked();
    // Without an own analyzer the reading can only come from the registration software.
    if (!internal) config_.porog_po_summe_type = true;
    run_threshold_dialog(internal);
    // The dialog may change porog_po_summe_type, so the mode radio's state is worked out again
    // afterwards.
    rbMode[TavroSystem::mode_total_gas]->setEnabled(chUseSumm->isChecked() ||
                                                    config_.porog_po_summe_type);
}

void TOptForm::zero_setting_clicked() {
    // Disabled until zero_setting_step ends the run.
    btnZero->setEnabled(false);
    TotalGasPart& part = system_.link().summ();
    // Starts from the stored settings, with the "use" flag taken from the checkbox as it stands
    // now.
    summ::BuiltinSettings s = summ::BuiltinSettings::from(config_);
    s.use = chUseSumm->isChecked();
    // The analyzer is given a zero shift of 0 for the run.
    s.null_shift = 0;
    part.set_builtin_settings(s);
    part.begin_zero_setting();
    zero_ticks_ = 0;
    ZeroTimer->start();
}

void TOptForm::zero_setting_step() {
    // Each tick adds one dot to the button's text. The run ends at the tick after
    // zero_setting_ticks dots, about (zero_setting_ticks + 1) × 200 ms after the start.
    if (zero_ticks_ < zero_setting_ticks) {
        btnZero->setText(QString(zero_ticks_ + 1, QChar('.')));
        ++zero_ticks_;
        return;
    }
    const float found = system_.link().summ().end_zero_setting();
    ZeroTimer->stop();
    btnZero->setEnabled(true);
    // The shift found goes into the field with three decimals. It is stored only at OK.
    edNull->setText(q(lib::real_to_text(found, 3)));
    btnZero->setText(QStringLiteral("Автоматическая установка сдвига нуля"));
}

void TOptForm::choose_computer_clicked() {
    // An empty result, when no computer was chosen, leaves the field and its status as they were.
    if (const auto name = choose_computer()) {
        edRegComputer->setText(q(*name));
        look_up_computer();
    }
}

void TOptForm::look_up_computer() {
    // An earlier lookup still under way is left to finish and its answer ignored (aborting
    // one leaks what Qt keeps for its answer).
    lookup_id_ = -1;
    const QString name = edRegComputer->text().trimmed();
    // An empty name clears the status. check_pages later refuses the empty name at OK.
    if (name.isEmpty()) {
        lblRegStatus->clear();
        return;
    }
    lblRegStatus->setText(QStringLiteral("Поиск компьютера «%1» в сети...").arg(name));
    // The resolver may wait for a silent name server: the answer comes back as an event, and
    // the dialog stays usable meanwhile.
    lookup_id_ = QHostInfo::lookupHost(name, this, [this, name](const QHostInfo& info) {
        // Answers to earlier lookups carry other ids and are dropped. Only the latest name updates
        // the status.
        if (info.lookupId() != lookup_id_) return;
        lookup_id_ = -1;
        // The first address found is shown. A failed lookup still keeps the name.
        if (info.error() == QHostInfo::NoError && !info.addresses().isEmpty())
            lblRegStatus->setText(
                QStringLiteral("Адрес: %1").arg(info.addresses().front().toString()));
        else
            lblRegStatus->setText(QStringLiteral("Компьютер «%1» не найден в сети. Имя будет "
                                                 "сохранено, связь с ним будет устанавливаться "
                                                 "при передаче результатов.")
                                      .arg(name));
    });
}

void TOptForm::pick_gas_colour(int row) {
    QTableWidgetItem* name = grGases->item(row, col_name);
    QTableWidgetItem* cell = grGases->item(row, col_colour);
    // Rows without a name have no colour to choose.
    if (name == nullptr || cell == nullptr || name->text().trimmed().isEmpty()) return;
    const auto colour = static_cast<lib::color_t>(cell->data(Qt::UserRole).toULongLong());
    if (const auto c = pick_colour(name->text(), colour)) {
        cell->setData(Qt::UserRole, static_cast<qulonglong>(*c));
        cell->setBackground(qcolour(*c));
        cell->setToolTip(QString::number(*c));
    }
}

// ---------------------------------------------------------------------------------------------
// Checking and storing

bool TOptForm::correct_number(const NumberField& f, bool tell) {
    double v = 0;
    int i = 0;
    // Integer fields are read by text_to_int. Real fields must match the real pattern.
    const bool ok = f.integer ? parse_int(f.edit->text(), i) : parse_real(f.edit->text(), v);
    // false means the text is not a number. That is the only false result, and check_pages turns
    // it into a refusal.
    if (!ok) return false;
    if (f.integer) v = i;
    if (v >= f.lo && v <= f.hi) return true;
    // Example: the zero shift at 150 is above 100, so fix_hi gives 100. The period at 0 is below
    // 1, so fix_lo gives 120.
    const double fixed = v < f.lo ? f.fix_lo : f.fix_hi;
    if (tell)
        message(QString::fromUtf8(input_error_caption),
                QStringLiteral("Значение параметра «%1» должно быть в интервале %2. Значение будет "
                               "автоматически исправлено.")
                    .arg(f.caption, range_text(f.lo, f.hi, f.integer)));
    f.edit->setText(f.integer ? QString::number(static_cast<long long>(fixed))
                              : q(lib::real_to_text(fixed)));
    return true;
}

void TOptForm::refuse(QWidget* page, QWidget* field, const QString& text) {
    // A null page keeps the current page. A null field leaves the focus where it is.
    if (page != nullptr) PageControl->setCurrentWidget(page);
    message(QString::fromUtf8(input_error_caption), text);
    if (field != nullptr) field->setFocus();
}

bool TOptForm::check_pages() {
    // Out-of-range numbers are fixed and reported here, and the check goes on. Only text that is
    // not a number stops it.
    for (const NumberField& f : numbers_) {
        if (!correct_number(f, true)) {
            refuse(f.page, f.edit,
                   QStringLiteral("Значение параметра «%1» должно быть числом.").arg(f.caption));
            return false;
        }
    }
    // The device program: whole seconds the device takes as one byte each.
    for (int r = 0; r < grTime->rowCount(); ++r) {
        bool ok = false;
        const int v = program_cell(r, ok);
        const QString caption = grTime->item(r, 0)->text().trimmed();
        if (!ok || v < 0 || v > program_max) {
            grTime->setCurrentCell(r, 1);
            refuse(tsMode, grTime,
                   QStringLiteral("Значение параметра «%1» должно быть целым числом в интервале "
                                  "0..%2.")
                       .arg(caption)
                       .arg(program_max));
            return false;
        }
    }
    if (shown_type_ == device_tiron) {
        int dose = 0;
        if (!parse_int(cbDose->currentText(), dose) || dose < 0 || dose > program_max) {
            // While the manufacturer page is hidden, the refusal does not switch pages.
            refuse(manufacturer_shown_ ? tsManufacturer : nullptr, cbDose,
                   QStringLiteral("Значение параметра «Длительность забора дозы» должно быть "
                                  "целым числом в интервале 0..%1.")
                       .arg(program_max));
            return false;
        }
        // The order is intensity, cycle, end, start, and each call may rewrite its own cell before
        // the next compares. For example, end 90 with cycle 80 sets the cycle to 120 first, and
        // then the end passes.
        for (int r : {2, 3, 1, 0}) check_program_row(r);
    }
    // Gases: the named rows first, each with its window; a gas is known by its name, so no
    // name twice. A blank row among named ones would shift every gas after it against its
    // calibration, so only the last rows may be cleared.
    int named = 0;
    bool blank_seen = false;
    QStringList names;
    for (int r = 0; r < grGases->rowCount(); ++r) {
        const QTableWidgetItem* n = grGases->item(r, col_name);
        const QString name = n != nullptr ? n->text().trimmed() : QString();
        if (name.isEmpty()) {
            blank_seen = true;
            continue;
        }
        if (blank_seen) {
            // The current cell goes to the blank row just above the first named row that follows a
            // blank.
            grGases->setCurrentCell(r - 1, col_name);
            refuse(tsGas, grGases,
                   QStringLiteral("Обнаружена пустая строка в перечне регистрируемых газов"));
            return false;
        }
        ++named;
        names << name;
        double start = 0, end = 0;
        const auto cell = [&](int c) {
            const QTableWidgetItem* i = grGases->item(r, c);
            return i != nullptr ? i->text() : QString();
        };
        // The start must be 0 or more and the end strictly greater, so 5 and 5 are refused.
        if (!parse_real(cell(col_start), start) || !parse_real(cell(col_end), end) || start < 0 ||
            end <= start) {
            grGases->setCurrentCell(r, col_start);
            refuse(tsGas, grGases,
                   QStringLiteral("Время выхода газа «%1»: начало и окончание должны быть "
                                  "числами, начало меньше окончания.")
                       .arg(name));
            return false;
        }
        int channel = 0;
        const QString ch = cell(col_channel).trimmed();
        // An empty channel passes and is stored as 0.
        if (!ch.isEmpty() && (!parse_int(ch, channel) || channel < 0)) {
            grGases->setCurrentCell(r, col_channel);
            refuse(tsGas, grGases,
                   QStringLiteral("Канал АЦП газа «%1» должен быть числом 0 или 1.").arg(name));
            return false;
        }
    }
    if (named == 0) {
        refuse(tsGas, grGases, QStringLiteral("Перечень регистрируемых газов пуст"));
        return false;
    }
    // Sorted so that equal names sit next to each other. For example, A, B, A gives A, A, B and
    // the list "1. A". A name that appears three times is listed twice.
    QStringList sorted = names;
    sorted.sort();
    QString repeats;
    int count = 0;
    for (int i = 0; i + 1 < sorted.size(); ++i)
        if (sorted[i] == sorted[i + 1])
            repeats += QStringLiteral("%1. %2\n").arg(++count).arg(sorted[i]);
    if (!repeats.isEmpty()) {
        refuse(tsGas, grGases,
               QStringLiteral("Программа обнаружила повторяющиеся значения газов:\n") + repeats);
        return false;
    }
    // Ports: one that is not on the computer now is kept only when the operator says so.
    const QString port = cbPort->currentText().trimmed();
    // In demo mode the chromatograph port is not checked.
    if (!config_.demo && !platform::serial_port_present(port.toStdString()) &&
        !question(QStringLiteral("  Внимание!"),
                  QStringLiteral("Порт хроматографа «%1» отсутствует на компьютере. Сохранить "
                                 "настройки с этим портом?")
                      .arg(port))) {
        PageControl->setCurrentWidget(tsOther);
        cbPort->setFocus();
        return false;
    }
    const QString summ_port = cbSummPort->currentText().trimmed();
    // The analyzer port is checked only when the analyzer is used and the device is not a "Тирон",
    // whose port control is hidden.
    if (chUseSumm->isChecked() && shown_type_ != device_tiron &&
        !platform::serial_port_present(summ_port.toStdString()) &&
        !question(QStringLiteral("  Внимание!"),
                  QStringLiteral("Порт газосумматора «%1» отсутствует на компьютере. Сохранить "
                                 "настройки с этим портом?")
                      .arg(summ_port))) {
        PageControl->setCurrentWidget(tsSumm);
        cbSummPort->setFocus();
        return false;
    }
    if (edRegComputer->text().trimmed().isEmpty()) {
        refuse(tsOther, edRegComputer,
               QStringLiteral("Укажите имя или адрес компьютера регистрации."));
        return false;
    }
    int wits_port = 0;
    // The TCP port is checked only when TCP output is on.
    if (chWitsTcp->isChecked() &&
        (!parse_int(edWitsPort->text(), wits_port) || wits_port < 1 || wits_port > 65535)) {
        refuse(tsOther, edWitsPort,
               QStringLiteral("Порт TCP для WITS0 должен быть числом от 1 до 65535."));
        return false;
    }
    if (chWitsSerial->isChecked() && cbWitsPort->currentText().trimmed().isEmpty()) {
        refuse(tsOther, cbWitsPort, QStringLiteral("Укажите последовательный порт для WITS0."));
        return false;
    }
    return true;
}

void TOptForm::store_values(Configuration& c, TavroSystem& s) {
    // Text that cannot be read leaves the target value unchanged.
    const auto integer = [](const QString& text, std::int32_t& v) {
        int i = 0;
        if (parse_int(text, i)) v = i;
    };
    const auto real = [](const QString& text) { return lib::text_to_real(text.toStdString()); };

    // 1. The device program of the type the grid shows; values past its last row are 0.
    const ProgramRows rows = program_rows(shown_type_);
    // Starts from the stored program, so only the cells written below change.
    std::array<std::int32_t, Configuration::program_size> program = c.program_times;
    // Example for "Тирон": program[0] comes from the dose, program[1..4] from the grid's four
    // rows, and every later entry is set to 0.
    if (shown_type_ == device_tiron) integer(cbDose->currentText(), program[0]);
    for (int i = rows.first_value; i < Configuration::program_size; ++i) {
        const int r = i - rows.first_value;
        if (r < grTime->rowCount())
            integer(grTime->item(r, 1)->text(), program[static_cast<std::size_t>(i)]);
        else
            program[static_cast<std::size_t>(i)] = 0;
    }
    c.program_times = program;

    // 2. - 3. Work mode, period, screen width, slave start.
    integer(cbPeriod->currentText(), s.time_mode_period);
    integer(edScreenWidth->text(), c.screen_seconds);
    // Only whole seconds are kept, so 12.7 becomes 12.
    c.slave_start_sec = static_cast<std::int32_t>(std::trunc(real(edSlaveStart->text())));

    // 4. Gases: the named rows.
    GazOptions& gases = s.gases();
    int n = 0;
    // Counts the leading named rows. check_pages has already refused blanks among named rows.
    while (n < grGases->rowCount() && grGases->item(n, col_name) != nullptr &&
           !grGases->item(n, col_name)->text().trimmed().isEmpty())
        ++n;
    // The channel limit uses the channel count from before this dialog. With one channel
    // configured, channel 1 is stored as 0 even if the combo now says 2.
    const int channels_before = c.max_channels;
    gases.resize(n);
    for (int k = 0; k < n; ++k) {
        Gaz& g = gases.gas(k);
        const auto cell = [&](int col) {
            const QTableWidgetItem* i = grGases->item(k, col);
            return i != nullptr ? i->text() : QString();
        };
        g.name = cell(col_name).trimmed().toStdString();
        g.short_name = cell(col_short).trimmed().toStdString();
        g.start = g.working_start = static_cast<float>(real(cell(col_start)));
        g.end = g.working_end = static_cast<float>(real(cell(col_end)));
        int channel = 0;
        if (!parse_int(cell(col_channel), channel)) channel = 0;
        if (channel >= channels_before) channel = channels_before - 1;
        // Negative channels become 0.
        g.channel = std::max(0, channel);
        g.colour = static_cast<lib::color_t>(
            grGases->item(k, col_colour)->data(Qt::UserRole).toULongLong());
    }

    // 5. The rest.
    c.min_gaz_value = real(edMinGaz->text());
    c.background_color = background_;
    c.curve_color = curve_;
    c.curve_color2 = curve2_;
    c.curve_width = spCurveWidth->value();
    c.curve_width2 = spCurveWidth2->value();
    integer(cbGridH->currentText(), c.grid_horizontal);
    integer(cbGridV->currentText(), c.grid_vertical);
    c.font_name = cbFontName->currentFont().family().toStdString();
    c.font_size = spFontSize->value();
    c.table_font_size = spTableFontSize->value();
    c.zero_calc_seconds = cbZeroTime->currentIndex() + 1;
    c.retention_correction = chCorrection->isChecked();
    s.save_all_values = chSaveAll->isChecked();
    s.save_science_values = chSaveScience->isChecked();
    s.max_depth_counter = cbDepthCounter->currentIndex();
    // summ_present is reset only when the "use analyzer" flag flips.
    if (c.summ_use != chUseSumm->isChecked()) c.summ_present = 0;
    c.summ_use = chUseSumm->isChecked();
    c.summ_show = chShowSumm->isChecked();
    c.summ_show_win = chShowWin->isChecked();
    c.summ_coeff = static_cast<float>(real(edCoeff->text()));
    c.summ_null = static_cast<float>(real(edNull->text()));
    c.summ_max10 = real(edRange->text());
    c.gaz_summ_prec = cbSummPrec->currentIndex();
    c.port_name = cbPort->currentText().trimmed().toStdString();
    c.summ_port_name = cbSummPort->currentText().trimmed().toStdString();
    c.show_adc_values = chShowAdc->isChecked();
    c.scr_adc_value_mode = cbAdcMode->currentIndex();
    c.remote_control = chRemote->isChecked();
    station::Wits0Options& wits = s.wits0_options();
    wits.tcp = chWitsTcp->isChecked();
    integer(edWitsPort->text(), wits.tcp_port);
    wits.serial = chWitsSerial->isChecked();
    wits.serial_port = cbWitsPort->currentText().trimmed().toStdString();
    s.save_andi_files = chSaveAndi->isChecked();
    // The device type is not stored here: its selector has already acted through the station
    // (at once, or at the end of the running analysis).
    c.reg_computer_name = edRegComputer->text().trimmed().toStdString();
    // Combo index 0 or 1 becomes 1 or 2 channels.
    c.max_channels = cbChannels->currentIndex() + 1;

    // 6. Corrections.
    if (s.time_mode_period <= 0) s.time_mode_period = 120;
    c.apply_dialog_corrections();
}

bool TOptForm::store() {
    // Nothing is stored if any check fails.
    if (!check_pages()) return false;
    // A copy taken before the changes, which settings_changed receives to compare against.
    const Configuration before = config_;
    int mode = TavroSystem::mode_manual;
    // The last checked radio wins. With none checked, the mode stays mode_manual.
    for (int i = 0; i < 6; ++i)
        if (rbMode[i]->isChecked()) mode = i;
    {
        // The acquisition and the reader share these with the main thread.
        lib::Locker hold(system_.lock());
        store_values(config_, system_);
    }
    // Set after the lock is released, together with the gas-options change notice.
    system_.set_work_mode(mode);
    system_.gases().changed();
    // A failed save is reported, but the settings still apply and the dialog closes.
    if (!station_.save_settings())
        message(QStringLiteral("  ОШИБКА"),
                QStringLiteral("Не удалось записать настройки в файл %1. Они действуют до "
                               "закрытия программы.")
                    .arg(q(config_.settings_path)));
    station_.settings_changed(before);
    return true;
}

void TOptForm::accept() {
    // If store fails, the dialog stays open on the page the refusal showed.
    if (store()) QDialog::accept();
}

bool TOptForm::run_settings_dialog() {
    return exec() == QDialog::Accepted;
}

// ---------------------------------------------------------------------------------------------
// Boxes and nested dialogs

void TOptForm::message(const QString& caption, const QString& text) {
    // Every message here uses the critical icon and is modal to the dialog.
    QMessageBox::critical(this, caption, text);
}

bool TOptForm::question(const QString& caption, const QString& text) {
    // Only Yes counts as agreement. No or closing the box refuses.
    return QMessageBox::question(this, caption, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

std::optional<lib::color_t> TOptForm::pick_colour(const QString& text, lib::color_t colour) {
    TColorSelectForm picker(this);
    return picker.choose(text, false, colour);
}

bool TOptForm::run_threshold_dialog(bool internal_enabled) {
    TPorogForm form(config_, internal_enabled, this);
    return form.run_threshold_dialog();
}

std::optional<std::string> TOptForm::choose_computer() {
    // No host source is given, so the picker browses the network through its own Avahi browser.
    TNetCompForm form(this);
    std::string chosen;
    // Returns the picked name, or an empty optional when the picker gives none.
    if (form.choose_computer(chosen)) return chosen;
    return std::nullopt;
}
