/*
 * Tests RzgSaver, which writes one analysis as an .rzg file under a dated Analiz folder, and
 * rzg_file_bytes, the layout such a file holds. The fixture builds a one-point curve view and a
 * Calculation whose concentration for gas g is g + 1. The saver over both reads the time from a
 * clock built on the member when. A save before calculate() writes nothing, so tests calculate
 * first, and changing when between saves changes the file name.
 */
#include "support/test_clock.h"
#include "records/rzg_saver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "chromatogram/my_graphics.h"
#include "lib/datetime.h"
#include "lib/lock.h"
#include "lib/result_codes.h"
#include "processing/calculation.h"
#include "processing/gaz_options.h"
#include "processing/sample_source.h"
#include "records/records_test_util.h"
#include "settings/configuration.h"

namespace {

using rectest::hex;
namespace fs = std::filesystem;

class RzgSaverTest : public testing::Test {
protected:
    void SetUp() override {
        CurvePoint p;
        p.values = {1.0, 2.0};
        p.second = {0.5, -1.0};
        p.seconds = 3;
        view.add_point(p);
        // Gas g gets concentration g + 1, which gives the values 1 .. 6 looked for in
        // BytesForSixGases.
        calc.concentration_function = [](int g, double, LogBase*) { return g + 1.0; };
        saver.set_folder(dir.path());
    }
    void calculate() {
        calc.calculate(0, true);
        ASSERT_EQ(calc.results().size(), 13u);
    }
    // The folder is named after the date in when, 5 March 2024, written year-month-day.
    std::string day_folder() const { return dir.path() + "Analiz/2024-03-05/"; }

