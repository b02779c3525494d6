// "tavro export" of the drawn formats on a station that has run: the table report as PDF and a
// saved chromatogram as a one-page PDF report and as pictures, read back by poppler's tools and
// Qt's image readers; and what bad input gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "e2e/e2e_support.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using e2e::Outcome;

// Each call goes through run_command, so stdout and stderr come back as strings and the status is
// -1 when the shell did not exit normally.
Outcome run(const std::string& command) {
    return e2e::run_command(command);
}

// Without a display: the export must not need one.
Outcome tavro(const std::string& home, const std::string& args) {
    // The display variables are unset so the export runs with no display; the home folder and
    // binary path are single-quoted so Cyrillic names and spaces pass as one word.
    return run("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TAVRO_HOME='" + home + "' '" +
               std::string(TAVRO_BIN_DIR) + "/tavro' " + args);
}

Outcome poppler(const std::string& tool, const std::string& args) {
    // When the poppler tool is absent, the test gets one non-fatal failure and an empty Outcome,
    // so the checks on its text also fail but the test goes on.
    if (run("command -v " + tool).status != 0) {
        ADD_FAILURE() << tool << " (poppler-utils) is missing: scripts/install-deps.sh test";
        return {};
    }
    return run(tool + " " + args);
}

int pages_of(const std::string& pdf) {
    std::smatch m;
    const std::string info = poppler("pdfinfo", "'" + pdf + "'").out;
    // A pdfinfo line such as "Pages:          1" gives 1; a missing tool or an unmatched line
    // gives -1.
    return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
}

class ExportReport : public e2e::StationTest {};

