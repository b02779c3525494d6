// The main window's commands on the chromatogram, history and table pages, help and About,
// driven through their buttons and actions as an operator would.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>
#include <QWheelEvent>
#include <chrono>
#include <cmath>
#include <optional>
#include <sstream>
#include <thread>

#include "../link/tavro_fake_device.h"
#include "app/station.h"
#include "app/ui/about_form.h"
#include "app/ui/chromatogram_box.h"
#include "app/ui/chromatogram_output.h"
#include "app/ui/help_window.h"
#include "app/ui/history_box.h"
#include "app/ui/main_form.h"
#include "app/ui/results_table_model.h"
#include "app/ui/table_dialogs.h"
#include "app/ui/window_main.h"
#include "controls/role_controls.h"
#include "gui_app.h"
#include "lib/numstr.h"
#include "processing/calculation.h"
#include "records/history.h"
#include "records/text_grid.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"
#include "system/tavro_system.h"

namespace {

// The window of a test: boxes are recorded, questions and file names come from the test.
class ScriptedForm : public TTavroMainForm {
public:
    using TTavroMainForm::TTavroMainForm;
    // Records the box instead of showing it, as "error" + caption + "|" + text with no separator
    // after the kind, so expected strings such as "error  ОШИБКА|…" keep the caption's own leading
    // spaces.
    void error(const std::string& caption, const std::string& text) override {
        said.push_back(QString::fromStdString("error" + caption + "|" + text));
    }
    // Same record for information boxes, prefixed "inform"; captions differ in spacing, e.g.
    // "inform Удаление строк|" has one space.
    void inform(const std::string& caption, const std::string& text) override {
        said.push_back(QString::fromStdString("inform" + caption + "|" + text));
    }
    // Records the question and answers with answer_yes, ignoring the third flag; a test sets
    // answer_yes to false to decline printing.
    bool ask(const std::string& caption, const std::string& text, bool) override {
        said.push_back(QString::fromStdString("question" + caption + "|" + text));
        return answer_yes;
    }
    // Counts each save dialog in file_questions and returns file_name, so a test can both choose
    // the target and check that no dialog was opened.
    QString choose_save_file(const QString&, const QString&, const QString&) override {
        ++file_questions;
        return file_name;
    }
    // Counts each clear-table confirmation and returns clear_answer; the empty-table case checks
    // that this count stays 0.
    bool confirm_clear_table() override {
        ++clear_questions;
        return clear_answer;
    }
    // The row-deletion answer as the table test uses it: 2 zeroes the selected rows, 1 removes
    // them, 0 cancels.
    int ask_row_deletion() override { return row_answer; }
    // Returns open_name without counting, standing in for the open dialog the ANDI export asks
    // for.
    QString choose_open_file(const QString&, const QString&, const QString&) override {
        return open_name;
    }

