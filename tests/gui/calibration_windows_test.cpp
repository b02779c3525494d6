/*
 * Drives the calibration window, its line dialog, the retention-time editor and the calibration
 * viewer through their handlers, over a station built in a temporary folder with a scripted fake
 * device. The fixture routes the calibration window's question, error, start and line-dialog hooks
 * into lambdas, so each test checks the recorded messages in `said` alongside what reached the
 * etalon store. The store is written only when OkClick passes validation and the question gets a
 * yes. Runs advance only when tick_until pumps the system's pending calls, the main timer and the
 * calibration procedure's poll in turn.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

#include "../link/tavro_fake_device.h"
#include "app/station.h"
#include "app/ui/calibration_viewer.h"
#include "app/ui/etalon_dialogs.h"
#include "app/ui/etalon_form.h"
#include "app/ui/main_form.h"
#include "app/ui/retention_editor.h"
#include "controls/range_selector.h"
#include "gui_app.h"
#include "lib/numstr.h"
#include "records/journal.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"
#include "system/tavro_system.h"

namespace {

// The main window over a station of its own with a scripted device; the calibration window's
// boxes are recorded and its questions get the test's answer.
class CalibrationWindows : public testing::Test {
public:
    // Widgets need a QApplication before any of them is built; ensure_gui_app makes one at most
    // once per process.
    static void SetUpTestSuite() { ensure_gui_app(); }

    CalibrationWindows() {
        // Numbers are entered and shown with a decimal comma in these tests; the destructor
        // restores the separator to '\0'.
        lib::set_decimal_separator(',');
        app::StationOptions options;
        options.program_folder = dir.path().toStdString() + "/";
        station.emplace(std::move(options), errors);
        // Every device the link opens is a FakeDevice over the same shared script, so later
        // changes such as hold_end reach a device that is already open.
        system().link().device_factory = [this] { return std::make_unique<FakeDevice>(script); };
        system().link().pace_demo = false;
        script->frames = steady_frames(400, 1);
        station->start();
        // Not a new installation: the first-start wizard would wait for an answer.
        station->config().first_start = false;
        form = std::make_unique<TTavroMainForm>(*station);
        // Opens the calibration window; etalon_form() then hands back the window the main form
        // holds.
        form->MenuEtalonClick();
        etalon = form->etalon_form();
        // The answer is read at call time, so a test can switch answer_yes between two OkClick
        // calls.
        etalon->ask = [this](const QString&, const QString& text) {
            said.push_back("question " + text);
            return answer_yes;
        };
        etalon->show_error = [this](const QString& text) { said.push_back("error " + text); };
        etalon->confirm_start = [] { return true; };
        // Replaces the modal line dialog: fill_line, when set, fills its fields, and take()
        // validates them and gives the result AddClick receives.
        etalon->run_line_dialog = [this](TEditEtalForm& f) {
            if (fill_line) fill_line(f);
            return f.take();
        };
        // A calibration of one line to start from.
        EtalonStorage& store = system().etalons();
        // A store of one line whose first point is 0.5 / 5000 and whose other points stay default;
        // the tests compare against exactly these values to prove a failed or refused commit
        // changed nothing.
        store.resize(1);
        store.fit_points();
        store.line(0).points[0] = {0.5, 5000};
        // Loads the store into the window's grids, so it must follow the store edits above.
        etalon->open_from_store(system().settings_file());
    }
    ~CalibrationWindows() override {
        // Lets a held analysis finish before teardown; the form goes before the station it was
        // built over.
        script->hold_end = false;
        form.reset();
        station.reset();
        // Restores the default separator so other tests do not inherit the comma.
        lib::set_decimal_separator('\0');
    }

    TavroSystem& system() { return station->system(); }
    void set_cell(QTableWidget* grid, int row, int col, const QString& text) {
        grid->item(row, col)->setText(text);
    }
    template <class Done>
    bool tick_until(Done done) {
        // Ten seconds is the limit: on timeout it returns false, so ASSERT_TRUE fails instead of
        // the test hanging.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            system().calls().process_pending();
            form->MainTimerTimer();
            // The calibration procedure's steps advance only here, not in the main timer.
            etalon->procedure().poll();
            // The short sleep lets the link's thread get on with the device.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Declared first, so the temporary folder is removed only after every other member is gone.
    QTemporaryDir dir;
    std::ostringstream errors;
    std::optional<app::Station> station;
    // Shared with each FakeDevice the factory makes.
    std::shared_ptr<FakeDeviceScript> script = std::make_shared<FakeDeviceScript>();
    std::unique_ptr<TTavroMainForm> form;
    // Taken from the main form after MenuEtalonClick; it is used only while form exists.
    TEtalonForm* etalon = nullptr;
    // Messages in the order they came, as "question <text>" or "error <text>".
    std::vector<QString> said;
    bool answer_yes = true;
    std::function<void(TEditEtalForm&)> fill_line;
};

}  // namespace

// Each case makes one good edit and one bad one; OkClick must fail with exactly one error naming
// the problem, and the store's points and degassing coefficient must stay at their starting
// values, so validation finishes before anything is written.
TEST_F(CalibrationWindows, BadInputLeavesTheStoreAsItWas) {
    struct Case {
        const char* what;
        std::function<void(CalibrationWindows&)> spoil;
        const char* message;
    } cases[] = {
        {"letters in a coefficient",
         [](CalibrationWindows& t) { t.set_cell(t.etalon->Grid2, 0, 1, "abc"); },
         "не является числом"},
        {"comma and point",
         [](CalibrationWindows& t) { t.set_cell(t.etalon->Grid2, 0, 0, "1,2.5"); },
         "не является числом"},
        {"degassing 0", [](CalibrationWindows& t) { t.etalon->Edit1->setText("0"); },
         "Коэффициент дегазации"},
        {"degassing negative", [](CalibrationWindows& t) { t.etalon->Edit1->setText("-2"); },
         "Коэффициент дегазации"},
        {"degassing letters", [](CalibrationWindows& t) { t.etalon->Edit1->setText("один"); },
         "Коэффициент дегазации"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reopening from the store drops the previous case's edits.
        etalon->open_from_store(system().settings_file());
        said.clear();
        set_cell(etalon->Grid2, 0, 3, "7");  // a good edit beside the bad one
        c.spoil(*this);
        EXPECT_FALSE(etalon->OkClick());
        ASSERT_EQ(said.size(), 1u);
        EXPECT_TRUE(said[0].startsWith("error")) << said[0].toStdString();
        EXPECT_TRUE(said[0].contains(QString::fromUtf8(c.message))) << said[0].toStdString();
        EXPECT_EQ(system().etalons().line(0).points[0], (GazEtalPoint{0.5, 5000}));
        EXPECT_EQ(system().etalons().line(0).points[1], (GazEtalPoint{}));
        EXPECT_EQ(system().etalons().deg_koeff, 1.0);
    }
    // A calibration file that is no calibration file.
    const std::string junk = dir.path().toStdString() + "/junk.cal";
    // A valid ini file whose only entry is section "x", key "y", value "z", so it parses yet is no
    // calibration.
    lib::IniFile(junk).write_string("x", "y", "z");
    // Replaces the file chooser so LoadClick opens this file without a dialog.
    etalon->choose_file = [&](bool) { return QString::fromStdString(junk); };
    said.clear();
    etalon->LoadClick();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0].contains("не является файлом калибровки"));
    EXPECT_EQ(system().etalons().line(0).points[0], (GazEtalPoint{0.5, 5000}));
}

TEST_F(CalibrationWindows, CommitOnlyWithOkAndYes) {
    // With concentration 0.5 a coefficient of 2000 stores area 0.5 × 2000 = 1000, against the 5000
    // in the store.
    set_cell(etalon->Grid2, 0, 1, "2000");  // coefficient of methane: area 0.5 x 2000
    answer_yes = false;
    // OkClick succeeds because the input is valid; the "no" answer only keeps it out of the store.
    ASSERT_TRUE(etalon->OkClick());
    EXPECT_EQ(said.back(), "question Сохранить результат калибровки?");
    EXPECT_EQ(system().etalons().line(0).points[0].area, 5000);

    etalon->open_from_store(system().settings_file());
    set_cell(etalon->Grid2, 0, 1, "2000");
    // Cancel leaves the store untouched as well.
    etalon->CancelClick();
    EXPECT_EQ(system().etalons().line(0).points[0].area, 5000);

    etalon->open_from_store(system().settings_file());
    set_cell(etalon->Grid2, 0, 1, "2000");
    answer_yes = true;
    ASSERT_TRUE(etalon->OkClick());
    // Only OK with yes commits: the area becomes 1000 and the journal's last line records the
    // calibration.
    EXPECT_EQ(system().etalons().line(0).points[0].area, 1000);
    EXPECT_TRUE(station->journal().lines().back().ends_with(journal_text_calibrated));
}

TEST_F(CalibrationWindows, LineDialogDilutionAndItsErrors) {
    // A new line diluted 1 / 10 with 5 % methane stores 0.5.
    fill_line = [](TEditEtalForm& f) {
        f.Grid1->item(0, 1)->setText("5");
        f.Grid1->item(1, 1)->setText("0,5");
        f.CheckBox1->setChecked(true);
        f.ComboBox2->setCurrentText("1");
        f.ComboBox3->setCurrentText("10");
    };
    // Runs the line dialog through run_line_dialog and appends its line to the procedure's lines,
    // giving two.
    etalon->AddClick();
    ASSERT_EQ(etalon->procedure().lines().count(), 2);
    const GazEtalLine& added = etalon->procedure().lines()[1];
    // A diluted line is named after its dilution.
    EXPECT_EQ(added.name, "1 / 10");
    EXPECT_EQ(added.repeats, 3);
    EXPECT_DOUBLE_EQ(added.points[0].concentration, 0.5);
    EXPECT_DOUBLE_EQ(added.points[1].concentration, 0.05);
    // The entries are remembered with points, so a decimal comma cannot split the list.
    EXPECT_EQ(lib::IniFile(system().settings_file()).read_string("калибровка", "проценты", ""),
              "5,0.5,0,0,0,0");
    // The calibration window's grid shows the new line under its dilution name.
    EXPECT_EQ(etalon->Grid1->item(1, 1)->text(), "1 / 10");

    // Editing shows the undiluted values again.
    std::vector<std::string> names;
    for (const Gaz& g : system().gases().gases) names.push_back(g.name);
    // A dialog built directly from the gas names and the settings file, outside the calibration
    // window.
    TEditEtalForm f(names, system().settings_file());
    f.show_error = [&](const QString& text) { said.push_back(text); };
    // Opens the stored line for editing; the dialog turns 0.5 back into the 5 that was entered and
    // keeps the dilution box checked.
    f.edit(added, false);
    EXPECT_EQ(f.Grid1->item(0, 1)->text(), "5");
    EXPECT_TRUE(f.CheckBox1->isChecked());
    struct Bad {
        const char* n;
        const char* m;
        const char* conc;
    } bad[] = {{"0", "10", "5"},  {"-1", "10", "5"},    {"1", "abc", "5"},
               {"1", "10", "5x"}, {"1", "10", "1,2.3"}, {"1", "10", "-4"}};
    for (const Bad& b : bad) {
        said.clear();
        f.ComboBox2->setCurrentText(b.n);
        f.ComboBox3->setCurrentText(b.m);
        f.Grid1->item(0, 1)->setText(b.conc);
        EXPECT_FALSE(f.take()) << b.n << " " << b.m << " " << b.conc;
        EXPECT_EQ(said.size(), 1u);
    }
    // A new line starts from the remembered concentrations.
    TEditEtalForm g(names, system().settings_file());
    // The new line's concentrations come from the list saved under "проценты" as "0.5" and are
    // shown with the comma.
    g.edit(etalon->procedure().new_line(), true);
    EXPECT_EQ(g.Grid1->item(1, 1)->text(), "0,5");
}

TEST_F(CalibrationWindows, RunInTheStripWithTheMainWindowBelow) {
    // Shown so geometry and visibility are those of a real window.
    form->show();
    // The selected row is the line the run uses.
    etalon->Grid1->selectRow(0);
    const QRect before = form->geometry();
    // Keeps the analysis open so the running state can be checked.
    script->hold_end = true;
    etalon->RunClick();
    ASSERT_TRUE(etalon->procedure().run_going());
    // While the run goes the window shows its cancel button instead of the coefficient grid, and
    // the main window's toolbar and menu N31 are disabled.
    EXPECT_TRUE(etalon->btnCancelRun->isVisibleTo(etalon));
    EXPECT_FALSE(etalon->Grid2->isVisibleTo(etalon));
    EXPECT_FALSE(form->ToolBar1->isEnabled());
    EXPECT_FALSE(form->menuBar()->findChild<QMenu*>("N31")->isEnabled());
    const QRect area = form->screen()->availableGeometry();
    // The calibration window takes the top third of the screen's free area and the main window
    // sits just below it; with 900 px available that is 300 px and a main-window top of area.top()
    // + 300.
    EXPECT_EQ(etalon->geometry().height(), area.height() / 3);
    EXPECT_EQ(form->geometry().top(), area.top() + area.height() / 3);
    // Closing is refused while the run goes.
    EXPECT_FALSE(etalon->OkClick());
    script->hold_end = false;
    // Letting the device end the run; afterwards the main window returns to its saved geometry and
    // the grid comes back.
    ASSERT_TRUE(tick_until([&] { return !etalon->procedure().run_going(); }));
    EXPECT_TRUE(form->ToolBar1->isEnabled());
    EXPECT_EQ(form->geometry(), before);
    EXPECT_TRUE(etalon->Grid2->isVisibleTo(etalon));
    EXPECT_EQ(etalon->lbCaption->text(), "Программа калибровки");
    // The device received three programs, each with element 8 equal to 1.
    for (const auto& p : script->programs()) EXPECT_EQ(p[8], 1);
    EXPECT_EQ(script->programs().size(), 3u);
    EXPECT_TRUE(said.empty());
}

TEST_F(CalibrationWindows, RetentionEditor) {
    Gaz& methane = system().gases().gas(0);
    // The positions are tenths of a second: 10.04 s gives 100, and 10.05f (just above 10.05) gives
    // 101, so the position is rounded, not cut.
    methane.working_start = 10.04f;
    methane.working_end = 10.05f;
    form->N13Click();
    TGazTimeForm* editor = form->gaz_time_form();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->cbGazes->itemText(0), "метан (C1)");
    EXPECT_EQ(editor->Range->Value1(), 100);
    EXPECT_EQ(editor->Range->Value2(), 101);
    // The scale covers the screen span in tenths.
    EXPECT_EQ(editor->Range->Max(), 10 * station->config().screen_seconds);

    int redraws = 0;
    // The scoped connection disconnects when the test ends; it counts the redraw signals that
    // edits raise.
    boost::signals2::scoped_connection c = system().windows_changed.connect([&] { ++redraws; });
    editor->cbGazes->setCurrentIndex(1);
    // Positions 125 and 173 become 12.5 s and 17.3 s in both the start/end and working fields of
    // the gas selected above.
    editor->RangeChange(125, 173);
    const Gaz& ethane = system().gases().gas(1);
    EXPECT_FLOAT_EQ(ethane.start, 12.5f);
    EXPECT_FLOAT_EQ(ethane.working_start, 12.5f);
    EXPECT_FLOAT_EQ(ethane.end, 17.3f);
    EXPECT_FLOAT_EQ(ethane.working_end, 17.3f);
    EXPECT_EQ(editor->lbRange->text(), "12,5 - 17,3");
    editor->cbAdc->setCurrentIndex(1);
    editor->cbAdcChange();
    EXPECT_EQ(ethane.channel, 1);
    // Two signals in all across the gas switch, the range change and the channel change.
    EXPECT_EQ(redraws, 2);

    // Shown again after the screen span changed: the scale follows.
    editor->hide();
    station->config().screen_seconds = 60;
    // Opening it again reuses the same editor, and the scale follows the new span: 10 × 60 = 600.
    form->N13Click();
    EXPECT_EQ(editor->Range->Max(), 600);
    EXPECT_EQ(form->gaz_time_form(), editor);
}

TEST_F(CalibrationWindows, ViewerDragsOnACopy) {
    lib::heavy_vector<GazEtalLine> lines;
    // Eighteen lines, line k with first point 0.01(k+1) % / 100(k+1) area, so every line differs.
    for (int k = 0; k < 18; ++k) {
        GazEtalLine& l = lines.emplace_back();
        l.points.assign(6, {});
        l.points[0] = {0.01 * (k + 1), 100.0 * (k + 1)};
    }
    // A point with a concentration but no area, on the second gas.
    lines[0].points[1] = {0.5, 0};
    // The viewer divides the areas it shows by 2.0.
    TEtalVisForm viewer(system().gases(), lines, 2.0, "");
    viewer.resize(700, 600);
    viewer.show();
    EXPECT_EQ(viewer.Label3->text(), "Газ - \"C1\"");
    EXPECT_EQ(viewer.Grid->columnCount(), 19);                  // every line in the table
    EXPECT_EQ(viewer.Grid->item(2, 1)->text(), "50,000000");    // shown area = 100 / 2
    EXPECT_EQ(viewer.Grid->item(3, 1)->text(), "5000,000000");  // per percent
    QPoint at;
    EXPECT_TRUE(viewer.point_pixel(15, at));
    EXPECT_FALSE(viewer.point_pixel(16, at));  // only sixteen lines drawn
    ASSERT_TRUE(viewer.point_pixel(3, at));
    viewer.press(at + QPoint(1, 1));
    viewer.move_to(at - QPoint(0, 40));
    viewer.release();
    // The viewer's lines are compared with the caller's, which keep their old values, so the drag
    // works on a copy and keeps the concentration.
    EXPECT_GT(viewer.lines()[3].points[0].area, lines[3].points[0].area);
    EXPECT_EQ(viewer.lines()[3].points[0].concentration, lines[3].points[0].concentration);
    EXPECT_EQ(viewer.lines()[2].points[0], lines[2].points[0]);
    viewer.show_gas(1);
    EXPECT_EQ(viewer.Grid->item(3, 1)->text(), "-------");  // no area
    EXPECT_FALSE(viewer.point_pixel(1, at));                // concentration 0: not drawn

    // Values as the axis scale picks them: 0.5 gives 1, 1 gives 10, and 5e6 gives 1e6.
    EXPECT_DOUBLE_EQ(etal_chart::axis_top(0.5), 1);
    EXPECT_DOUBLE_EQ(etal_chart::axis_top(1), 10);
    EXPECT_DOUBLE_EQ(etal_chart::axis_top(5e6), 1e6);
    int px = 0;
    ASSERT_TRUE(etal_chart::to_pixel(1e-3, 1e-5, 10, 0, 600, px));
    // 200 fits a logarithmic axis: 1e-5 to 10 is six decades over 600 px, 100 px each, and 1e-3 is
    // two decades above the bottom; to_value undoes it, and 0 has no pixel.
    EXPECT_EQ(px, 200);
    EXPECT_NEAR(etal_chart::to_value(200, 1e-5, 10, 0, 600), 1e-3, 1e-15);
    EXPECT_FALSE(etal_chart::to_pixel(0, 1e-5, 10, 0, 600, px));
}