TEST_F(ExportReport, TableAndChromatogramReportsOfARunStation) {
    // This first demo run only has to finish one cycle, so the station has data before the
    // settings below are changed.
    start_tavro({"--headless", "--preset=demo"});
    ASSERT_TRUE(
        e2e::wait_for([&] { return e2e::occurrences(output(), "cycle finished") >= 1; }, 90s))
        << errors();
    ASSERT_EQ(end_station(SIGTERM), 0);
    {
        // The edits are scoped so they are made and the IniFile released while no station runs;
        // the next start reads them.
        lib::IniFile ini(home_ + Configuration::settings_file_name);
        ASSERT_TRUE(ini.write_bool("TavroSystem", "save_science_values", true));
        ASSERT_TRUE(ini.write_string("печать_таблицы", "заголовок", "Скважина 7, ночная смена"));
    }
    start_tavro({"--headless"});
    std::string rzg;
    ASSERT_TRUE(e2e::wait_for(
        [&] {
            if (!fs::exists(home_ + "Analiz")) return false;
            // Every .rzg under Analiz overwrites rzg, so the one kept is the last in directory
            // order, which is unspecified; any saved chromatogram will do.
            for (const auto& e : fs::recursive_directory_iterator(home_ + "Analiz"))
                if (e.path().extension() == ".rzg") rzg = e.path().string();
            return !rzg.empty();
        },
        90s))
        << errors();

    // Beside the running station.
    const std::string table_pdf = root_ + "/таблица.pdf";
    // The export runs as a separate process while the second station is still running.
    const Outcome table = tavro(home_, "export table '" + table_pdf + "'");
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("стр."), std::string::npos) << table.out;
    EXPECT_EQ(pages_of(table_pdf), 1);
    const std::string table_text = poppler("pdftotext", "-layout '" + table_pdf + "' -").out;
    EXPECT_NE(table_text.find("Скважина 7, ночная смена"), std::string::npos) << table_text;
    EXPECT_NE(table_text.find("Глубина, м"), std::string::npos) << table_text;
    EXPECT_NE(table_text.find("метан"), std::string::npos) << table_text;

    const std::string report = root_ + "/анализ.pdf";
    const Outcome chrom = tavro(home_, "export chromatogram '" + rzg + "' '" + report + "'");
    ASSERT_EQ(chrom.status, 0) << chrom.err;
    EXPECT_EQ(pages_of(report), 1);
    const std::string text = poppler("pdftotext", "-layout '" + report + "' -").out;
    for (const char* word : {"Хроматограмма", "Результаты анализа", "Время удерживания", "Площадь",
                             "Концентрация", "C1", "C2"})
        EXPECT_NE(text.find(word), std::string::npos) << word << "\n" << text;
    ASSERT_EQ(end_station(SIGTERM), 0);

    // The pictures: the window's 1280 x 1024, by extension.
    for (const char* ext : {"png", "jpg", "svg"}) {
        const std::string picture = root_ + "/рисунок." + ext;
        const Outcome r = tavro(home_, "export chromatogram '" + rzg + "' '" + picture + "'");
        ASSERT_EQ(r.status, 0) << ext << ": " << r.err;
        // Only the head is inspected: bytes 1 to 3 of a PNG spell "PNG", a JPEG starts with FF D8,
        // and an SVG must contain "<svg" within 400 bytes; anything else gives an empty magic, and
        // the check shows the kind.
        const std::string head = e2e::read_file(picture).substr(0, 400);
        const std::string kind = ext;
        const std::string magic =
            kind == "png"   ? head.substr(1, 3)
            : kind == "jpg" ? head.substr(0, 2)
                            : std::string(head.find("<svg") != std::string::npos ? "<svg" : "");
        EXPECT_EQ(magic, kind == "png" ? "PNG" : kind == "jpg" ? "\xFF\xD8" : "<svg") << kind;
        if (kind != "svg") {
            // ImageMagick's identify is not checked for presence; without it the output is empty
            // and the size check fails.
            const Outcome size = run("identify -format '%w %h' '" + picture + "'");
            EXPECT_EQ(size.out, "1280 1024") << "ImageMagick's identify: " << size.err;
        }
    }
    // Setting TAVRO_SCREENSHOT_DIR keeps 60 dpi PNG previews of both reports; the status of
    // pdftoppm is ignored.
    if (const char* keep = std::getenv("TAVRO_SCREENSHOT_DIR")) {
        run("pdftoppm -r 60 -png -singlefile '" + report + "' '" + std::string(keep) +
            "/export_chromatogram_report'");
        run("pdftoppm -r 60 -png -singlefile '" + table_pdf + "' '" + std::string(keep) +
            "/export_table_report'");
    }

    // Bad input: a clear message, a non-zero status, nothing under the target name.
    struct Case {
        std::string args;
        int status;
        const char* says;
        std::string target;
    };
    const std::string bad = root_ + "/плохо";
    fs::create_directories(bad);
    // x.rzg exists but holds text, so it checks a file that cannot be read as a chromatogram,
    // unlike the missing нет.rzg.
    std::ofstream(bad + "/x.rzg") << "not a chromatogram at all";
    // Status 2 goes with an unknown format and 1 with the other faults; an empty says matches any
    // message, since find("") is 0, and only the non-empty check asserts one was written.
    const Case cases[] = {
        {"export chromatogram '" + bad + "/нет.rzg' '" + bad + "/a.pdf'", 1, "", bad + "/a.pdf"},
        {"export chromatogram '" + bad + "/x.rzg' '" + bad + "/b.png'", 1, "", bad + "/b.png"},
        {"export chromatogram '" + rzg + "' '" + bad + "/c.bmp'", 2, "неизвестный формат",
         bad + "/c.bmp"},
        {"export chromatogram '" + rzg + "' '" + bad + "/нет/d.pdf'", 1, "не существует",
         bad + "/нет/d.pdf"},
        {"export table --from '2099-01-01 00:00' '" + bad + "/e.pdf'", 1, "нет записей",
         bad + "/e.pdf"},
        {"export table '" + bad + "/f.ods'", 2, "неизвестный формат", bad + "/f.ods"},
    };
    for (const Case& c : cases) {
        const Outcome r = tavro(home_, c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_FALSE(r.err.empty()) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
        // The target must be absent after each failure; the loop after the cases then requires
        // that x.rzg is the only entry left in the folder.
        EXPECT_FALSE(fs::exists(c.target)) << c.args;
    }
    // Nothing half-written is left beside the targets either.
    for (const auto& e : fs::directory_iterator(bad))
        EXPECT_TRUE(e.path().filename() == "x.rzg") << e.path();
}

}  // namespace
