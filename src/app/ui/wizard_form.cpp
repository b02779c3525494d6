/*
 * A paged setup wizard for the device type, the number and names of the registered gases, and the
 * separate gas-total options. The constructor builds the pages in a QStackedWidget, fills them
 * from the station's Configuration and gas list, and shows the first page. Back and Next move
 * through go_to, which resizes the gas grid to the spin box's count on entering page 1. Gas names
 * are picked through GasChoiceDelegate and trimmed by cut_names. OK validates the grid with
 * check_list, and only after an accepted exec does run_setup_wizard call store, which writes the
 * values back, saves the settings and notifies the station.
 */
#include "app/ui/wizard_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/station.h"
#include "controls/style_form.h"
#include "lib/strworks.h"
#include "processing/gaz_options.h"
#include "settings/configuration.h"
#include "system/tavro_system.h"

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Gas names are chosen from the vocabulary, never typed.
class GasChoiceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The entries are built by entry_text in the order of GazOptions::known_gases, so each combo
    // index equals the vocabulary index.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override {
        auto* c = new QComboBox(parent);
        c->setAccessibleName(QStringLiteral("Название газа"));
        for (int i = 0; i < static_cast<int>(GazOptions::known_gases().size()); ++i)
            c->addItem(TOptMasterForm::entry_text(i));
        c->setEditable(false);
        return c;
    }
    // The cell holds a bare name while each entry reads "name (short)", so an entry is selected
    // when its first space-separated word equals the cell. If several entries match, the last one
    // wins; if none matches, the combo keeps its first entry.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* c = static_cast<QComboBox*>(editor);
        const QString name = index.data().toString();
        for (int i = 0; i < c->count(); ++i)
            if (c->itemText(i).section(' ', 0, 0) == name) c->setCurrentIndex(i);
    }
    // This writes the full entry text, for example "метан (C1)", and the itemChanged connection
    // then runs cut_names, which trims the cell back to the name.
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }
};

// Creates a page with no parent and returns its layout through body; the caller adds widgets to
// body and hands the page to the QStackedWidget, which takes ownership of it.
QWidget* page_with_title(const char* title, QVBoxLayout*& body) {
    auto* page = new QWidget;
    body = new QVBoxLayout(page);
    auto* t = new QLabel(QString::fromUtf8(title), page);
    QFont f = t->font();
    f.setBold(true);
    t->setFont(f);
    body->addWidget(t);
    return page;
}

}  // namespace

// The text has the form "name (short name)", built from the pair's second and first members; index
// must lie within known_gases.
QString TOptMasterForm::entry_text(int index) {
    const auto& e = GazOptions::known_gases()[static_cast<std::size_t>(index)];
    return q(e.second) + QStringLiteral(" (") + q(e.first) + QStringLiteral(")");
}