    rectest::TempFolder dir;
    Configuration config;
    GazOptions gases;  // the six default gases
    lib::lock_object lock;
    VectorSamples samples{VectorSamples::Points(2000, {2.0, 2.0})};
    Calculation calc{samples, gases, config, lock};
    MyGraphics view;
    double when = lib::encode_date_time(2024, 3, 5, 9, 7, 30);
    VariableClock clock{when};
    // Members are built in declaration order, so calc and saver must stay below the members they
    // take; moving them up would hand them objects not yet constructed.
    RzgSaver saver{view, calc, clock};
    bool science = true;
};

TEST_F(RzgSaverTest, BytesForSixGases) {
    const std::string golden =
        std::string("TavroGazCurve") + hex("04") +
        hex("00 | FF FF FF 00 | 00 00 00 00 | 01 00 00 00") +
        hex("00 | 02 00 00 00 | 00 00 00 00 00 00 F0 3F | 00 00 00 00 00 00 00 40 |"
            "02 00 00 00 | 00 00 00 00 00 00 E0 3F | 00 00 00 00 00 00 F0 BF | 03 00 00 00") +
        hex("00 00 00 00") +                             // no gas marks
        std::string("CALC") + hex("00 | 06 00 00 00") +  // six gases, no results yet
        rectest::zeros(18 * 8);
    EXPECT_EQ(rzg_file_bytes(view, calc), golden);

    calculate();
    const std::string bytes = rzg_file_bytes(view, calc);
    ASSERT_EQ(bytes.size(), golden.size());
    // The concentrations 1 .. 6 of the six gases, each followed by its area and peak.
    const char* concentrations[] = {"00 00 00 00 00 00 F0 3F", "00 00 00 00 00 00 00 40",
                                    "00 00 00 00 00 00 08 40", "00 00 00 00 00 00 10 40",
                                    "00 00 00 00 00 00 14 40", "00 00 00 00 00 00 18 40"};
    // The tail is "CALC", a zero byte and a four-byte count, 9 bytes, then 18 doubles of 8 bytes,
    // three per gas, so gas g's concentration starts at calc_at + 9 + 24 * g.
    const std::size_t calc_at = golden.size() - 18 * 8 - 9;
    EXPECT_EQ(bytes.substr(calc_at, 9), std::string("CALC") + hex("00 06 00 00 00"));
    for (int g = 0; g < 6; ++g)
        EXPECT_EQ(bytes.substr(calc_at + 9 + static_cast<std::size_t>(g) * 24, 8),
                  hex(concentrations[g]));
}

TEST_F(RzgSaverTest, OnlyNormalEndsWithTheSettingOnAndResults) {
    EXPECT_EQ(saver.save(rc_ok, science), "");  // no results yet
    EXPECT_FALSE(fs::exists(dir.path() + "Analiz"));
    calculate();
    struct Case {
        std::int32_t code;
        bool science;
        bool saved;
    };
    // Each case misses one condition: a failing code, a plain 0 that is not taken as success, or a
    // success code with the science flag off.
    const Case cases[] = {
        {rc_timeout, true, false}, {rc_bad_frame, true, false}, {rc_port_error, true, false},
        {0, true, false},          {rc_ok, false, false},       {rc_end_marker, false, false},
    };
    for (const Case& c : cases) {
        science = c.science;
        EXPECT_EQ(saver.save(c.code, science), "") << c.code;
    }
    EXPECT_FALSE(fs::exists(dir.path() + "Analiz"));  // nothing written, no folder made

    science = true;
    // Both rc_ok and rc_end_marker count as normal ends, and the file holds exactly what
    // rzg_file_bytes gives for the same view and calculation.
    const std::string path = saver.save(rc_end_marker, science);
    EXPECT_EQ(path, day_folder() + "09-07.rzg");
    EXPECT_EQ(rectest::read_bytes(path), rzg_file_bytes(view, calc));
}

TEST_F(RzgSaverTest, AnalysesOfTheSameMinuteKeepTheirOwnFiles) {
    calculate();
    EXPECT_EQ(saver.save(rc_ok, science), day_folder() + "09-07.rzg");
    view.set_message("second");
    // A second save in the same minute gets -2, then -3, instead of overwriting 09-07.rzg; the
    // message set on the view makes its bytes differ, as checked at the end.
    EXPECT_EQ(saver.save(rc_ok, science), day_folder() + "09-07-2.rzg");
    EXPECT_EQ(saver.save(rc_end_marker, science), day_folder() + "09-07-3.rzg");
    // The clock reads when, so this moves the time to 09:08 and the plain name is free again.
    when = lib::encode_date_time(2024, 3, 5, 9, 8, 0);
    EXPECT_EQ(saver.save(rc_ok, science), day_folder() + "09-08.rzg");
    // No temporary file is left behind.
    int files = 0;
    for (const auto& e : fs::directory_iterator(day_folder())) {
        EXPECT_EQ(e.path().extension(), ".rzg");
        ++files;
    }
    EXPECT_EQ(files, 4);
    EXPECT_NE(rectest::read_bytes(day_folder() + "09-07.rzg"),
              rectest::read_bytes(day_folder() + "09-07-2.rzg"));
}

TEST_F(RzgSaverTest, HalfWrittenFilesOfAKilledRunGoAtStart) {
    calculate();
    const std::string saved = saver.save(rc_ok, science);
    ASSERT_FALSE(saved.empty());
    rectest::write_bytes(day_folder() + ".rzg-a1B2c3", "half");       // left by a kill
    rectest::write_bytes(day_folder() + ".rzg-notes.txt", "mine");    // not of that form
    // Only the name in the temporary form is removed and counted; the other dot-file and the saved
    // analysis stay.
    EXPECT_EQ(saver.remove_stale_temporaries(), 1);
    EXPECT_FALSE(fs::exists(day_folder() + ".rzg-a1B2c3"));
    EXPECT_TRUE(fs::exists(day_folder() + ".rzg-notes.txt"));
    EXPECT_TRUE(fs::exists(saved));
}

TEST_F(RzgSaverTest, AFolderThatCannotBeMadeIsReported) {
    calculate();
    rectest::write_bytes(dir.path() + "Analiz", "a file, not a folder");
    EXPECT_EQ(saver.save(rc_ok, science), "");
    // The journal is Russian: so is what goes into it.
    EXPECT_EQ(saver.last_error().rfind("Не удалось создать папку " + dir.path() + "Analiz", 0), 0u)
        << saver.last_error();
}

}  // namespace
