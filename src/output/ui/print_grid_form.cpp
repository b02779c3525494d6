/*
 * Collects how a results table is printed — title, header lines, whole table or selected block,
 * orientation, cell width and font size — then prints to the default print queue or, without one,
 * to a PDF file. The order is prepare, the modal run, then print_and_save. prepare fills the
 * controls from the caller's fields, the settings file and the grid's selection. print_and_save
 * builds a TableReport from print_table and report_options and writes the choices back only after
 * a successful print. The preview builds its own report measured in screen pixels and keeps it in
 * preview_report_, because the preview window holds it by reference. print_results_table copies a
 * view's grid and maps its selected rows onto the copy before running the dialog.
 */
#include "output/ui/print_grid_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageLayout>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <optional>

#include "app/ui/chromatogram_output.h"
#include "app/ui/help_window.h"
#include "controls/selected_rows.h"
#include "controls/style_form.h"
#include "output/ui/preview_form.h"
#include "output/ui/table_print.h"
#include "settings/ini_file.h"

// The widths stay as text with a decimal comma and are handed to the report as cell_width_text.
// The combo box is editable, so values outside this list can reach it too.
const QStringList TPrintGridForm::cell_width_items = {
    QStringLiteral("1,5"), QStringLiteral("1,6"), QStringLiteral("1,7"), QStringLiteral("1,8"),
    QStringLiteral("1,9"), QStringLiteral("2"),   QStringLiteral("2,5"), QStringLiteral("3"),
    QStringLiteral("3,5"), QStringLiteral("4"),   QStringLiteral("4,5"), QStringLiteral("5"),
    QStringLiteral("5,5"), QStringLiteral("6"),   QStringLiteral("6,5")};
const QStringList TPrintGridForm::font_size_items = {
    QStringLiteral("7"),  QStringLiteral("8"),  QStringLiteral("9"),  QStringLiteral("10"),
    QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("14"), QStringLiteral("16"),
    QStringLiteral("20"), QStringLiteral("24"), QStringLiteral("36")};

namespace {

// print_grid treats any problem starting with these words as the user's own cancel. Both "Печать
// отменена." from print_report and the no-PDF-file text below begin with them.
const QString cancelled_text = QStringLiteral("Печать отменена");

QLabel* section_caption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setForegroundRole(QPalette::WindowText);
    l->setProperty("tag", 4);
    return l;
}

}  // namespace

