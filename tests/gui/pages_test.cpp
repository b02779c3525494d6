/*
 * Tests the results table model and the journal page against real record objects.
 * ResultsTableModel wraps a TextGrid whose VariableClock is fixed at one moment, so every date
 * cell is known in advance. Each model test adds rows through the grid and reads the model back,
 * checking the signals the model sends (row inserts or resets) and how it follows the grid's edit
 * mode. The fixture sets a comma decimal separator before each test and '\0' after, which is why
 * number texts look like " 1500,0 ". The journal test gives the page lambdas for ask_text and
 * confirm_clear, so the test supplies what was typed or answered.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QBrush>
#include <QListWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include "support/test_clock.h"
#include "app/ui/journal_page.h"
#include "app/ui/results_table_model.h"
#include "gui_app.h"
#include "lib/datetime.h"
#include "lib/numstr.h"
#include "records/journal.h"
#include "records/text_grid.h"

namespace {

// Builds one gas record whose name is also its parameter name, with the given concentration; every
// other field keeps its default.
CalculatedGaz record(const std::string& name, double value) {
    CalculatedGaz r;
    r.name = name;
    r.parameter_name = name;
    r.concentration = value;
    return r;
}

// метан, этан, сумм_газ, метан_отн, этан_отн.
std::vector<CalculatedGaz> five_records(double base) {
    // With base 1 the first three values are 1, 2 and 3, and the relative ones 40 and 60; for any
    // base the third equals the sum of the first two.
    return {record("метан", base), record("этан", base + 1), record("сумм_газ", 2 * base + 1),
            record("метан_отн", 40), record("этан_отн", 60)};
}

// Members are built in declaration order, so the clock exists before the grid that takes it, and
// the grid before the model that reads it.
class ResultsTableModelTest : public testing::Test {
protected:
    // Models and widgets need the application object, which is made once for the whole suite.
    static void SetUpTestSuite() { ensure_gui_app(); }
    void SetUp() override {
        // Set before anything is formatted, so the expected texts below use ',' as the decimal
        // separator.
        lib::set_decimal_separator(',');
        // The table file is in the temporary folder and goes away with it; a failed open stops the
        // test before any row is added.
        ASSERT_TRUE(grid.open_table(dir.filePath("data.tim").toStdString()));
    }
    // Puts the separator back so later tests in the same process format numbers as before.
    void TearDown() override { lib::set_decimal_separator('\0'); }
    // Display text of one cell, as a view would show it.
    QString text(int row, int column) const {
        return model.data(model.index(row, column), Qt::DisplayRole).toString();
    }

    QTemporaryDir dir;
    // Fixed moment for the clock; the date column of every added row is formatted from it.
    double when = lib::encode_date_time(2024, 3, 5, 9, 7, 0);
    VariableClock clock{when};
    TextGrid grid{clock};
    ResultsTableModel model{grid};
};

TEST_F(ResultsTableModelTest, CellsHeadersColoursAndAlignment) {
    EXPECT_EQ(model.rowCount(), 1);  // the empty table's blank row
    // The blank row of the empty table is replaced rather than joined, so the row count stays 1
    // after this first record.
    ASSERT_TRUE(grid.add_row(five_records(1), 1500.0f));
    // Seven columns: depth, date and time, and the five records.
    ASSERT_EQ(model.columnCount(), 7);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Глубина, м");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "метан,%");
    EXPECT_EQ(text(0, 0), " 1500,0 ");
    EXPECT_EQ(text(0, 1), "5.03.2024 9:07 ");
    // Column 4 is the third record, 2 × 1 + 1 = 3, shown with five decimals; column 5 is the
    // relative 40, shown with one.
    EXPECT_EQ(text(0, 4), " 3,00000 ");
    EXPECT_EQ(text(0, 5), " 40,0 ");

    const auto background = [&](int column) {
        return model.data(model.index(0, column), Qt::BackgroundRole);
    };
    EXPECT_FALSE(background(0).isValid());  // depth and date: the window's colour
    EXPECT_FALSE(background(1).isValid());
    // Gas columns carry their own background brushes, and column 2 and column 4 get different
    // ones.
    EXPECT_EQ(background(2).value<QBrush>().color(), QColor(240, 255, 240));
    EXPECT_EQ(background(4).value<QBrush>().color(), QColor(240, 255, 255));
    // Cells are right-aligned and vertically centred, while headers are centred.
    EXPECT_EQ(model.data(model.index(0, 3), Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(model.headerData(3, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::Alignment(Qt::AlignCenter));
}

TEST_F(ResultsTableModelTest, AppendedRecordsAreInsertedRowsAndLayoutChangesReset) {
    // This row is added before the signals are connected, so the counters only see the two appends
    // below.
    grid.add_row(five_records(1), 10.0f);
    int inserted = 0, reset = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++reset; });
    grid.add_row(five_records(2), 20.0f);
    grid.add_row(five_records(3), 30.0f);
    // Each append arrives as a row insert and none as a reset.
    EXPECT_EQ(inserted, 2);
    EXPECT_EQ(reset, 0);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(text(2, 0), " 30,0 ");

    // Reverse mode changes the column layout, which the model reports as one reset; column 2 then
    // has the total's header.
    grid.reverse_mode = true;
    grid.rebuild_grid();
    EXPECT_EQ(reset, 1);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "сумм_газ,%");
}

TEST_F(ResultsTableModelTest, EditingOnlyInEditModeAndNeverTheDate) {
    grid.add_row(five_records(1), 100.0f);
    const QModelIndex depth = model.index(0, 0), date = model.index(0, 1);
    // Outside edit mode the flags forbid editing and setData refuses the change.
    EXPECT_FALSE(model.flags(depth) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(depth, "250", Qt::EditRole));

    grid.set_edit_mode(true);
    EXPECT_TRUE(model.flags(depth) & Qt::ItemIsEditable);
    // The date column stays read-only even in edit mode.
    EXPECT_FALSE(model.flags(date) & Qt::ItemIsEditable);
    int changed = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changed; });
    // The comma input is read with the current separator; the cell then shows " 250,5 " and
    // exactly one dataChanged is sent.
    EXPECT_TRUE(model.setData(depth, "250,5", Qt::EditRole));
    EXPECT_EQ(text(0, 0), " 250,5 ");
    EXPECT_EQ(changed, 1);
    EXPECT_FALSE(model.setData(depth, "250.5", Qt::EditRole));  // no real change
}

TEST(JournalPage, ShowsAddsAndClears) {
    ensure_gui_app();
    QTemporaryDir dir;
    // The journal's clock is a lambda returning one fixed moment, so every entry gets the same
    // stamp.
    Journal journal([] { return lib::encode_date_time(2024, 3, 3, 9, 5, 7); });
    // Entries are written to a file in the temporary folder.
    journal.attach_journal(dir.filePath("события.txt").toStdString());
    journal.add_journal_entry("Запуск программы");
    // The page lists the entry the journal already has when the page is built.
    JournalPage page(journal);
    ASSERT_EQ(page.lbLog->count(), 1);
    // The stamp is in square brackets with the time before the date, followed by spaces and then
    // the text.
    EXPECT_EQ(page.lbLog->item(0)->text(), "[9:05:07 3.03.2024]     Запуск программы");

    // ask_text replaces the input dialog: a value is what was typed, and an empty optional is a
    // cancel.
    std::optional<QString> typed = QString("замена долота");
    page.ask_text = [&] { return typed; };
    page.AddLogLine();
    typed = QString();  // an empty line adds nothing
    page.AddLogLine();
    typed.reset();  // cancelled
    page.AddLogLine();
    // Of the three calls only the first added a line, because the empty text and the cancel add
    // nothing.
    ASSERT_EQ(page.lbLog->count(), 2);
    EXPECT_TRUE(page.lbLog->item(1)->text().endsWith("замена долота"));

    bool yes = false;
    // confirm_clear answers the clear question, and a refusal leaves both lines in place.
    page.confirm_clear = [&] { return yes; };
    page.ClearLog();
    EXPECT_EQ(page.lbLog->count(), 2);
    yes = true;
    page.ClearLog();
    // After a clear one line remains, the entry that records the clear itself.
    ASSERT_EQ(page.lbLog->count(), 1);
    EXPECT_TRUE(page.lbLog->item(0)->text().endsWith("Очищен журнал"));

    EXPECT_EQ(page.tbtnAddText->defaultAction()->text(), "Добавить запись...");
    // The list has exactly two actions of its own.
    EXPECT_EQ(page.lbLog->actions().size(), 2);
    TLogAddTextForm form;
    EXPECT_EQ(form.windowTitle(), "  Журнал");
}

}  // namespace
