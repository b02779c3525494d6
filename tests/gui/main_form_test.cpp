/*
 * Drives the main window through its handlers, over a station in a temporary folder with a
 * scripted fake device. RecordingForm overrides the window's error and question boxes so each test
 * checks the exact messages and decides every answer. The tests tick the window themselves: tick()
 * delivers the system's pending calls and then runs the main timer once. They cover closing and
 * stop rules, a failed start, the caption by device and role, messages between instances, the ADC
 * indicator, the running-state blink and the results table.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include "../link/tavro_fake_device.h"
#include "app/station.h"
#include "lib/cp1251.h"
#include "app/ui/main_form.h"
#include "app/ui/results_table_model.h"
#include "controls/text_indicator.h"
#include "gui_app.h"
#include "lib/numstr.h"
#include "records/journal.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"
#include "system/tavro_system.h"

namespace {

// The window of a test: its message boxes are recorded, and questions get the test's answer.
class RecordingForm : public TTavroMainForm {
public:
    // The answer is held by reference, so the fixture can change answer_yes between questions.
    RecordingForm(app::Station& station, std::vector<QString>& said, const bool& answer_yes)
        : TTavroMainForm(station), said_(said), answer_yes_(answer_yes) {}
    void error(const std::string& caption, const std::string& text) override {
        // Recorded as "error" + caption + "|" + text, the form the tests compare.
        said_.push_back(QString::fromStdString("error" + caption + "|" + text));
    }
    bool ask(const std::string& caption, const std::string& text, bool) override {
        said_.push_back(QString::fromStdString("question" + caption + "|" + text));
        return answer_yes_;
    }

private:
    std::vector<QString>& said_;
    const bool& answer_yes_;
};

// A main window over a station in a folder of its own, with a scripted device; the tests run
// its ticks themselves.
class MainFormTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ensure_gui_app(); }

    MainFormTest() {
        lib::set_decimal_separator(',');
        app::StationOptions options;
        options.program_folder = folder();
        station.emplace(std::move(options), errors);
        station->system().link().device_factory = [this] {
            return std::make_unique<FakeDevice>(script);
        };
        station->system().link().pace_demo = false;
        script->frames = steady_frames(40, 1);
        station->start();
        // Built over the started station; the recording window is what the tests drive.
        form = std::make_unique<RecordingForm>(*station, said, answer_yes);
    }
    ~MainFormTest() override {
        script->hold_end = false;
        form.reset();
        station.reset();
        lib::set_decimal_separator('\0');
    }

    std::string folder() const { return dir.path().toStdString() + "/"; }

    void tick() {
        // Pending calls from the link's thread are delivered before the timer reads the state.
        system().calls().process_pending();
        form->MainTimerTimer();
    }
    template <class Done>
    bool tick_until(Done done) {
        // Gives up after ten seconds and returns false, so a stuck state fails the assertion.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Starts an analysis that stays open until the test lets it end.
    void start_held_cycle() {
        // hold_end keeps the analysis open until a test clears it.
        script->hold_end = true;
        form->MenuStart();
        ASSERT_TRUE(system().running());
    }
    TavroSystem& system() { return station->system(); }
    Configuration& config() { return station->config(); }
    Journal& journal() { return station->journal(); }

    QTemporaryDir dir;
    std::ostringstream errors;
    std::optional<app::Station> station;
    std::shared_ptr<FakeDeviceScript> script = std::make_shared<FakeDeviceScript>();
    std::unique_ptr<TTavroMainForm> form;
    std::vector<QString> said;
    // Questions are answered "no" unless a test says otherwise.
    bool answer_yes = false;
};

// The caption starts with two spaces and is compared exactly.
const QString close_caption = "  Завершение работы";

TEST_F(MainFormTest, ClosingDuringACycleIsRefusedAndFromReadyNeedsAYes) {
    start_held_cycle();
    // Closing during an analysis is refused with an error box and no question.
    EXPECT_FALSE(form->confirm_close());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "error" + close_caption +
                           "|Для закрытия программы дождитесь завершения работы хроматографа");
    EXPECT_TRUE(system().running());  // the cycle goes on untouched

    script->hold_end = false;
    ASSERT_TRUE(tick_until([&] { return !system().running(); }));
    said.clear();
    answer_yes = false;
    // Once ready, closing asks, and a "no" keeps the window open.
    EXPECT_FALSE(form->confirm_close());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0],
              "question" + close_caption + "|Вы действительно хотите выйти из программы ?");

    // Yes: the exit steps run, and "FirstStart" is stored cleared with the configuration.
    answer_yes = true;
    EXPECT_TRUE(form->confirm_close());
    lib::IniFile ini(config().settings_path);
    // After a yes, FirstStart is stored as 0 in the settings file.
    EXPECT_EQ(ini.read_integer("режим_работы", "FirstStart", -1), 0);

    // The window placement at the window's end, the journal's closing entries at the station's.
    const std::string settings = config().settings_path;
    // Destroying the window writes its placement; destroying the station writes the journal's
    // closing entry.
    form.reset();
    EXPECT_TRUE(lib::IniFile(settings).value_exists("главное_окно", "width"));
    station.reset();
    // The journal file is read as raw bytes and converted from cp1251 before the search.
    std::ifstream in(folder() + std::string(journal_file_name), std::ios::binary);
    const std::string text =
        lib::cp1251_to_utf8(std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_NE(text.find("Закрытие программы"), std::string::npos);
}

TEST_F(MainFormTest, StopSignalDuringACycleAbandonsItAndSavesWithoutAsking) {
    start_held_cycle();
    // The stop signal ends the held analysis without a question, logs that the analysis was
    // stopped and stores the settings.
    form->stop_requested();
    EXPECT_TRUE(said.empty());
    EXPECT_FALSE(system().running());
    ASSERT_FALSE(journal().lines().empty());
    EXPECT_NE(journal().lines().back().find("Анализ прерван"), std::string::npos);
    EXPECT_EQ(lib::IniFile(config().settings_path).read_integer("режим_работы", "FirstStart", -1), 0);
    EXPECT_TRUE(form->confirm_close());  // the window then closes without a question
    EXPECT_TRUE(said.empty());
}

TEST_F(MainFormTest, AStartThatFailsShowsItsMessageOnTheViewAndTicksGoOn) {
    // With opens false, opening the port fails.
    script->opens = false;
    form->MenuStart();
    // The port is opened on the link's thread: the message comes with a later tick.
    ASSERT_TRUE(tick_until([&] { return !system().view().message().empty(); }));
    EXPECT_FALSE(system().running());
    // rfind at position 0 checks that the message starts with the port prefix.
    EXPECT_EQ(system().view().message().rfind(TavroSystem::text_port_prefix, 0), 0u)
        << system().view().message();
    EXPECT_TRUE(said.empty());  // no box: the operator reads it over the chromatogram
    tick();
    // The failed start leaves the main timer running.
    EXPECT_TRUE(form->MainTimer->isActive());
}

TEST_F(MainFormTest, CaptionByDeviceTypeAndRole) {
    struct Case {
        DeviceType type;
        std::int64_t slave, master;
        bool inlet;
        const char* title;
    };
    // The role suffix appears only for Tiron: a master handle gives the slave caption, a slave
    // handle the main one, and the inlet flag counts only when both are 0. The inlet flag and
    // handles of the other types change nothing; an unknown type gets the warning caption.
    const Case cases[] = {
        {device_pg4dm, 0, 0, true, "Хроматограф ПГ-4ДМ"},  // the role is never shown for type 0
        {device_tiron, 0, 0, false, "Хроматограф Тирон"},
        {device_tiron, 0, 0, true, "Хроматограф Тирон НА ВХОДЕ"},
        {device_tiron, 0, 77, true, "Хроматограф Тирон ВЕДОМЫЙ"},
        {device_tiron, 55, 0, true, "Хроматограф Тирон ОСНОВНОЙ"},
        {device_velor, 55, 0, false, "ПГ Велор"},
        {static_cast<DeviceType>(7), 0, 0, false,
         "Хроматограф <Неизвестный прототип> (ПРОВЕРЬТЕ ПРАВИЛЬНОСТЬ УСТАНОВКИ ПРОГРАММЫ !!!)"},
    };
    for (const Case& c : cases) {
        config().device_type = c.type;
        config().slave_window_handle = c.slave;
        config().master_window_handle = c.master;
        config().inlet_role = c.inlet;
        form->UpdateCaption();
        EXPECT_EQ(form->windowTitle(), QString::fromUtf8(c.title)) << c.title;
        // The warm-up item is visible only for Tiron.
        EXPECT_EQ(form->mProgrev->isVisible(), c.type == device_tiron) << c.title;
    }

    // A slave's hello makes a type-1 main instance the main one of a pair.
    config().device_type = device_tiron;
    config().slave_window_handle = config().master_window_handle = 0;
    config().inlet_role = false;
    // A 3025 message from the instance 4242 stores that handle as the slave and retitles the
    // window.
    station->handle_instance_message({3025, 4242, 0});
    EXPECT_EQ(config().slave_window_handle, 4242);
    EXPECT_EQ(form->windowTitle(), "Хроматограф Тирон ОСНОВНОЙ");
}

TEST_F(MainFormTest, StartFromTheMainInstanceOnlyInItsMode) {
    system().set_work_mode(TavroSystem::mode_manual);
    // A 3026 message starts a cycle only in the mode_from_main work mode; in manual mode it is
    // ignored.
    station->handle_instance_message({3026, 0, 0});
    EXPECT_FALSE(system().running());
    // Held so the cycle started by the message is still running when checked.
    script->hold_end = true;
    system().set_work_mode(TavroSystem::mode_from_main);
    station->handle_instance_message({3026, 0, 0});
    EXPECT_TRUE(system().running());
    EXPECT_TRUE(form->ToolButton9->isChecked());
}

TEST_F(MainFormTest, AdcIndicatorTexts) {
    config().show_adc_values = true;
    config().adc_bits = 14;
    config().adc_ranges = 4;
    // 14 bits give 16384, and four ranges of ratio 10 multiply it by 10 × 10 × 10 = 1000.
    config().adc_range_ratio = 10;  // full scale 16384 * 1000
    config().adc_input_voltage = 2.5;
    config().samples_per_second = 8;
    struct Case {
        DeviceType type;
        int mode;
        std::int32_t a1, a2;
        const char* text;
    };
    // Mode 0 shows hex with millivolts, mode 1 decimal and mode 2 nothing; Velor adds the input
    // voltage, full scale, temperature, valves and samples per second. E.g. 0x10 = 16 gives 16 ×
    // 1000 × 2.5 / 16384000 = 0.002441 mV.
    const Case cases[] = {
        // 0x1234 = 4660: 4660 * 1000 * 2.5 / 16384000 mV; a second reading of 0 is left out.
        {device_pg4dm, 0, 0x1234, 0, "АЦП=0x001234(0,711060мВ) ДИАП=3[1]"},
        {device_pg4dm, 0, 0x1234, 0x10,
         "АЦП=0x001234(0,711060мВ) АЦП2=0x000010(0,002441мВ) ДИАП=3[1]"},
        {device_tiron, 1, 4660, 0, "АЦП=4660 ДИАП=3[1]"},
        {device_tiron, 1, 4660, 17, "АЦП=4660, 17 ДИАП=3[1]"},
        {device_pg4dm, 2, 4660, 17, "АЦП= ДИАП=3[1]"},
        {device_velor, 0, 0x1234, 0,
         "АЦП1=0x001234(0,711060мВ) adc_i2,500000max_adc=16384000,000000 ТЕМП=36,60 "
         "КЛАПАНЫ=0x03 PPS=8,00"},
        {device_velor, 1, 4660, 0,
         "АЦП1=4660 adc_i2,500000max_adc=16384000,000000 ТЕМП=36,60 КЛАПАНЫ=3 PPS=8,00"},
    };
    for (const Case& c : cases) {
        config().device_type = c.type;
        config().scr_adc_value_mode = c.mode;
        system().link().adc_value = {c.a1, c.a2};
        system().link().range_code = 3;
        system().link().temperature = 36.6f;
        form->ShowAdcValues();
        EXPECT_EQ(form->indiAdc->Caption(), QString::fromUtf8(c.text)) << c.text;
    }
}

TEST_F(MainFormTest, RunningStateBlinksElevenTicksInForty) {
    EXPECT_EQ(form->indiCurMode->Caption(), "Г О Т О В");
    start_held_cycle();
    // The counter's value at the start varies, so the expected pattern is built from it.
    const int first = form->blink_counter();
    std::string pattern;
    for (int i = 0; i < 80; ++i) {
        // Each call advances the blink counter by one.
        form->ShowCycleState();
        pattern += form->indiCurMode->Caption().isEmpty() ? '-' : 'R';
    }
    EXPECT_EQ(form->blink_counter(), first + 80);
    // Hidden while the counter modulo 40 is below 11.
    std::string expected;
    for (int i = 0; i < 80; ++i) expected += (first + i) % 40 < 11 ? '-' : 'R';
    EXPECT_EQ(pattern, expected);
    // 255 is red in the low-byte colour order.
    EXPECT_EQ(form->indiCurMode->GradientColor1(), 255u);
    // Any 40 consecutive ticks hold 11 blank ones.
    EXPECT_EQ(std::count(pattern.begin(), pattern.begin() + 40, '-'), 11);
}

CalculatedGaz record(const std::string& name, double value) {
    CalculatedGaz r;
    // Name and parameter name are the same.
    r.name = name;
    r.parameter_name = name;
    r.concentration = value;
    return r;
}

TEST_F(MainFormTest, TablePageShowsAppendedRecords) {
    ASSERT_NE(form->tableModel, nullptr);
    EXPECT_EQ(form->grTextValues->model(), form->tableModel);
    const std::vector<CalculatedGaz> results{record("метан", 1.5), record("сумм_газ", 1.5),
                                             record("метан_отн", 100)};
    ASSERT_TRUE(system().grid().add_row(results, 1200.0f));
    ASSERT_TRUE(system().grid().add_row(results, 1201.0f));
    // The model shows each row added to the system's grid, without a reset.
    ASSERT_EQ(form->tableModel->rowCount(), 2);
    const auto text = [&](int row, int column) {
        return form->tableModel->data(form->tableModel->index(row, column), Qt::DisplayRole)
            .toString();
    };
    // Time with one decimal and spaces around it; concentrations with five decimals.
    EXPECT_EQ(text(1, 0), " 1201,0 ");
    EXPECT_EQ(text(1, 2).trimmed(), "1,50000");

    // Reverse order starts the values with the total.
    form->SpeedButton1->setChecked(true);
    // The button's checked state is what the click handler reads, hence setChecked before the
    // call.
    form->SpeedButton1Click();
    EXPECT_TRUE(system().grid().reverse_mode);
    EXPECT_EQ(form->tableModel->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
              "сумм_газ,%");

    // Edit mode: the hint shows, cells are edited in place.
    form->N11Click();
    EXPECT_TRUE(system().grid().edit_mode());
    EXPECT_FALSE(form->Label3->isHidden());
    EXPECT_NE(form->grTextValues->editTriggers(), QAbstractItemView::NoEditTriggers);
    form->N11Click();
    EXPECT_TRUE(form->Label3->isHidden());
}

}  // namespace