TOptMasterForm::TOptMasterForm(app::Station& station, QWidget* parent)
    : QDialog(parent), station_(station) {
    setObjectName("OptMasterForm");
    setWindowTitle(QStringLiteral(" Настройка программы"));
    auto* column = new QVBoxLayout(this);

    auto* header = new QWidget(this);
    header->setObjectName("pnlHeader");
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Base);
    auto* h = new QVBoxLayout(header);
    auto* title = new QLabel(QStringLiteral("Настройка программы для хроматографа"), header);
    QFont big = title->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 3);
    title->setFont(big);
    h->addWidget(title);
    lbStep = new QLabel(header);
    lbStep->setObjectName("lbStep");
    h->addWidget(lbStep);
    column->addWidget(header);

    pages = new QStackedWidget(this);
    pages->setObjectName("PageControl1");
    column->addWidget(pages, 1);

    QVBoxLayout* body = nullptr;
    QWidget* main = page_with_title("Основные параметры программы", body);
    auto* type_row = new QHBoxLayout;
    type_row->addWidget(new QLabel(QStringLiteral("Название хроматографа"), main));
    HGTypeLabel = new QLabel(main);
    HGTypeLabel->setObjectName("HGTypeLabel");
    QFont bold = HGTypeLabel->font();
    bold.setBold(true);
    HGTypeLabel->setFont(bold);
    type_row->addWidget(HGTypeLabel);
    type_row->addStretch(1);
    body->addLayout(type_row);
    cbType = new QComboBox(main);
    cbType->setObjectName("cbType");
    cbType->setAccessibleName(QStringLiteral("Тип хроматографа"));
    cbType->setVisible(false);
    body->addWidget(cbType);
    auto* count_row = new QHBoxLayout;
    count_row->addWidget(
        new QLabel(QStringLiteral("Количество регистрируемых \nкомпонентов"), main));
    edCount = new QSpinBox(main);
    edCount->setObjectName("edCount");
    edCount->setAccessibleName(QStringLiteral("Количество регистрируемых компонентов"));
    // The count ranges from 1 to 15, and it sets the number of grid rows when page 1 is entered or
    // OK is pressed.
    edCount->setRange(1, 15);
    count_row->addWidget(edCount);
    count_row->addStretch(1);
    body->addLayout(count_row);
    body->addStretch(1);
    pages->addWidget(main);

    QWidget* gases = page_with_title("Перечень регистрируемых газов", body);
    gases->setObjectName("tshGases");
    grGazes = new QTableWidget(0, 2, gases);
    grGazes->setObjectName("grGazes");
    grGazes->setAccessibleName(QStringLiteral("Перечень регистрируемых газов"));
    grGazes->setHorizontalHeaderLabels(
        {QStringLiteral(" № "), QStringLiteral("     Название газа     ")});
    grGazes->verticalHeader()->setVisible(false);
    grGazes->verticalHeader()->setDefaultSectionSize(17 + 4);
    grGazes->setColumnWidth(0, 42);
    grGazes->setColumnWidth(1, 183);
    grGazes->setItemDelegateForColumn(1, new GasChoiceDelegate(grGazes));
    // Every edit trigger opens the editor, so a single click on a name cell already shows the gas
    // list.
    grGazes->setEditTriggers(QAbstractItemView::AllEditTriggers);
    body->addWidget(grGazes, 1);
    pages->addWidget(gases);
    // Every cell change, including those the delegate makes, trims the names; fill and
    // show_gas_rows block signals so their own items do not trigger this.
    connect(grGazes, &QTableWidget::itemChanged, this, [this] { cut_names(); });

    QWidget* summ = page_with_title("Отдельный газосумматор", body);
    chUse = new QCheckBox(QStringLiteral("Использовать газосумматор"), summ);
    chUse->setObjectName("chUse");
    chShow = new QCheckBox(QStringLiteral("Выводить показания газосумматора на экран"), summ);
    chShow->setObjectName("chShow");
    body->addWidget(chUse);
    body->addWidget(chShow);
    body->addStretch(1);
    pages->addWidget(summ);
    // chShow is usable only while chUse is ticked; fill sets the starting state, because this
    // connection only follows later changes.
    connect(chUse, &QCheckBox::toggled, chShow, &QWidget::setEnabled);

    QWidget* last = page_with_title("", body);
    auto* done = new QLabel(
        QStringLiteral("Настройка программы завершена.\n\nНажмите \"Назад\", чтобы вернуться и "
                       "исправить настройки, \"Отмена\", чтобы выйти без сохранения изменений, "
                       "или \"ОК\", чтобы сохранить их."),
        last);
    done->setObjectName("lblDone");
    done->setWordWrap(true);
    body->addWidget(done);
    body->addStretch(1);
    pages->addWidget(last);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnPrev = new QPushButton(QStringLiteral("Назад <<"), this);
    btnPrev->setObjectName("btnPrev");
    btnNext = new QPushButton(QStringLiteral("Далее >>"), this);
    btnNext->setObjectName("btnNext");
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName("btnCancel");
    for (QPushButton* b : {btnPrev, btnNext, btnOK, btnCancel}) buttons->addWidget(b);
    column->addLayout(buttons);
    connect(btnPrev, &QPushButton::clicked, this, [this] { go_to(current_page() - 1); });
    connect(btnNext, &QPushButton::clicked, this, [this] { go_to(current_page() + 1); });
    connect(btnOK, &QPushButton::clicked, this, &TOptMasterForm::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TOptMasterForm::reject);

    style_form(this);
    resize(440, 400);
    // fill runs before go_to(0), so the controls hold the stored values before the first page and
    // its step label are shown.
    fill();
    go_to(0);
}

