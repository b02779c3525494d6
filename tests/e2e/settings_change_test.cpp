// The settings dialog during a running analysis, against the chromatograph simulator: the
// analysis under way ends on the device it started with and loses no result; the new port and
// device type take effect at the next analysis, and the journal says so.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../gui/gui_app.h"
#include "app/station.h"
#include "app/ui/settings_form.h"
#include "calibration/etalon_storage.h"
#include "e2e/e2e_support.h"
#include "e2e/station_files.h"
#include "lib/numstr.h"
#include "processing/calculation.h"
#include "records/journal.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"
#include "support/synthetic_chromatogram.h"
#include "system/tavro_system.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using e2e::calibration_percent;
using e2e::TruePeak;
// The six simulated gases; their order is the gas index g used by the results callback and
// calibration, so peaks[g].name labels a failing gas in the checks below.
const auto& peaks = e2e::six_peaks;

// The dialog of the test: its messages are recorded instead of shown.
class QuietOptForm : public TOptForm {
public:
    using TOptForm::TOptForm;
    // Every message and question the dialog raised, as "caption|text" in the order raised; the
    // test prints the last one when the dialog is not accepted.
    std::vector<QString> said;

protected:
    void message(const QString& caption, const QString& text) override {
        said.push_back(caption + "|" + text);
    }
    // Records the question and answers No without showing anything, so the test never waits on a
    // modal prompt.
    bool question(const QString& caption, const QString& text) override {
        said.push_back(caption + "|" + text);
        return false;
    }
};

class SettingsChange : public e2e::StationTest {
protected:
    static void SetUpTestSuite() { ensure_gui_app(); }

    // The station goes first, while the separator it may use is still set, then the separator is
    // reset before the base teardown runs.
    void TearDown() override {
        station_.reset();
        lib::set_decimal_separator('\0');
        e2e::StationTest::TearDown();
    }

    // A simulator of the device type; returns the pty it serves.
    std::string start_devsim(int type, const std::string& name) {
        // Each simulator runs at speed 20 for a single cycle with a 120 s lifetime; each peak is
        // passed as "name:retention:height:width".
        std::vector<std::string> args{"--type", std::to_string(type), "--speed", "20", "--lifetime",
                                      "120",    "--cycles",           "1"};
        for (const auto& p : peaks) {
            char text[128];
            std::snprintf(text, sizeof text, "%s:%g:%g:%g", p.name, p.peak.retention_s,
                          p.peak.height, p.peak.width_s);
            args.push_back("--peak");
            args.push_back(text);
        }
        const std::string out = root_ + "/" + name + ".out";
        running_.push_back(
            e2e::spawn(root_, home_, "devsim", args, out, root_ + "/" + name + ".err"));
        // The test treats an empty path as a simulator that did not start.
        const std::string path = e2e::first_line(out);
        return path;
    }

    // A type-0 station on `port` in continuous mode, with a calibration that maps each gas's
    // true area to calibration_percent.
    void write_station(const std::string& port) {
        e2e::write_station_settings(home_, 0, port, 2);
        e2e::write_one_line_calibration(home_);
    }

    void start_station() {
        app::StationOptions options;
        options.program_folder = home_;
        // No reader is started; run_until drives the station's pending calls and ticks itself.
        options.start_reader = false;
        station_.emplace(std::move(options), errors_);
        station_->start();
        started_ = station_->system().cycle_started.connect([this] { ++started_count_; });
        // Copies the six concentrations (-1 where a gas has no record) and the device type in
        // force at that moment, so analysis a's values and type sit at index a of results_ and
        // types_.
        finished_ = station_->system().cycle_finished.connect([this](ResultCodes) {
            ++finished_count_;
            std::vector<double> values;
            const Calculation& calc = station_->system().calculation();
            for (int g = 0; g < 6; ++g) {
                const CalculatedGaz* r = calc.absolute_record(g);
                values.push_back(r != nullptr ? r->concentration : -1);
            }
            results_.push_back(values);
            types_.push_back(station_->config().device_type);
        });
    }