TPrintGridForm::TPrintGridForm(QWidget* parent) : QDialog(parent) {
    setObjectName("TPrintGridForm");
    setWindowTitle(QStringLiteral("  Распечатка таблицы"));
    setAccessibleName(QStringLiteral("Распечатка таблицы"));
    auto* column = new QVBoxLayout(this);

    column->addWidget(section_caption(QStringLiteral("Верхняя часть распечатки"), this));
    auto* title_label = new QLabel(QStringLiteral("Заголовок таблицы:"), this);
    // This default title is replaced in prepare by the saved one when the settings file has it.
    Edit1 = new QLineEdit(QStringLiteral("Геолого-технологические исследования"), this);
    Edit1->setObjectName("Edit1");
    Edit1->setAccessibleName(QStringLiteral("Заголовок таблицы"));
    title_label->setBuddy(Edit1);
    column->addWidget(title_label);
    column->addWidget(Edit1);
    auto* memo_label = new QLabel(QStringLiteral("Шапка таблицы:"), this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setAccessibleName(QStringLiteral("Шапка таблицы"));
    Memo1->setMinimumHeight(90);
    memo_label->setBuddy(Memo1);
    column->addWidget(memo_label);
    column->addWidget(Memo1);

    column->addWidget(section_caption(QStringLiteral("Способ вывода таблицы"), this));
    RadioButton1 = new QRadioButton(QStringLiteral("Печать всей таблицы целиком"), this);
    RadioButton1->setObjectName("RadioButton1");
    RadioButton1->setAccessibleName(RadioButton1->text());
    // This is only the initial state; prepare sets both radio buttons again from the grid's
    // selection.
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton(QStringLiteral("Печать только выделенного фрагмента"), this);
    RadioButton2->setObjectName("RadioButton2");
    RadioButton2->setAccessibleName(RadioButton2->text());
    CheckBox1 = new QCheckBox(QStringLiteral("Повернуть на 90 градусов"), this);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setAccessibleName(CheckBox1->text());
    column->addWidget(RadioButton1);
    column->addWidget(RadioButton2);
    column->addWidget(CheckBox1);

    auto* grid = new QGridLayout;
    auto* width_label = new QLabel(QStringLiteral("Ширина ячейки не более (см):"), this);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setAccessibleName(QStringLiteral("Ширина ячейки не более (см)"));
    // Editable, so any width can be typed; the value is passed on as typed.
    ComboBox1->setEditable(true);
    ComboBox1->addItems(cell_width_items);
    ComboBox1->setCurrentText(QStringLiteral("2"));
    // The embedded line edit gets the combo box's accessible name, so screen readers announce the
    // same name when typing.
    ComboBox1->lineEdit()->setAccessibleName(ComboBox1->accessibleName());
    width_label->setBuddy(ComboBox1);
    auto* font_label = new QLabel(QStringLiteral("Размер шрифта для печати:"), this);
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName("ComboBox2");
    ComboBox2->setAccessibleName(QStringLiteral("Размер шрифта для печати"));
    ComboBox2->setEditable(true);
    ComboBox2->addItems(font_size_items);
    ComboBox2->setCurrentText(QStringLiteral("10"));
    ComboBox2->lineEdit()->setAccessibleName(ComboBox2->accessibleName());
    font_label->setBuddy(ComboBox2);
    grid->addWidget(width_label, 0, 0);
    grid->addWidget(ComboBox1, 0, 1);
    grid->addWidget(font_label, 1, 0);
    grid->addWidget(ComboBox2, 1, 1);
    column->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        // "Просмотр..." is announced without its dots.
        b->setAccessibleName(QString(text).remove(QStringLiteral("...")));
        b->setAutoDefault(false);
        return b;
    };
    ptnPreview = button("ptnPreview", QStringLiteral("Просмотр..."));
    btnOk = button("btnOk", QStringLiteral("Печать"));
    // With Enter as the default, the dialog accepts and the print follows in print_grid.
    btnOk->setDefault(true);
    btnCancel = button("btnCancel", QStringLiteral("Отмена"));
    btnHelp = button("btnHelp", QStringLiteral("Справка"));
    buttons->addWidget(ptnPreview);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    column->addLayout(buttons);

    connect(ptnPreview, &QPushButton::clicked, this, &TPrintGridForm::preview_clicked);
    // Accepting only ends the modal run; the printing itself happens in print_grid after exec
    // returns.
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, &TPrintGridForm::help_clicked);
    style_form(this);
}

TPrintGridForm::~TPrintGridForm() = default;

void TPrintGridForm::prepare(const TextTable& source) {
    // Only the pointer is kept, so the source must stay alive until printing or preview is done.
    source_ = &source;
    // The caller's header lines overwrite whatever the memo held from an earlier run.
    Memo1->setPlainText(header_lines.join(QLatin1Char('\n')));
    // Without a settings file the controls keep their defaults. With one, each current value is
    // the default for a missing key.
    if (!settings_file.empty()) {
        const lib::IniFile ini(settings_file);
        Edit1->setText(QString::fromStdString(
            ini.read_string(section, "заголовок", Edit1->text().toStdString())));
        RadioButton1->setChecked(ini.read_bool(section, "вся_таблица", RadioButton1->isChecked()));
        ComboBox1->setCurrentText(QString::fromStdString(
            ini.read_string(section, "ширина_ячейки", ComboBox1->currentText().toStdString())));
    }
    // Keeps the second button opposite the first after the saved value is read, before the
    // selection rule below overrides both.
    RadioButton2->setChecked(!RadioButton1->isChecked());
    // What is selected in the grid decides, not what was printed last time.
    if (output::single_cell_selected(source))
        RadioButton1->setChecked(true);
    else
        RadioButton2->setChecked(true);
    // Orientation comes from the caller every time; it is never read from or written to the
    // settings.
    CheckBox1->setChecked(landscape_default);
}