int TOptMasterForm::current_page() const {
    return pages->currentIndex();
}

void TOptMasterForm::go_to(int page) {
    // Pages outside the range are ignored, so a step before the first page or past the last one
    // does nothing.
    if (page < 0 || page >= page_count) return;
    // Entering the gas page first resizes the grid to the current count, so a count changed on the
    // first page shows up as added or removed rows.
    if (page == 1) show_gas_rows();
    pages->setCurrentIndex(page);
    update_step();
}

void TOptMasterForm::update_step() {
    const int page = current_page();
    lbStep->setText(QStringLiteral("Шаг %1 из %2").arg(page + 1).arg(page_count));
    btnPrev->setEnabled(page != 0);
    btnNext->setEnabled(page != page_count - 1);
    // OK is enabled only on the last page, so the wizard can be accepted only after passing
    // through every page; Back is disabled on the first page and Next on the last.
    btnOK->setEnabled(page == page_count - 1);
}

void TOptMasterForm::fill() {
    const Configuration& config = station_.config();
    const GazOptions& gases = station_.system().gases();
    cbType->clear();
    cbType->addItems({QStringLiteral("ПГ-4ДМ"), QStringLiteral("Тирон"), QStringLiteral("Велор")});
    const int type = config.device_type;
    // Any device_type outside 0 to 2 leaves the hidden selector with no selection (-1), and store
    // then keeps the stored type.
    cbType->setCurrentIndex(type >= 0 && type <= 2 ? type : -1);
    HGTypeLabel->setText(q(device_type_name(type)));
    edCount->setValue(gases.count());
    // Signals are blocked so that filling the cells does not run cut_names.
    const QSignalBlocker quiet(grGazes);
    grGazes->setRowCount(gases.count());
    for (int i = 0; i < gases.count(); ++i) {
        auto* number = new QTableWidgetItem(QString::number(i + 1));
        number->setFlags(Qt::ItemIsEnabled);
        grGazes->setItem(i, 0, number);
        grGazes->setItem(i, 1, new QTableWidgetItem(q(gases.gas(i).name)));
    }
    chUse->setChecked(config.summ_use);
    chShow->setChecked(config.summ_show);
    chShow->setEnabled(chUse->isChecked());
}

void TOptMasterForm::show_gas_rows() {
    const QSignalBlocker quiet(grGazes);
    const int n = edCount->value();
    // Shrinking drops the trailing rows, while growing adds rows with an empty name that
    // check_list refuses. For example, raising the count from 3 to 5 adds two empty rows, and OK
    // then jumps to the fourth row.
    grGazes->setRowCount(n);
    for (int r = 0; r < n; ++r) {
        // The number cells are recreated for every row, and with only ItemIsEnabled set they can
        // be neither selected nor edited.
        auto* number = new QTableWidgetItem(QString::number(r + 1));
        number->setFlags(Qt::ItemIsEnabled);
        grGazes->setItem(r, 0, number);
        // Existing name cells are kept, so names chosen before a count change survive it.
        if (grGazes->item(r, 1) == nullptr) grGazes->setItem(r, 1, new QTableWidgetItem);
    }
}