    // Every box in the order it was raised, in the kind+caption|text form built above; tests clear
    // it between steps.
    std::vector<QString> said;
    // What ask returns; true unless a test wants a refusal.
    bool answer_yes = true;
    // Target of every save dialog; tests give it with or without an extension.
    QString file_name;
    QString open_name;
    int file_questions = 0;
    // What the clear-table confirmation returns.
    bool clear_answer = true;
    int clear_questions = 0;
    // What the row-deletion dialog returns; 0 means cancel.
    int row_answer = 0;
};

// A chromatogram with two peaks on a slope, so that separation and calculation have work; 50
// frames make a point, eight points a second.
std::vector<AcqFrame> peak_frames(int count) {
    // Frame i stands at t = i / 400 seconds (50 frames a point, eight points a second); 400 * 70
    // frames thus cover 70 seconds, past both peaks.
    std::vector<AcqFrame> frames;
    for (int i = 1; i <= count; ++i) {
        AcqFrame f;
        // The counter keeps only 7 bits, so it runs 1…127, 0, 1… and wraps every 128 frames.
        f.counter = i & 0x7F;
        const double t = i / 400.0;
        // A baseline of 5 rising 0.2 per second, a Gaussian peak of 400 at 20 s (width 1.5) and
        // one of 150 at 45 s (width 2.5); the second channel is always 0.
        f.values = {5 + 0.2 * t + 400 * std::exp(-std::pow((t - 20) / 1.5, 2)) +
                        150 * std::exp(-std::pow((t - 45) / 2.5, 2)),
                    0};
        frames.push_back(f);
    }
    return frames;
}

// True only when the CI variable is exactly "true"; missing tools then fail the test instead of
// being passed over.
bool ci() {
    return qEnvironmentVariable("CI") == "true";
}

class WindowCommandsTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ensure_gui_app(); }

    // Each test gets a station in its own temporary folder with the reader not started, and a form
    // over it; the comma separator lets entries such as "0,1" and "2,5" parse.
    WindowCommandsTest() {
        lib::set_decimal_separator(',');
        app::StationOptions options;
        options.program_folder = folder();
        options.start_reader = false;
        station.emplace(std::move(options), errors);
        // Every device the link makes shares this fixture's script, so a test can still change
        // hold_end while a cycle runs.
        station->system().link().device_factory = [this] {
            return std::make_unique<FakeDevice>(script);
        };
        station->system().link().pace_demo = false;
        // 28000 frames: 70 seconds at 400 frames a second.
        script->frames = peak_frames(400 * 70);
        station->start();
        // Not a new installation: the first-start wizard would wait for an answer.
        station->config().first_start = false;
        // Made after first_start is cleared, so the form is built with the flag already false.
        form = std::make_unique<ScriptedForm>(*station);
    }
    // hold_end is released first so a cycle held at its end can finish; the form is destroyed
    // before the station it refers to, and the separator is reset last.
    ~WindowCommandsTest() override {
        script->hold_end = false;
        form.reset();
        station.reset();
        lib::set_decimal_separator('\0');
    }

    // Ends in "/" because it is given as program_folder, to which names are appended.
    std::string folder() const { return dir.path().toStdString() + "/"; }
    QString path(const QString& name) const { return dir.filePath(name); }
    TavroSystem& system() { return station->system(); }
    Configuration& config() { return station->config(); }
    MyGraphics& view() { return system().view(); }

    // One step of the window's loop: calls queued for the window run before the main timer
    // handler, which then sees their effects.
    void tick() {
        system().calls().process_pending();
        form->MainTimerTimer();
    }
    // Starts a cycle and pumps ticks every millisecond until the system stops, giving up with
    // false after 20 seconds; a last tick lets the final results reach the view, and success means
    // the view holds points.
    bool run_analysis() {
        form->MenuStart();
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (system().running()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        tick();
        return view().point_count() > 0;
    }
    // pdfinfo's answer for a file; CI must have the tool, a developer's machine may not.
    std::optional<QString> pdfinfo(const QString& file) {
        if (QStandardPaths::findExecutable("pdfinfo").isEmpty()) {
            if (ci()) ADD_FAILURE() << "pdfinfo (poppler-utils) is missing";
            return std::nullopt;
        }
        QProcess p;
        p.start("pdfinfo", {file});
        // Waits at most 20 seconds; exitCode is read whether or not the process finished.
        p.waitForFinished(20000);
        if (p.exitCode() != 0) return QString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // A left-button event at the widget's horizontal centre and the given y; press and move carry
    // the left button as held, release carries none.
    void mouse(QWidget* w, QEvent::Type type, int y) {
        const QPointF local(w->width() / 2.0, y);
        QMouseEvent e(type, local, w->mapToGlobal(local), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }

    // Members go in reverse order, so the folder and the errors stream given to the station
    // outlive it.
    QTemporaryDir dir;
    std::ostringstream errors;
    std::optional<app::Station> station;
    std::shared_ptr<FakeDeviceScript> script = std::make_shared<FakeDeviceScript>();
    std::unique_ptr<ScriptedForm> form;
};

// Each case starts from range (0, upper) with automatic zoom off and clicks one button: in divides
// the upper bound by 10, out multiplies it by 10, and a step past the limits (above 20000 or to
// 0.0005) leaves the bound unchanged.
TEST_F(WindowCommandsTest, ZoomButtonsKeepTheUpperBoundWithinLimits) {
    struct Case {
        double upper;
        // A pointer to the form's button member, so one loop can click a different button per
        // case.
        QToolButton* ScriptedForm::*button;
        double expected;
    };
    // expected 0 marks the automatic-zoom case, where the bound must equal the scale's own and the
    // button stays checked.
    const Case cases[] = {
        {10, &ScriptedForm::tbtnZoomIn, 1},        {10, &ScriptedForm::tbtnZoomOut, 100},
        {5000, &ScriptedForm::tbtnZoomOut, 5000},   // 50000 is beyond the limit
        {0.005, &ScriptedForm::tbtnZoomIn, 0.005},  // 0.0005 as well
        {2000, &ScriptedForm::tbtnZoomOut, 20000}, {50, &ScriptedForm::tbtnAutoZoom, 0},
    };
    for (const Case& c : cases) {
        view().set_range(0, c.upper);
        // Cleared before each click so every step starts from a manual range, even after the
        // automatic case.
        form->tbtnAutoZoom->setChecked(false);
        (form.get()->*c.button)->click();
        // Automatic: the bound in effect is the scale's own.
        EXPECT_DOUBLE_EQ(view().get_range().second,
                         c.expected == 0 ? view().upper_in_effect() : c.expected)
            << c.upper;
        EXPECT_EQ(form->tbtnAutoZoom->isChecked(), c.expected == 0) << c.upper;
    }
    // A refused step says why in the status bar.
    view().set_range(0, 5000);
    form->tbtnZoomOut->click();
    // The refused step from 5000 to 50000 names the 20000 limit.
    EXPECT_TRUE(form->statusBar()->currentMessage().contains("20000"));
}

// Drags on the three handles and the chromatogram are sent as raw mouse events; ranges are
// compared against h, the chromatogram box's height.
TEST_F(WindowCommandsTest, HandlesAndWheelMoveTheRange) {
    form->show();
    view().set_range(0, 100);
    const int h = form->PaintBox->height();
    ASSERT_GT(h, 100);

    // The upper handle pulled down by half the box raises the upper bound by half the range.
    mouse(form->Image1, QEvent::MouseButtonPress, 0);
    mouse(form->Image1, QEvent::MouseMove, h / 2);
    mouse(form->Image1, QEvent::MouseButtonRelease, h / 2);
    EXPECT_NEAR(view().get_range().second, 100 + 100.0 * (h / 2) / h, 1e-9);
    EXPECT_FALSE(form->tbtnAutoZoom->isChecked());

    // The lower handle pulled far up never passes the upper bound, which stays >= 0.001.
    view().set_range(0, 0.01);
    // A drag of 50 box heights up would carry the lower bound far past the upper; the checks only
    // require the order to hold and the upper bound to stay at least 0.001.
    mouse(form->Image2, QEvent::MouseButtonPress, h);
    mouse(form->Image2, QEvent::MouseMove, h + 50 * h);
    const auto [lower, upper] = view().get_range();
    EXPECT_GE(upper, 0.001);
    EXPECT_LT(lower, upper);
    // After the release, a further move must leave both bounds exactly as they were.
    mouse(form->Image2, QEvent::MouseButtonRelease, 0);
    // Moves after the release change nothing.
    mouse(form->Image2, QEvent::MouseMove, 3);
    EXPECT_EQ(view().get_range(), std::make_pair(lower, upper));

    // The middle handle and a drag on the chromatogram move both bounds.
    view().set_range(10, 110);
    // A drag of h pixels shifts both bounds by one whole range of 100: 10 becomes 110 and 110
    // becomes 210.
    mouse(form->PaintBox, QEvent::MouseButtonPress, 10);
    mouse(form->PaintBox, QEvent::MouseMove, 10 + h);
    mouse(form->PaintBox, QEvent::MouseButtonRelease, 10 + h);
    EXPECT_NEAR(view().get_range().first, 110, 1e-9);
    EXPECT_NEAR(view().get_range().second, 210, 1e-9);

    // One wheel notch away narrows the range by a fifth; a turn beyond the limit is refused.
    view().set_range(0, 100);
    const QPointF at(20, 20);
    // One notch (angle delta 120) scales the range by four fifths: upper 100 becomes 80.
    QWheelEvent in(at, form->PaintBox->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(form->PaintBox, &in);
    EXPECT_NEAR(view().get_range().second, 80, 1e-9);
    // From 19000 a notch the other way is refused and the bound stays at 19000.
    view().set_range(0, 19000);
    QWheelEvent out(at, form->PaintBox->mapToGlobal(at), {}, {0, -120}, Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(form->PaintBox, &out);
    EXPECT_DOUBLE_EQ(view().get_range().second, 19000);
}

TEST_F(WindowCommandsTest, ProgrammedSeparationProcessesTheStoredAnalysisAgain) {
    ASSERT_TRUE(run_analysis());
    const Calculation& calculation = system().calculation();
    // Taken before the separation is rerun, so the rerun can be shown to keep the calculation's
    // completeness.
    const bool was_whole = calculation.all_calculated();
    // A copy, since the view's points are replaced by the rerun.
    const std::vector<CurvePoint> before = view().points();

    // The fields are shown in the manufacturer's mode of the settings dialog.
    config().manufacturer_mode = true;
    form->UpdateVisibility();
    // Three points, coefficient 0,1, 4 in the time field and 0 in the gas correction, which the
    // click stores as 1.
    form->edGHPts->setText("3");
    form->edGHK->setText("0,1");
    form->edDt->setText("4");
    form->edDk->setText("0");
    form->btnGHSetup->click();
    EXPECT_EQ(config().gh_points, 3);
    EXPECT_DOUBLE_EQ(config().gh_koeff, 0.1);
    EXPECT_FLOAT_EQ(config().correct_gas_k, 1.0f);  // 0 is taken as 1

    // The whole curve was separated again with the new settings and the view holds it.
    const std::vector<CurvePoint>& after = view().points();
    ASSERT_EQ(after.size(), before.size());
    const std::vector<CurvePoint>& raw = system().link().raw_curve();
    // A point a third into the raw curve, on the first peak's rise at about 23 s of 70; s weights
    // the two preceding differences by 1/9 and 1/4.
    const std::size_t n = raw.size() / 3;  // on the first peak's rise
    const double s = (raw[n - 1].values[0] - raw[n].values[0]) / 9 +
                     (raw[n - 2].values[0] - raw[n - 1].values[0]) / 4;
    // The test's own value for the separated point, clamped below at the channel floor; the view
    // stores values above the floor, hence the floor added back in the check.
    const double expected = std::max(raw[n].values[0] - s / 3 / 0.01, system().link().floor[0]);
    EXPECT_NEAR(after[n].second[0] + system().link().floor[0], expected, 1e-6);
    EXPECT_NE(after[n].second[0], before[n].second[0]);
    EXPECT_EQ(calculation.all_calculated(), was_whole);

    // Entries that are no numbers: the coefficient 1.0, the points 1.
    form->edGHK->setText("0");
    form->edGHPts->setText("три");
    form->btnGHSetup->click();
    EXPECT_DOUBLE_EQ(config().gh_koeff, 1.0);
    EXPECT_EQ(config().gh_points, 1);
    EXPECT_EQ(form->edGHK->text(), "1,00");
}

TEST_F(WindowCommandsTest, PrintWithoutAQueueWritesALandscapePdfPage) {
    ASSERT_TRUE(run_analysis());
    form->file_name = path("печать.pdf");
    form->btnPrintGraphics->click();
    // Only the confirming question is recorded: printing to a file raised no other box.
    ASSERT_EQ(form->said.size(), 1u);
    EXPECT_EQ(form->said[0], "question  Печать|Распечатать хроматограмму ?");
    ASSERT_TRUE(QFile::exists(form->file_name)) << form->said.back().toStdString();
    // The button is enabled again once printing returns.
    EXPECT_TRUE(form->btnPrintGraphics->isEnabled());
    if (const std::optional<QString> info = pdfinfo(form->file_name)) {
        EXPECT_TRUE(info->contains(QRegularExpression("Pages:\\s+1\\n"))) << info->toStdString();
        const QRegularExpressionMatch m =
            QRegularExpression("Page size:\\s+([\\d.]+) x ([\\d.]+)").match(*info);
        ASSERT_TRUE(m.hasMatch());
        // Wider than high: the page is landscape.
        EXPECT_GT(m.captured(1).toDouble(), m.captured(2).toDouble());  // landscape
    }
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).size(), 0);

    // No: nothing printed.
    form->said.clear();
    // Declining the question writes nothing.
    form->answer_yes = false;
    form->file_name = path("второй.pdf");
    form->MenuPrint();
    EXPECT_FALSE(QFile::exists(form->file_name));
}

TEST_F(WindowCommandsTest, PrintIsRefusedDuringACycleAndBadFoldersSaySo) {
    // The fake device holds the cycle at its end, so the system is still running when printing is
    // asked for.
    script->hold_end = true;
    form->MenuStart();
    ASSERT_TRUE(system().running());
    form->MenuPrint();
    ASSERT_EQ(form->said.size(), 1u);
    EXPECT_EQ(form->said[0],
              "error  ОШИБКА|Невозможно выполнить печать. Дождитесь окончания цикла хроматографа");
    // Released, the cycle ends; this loop has no time limit.
    script->hold_end = false;
    while (system().running()) tick();

    // A folder that is not there, and a name that is a folder: a message, no file.
    QDir(dir.path()).mkdir("папка");
    // A path through missing folders, and a name that is an existing folder: each gives the
    // question and then one error, and no file.
    for (const QString& target : {path("нет/такой/папки.pdf"), path("папка")}) {
        form->said.clear();
        form->file_name = target;
        form->MenuPrint();
        ASSERT_EQ(form->said.size(), 2u) << target.toStdString();
        EXPECT_TRUE(form->said[1].startsWith("error  ОШИБКА|")) << form->said[1].toStdString();
    }
    EXPECT_FALSE(QFile::exists(path("нет/такой/папки.pdf")));
    EXPECT_EQ(QDir(dir.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).size(), 0);
}

TEST_F(WindowCommandsTest, SavedChromatogramExportedAsAnAndiFile) {
    // Makes the analysis store its chromatogram as an .rzg file somewhere under the temporary
    // folder; the first one found is exported.
    system().save_science_values = true;
    ASSERT_TRUE(run_analysis());
    QString rzg;
    QDirIterator it(dir.path(), {"*.rzg"}, QDir::Files, QDirIterator::Subdirectories);
    if (it.hasNext()) rzg = it.next();
    ASSERT_FALSE(rzg.isEmpty());
    QAction* action = form->findChild<QAction*>("MenuExportAndi");
    ASSERT_NE(action, nullptr);
    form->open_name = rzg;
    // Given without extension: the export adds ".cdf".
    form->file_name = path("выгрузка");  // the extension is added
    action->trigger();
    QFile cdf(path("выгрузка.cdf"));
    ASSERT_TRUE(cdf.open(QIODevice::ReadOnly))
        << (form->said.empty() ? "" : form->said.back().toStdString());
    EXPECT_EQ(cdf.read(4), QByteArray("CDF\x01", 4));  // netCDF classic

    // Not a chromatogram: said, nothing written.
    QFile bad(path("чужой.rzg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("something else");
    bad.close();
    form->open_name = path("чужой.rzg");
    form->file_name = path("чужой.cdf");
    action->trigger();
    ASSERT_FALSE(form->said.empty());
    EXPECT_TRUE(form->said.back().contains("не является сохранённой хроматограммой"))
        << form->said.back().toStdString();
    EXPECT_FALSE(QFile::exists(path("чужой.cdf")));
}

TEST_F(WindowCommandsTest, PictureIsA1280By1024JpegWrittenWhole) {
    ASSERT_TRUE(run_analysis());
    // Given without extension: ".jpeg" is added.
    form->file_name = path("хроматограмма");  // the extension is added
    form->btnSavePicture->click();
    const QString saved = path("хроматограмма.jpeg");
    ASSERT_TRUE(QFile::exists(saved))
        << (form->said.empty() ? "" : form->said.back().toStdString());
    QImageReader reader(saved);
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(1280, 1024));

    // A failed save leaves the older picture as it was.
    QFile::copy(saved, path("старый.jpeg"));
    const qint64 size = QFileInfo(saved).size();
    form->file_name = path("нет/старый.jpeg");
    form->btnSavePicture->click();
    ASSERT_FALSE(form->said.empty());
    EXPECT_TRUE(form->said.back().contains("не существует")) << form->said.back().toStdString();
    EXPECT_EQ(QFileInfo(path("старый.jpeg")).size(), size);
}

TEST_F(WindowCommandsTest, HistoryPrintPictureAndDoubleClick) {
    // Nothing stored: the buttons and a double click only say to choose an analysis.
    form->PageControl->setCurrentWidget(form->TabSheet5);
    // Built once and sent twice: first with nothing stored, then after an analysis, when it
    // prints.
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form->pboxHistory, &twice);
    form->MyButton2->click();
    EXPECT_TRUE(form->said.empty());
    EXPECT_EQ(form->file_questions, 0);
    // With nothing chosen, only the status bar says so: no box and no save dialog.
    EXPECT_FALSE(form->statusBar()->currentMessage().isEmpty());

    ASSERT_TRUE(run_analysis());
    form->show();
    QCoreApplication::processEvents();
    History& history = system().history();
    ASSERT_EQ(history.count(), 1);
    const int w = form->pboxHistory->width(), h = form->pboxHistory->height();
    // The cell of the first stored analysis; selecting at its centre makes it the current one for
    // MyButton2 and the double click.
    const PlotRect cell = History::cell_rect(0, w, h, form->pboxHistory->unit());
    ASSERT_TRUE(history.select_at((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2, w, h,
                                  form->pboxHistory->unit()));

    form->file_name = path("история.jpeg");
    form->MyButton2->click();
    // MyButton2 saves the selected analysis as a 1280 by 1024 picture.
    EXPECT_EQ(QImageReader(form->file_name).size(), QSize(1280, 1024));

    form->file_name = path("история.pdf");
    QCoreApplication::sendEvent(form->pboxHistory, &twice);
    ASSERT_FALSE(form->said.empty());
    EXPECT_EQ(form->said.back(), "question  Печать|Распечатать хроматограмму ?");
    ASSERT_TRUE(QFile::exists(form->file_name));
    if (const std::optional<QString> info = pdfinfo(form->file_name)) {
        EXPECT_TRUE(info->contains(QRegularExpression("Pages:\\s+1\\n"))) << info->toStdString();
    }
}

TEST(HistoryExpansion, InterpolatesBetweenStoredPointsAndScalesTheMarks) {
    // Three stored points with values 0, 10, 20 and second values 0, 20, 40, and one mark from
    // point 1 to point 2.
    MyGraphics stored;
    stored.set_thumbnail(true);
    for (int i = 0; i < 3; ++i) {
        CurvePoint p;
        p.values = {10.0 * i, 0};
        p.second = {20.0 * i, 1};
        p.seconds = i;
        stored.add_point(p);
    }
    GazArea m;
    m.working_start = 1;
    m.working_end = 2;
    stored.marks().push_back(m);
    // Expanded to 8 points, four per stored step: point 1 is a quarter of the way from 0 to 10,
    // giving 2.5; point 6 is halfway from 20 to 40, giving 30.
    const MyGraphics v = chromatogram_output::expanded_history_view(stored, 8);  // N = 4
    ASSERT_EQ(v.point_count(), 8);
    EXPECT_EQ(v.capacity(), 8);
    // The expanded view is a full view, not a thumbnail, with capacity equal to the point count.
    EXPECT_FALSE(v.thumbnail());
    EXPECT_DOUBLE_EQ(v.point_at(1).values[0], 2.5);
    EXPECT_DOUBLE_EQ(v.point_at(6).second[0], 30);
    ASSERT_EQ(v.marks().size(), 1u);
    // Mark positions scale by the same 4: 1 becomes 4 and 2 becomes 8.
    EXPECT_EQ(v.marks()[0].working_start, 4);
    EXPECT_EQ(v.marks()[0].working_end, 8);
}

// A result whose name and parameter name are both name, with value as its concentration.
CalculatedGaz result(const std::string& name, double value) {
    CalculatedGaz r;
    r.name = name;
    r.parameter_name = name;
    r.concentration = value;
    return r;
}

TEST_F(WindowCommandsTest, TableClearAndRowDeletion) {
    TextGrid& grid = system().grid();
    // An empty table: a message, no dialog.
    form->N8->trigger();
    form->N9->trigger();
    ASSERT_EQ(form->said.size(), 2u);
    EXPECT_TRUE(form->said[0].startsWith("inform  Очистка таблицы|"));
    EXPECT_TRUE(form->said[1].startsWith("inform Удаление строк|"));
    EXPECT_EQ(form->clear_questions, 0);

    // Five rows whose two results are 1…5, row 2 thus holding 3.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(grid.add_row({result("метан", 1 + i), result("сумм_газ", 1 + i)}, 100.0f + i));
    ASSERT_EQ(form->tableModel->rowCount(), 5);

    // Rows 1..2 zeroed, then row 4 removed.
    form->said.clear();
    // Rows 1 and 2 selected together; answer 2 zeroes them, so row 2's columns 2 and 3 read 0
    // while column 4 stays at 4 and all five rows remain.
    form->grTextValues->selectRow(1);
    form->grTextValues->selectionModel()->select(
        form->tableModel->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    form->row_answer = 2;
    form->N9->trigger();
    EXPECT_EQ(grid.table.count(), 5);
    EXPECT_DOUBLE_EQ(lib::text_to_real(grid.cell_text(2, 2)), 0);
    EXPECT_DOUBLE_EQ(lib::text_to_real(grid.cell_text(2, 3)), 0);
    EXPECT_DOUBLE_EQ(lib::text_to_real(grid.cell_text(2, 4)), 4);
    // Answer 1 removes the selected row, and the table model follows the grid.
    form->grTextValues->selectRow(4);
    form->row_answer = 1;
    form->N9->trigger();
    EXPECT_EQ(grid.table.count(), 4);
    EXPECT_EQ(form->tableModel->rowCount(), 4);
    // Cancelled: nothing changes.
    form->grTextValues->selectRow(0);
    form->row_answer = 0;
    form->N9->trigger();
    EXPECT_EQ(grid.table.count(), 4);

    // Clearing in edit mode: not confirmed keeps everything; confirmed leaves an empty table
    // with edit mode off.
    form->N11Click();
    form->clear_answer = false;
    form->N8->trigger();
    EXPECT_EQ(grid.table.count(), 4);
    form->clear_answer = true;
    form->N8->trigger();
    EXPECT_EQ(grid.table.count(), 0);
    // A confirmed clear leaves edit mode and hides the undo button, raising no box.
    EXPECT_FALSE(grid.edit_mode());
    EXPECT_TRUE(form->btnUndoTable->isHidden());
    EXPECT_TRUE(form->said.empty());
}

TEST(TableDialogs, ClearingTakesTheBoxAndTwoPresses) {
    ensure_gui_app();
    // Erase is disabled until the box is ticked; Cancel is the default button.
    TDelTableForm d;
    EXPECT_FALSE(d.btnErase->isEnabled());
    EXPECT_TRUE(d.btnCancel->isDefault());
    d.CheckBox1->setChecked(true);
    ASSERT_TRUE(d.btnErase->isEnabled());
    // The first press only arms: the dialog is not accepted, the box is hidden, Label2 is shown
    // and the button reads "СТЕРЕТЬ !"; only the second press confirms.
    d.btnErase->click();  // the first press only arms it
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_TRUE(d.CheckBox1->isHidden());
    EXPECT_FALSE(d.Label2->isHidden());
    EXPECT_EQ(d.btnErase->text(), "СТЕРЕТЬ !");
    EXPECT_FALSE(d.confirmed());
    d.btnErase->click();
    EXPECT_TRUE(d.confirmed());

    TDelTableForm cancelled;
    cancelled.CheckBox1->setChecked(true);
    cancelled.btnErase->click();
    // Cancel after arming leaves it unconfirmed.
    cancelled.btnCancel->click();
    EXPECT_FALSE(cancelled.confirmed());
}

TEST(TableDialogs, RowDeletionNeedsAChoice) {
    ensure_gui_app();
    TDelTableRowsForm d;
    // Delete is disabled until one of the choices is set.
    EXPECT_FALSE(d.btnDelete->isEnabled());
    d.rbZero->setChecked(true);
    EXPECT_TRUE(d.btnDelete->isEnabled());
    d.btnDelete->click();
    EXPECT_EQ(d.choice(), TDelTableRowsForm::Choice::zero);
    TDelTableRowsForm c;
    // Cancel gives the cancel choice even with deletion selected.
    c.rbDelete->setChecked(true);
    c.btnCancel->click();
    EXPECT_EQ(c.choice(), TDelTableRowsForm::Choice::cancel);
}

TEST_F(WindowCommandsTest, HelpOpensInsideTheProgramAndSaysWhenPagesAreMissing) {
    QDir(dir.path()).mkpath("help");
    QFile index(path("help/index.html"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("<html><body><h1>Справка</h1><a href=\"start.html\">Пуск</a></body></html>");
    index.close();
    // Folders are tried in order; the missing "нет" is passed over and help/index.html in the
    // second is opened.
    THelpWindow found({path("нет"), path("help")});
    EXPECT_TRUE(found.has_pages());
    EXPECT_TRUE(found.Browser->source().toLocalFile().endsWith("help/index.html"));
    EXPECT_TRUE(found.Browser->toPlainText().contains("Справка"));

    THelpWindow missing({path("нет")});
    EXPECT_FALSE(missing.has_pages());
    EXPECT_TRUE(missing.Browser->toPlainText().contains("Справка не найдена"));
    // When none has pages, the message names each folder tried, in cleaned form.
    EXPECT_TRUE(missing.Browser->toPlainText().contains(QDir::cleanPath(path("нет"))));

    // F1 and the menu item open the one help window.
    QAction* help = form->findChild<QAction*>("MenuHelp");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_TRUE(help->isEnabled());
    help->trigger();
    ASSERT_NE(form->help_window(), nullptr);
    EXPECT_TRUE(form->help_window()->isVisible());
    THelpWindow* first = form->help_window();
    // A second trigger brings back the same window instead of opening another.
    help->trigger();
    EXPECT_EQ(form->help_window(), first);
}

TEST(AboutForm, ShowsVersionBuildStampAndLicences) {
    ensure_gui_app();
    TAboutForm about;
    // The title starts with two spaces.
    EXPECT_EQ(about.windowTitle(), "  О программе");
    EXPECT_TRUE(about.ProductName->text().contains(program_version()));
    EXPECT_TRUE(about.Comments->text().contains("Дата/время компиляции: " + build_stamp()));
    EXPECT_TRUE(about.Licences->text().contains("LGPL"));
    EXPECT_EQ(about.OKButton->text(), "Выход");
}

TEST(QtTranslations, QtOwnButtonsSpeakRussian) {
    ensure_gui_app();
    if (!app::load_qt_translations(*QCoreApplication::instance())) {
        // FAIL returns from the test, so on CI the skip is never reached.
        if (ci()) FAIL() << "qtbase_ru.qm is missing (qt6-translations-l10n)";
        GTEST_SKIP() << "qt6-translations-l10n is not installed";
    }
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Отмена");
}

TEST_F(WindowCommandsTest, FirstStartFitsTheScreenAndEachRoleKeepsItsLayout) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Either the normal geometry fits the available screen area or the window is maximized.
    EXPECT_TRUE(area.contains(form->normalGeometry()) || form->isMaximized());

    // The operator's place is kept, per role.
    form->setWindowState(Qt::WindowNoState);
    form->setGeometry(area.left() + 10, area.top() + 20, area.width() - 100, area.height() - 80);
    form->Splitter1->setSizes({600, 300});
    const QByteArray splitter = form->Splitter1->saveState();
    // Destroying the form stores its layout: the width goes under "главное_окно" and nothing under
    // the slave section.
    form.reset();
    lib::IniFile ini(config().settings_path);
    EXPECT_EQ(ini.read_integer("главное_окно", "width", 0), area.width() - 100);
    EXPECT_FALSE(ini.value_exists("главное_окно_ведомый", "width"));

    // A new form restores both the stored size and the splitter state.
    form = std::make_unique<ScriptedForm>(*station);
    EXPECT_EQ(form->geometry().size(), QSize(area.width() - 100, area.height() - 80));
    EXPECT_EQ(form->Splitter1->saveState(), splitter);

    // A slave instance starts on its own layout.
    config().master_window_handle = 4242;
    form.reset();
    form = std::make_unique<ScriptedForm>(*station);
    form->setGeometry(area.left(), area.top(), area.width() - 200, area.height() - 100);
    form.reset();
    lib::IniFile again(config().settings_path);
    EXPECT_EQ(again.read_integer("главное_окно_ведомый", "width", 0), area.width() - 200);
    EXPECT_EQ(again.read_integer("главное_окно", "width", 0), area.width() - 100);
    // Reset to 0, so later forms are built as master windows again.
    config().master_window_handle = 0;
}

}  // namespace