    // The window's loop: the workers' calls, then a tick, every 40 ms.
    template <class Done>
    bool run_until(Done done, std::chrono::seconds limit = 30s) {
        // Returns false once `limit` passes rather than throwing; pending calls are processed
        // before each tick so the tick sees the workers' latest results.
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            station_->system().calls().process_pending();
            station_->tick();
            std::this_thread::sleep_for(40ms);
        }
        return true;
    }

    bool journal_has(const std::string& text) {
        for (const std::string& line : station_->journal().lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    std::ostringstream errors_;
    std::optional<app::Station> station_;
    boost::signals2::scoped_connection started_, finished_;
    int started_count_ = 0, finished_count_ = 0;
    std::vector<std::vector<double>> results_;
    std::vector<int> types_;
};

}  // namespace

TEST_F(SettingsChange, PortAndDeviceTypeChangedDuringAnAnalysisTakeEffectAtTheNext) {
    // Held for the whole test; TearDown resets it.
    lib::set_decimal_separator(',');
    const std::string first = start_devsim(0, "devsim0");
    const std::string second = start_devsim(2, "devsim2");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    write_station(first);
    start_station();
    TavroSystem& system = station_->system();

    // Well into the first analysis.
    ASSERT_TRUE(run_until([&] { return started_count_ == 1 && system.link().point_count() > 40; }))
        << errors_.str();
    // Rows in the results grid before the change; the two analyses must add exactly two.
    const int records_before = system.grid().table.count();
    {
        // The dialog is offered both simulators' terminals as ports.
        QuietOptForm dialog(*station_, {first, second});
        dialog.manufacturer_gesture(false);
        dialog.device_type_gesture();
        // The new type's time grid has eight rows; row 6, column 1 is set to 60 to keep the 60 s
        // cycle the first station was written with.
        dialog.change_device_type(device_velor);
        ASSERT_EQ(dialog.grTime->rowCount(), 8);
        dialog.grTime->item(6, 1)->setText("60");  // the cycle, as for the first device
        dialog.cbPort->setEditText(QString::fromStdString(second));
        dialog.accept();
        // On refusal, the last recorded message is printed to show why.
        ASSERT_EQ(dialog.result(), QDialog::Accepted)
            << (dialog.said.empty() ? std::string() : dialog.said.back().toStdString());
    }
    // The analysis under way keeps its device and time scale; the file has the new settings.
    EXPECT_TRUE(system.running());
    // Mid-analysis the running config still holds the first device and its 8 samples per second;
    // the pending flag shows the switch is deferred.
    EXPECT_EQ(station_->config().device_type, device_pg4dm);
    EXPECT_FLOAT_EQ(station_->config().samples_per_second, 8.0f);
    EXPECT_TRUE(station_->device_change_pending());
    lib::IniFile file(station_->config().settings_path);
    // The type is saved as "02000000", the same hex-in-first-byte form write_station_settings uses
    // for the work mode.
    EXPECT_EQ(file.read_string("порт", "device_type", ""), "02000000");
    EXPECT_EQ(file.read_string("порт", "имя", ""), second);

    // The first finished analysis ran on the first simulator, the second on the new port and type.
    ASSERT_TRUE(run_until([&] { return finished_count_ == 2; }, 40s)) << errors_.str();
    ASSERT_EQ(results_.size(), 2u);
    EXPECT_EQ(types_[0], device_pg4dm);
    EXPECT_EQ(types_[1], device_velor);
    // Both analyses must lie within 2% of calibration_percent, so neither the device switch nor
    // the port change lost or distorted a result.
    for (int a = 0; a < 2; ++a)
        for (int g = 0; g < 6; ++g)
            EXPECT_NEAR(results_[a][g], calibration_percent, calibration_percent * 0.02)
                << "analysis " << a << " gas " << peaks[g].name;
    EXPECT_EQ(system.grid().table.count(), records_before + 2);
    EXPECT_FALSE(station_->device_change_pending());
    EXPECT_EQ(station_->config().device_type, device_velor);
    // The journal records the port and type changes and then the moment the new type took effect.
    EXPECT_TRUE(journal_has("Порт хроматографа изменён: " + first + " -> " + second));
    EXPECT_TRUE(journal_has("Тип хроматографа изменён: ПГ-4ДМ -> Велор"));
    EXPECT_TRUE(journal_has("Тип хроматографа Велор вступил в силу"));
}