void TOptMasterForm::cut_names() {
    // setText below fires itemChanged again, and cutting_ stops that from re-entering the loop.
    if (cutting_) return;
    cutting_ = true;
    // "метан (C1)" chosen from the list becomes "метан".
    for (int r = 0; r < grGazes->rowCount(); ++r)
        if (QTableWidgetItem* item = grGazes->item(r, 1))
            item->setText(q(lib::field_of(item->text().toStdString(), 0, ' ')));
    cutting_ = false;
}

// Two checks run in order. The first empty name moves the wizard to page 1, selects that cell and
// reports it. Otherwise the names are sorted so that equal ones sit side by side, and each
// adjacent equal pair is listed; for example, азот, метан, метан gives "1. метан".
bool TOptMasterForm::check_list() {
    QStringList names;
    for (int r = 0; r < grGazes->rowCount(); ++r) {
        const QTableWidgetItem* item = grGazes->item(r, 1);
        const QString name = item != nullptr ? item->text() : QString();
        if (name.isEmpty()) {
            go_to(1);
            grGazes->setCurrentCell(r, 1);
            message(QString::fromUtf8(error_caption), QString::fromUtf8(empty_row_text));
            return false;
        }
        names << name;
    }
    names.sort();
    QString listed;
    int n = 0;
    for (int i = 0; i + 1 < names.size(); ++i)
        if (names[i] == names[i + 1]) listed += QStringLiteral("%1. %2\n").arg(++n).arg(names[i]);
    if (!listed.isEmpty()) {
        go_to(1);
        message(QString::fromUtf8(error_caption), QString::fromUtf8(repeated_text) + listed);
        return false;
    }
    return true;
}

void TOptMasterForm::accept() {
    // The grid shows the count's rows once page 2 has been seen; "OK" checks those.
    show_gas_rows();
    // store is not called here: run_setup_wizard calls it after exec returns Accepted.
    if (check_list()) QDialog::accept();
}

void TOptMasterForm::store() {
    Configuration& config = station_.config();
    TavroSystem& system = station_.system();
    // This is a copy of the configuration before any change, passed to settings_changed at the end
    // alongside the changed configuration.
    const Configuration before = config;
    const int n = edCount->value();
    // A type the selector does not know stays as it is.
    if (cbType->currentIndex() >= 0)
        config.device_type = static_cast<DeviceType>(cbType->currentIndex());
    GazOptions& gases = system.gases();
    // The gas list takes the new count first, and its rows are then matched by name against the
    // vocabulary.
    gases.resize(n);
    const auto& known = GazOptions::known_gases();
    // A row whose text equals a vocabulary name sets both names of that gas, while a row that
    // matches nothing leaves that gas as resize left it.
    for (int i = 0; i < n && i < grGazes->rowCount(); ++i) {
        const std::string text =
            grGazes->item(i, 1) ? grGazes->item(i, 1)->text().toStdString() : std::string();
        for (const auto& [short_name, name] : known) {
            if (text != name) continue;
            Gaz& g = gases.gas(i);
            g.name = name;
            g.short_name = short_name;
        }
    }
    // changed() is called once, after all the rows have been written.
    gases.changed();
    config.summ_use = chUse->isChecked();
    config.summ_show = chShow->isChecked();
    // Written now, so a station set up and then cut off from power keeps its setup.
    if (!station_.save_settings())
        message(QStringLiteral("  ОШИБКА"),
                QStringLiteral("Не удалось записать настройки в файл %1.")
                    .arg(q(config.settings_path)));
    // settings_changed runs even when saving failed, so the running station takes the new settings
    // either way.
    station_.settings_changed(before);
}

bool TOptMasterForm::run_setup_wizard() {
    // A cancelled wizard stores nothing, and an accepted one has already passed check_list in
    // accept.
    if (exec() != QDialog::Accepted) return false;
    store();
    return true;
}

void TOptMasterForm::message(const QString& caption, const QString& text) {
    QMessageBox::critical(this, caption, text);
}