const TextTable* TPrintGridForm::print_table() {
    if (source_ == nullptr) return nullptr;
    if (RadioButton1->isChecked()) return source_;
    // The selected block is rebuilt on every call into the member, so the pointer returned stays
    // valid until the next call or the dialog's end.
    selection_ = output::selection_grid(*source_);
    return &selection_;
}

output::ReportOptions TPrintGridForm::report_options() const {
    output::ReportOptions o;
    o.title = Edit1->text();
    const QString memo = Memo1->toPlainText();
    // An empty memo leaves the report's header lines as they are. Otherwise every line counts,
    // blank ones too: "a\n\nb" gives three lines.
    if (!memo.isEmpty()) o.header_lines = memo.split(QLatin1Char('\n'));
    o.cell_width_text = ComboBox1->currentText().toStdString();
    o.font_size_text = ComboBox2->currentText().toStdString();
    o.body_alignment = body_alignment;
    return o;
}

bool TPrintGridForm::print_grid(const TextTable& source) {
    prepare(source);
    if (exec() != QDialog::Accepted) return false;
    const QString problem = print_and_save();
    if (problem.isEmpty()) return true;
    // The user's own cancel needs no error box.
    if (!problem.startsWith(cancelled_text))
        QMessageBox::critical(parentWidget(), QStringLiteral("  ОШИБКА"), problem);
    return false;
}

QString TPrintGridForm::print_and_save() {
    const bool landscape = CheckBox1->isChecked();
    // The report is built from the choices as they are when the dialog closes.
    output::TableReport report(print_table(), report_options());

    // A long table takes a while: the window's events (and the station's tick) go on, and the
    // job can be cancelled between pages.
    QProgressDialog progress(QStringLiteral("Печать таблицы..."), QStringLiteral("Отмена"), 0, 0,
                             parentWidget());
    progress.setObjectName("PrintProgress");
    progress.setAccessibleName(QStringLiteral("Ход печати"));
    progress.setWindowTitle(QStringLiteral("  Печать"));
    // Window-modal, so only the parent window is blocked while pages go out.
    progress.setWindowModality(Qt::WindowModal);
    // Jobs that finish within half a second never show the progress window.
    progress.setMinimumDuration(500);
    // The maximum is set on each page because the page count is only known once the report is
    // fitted to the printer. processEvents lets a click on "Отмена" register, and returning false
    // stops the job.
    const output::PageProgress on_page = [&progress](int page, int pages) {
        progress.setMaximum(pages);
        progress.setValue(page);
        QApplication::processEvents();
        return !progress.wasCanceled();
    };

    QString problem;
    if (const std::optional<QString> queue = chromatogram_output::default_printer()) {
        // The high-resolution printer is the one the report is then measured against inside
        // print_report.
        QPrinter printer(QPrinter::HighResolution);
        printer.setPrinterName(*queue);
        problem = output::print_report(report, printer, landscape, nullptr, on_page);
    } else {
        // No print queue on this computer: the report goes into a PDF file.
        QString path = pdf_path;
        if (path.isEmpty()) {
            const QString folder =
                QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            // The dialog proposes "таблица.pdf" in the user's Documents folder.
            path = QFileDialog::getSaveFileName(
                parentWidget(), QStringLiteral("  Принтер не найден: сохранение в файл PDF"),
                QDir(folder).filePath(QStringLiteral("таблица.pdf")),
                QStringLiteral("Документ PDF (*.pdf)"));
            // Closing the file dialog counts as the user's own cancel, so print_grid shows no
            // error box for it.
            if (path.isEmpty())
                return QString(cancelled_text) + QStringLiteral(": файл PDF не выбран.");
            // A name typed without ".pdf" gets the extension appended.
            if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
                path += QStringLiteral(".pdf");
        }
        problem = output::report_to_pdf(report, path, landscape, nullptr, on_page);
    }
    // The progress window is closed before any error text goes back to be shown.
    progress.reset();
    if (!problem.isEmpty()) return problem;

    // Settings are written only after a successful print, so a failed or cancelled job keeps the
    // previous choices.
    if (!settings_file.empty()) {
        lib::IniFile ini(settings_file);
        lib::IniFile::UpdateScope scope(ini);
        ini.write_string(section, "заголовок", Edit1->text().toStdString());
        ini.write_bool(section, "вся_таблица", RadioButton1->isChecked());
        ini.write_string(section, "ширина_ячейки", ComboBox1->currentText().toStdString());
    }
    return {};
}

