#pragma once
// Shared by the spreadsheet export tests: a results table of eight gases written straight into
// "data.tim", and an independent reader of .xls files (LibreOffice's own command-line
// converter, with a private profile of its own) that gives every cell's text back.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "records/reg_file.h"
#include "records/text_grid.h"

namespace calctest {

// soffice's path, or "" with a failure saying what is missing: the tests need the office.
inline std::string soffice() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string candidate = dirs.substr(at, end - at) + "/soffice";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    ADD_FAILURE() << "LibreOffice (soffice) is missing: scripts/install-deps.sh installs "
                     "libreoffice-calc-nogui and libreoffice-dev";
    return {};
}

inline const char* const gas_names[8] = {"метан", "этан",      "пропан", "изобутан",
                                         "бутан", "изопентан", "пентан", "гексан"};

// `rows` records of eight gases, the total and the eight relative values, ten minutes apart
// from 13.12.2026 7:00; every value differs from every other, some depths are 0.
inline void write_table(const std::string& folder, int rows) {
    std::filesystem::create_directories(folder);
    std::vector<reg_file::column_descriptor> columns;
    for (const char* g : gas_names)
        columns.push_back(reg_file::column_descriptor::for_result(g, std::string(g) + "_абс"));
    columns.push_back(reg_file::column_descriptor::for_result("сумм_газ", "сумм_газ"));
    for (const char* g : gas_names)
        columns.push_back(reg_file::column_descriptor::for_result(std::string(g) + "_отн",
                                                                  std::string(g) + "_отн"));
    ASSERT_TRUE(reg_file::save_columns(folder + reg_file::columns_file_name, columns));
    std::string bytes;
    const std::int32_t start = reg_file::encode_table_time({2026, 12, 13, 7, 0, 0});
    for (int i = 0; i < rows; ++i) {
        reg_file::Record r;
        r.time = start + 600 * i;
        r.depth = i % 7 == 0 ? 0.0f : 1500.0f + 0.3f * static_cast<float>(i);
        for (int k = 0; k < 17; ++k)
            r.values[static_cast<std::size_t>(k)] =
                static_cast<float>(0.00731 * (i + 1) + 1.25 * k + (k == 8 ? 3.0 : 0.0));
        bytes += reg_file::encode_record(r);
    }
    std::ofstream out(folder + reg_file::table_file_name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The cells of one CSV text (';' between fields, every text quoted).
inline std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = any = true;
        } else if (c == ';') {
            row.push_back(field);
            field.clear();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            row.push_back(field);
            rows.push_back(row);
            row.clear();
            field.clear();
        } else {
            field += c;
            any = true;
        }
    }
    if (!field.empty() || !row.empty()) {
        row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}

// Every sheet of each .xls file as cell texts, read by LibreOffice's converter in a process
// and profile of its own: file -> sheets (in order) -> rows -> cells.
inline std::map<std::string, std::vector<std::vector<std::vector<std::string>>>> read_xls(
    const std::vector<std::string>& files, const std::string& work) {
    std::map<std::string, std::vector<std::vector<std::vector<std::string>>>> out;
    const std::string office = soffice();
    if (office.empty()) return out;
    const std::string profile = work + "/reader-profile";
    const std::string outdir = work + "/reader-out";
    std::filesystem::create_directories(outdir);
    std::vector<std::string> args = {
        office, "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
        // ';', '"', UTF-8, every text cell quoted, all sheets (one file per sheet)
        "--convert-to", "csv:Text - txt - csv (StarCalc):59,34,76,1,,0,true,false,true,false,false,-1",
        "--outdir", outdir};
    for (const std::string& f : files) args.push_back(f);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        std::freopen("/dev/null", "w", stdout);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::kill(-pid, SIGKILL);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "soffice --convert-to failed";
    for (const std::string& f : files) {
        const std::string stem = std::filesystem::path(f).stem().string();
        std::vector<std::string> sheets;
        for (const auto& e : std::filesystem::directory_iterator(outdir)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(stem + "-", 0) == 0 && e.path().extension() == ".csv")
                sheets.push_back(e.path().string());
        }
        std::sort(sheets.begin(), sheets.end());
        auto& file_sheets = out[f];
        for (const std::string& s : sheets) {
            std::ifstream in(s, std::ios::binary);
            file_sheets.push_back(parse_csv(
                {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}));
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(profile, ec);
    return out;
}

inline std::string first_bytes(const std::string& file, std::size_t n) {
    std::ifstream in(file, std::ios::binary);
    std::string s(n, '\0');
    in.read(s.data(), static_cast<std::streamsize>(n));
    s.resize(static_cast<std::size_t>(in.gcount()));
    return s;
}

// Files in `folder` whose name holds ".~" (temporaries of an interrupted write).
inline std::vector<std::string> temporaries(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().find(".~") != std::string::npos)
            found.push_back(e.path().string());
    return found;
}

}  // namespace calctest
