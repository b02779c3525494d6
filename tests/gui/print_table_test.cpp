// The printed results table: its layout and paging, the print dialog with what it keeps in the
// settings file, the preview, and the PDF it writes where the computer has no print queue,
// read back by poppler's tools.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <string>

#include "gui_app.h"
#include "output/draw/table_report.h"
#include "output/ui/preview_form.h"
#include "output/ui/print_grid_form.h"
#include "output/ui/table_print.h"
#include "records/text_grid.h"
#include "settings/ini_file.h"

namespace {

// A results table as the main window copies it: depth, date and time, the total and eight
// gases, `records` rows under the header, the last row current.
TextTable eight_gas_table(int records) {
    // Eleven headers, one for each of the eleven columns set below.
    static const char* const headers[] = {"Глубина, м", "      Дата Время      ",
                                          "Сумма",      "Метан",
                                          "Этан",       "Пропан",
                                          "Изобутан",   "Бутан",
                                          "Изопентан",  "Пентан",
                                          "Гексан"};
    TextTable t;
    t.col_count = 11;
    t.row_count = records + 1;
    t.fixed_cols = 1;
    t.fixed_rows = 1;
    t.row_select = true;
    for (const char* h : headers) t.cells.push_back(h);
    // Record r has depth 1000 + r, a time of day from r (r = 75 gives 01:15:00) and nine values (r
    // × 37 + g × 101) mod 100000 in five digits; for example r = 1 and g = 0 give " 0,00037 ".
    for (int r = 1; r <= records; ++r) {
        char text[64];
        std::snprintf(text, sizeof text, " %d,0 ", 1000 + r);
        t.cells.push_back(text);
        std::snprintf(text, sizeof text, "13.12.2026 %02d:%02d:00", (r / 60) % 24, r % 60);
        t.cells.push_back(text);
        for (int g = 0; g < 9; ++g) {
            std::snprintf(text, sizeof text, " 0,%05d ", (r * 37 + g * 101) % 100000);
            t.cells.push_back(text);
        }
    }
    // Only the last record is selected, which a whole-row grid treats as no selection.
    t.selection_top = t.selection_bottom = records;
    return t;
}

// Output of a poppler tool; fails the test when the tool is missing.
QString run_tool(const QString& tool, const QStringList& args) {
    // The failure is added rather than asserted, so the caller gets an empty text and its own
    // checks fail as well.
    if (QStandardPaths::findExecutable(tool).isEmpty()) {
        ADD_FAILURE() << tool.toStdString()
                      << " (poppler-utils) is missing: scripts/install-deps.sh";
        return {};
    }
    QProcess p;
    p.start(tool, args);
    // Waits up to a minute. A non-zero exit is reported with the tool's error output, but the
    // standard output is still returned.
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << tool.toStdString() << ": "
                               << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The number after "Pages:" in pdfinfo's report, or -1 when it is absent, for example because the
// tool is missing.
int pdf_pages(const QString& file) {
    const QRegularExpressionMatch m =
        QRegularExpression("Pages:\\s+(\\d+)").match(run_tool("pdfinfo", {file}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// True when the reported width is greater than the height, and false when pdfinfo gives no size.
bool pdf_landscape(const QString& file) {
    const QRegularExpressionMatch m = QRegularExpression("Page size:\\s+([\\d.]+) x ([\\d.]+)")
                                          .match(run_tool("pdfinfo", {file}));
    return m.hasMatch() && m.captured(1).toDouble() > m.captured(2).toDouble();
}

// -layout keeps the columns' text apart; -f and -l with the same number choose one page, and "-"
// writes to standard output.
QString pdf_page_text(const QString& file, int page) {
    return run_tool("pdftotext", {"-layout", "-f", QString::number(page), "-l",
                                  QString::number(page), file, "-"});
}

class PrintTableTest : public testing::Test {
protected:
    // Set before the application object is made, once for the suite.
    static void SetUpTestSuite() {
        // No print queue: the tests' printouts go into PDF files.
        qputenv("CUPS_SERVER", "/nonexistent/tavro-test-cups.sock");
        ensure_gui_app();
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Each test has its own temporary folder, so settings never pass from one test to the next.
    std::string settings() const { return path("хроматограф.ini").toStdString(); }

    QTemporaryDir dir;
};

// A device of 100 units per centimetre, its own pages: what a 254 dpi printer gives.
class ReportLayout : public PrintTableTest {
protected:
    // An A4 sheet at 100 units per centimetre: 21 × 29.7 cm gives 2100 × 2970.
    void SetUp() override { device = QImage(2100, 2970, QImage::Format_RGB32); }
    QImage device;
};

TEST_F(ReportLayout, TitleHeaderLinesAndRowsFollowTheUnits) {
    const TextTable table = eight_gas_table(200);
    output::ReportOptions o;
    o.title = QStringLiteral("Геолого-технологические исследования");
    o.header_lines = {QStringLiteral("Скважина 12"), QStringLiteral("Куст 3")};
    output::TableReport report(&table, o);
    report.set_device(device, 100, 2000);
    // Title, two header lines, then the table a quarter centimetre lower.
    EXPECT_GT(report.table_top(), 25 + 25 + 25);
    // A widest cell of 200 units is 2 cm at this scale, the same as a width text of "2" gives in
    // the next test.
    EXPECT_EQ(report.widest_cell(), 200);
    // The table starts 50 units, half a centimetre, from the left edge.
    EXPECT_EQ(report.table_left(), 50);
    // The report ends 25 units below the last of 201 rows, which are the 200 records and the
    // header.
    EXPECT_EQ(report.end(),
              static_cast<int>(report.table_top() + 201.0 * report.row_height() + 25));
    ASSERT_EQ(report.column_widths().size(), 11u);
    // No column is wider than the widest-cell limit.
    for (int w : report.column_widths()) EXPECT_LE(w, 200);
}

TEST_F(ReportLayout, ColumnsAreCutAtTheWidestCellAndAtTwoHundredFiftySix) {
    // Width texts are in centimetres and accept ',' or '.'; a text that is not a number, or an
    // empty one, gives 0. In every case the long column 4 comes out exactly at the limit, and from
    // 200 upward the depth column stays narrower.
    struct Case {
        const char* width_text;
        int widest;
    } cases[] = {{"2", 200}, {"1,5", 150}, {"6.5", 650}, {"широко", 0}, {"", 0}};
    TextTable table = eight_gas_table(5);
    // Row 3, column 4 (cells are stored row by row) gets 300 nines, far wider than any limit.
    table.cells[static_cast<std::size_t>(table.col_count) * 3 + 4] =
        std::string(300, '9');  // one very long cell in column 4
    for (const Case& c : cases) {
        output::ReportOptions o;
        o.cell_width_text = c.width_text;
        output::TableReport report(&table, o);
        report.set_device(device, 100, 2000);
        EXPECT_EQ(report.widest_cell(), c.widest) << c.width_text;
        EXPECT_EQ(report.column_widths()[4], c.widest) << c.width_text;
        if (c.widest >= 200) {
            EXPECT_LT(report.column_widths()[0], c.widest) << c.width_text;
        }
    }

    // 300 columns of one-letter cells in two rows, 600 cells in all; only the first 256 columns
    // get widths.
    TextTable wide;
    wide.col_count = 300;
    wide.row_count = 2;
    wide.fixed_rows = 1;
    wide.cells.assign(600, "x");
    output::TableReport report(&wide, {});
    report.set_device(device, 100, 2000);
    EXPECT_EQ(report.column_widths().size(), 256u);
}

TEST_F(ReportLayout, FontSizeThatIsNoIntegerIsTen) {
    const TextTable table = eight_gas_table(3);
    // Any text that is not a whole number, including "10,5" and the empty one, gives 10.
    for (const char* text : {"10", "", "десять", "10,5"}) {
        output::ReportOptions o;
        o.font_size_text = text;
        output::TableReport report(&table, o);
        EXPECT_EQ(report.table_font_size(), 10) << text;
    }
    output::ReportOptions big;
    big.font_size_text = "20";
    output::TableReport a(&table, {}), b(&table, big);
    a.set_device(device, 100, 2000);
    b.set_device(device, 100, 2000);
    EXPECT_GT(b.row_height(), a.row_height());
}

TEST_F(ReportLayout, PagesEndWhereTheReportEndsAndABoundaryAddsAnEmptyPage) {
    // page_count is the report's end divided by the page height, plus one: 999 / 1000 + 1 = 1,
    // 1000 / 1000 + 1 = 2, 2500 / 1000 + 1 = 3.
    EXPECT_EQ(output::page_count(100, 1000), 1);
    EXPECT_EQ(output::page_count(999, 1000), 1);
    EXPECT_EQ(output::page_count(1000, 1000), 2);
    EXPECT_EQ(output::page_count(2500, 1000), 3);
}

TEST_F(ReportLayout, EachRowsFillFrameAndTextShareItsPlaceOnEveryPage) {
    // The same row drawn on a page that cuts through it: its grey header cell and its text lie
    // inside the row's band at the page's offset.
    const TextTable table = eight_gas_table(400);
    output::TableReport report(&table, {});
    report.set_device(device, 100, 2000);
    const int h = report.row_height();
    const int row = 150;
    // Row 0 is the header, so row 150's top lies 150 row heights below the table's top.
    const int row_top = report.table_top() + row * h;
    const int offset = row_top - 7;  // the row starts 7 units below the page's top
    // White first, so every dark pixel comes from the drawing.
    device.fill(Qt::white);
    {
        QPainter p(&device);
        // Draws the part of the report that starts at offset, one page tall.
        report.draw(p, offset, device.height());
    }
    // Inside the first (fixed) column: grey fill, and dark text pixels only within the row.
    const int x = report.table_left() + 3;
    // At mid-height of the row the fixed column's grey fill has a red value of 224.
    EXPECT_EQ(QColor(device.pixel(x, 7 + h / 2)).red(), 224);
    int dark_above = 0, dark_inside = 0;
    // Two bands clear of the grid lines: the last rows of pixels of the row above, and the inside
    // of row 150.
    for (int y = 0; y < 7 - 2; ++y)
        for (int xx = report.table_left() + 5; xx < report.table_left() + 150; ++xx)
            if (qGray(device.pixel(xx, y)) < 100) ++dark_above;
    for (int y = 7 + 3; y < 7 + h - 3; ++y)
        for (int xx = report.table_left() + 5; xx < report.table_left() + 150; ++xx)
            if (qGray(device.pixel(xx, y)) < 100) ++dark_inside;
    EXPECT_GT(dark_inside, 20);
    // Above the row lies the previous one, cut by the page: its text ends with its own band.
    EXPECT_LT(dark_above, dark_inside);
}

TEST(ReportSelection, ABlockKeepsTheTablesFirstRowAndColumnAsHeaders) {
    TextTable t = eight_gas_table(10);
    // One row of a grid that selects whole rows: nothing chosen, the whole table prints.
    EXPECT_TRUE(output::single_cell_selected(t));
    // Rows 3 to 5 make a real selection.
    t.selection_top = 3;
    t.selection_bottom = 5;
    EXPECT_FALSE(output::single_cell_selected(t));
    // The block keeps header row 0 and rows 3 to 5, which makes 4 rows.
    const TextTable g = output::selection_grid(t);
    EXPECT_EQ(g.col_count, 11);  // the ten non-fixed columns and the header column
    EXPECT_EQ(g.row_count, 4);
    EXPECT_EQ(g.cell(0, 0), t.cell(0, 0));
    EXPECT_EQ(g.cell(1, 0), t.cell(1, 0));
    // cell takes the column first: the block's row 1 is table row 3, so block cell (0, 1) is table
    // cell (0, 3) and (10, 3) is (10, 5).
    EXPECT_EQ(g.cell(0, 1), t.cell(0, 3));
    EXPECT_EQ(g.cell(10, 3), t.cell(10, 5));

    // A grid without whole-row selection: the current column only.
    t.row_select = false;
    t.current_col = 4;
    const TextTable c = output::selection_grid(t);
    // The header column plus the current column: block column 1 is table column 4.
    EXPECT_EQ(c.col_count, 2);
    EXPECT_EQ(c.cell(1, 0), t.cell(4, 0));
    EXPECT_EQ(c.cell(1, 2), t.cell(4, 4));
    // Rows 3 to 3 in a grid without whole-row selection is one cell.
    t.selection_bottom = 3;
    EXPECT_TRUE(output::single_cell_selected(t));
}

// --- the dialog ---

class PrintDialog : public PrintTableTest {
protected:
    // Each test gets a new dialog that writes into its own folder, with settings in the same
    // folder.
    void SetUp() override {
        table = eight_gas_table(120);
        form = std::make_unique<TPrintGridForm>();
        form->settings_file = settings();
        form->landscape_default = true;
        form->body_alignment = 1;
        form->pdf_path = path("таблица.pdf");
    }
    TextTable table;
    std::unique_ptr<TPrintGridForm> form;
};

TEST_F(PrintDialog, ControlsAndDefaults) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("  Распечатка таблицы"));
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("Геолого-технологические исследования"));
    // Cell widths offer 15 entries with "2" chosen; font sizes offer 11 with "10" chosen.
    EXPECT_EQ(form->ComboBox1->count(), 15);
    EXPECT_EQ(form->ComboBox1->currentText(), QStringLiteral("2"));
    EXPECT_EQ(form->ComboBox2->count(), 11);
    EXPECT_EQ(form->ComboBox2->currentText(), QStringLiteral("10"));
    EXPECT_TRUE(form->btnOk->isDefault());
    // Every input control needs an accessible name; the object name in the message tells which one
    // lacks it.
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (qobject_cast<QPushButton*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QLineEdit*>(w) || qobject_cast<QRadioButton*>(w) ||
            qobject_cast<QCheckBox*>(w) || qobject_cast<QPlainTextEdit*>(w)) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        }
    }
}

TEST_F(PrintDialog, SettingsAreLoadedTheSelectionDecidesAndAPrintSavesThem) {
    {
        // Settings from an earlier print: a title, a block-only choice and a width of "3,5". The
        // IniFile is gone before the dialog reads the same file.
        lib::IniFile ini(settings());
        ini.write_string("печать_таблицы", "заголовок", "Скважина 7, Ковыктинская");
        ini.write_bool("печать_таблицы", "вся_таблица", false);
        ini.write_string("печать_таблицы", "ширина_ячейки", "3,5");
    }
    form->header_lines = {QStringLiteral("Смена: ночная")};
    form->prepare(table);  // one row selected: the whole table, whatever was printed last
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("Скважина 7, Ковыктинская"));
    EXPECT_EQ(form->ComboBox1->currentText(), QStringLiteral("3,5"));
    EXPECT_EQ(form->Memo1->toPlainText(), QStringLiteral("Смена: ночная"));
    // The whole-table option is chosen despite the saved block choice, so print_table returns the
    // table itself rather than a block copy.
    EXPECT_TRUE(form->RadioButton1->isChecked());
    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_EQ(form->print_table(), &table);