double TPrintGridForm::page_width_cm() {
    QPrinter printer(QPrinter::HighResolution);
    // The same printer choice as in print_and_save is made, so the preview's width follows the
    // page that would actually be printed.
    if (const std::optional<QString> queue = chromatogram_output::default_printer())
        printer.setPrinterName(*queue);
    else
        printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageOrientation(CheckBox1->isChecked() ? QPageLayout::Landscape
                                                      : QPageLayout::Portrait);
    // The printable width comes in millimetres and is divided by ten: 190 mm gives 19.0 cm.
    return printer.pageLayout().paintRect(QPageLayout::Millimeter).width() / 10.0;
}

std::unique_ptr<TPreviewForm> TPrintGridForm::make_preview() {
    // The report replaces the previous preview's, so no earlier preview window may still be
    // showing it.
    preview_report_ = std::make_unique<output::TableReport>(print_table(), report_options());
    const QScreen* screen =
        this->screen() != nullptr ? this->screen() : QApplication::primaryScreen();
    // Dots per inch times inches per centimetre gives screen pixels per centimetre, about 37.8 at
    // 96 dpi.
    const double u = screen->logicalDotsPerInchY() * output::inch_per_cm;
    // The sheet's width is the printable width in screen pixels: 19 cm at 37.8 gives 718.
    const int width = static_cast<int>(u * page_width_cm());
    // The report measures itself with the screen's fonts; its end is the sheet's height.
    preview_report_->set_device(*this, u, width);
    auto preview =
        std::make_unique<TPreviewForm>(*preview_report_, width, preview_report_->end(), this);
    preview->help_topic = QStringLiteral("table.html#pechat");
    return preview;
}

void TPrintGridForm::preview_clicked() {
    // The preview's "Печать" accepts this dialog too, so the print then follows in print_grid.
    std::unique_ptr<TPreviewForm> preview = make_preview();
    // "Печать" in the preview prints at once, as "Печать" here would.
    if (preview->exec() == QDialog::Accepted) accept();
}

void TPrintGridForm::help_clicked() {
    auto* help = new THelpWindow(help_folders(), this);
    help->setAttribute(Qt::WA_DeleteOnClose);
    help->setWindowFlag(Qt::Window);
    // The same page opens as the preview's help topic set in make_preview.
    help->show_page(QStringLiteral("table.html#pechat"));
    help->show();
}

bool print_results_table(QWidget* parent, const TextGrid& grid,
                         const QItemSelectionModel* selection, const std::string& settings_file) {
    TextTable table;
    grid.copy_to_grid(table);
    // The view's rows are the records; the grid's row 0 is the header.
    if (const auto [first, last] = selected_row_span(selection);
        first >= 0 && table.row_count > 1) {
        // Adding 1 skips the header row, and the clamp keeps the block inside the table: view rows
        // 3 to 5 in a table of 5 rows give top 4 and bottom min(6, 4) = 4.
        table.selection_top = std::min(first + 1, table.row_count - 1);
        table.selection_bottom = std::min(last + 1, table.row_count - 1);
    }
    TPrintGridForm dialog(parent);
    dialog.settings_file = settings_file;
    dialog.landscape_default = true;
    // 1 is right-aligned values, per the field's comment in the header.
    dialog.body_alignment = 1;
    return dialog.print_grid(table);
}