    form->ComboBox1->setCurrentText(QStringLiteral("2,5"));
    form->Edit1->setText(QStringLiteral("ГТИ, скважина 7"));
    // A successful print writes the dialog's values back, with the whole-table choice now true.
    ASSERT_EQ(form->print_and_save(), QString());
    const lib::IniFile ini(settings());
    EXPECT_EQ(ini.read_string("печать_таблицы", "заголовок", ""), "ГТИ, скважина 7");
    EXPECT_TRUE(ini.read_bool("печать_таблицы", "вся_таблица", false));
    EXPECT_EQ(ini.read_string("печать_таблицы", "ширина_ячейки", ""), "2,5");

    // The PDF: landscape pages, the title and the header line on the first page only, the
    // last record on the last page.
    const QString pdf = path("таблица.pdf");
    ASSERT_TRUE(QFile::exists(pdf));
    EXPECT_TRUE(pdf_landscape(pdf));
    const int pages = pdf_pages(pdf);
    // 120 records in 11 columns on landscape pages take at least three pages.
    EXPECT_GE(pages, 3);
    const QString first = pdf_page_text(pdf, 1);
    EXPECT_TRUE(first.contains(QStringLiteral("ГТИ, скважина 7"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("Смена: ночная")));
    EXPECT_TRUE(first.contains(QStringLiteral("Изопентан")));
    EXPECT_TRUE(first.contains(QStringLiteral("Гексан")));
    const QString second = pdf_page_text(pdf, 2);
    EXPECT_FALSE(second.contains(QStringLiteral("ГТИ, скважина 7")));
    EXPECT_FALSE(second.contains(QStringLiteral("Изопентан")));  // no repeated header row
    const QString last = pdf_page_text(pdf, pages);
    // The last record's depth is 1000 + 120.
    EXPECT_TRUE(last.contains(QStringLiteral("1120,0"))) << last.toStdString();
    // No leftover ".part" file is allowed beside the PDF.
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(PrintDialog, ASelectedBlockPrintsWithTheTablesHeaders) {
    // Rows 40 to 42 form a block, so the dialog chooses the block option.
    table.selection_top = 40;
    table.selection_bottom = 42;
    form->prepare(table);
    EXPECT_TRUE(form->RadioButton2->isChecked());
    form->CheckBox1->setChecked(false);
    ASSERT_EQ(form->print_and_save(), QString());
    const QString pdf = path("таблица.pdf");
    // Three records fit on one page, and the page is not landscape.
    EXPECT_EQ(pdf_pages(pdf), 1);
    EXPECT_FALSE(pdf_landscape(pdf));
    const QString text = pdf_page_text(pdf, 1);
    EXPECT_TRUE(text.contains(QStringLiteral("Гексан")));
    // Depths 1040 to 1042 are rows 40 to 42; the neighbours 1039 and 1043 must not appear.
    EXPECT_TRUE(text.contains(QStringLiteral(" 1040,0")));
    EXPECT_TRUE(text.contains(QStringLiteral(" 1042,0")));
    EXPECT_FALSE(text.contains(QStringLiteral(" 1043,0")));
    EXPECT_FALSE(text.contains(QStringLiteral(" 1039,0")));
    // The block choice is saved as a whole-table value of false.
    EXPECT_FALSE(lib::IniFile(settings()).read_bool("печать_таблицы", "вся_таблица", true));
}

TEST_F(PrintDialog, ALargerFontTakesMorePages) {
    form->prepare(table);
    ASSERT_EQ(form->print_and_save(), QString());
    const int at_ten = pdf_pages(path("таблица.pdf"));
    // The same table at font 20 instead of 10, written to a second file.
    form->ComboBox2->setCurrentText(QStringLiteral("20"));
    form->pdf_path = path("крупно.pdf");
    ASSERT_EQ(form->print_and_save(), QString());
    EXPECT_GT(pdf_pages(path("крупно.pdf")), at_ten);
}

TEST_F(PrintDialog, CancelAndAFailedPrintKeepTheSettings) {
    form->prepare(table);
    // The click runs once the event loop turns inside print_grid, so print_grid sees a cancel and
    // returns false.
    QTimer::singleShot(0, form.get(), [this] { form->btnCancel->click(); });
    EXPECT_FALSE(form->print_grid(table));
    EXPECT_FALSE(QFile::exists(path("таблица.pdf")));
    // A cancel saves nothing: the section does not exist.
    EXPECT_FALSE(lib::IniFile(settings()).section_exists("печать_таблицы"));

    // A folder that does not exist: a clear message, nothing saved.
    form->pdf_path = path("нет/таблица.pdf");
    // A file in a folder that does not exist.
    form->prepare(table);
    const QString problem = form->print_and_save();
    EXPECT_TRUE(problem.contains(QStringLiteral("не существует"))) << problem.toStdString();
    EXPECT_FALSE(lib::IniFile(settings()).section_exists("печать_таблицы"));
}

// --- the preview ---

TEST_F(PrintDialog, PreviewZoomsWithinItsListAndSavesPictures) {
    form->prepare(table);
    std::unique_ptr<TPreviewForm> preview = form->make_preview();
    preview->resize(1000, 800);
    preview->show();
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("Предварительный просмотр"));
    // The preview opens at 100 %.
    EXPECT_EQ(preview->cbxScale->currentText(), QStringLiteral("100 %"));
    const QSize natural = preview->scrlMain->scaled_size();
    EXPECT_GT(natural.height(), natural.width());  // 121 rows are taller than a page is wide

    // Twenty steps up stop at 500 %, the top of the list, and one more click leaves the scale
    // there.
    for (int i = 0; i < 20; ++i) preview->btnPlus->click();
    EXPECT_EQ(preview->cbxScale->currentText(), QStringLiteral("500 %"));
    preview->btnPlus->click();
    EXPECT_EQ(preview->scrlMain->scale(), 500);
    // At 500 % the sheet is five times its natural width.
    EXPECT_EQ(preview->scrlMain->scaled_size().width(), natural.width() * 5);
    // Twenty steps down stop at 25 %, a quarter of the natural width.
    for (int i = 0; i < 20; ++i) preview->btnMinus->click();
    EXPECT_EQ(preview->cbxScale->currentText(), QStringLiteral("25 %"));
    EXPECT_EQ(preview->scrlMain->scaled_size().width(), natural.width() / 4);
    // A sheet narrower than the window stands in its middle.
    EXPECT_EQ(preview->scrlMain->sheet_left(),
              (preview->pbxPreview->width() - natural.width() / 4) / 2);

    // Pictures are saved at the scale on screen: 50 % gives half the natural size.
    preview->cbxScale->setCurrentText(QStringLiteral("50 %"));
    const QString svg = path("лист.svg");
    ASSERT_EQ(preview->save_picture(svg), QString());
    QFile f(svg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Гексан")));
    // left(8) compares only 'width="' and the first digit of the number.
    EXPECT_TRUE(text.contains(QStringLiteral("width=\"%1\"").arg(natural.width() / 2).left(8)));
    const QString png = path("лист.png");
    ASSERT_EQ(preview->save_picture(png), QString());
    const QImage image(png);
    EXPECT_EQ(image.width(), natural.width() / 2);
    EXPECT_EQ(image.height(), natural.height() / 2);

    // Too tall a sheet for a PNG: said so, nothing written.
    preview->cbxScale->setCurrentText(QStringLiteral("500 %"));
    // Runs only when the sheet at 500 % is taller than 32767 pixels; otherwise this part checks
    // nothing.
    if (preview->scrlMain->scaled_size().height() > 32767) {
        EXPECT_FALSE(preview->save_picture(path("огромный.png")).isEmpty());
        EXPECT_FALSE(QFile::exists(path("огромный.png")));
    }

    // The part in view is painted: the window's picture holds dark text on the white sheet.
    preview->cbxScale->setCurrentText(QStringLiteral("100 %"));
    // Sampling every second pixel each way, more than 100 dark ones mean the visible part was
    // drawn.
    const QImage shot = preview->pbxPreview->grab().toImage();
    int dark = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            if (qGray(shot.pixel(x, y)) < 80) ++dark;
    EXPECT_GT(dark, 100);
    // When TAVRO_SCREENSHOT_DIR is set, a picture of the whole preview window at 80 % is kept
    // there.
    const QByteArray keep = qgetenv("TAVRO_SCREENSHOT_DIR");
    preview->cbxScale->setCurrentText(QStringLiteral("80 %"));
    if (!keep.isEmpty()) preview->grab().save(QString::fromLocal8Bit(keep) + "/table_preview.png");
}

TEST_F(PrintDialog, PrintInThePreviewPrintsAtOnce) {
    // Queued clicks: first the preview button once the dialog runs, then 200 ms later the print
    // button of whichever preview window is visible.
    QTimer::singleShot(0, form.get(), [this] { form->ptnPreview->click(); });
    // The preview's "Печать" ends both windows; the dialog then prints.
    QTimer::singleShot(200, form.get(), [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* preview = qobject_cast<TPreviewForm*>(w); preview && preview->isVisible())
                preview->btnPrint->click();
    });
    // print_grid reports success and the PDF exists, with no second confirmation from the dialog.
    EXPECT_TRUE(form->print_grid(table));
    EXPECT_TRUE(QFile::exists(path("таблица.pdf")));
}

}  // namespace
