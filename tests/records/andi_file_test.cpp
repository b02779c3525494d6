// ANDI/AIA files are read back with Debian's scipy netCDF reader (tests/support/read_andi.py),
// not with the program's own code, and every value is compared. The signal is a real GC-FID
// trace with the apexes of its data system's peak table.
#include "records/andi_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "chromatogram/my_graphics.h"
#include "records/byte_io.h"
#include "records/chromatogram_section.h"
#include "records/records_test_util.h"
#include "records/rzg_file.h"
#include "records/rzg_saver.h"

namespace {

// Parallel arrays, one entry per CSV row.
struct Trace {
    std::vector<double> time;
    std::vector<double> signal;
};

// Skips the header line, then splits each row at its first comma; stod throws on a field that is
// not a number.
Trace load_trace() {
    Trace t;
    std::ifstream in(std::string(TAVRO_TEST_DATA_DIR) + "/chromatograms/fid_run_a.csv");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        const auto comma = line.find(',');
        t.time.push_back(std::stod(line.substr(0, comma)));
        t.signal.push_back(std::stod(line.substr(comma + 1)));
    }
    return t;
}

// A few of the largest peaks of the data system's table: retention (s), area, height.
struct RefPeak {
    const char* name;
    double rt, area, height;
};
// The values the written file must carry unchanged for these peaks.
const RefPeak ref_peaks[] = {
    {"C1", 76.74, 83428.3125, 72963.6563},
    {"C2", 84.42, 56118.7109, 52525.5547},
    {"C3", 101.88, 18631.2949, 13977.5742},
};

// Collects the reader script's output by line kind: magic bytes, global attributes, numeric
// variables with their type codes, text variables split into items, and dimension sizes. status
// stays -1 until the script has run.
struct ReadBack {
    std::vector<int> magic;
    std::map<std::string, std::string> globals;
    std::map<std::string, std::vector<double>> vars;
    std::map<std::string, std::string> var_types;
    std::map<std::string, std::vector<std::string>> texts;
    std::map<std::string, long> dims;
    int status = -1;
};

// Runs the reader script with its output redirected to file + ".txt", then parses that output line
// by line, keyed on the first word. status is system()'s return value, so 0 means the script ran
// and exited cleanly.
ReadBack read_back(const std::string& file) {
    ReadBack r;
    const std::string script = std::string(TAVRO_TEST_DATA_DIR) + "/../support/read_andi.py";
    const std::string out = file + ".txt";
    r.status =
        std::system(("/usr/bin/python3 '" + script + "' '" + file + "' > '" + out + "'").c_str());
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, name;
        words >> kind;
        if (kind == "magic") {
            int b;
            while (words >> b) r.magic.push_back(b);
        } else if (kind == "dim") {
            long n;
            words >> name >> n;
            r.dims[name] = n;
        } else if (kind == "global") {
            // "global " is seven characters, so rest is name=value; splitting at the first '='
            // keeps any later '=' inside the value.
            std::string rest = line.substr(7);
            const auto eq = rest.find('=');
            r.globals[rest.substr(0, eq)] = rest.substr(eq + 1);
        } else if (kind == "var") {
            std::string type;
            // A var line gives the name, the type code, then every value of the variable.
            words >> name >> type;
            r.var_types[name] = type;
            double v;
            while (words >> v) r.vars[name].push_back(v);
        } else if (kind == "text") {
            words >> name;
            std::string rest;
            // The rest of the line, without one leading space, is split at '|'; an empty rest
            // still yields one empty item.
            std::getline(words, rest);
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            std::vector<std::string> items;
            std::size_t from = 0;
            for (std::size_t bar; (bar = rest.find('|', from)) != std::string::npos; from = bar + 1)
                items.push_back(rest.substr(from, bar - from));
            items.push_back(rest.substr(from));
            r.texts[name] = items;
        }
    }
    return r;
}

// The trace as a view at 20 points per second, with a mark around each reference peak.
MyGraphics view_of(const Trace& t, double rate, std::vector<andi::GasResult>& results) {
    MyGraphics view;
    for (std::size_t i = 0; i < t.signal.size(); ++i) {
        CurvePoint p;
        p.values[0] = t.signal[i];
        // The whole second of sample i, truncated: at 20 per second, samples 0..19 fall in second
        // 0.
        p.seconds = static_cast<std::int32_t>(static_cast<double>(i) / rate);
        view.add_point(p);
    }
    for (const RefPeak& ref : ref_peaks) {
        GazArea m;
        m.short_name = ref.name;
        // The mark spans 0.6 s either side of the reference retention, in sample indices: C1 at
        // 76.74 s gives 1522.8 and 1546.8, truncated to 1522..1546.
        m.working_start = static_cast<int>((ref.rt - 0.6) * rate);
        m.working_end = static_cast<int>((ref.rt + 0.6) * rate);
        m.has_result = true;
        view.marks().push_back(m);
        // Fields in GasResult order: concentration (area / 1e5), area, peak value.
        results.push_back({ref.area / 1e5, ref.area, ref.height});
    }
    // A gas without a result is not a peak of the file.
    GazArea missing;
    missing.short_name = "C6";
    view.marks().push_back(missing);
    // An empty result keeps results the same length and order as the marks.
    results.push_back({});
    return view;
}

TEST(AndiFile, RealTraceReadBackByAnIndependentReader) {
    const Trace trace = load_trace();
    // 28080 samples at 20 per second is 1404 s of signal.
    ASSERT_EQ(trace.signal.size(), 28080u);
    rectest::TempFolder dir;
    std::vector<andi::GasResult> results;
    const double rate = 20;
    const MyGraphics view = view_of(trace, rate, results);
    const std::time_t injected = 1765600000;  // 2025-12-13
    andi::Run run = andi::make_run(view, results, 0, rate, injected);
    run.sample_name = "проба 1";
    const std::string file = dir.file("run.cdf");
    // write_file returns an empty string on success and a message otherwise.
    ASSERT_EQ(andi::write_file(file, run), "");

    const ReadBack r = read_back(file);
    ASSERT_EQ(r.status, 0) << "python3 with scipy is needed to read the file back";
    // The first four bytes read back as the letters C, D, F and the byte 1.
    EXPECT_EQ(r.magic, (std::vector<int>{'C', 'D', 'F', 1}));  // classic format, not HDF5
    EXPECT_EQ(r.globals.at("retention_unit"), "seconds");
    EXPECT_EQ(r.globals.at("detector_name"), "FID");
    EXPECT_EQ(r.globals.at("detector_unit"), "mV");
    EXPECT_EQ(r.globals.at("peak_amount_unit"), "%");
    EXPECT_EQ(r.globals.at("sample_name"), "проба 1");
    for (const char* g : {"dataset_completeness", "aia_template_revision", "netcdf_revision"})
        EXPECT_FALSE(r.globals.at(g).empty()) << g;
    EXPECT_EQ(r.globals.at("injection_date_time_stamp"), andi::time_stamp(injected));
    // The stamp is 19 characters long.
    EXPECT_EQ(r.globals.at("injection_date_time_stamp").size(), 19u);

    EXPECT_EQ(r.var_types.at("ordinate_values"), ">f4");
    const auto& ordinate = r.vars.at("ordinate_values");
    ASSERT_EQ(ordinate.size(), trace.signal.size());
    for (std::size_t i = 0; i < ordinate.size(); ++i)
        ASSERT_EQ(static_cast<float>(ordinate[i]), static_cast<float>(trace.signal[i])) << i;
    EXPECT_EQ(r.var_types.at("actual_sampling_interval"), ">f4");
    // One interval is 1 / rate = 1 / 20 = 0.05 s.
    EXPECT_FLOAT_EQ(static_cast<float>(r.vars.at("actual_sampling_interval")[0]), 0.05f);
    const double delay = r.vars.at("actual_delay_time")[0];
    // The run length is the delay plus (n − 1) intervals: 28079 × 0.05 = 1403.95 s.
    EXPECT_FLOAT_EQ(static_cast<float>(r.vars.at("actual_run_time_length")[0]),
                    static_cast<float>(delay + (trace.signal.size() - 1) * 0.05));

    // Three peaks (the gas without a result is left out), apexes where the data system put
    // them, values as given.
    EXPECT_EQ(r.dims.at("peak_number"), 3);
    // Names come in mark order, without C6.
    EXPECT_EQ(r.texts.at("peak_name"), (std::vector<std::string>{"C1", "C2", "C3"}));
    for (std::size_t i = 0; i < 3; ++i) {
        // The written retention must fall within 0.1 s of the reference apex, although each mark
        // spans ±0.6 s.
        EXPECT_NEAR(r.vars.at("peak_retention_time")[i], ref_peaks[i].rt, 0.1) << i;
        EXPECT_EQ(static_cast<float>(r.vars.at("peak_area")[i]),
                  static_cast<float>(ref_peaks[i].area));
        EXPECT_EQ(static_cast<float>(r.vars.at("peak_height")[i]),
                  static_cast<float>(ref_peaks[i].height));
        EXPECT_EQ(static_cast<float>(r.vars.at("peak_amount")[i]),
                  static_cast<float>(ref_peaks[i].area / 1e5));
        // The start and end times must bracket the retention time.
        EXPECT_LT(r.vars.at("peak_start_time")[i], r.vars.at("peak_retention_time")[i]);
        EXPECT_GT(r.vars.at("peak_end_time")[i], r.vars.at("peak_retention_time")[i]);
    }
}

TEST(AndiFile, NoPeaksStillAValidFile) {
    rectest::TempFolder dir;
    MyGraphics view;
    for (int i = 0; i < 10; ++i) {
        CurvePoint p;
        p.values[0] = i;
        p.seconds = i;
        view.add_point(p);
    }
    const std::string file = dir.file("flat.cdf");
    ASSERT_EQ(andi::write_file(file, andi::make_run(view, {}, 0, 1.0, 0)), "");
    const ReadBack r = read_back(file);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.vars.at("ordinate_values").size(), 10u);
    // With no results the file holds the signal but no peak_area variable.
    EXPECT_EQ(r.vars.count("peak_area"), 0u);
}

TEST(AndiFile, FailuresLeaveNothingUnderTheName) {
    rectest::TempFolder dir;
    MyGraphics empty;
    // An empty view gives a message and must leave no file under the requested name.
    EXPECT_NE(andi::write_file(dir.file("empty.cdf"), andi::make_run(empty, {}, 0, 8, 0)), "");
    EXPECT_FALSE(std::ifstream(dir.file("empty.cdf")).good());

    MyGraphics view;
    view.add_point(CurvePoint{});
    view.add_point(CurvePoint{});
    const std::string locked = dir.file("locked");
    ::mkdir(locked.c_str(), 0500);
    const std::string message =
        andi::write_file(locked + "/x.cdf", andi::make_run(view, {}, 0, 8, 0));
    if (::geteuid() != 0) {  // root writes anywhere
        EXPECT_NE(message.find("не удалось записать файл"), std::string::npos) << message;
        EXPECT_FALSE(std::ifstream(locked + "/x.cdf").good());
    }
    // A parent folder that does not exist also gives a message rather than being created.
    EXPECT_NE(andi::write_file(dir.file("missing/x.cdf"), andi::make_run(view, {}, 0, 8, 0)), "");
}

// A saved chromatogram's bytes: the tag, the version, the section, the calculated values.
std::string rzg_bytes(const MyGraphics& view, const std::vector<andi::GasResult>& results) {
    // Builds the layout parse_rzg reads: the file tag, one version byte, the chromatogram section,
    // a five-byte "CALC" marker ending in a zero byte, a 32-bit result count, then three 64-bit
    // floats per result.
    std::string out;
    records::ByteWriter w(out);
    w.raw(rzg_file_tag);
    w.u8(chromatogram_format_version);
    write_chromatogram_section(out, view, chromatogram_format_version);
    // The explicit length 5 keeps the trailing zero byte, which a plain string literal would drop.
    w.raw(std::string_view("CALC\0", 5));
    w.u32(static_cast<std::uint32_t>(results.size()));
    for (const auto& r : results) {
        w.f64(r.concentration);
        w.f64(r.area);
        w.f64(r.peak_value);
    }
    return out;
}

TEST(RzgFile, ReadBackGivesPointsMarksResultsRateAndStart) {
    std::vector<andi::GasResult> results;
    Trace trace;
    // Sample i lies at i / 8 s, so the last sample is at 119.875 s.
    for (int i = 0; i < 960; ++i) {  // 120 s at 8 points per second
        trace.time.push_back(i / 8.0);
        trace.signal.push_back(std::sin(i / 30.0));
    }
    MyGraphics view;
    for (std::size_t i = 0; i < trace.signal.size(); ++i) {
        CurvePoint p;
        p.values[0] = trace.signal[i];
        // Truncation gives the last point 119 s.
        p.seconds = static_cast<std::int32_t>(trace.time[i]);
        view.add_point(p);
    }
    GazArea m;
    m.short_name = "C1";
    m.working_start = 80;
    m.working_end = 120;
    m.has_result = true;
    view.marks().push_back(m);
    results.push_back({0.25, 1234.5, 0.9});
    const std::string bytes = rzg_bytes(view, results);

    RzgContents got;
    std::string error;
    // The path's folder and file name carry the date and time that parse_rzg turns into the start.
    ASSERT_TRUE(parse_rzg(bytes, "/st/Analiz/2026-12-13/10-02.rzg", 0, got, error)) << error;
    EXPECT_EQ(got.view.point_count(), 960);
    EXPECT_DOUBLE_EQ(got.rate, 8.0);
    ASSERT_EQ(got.results.size(), 1u);
    EXPECT_DOUBLE_EQ(got.results[0].area, 1234.5);
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 11;
    tm.tm_mday = 13;
    tm.tm_hour = 10;
    tm.tm_min = 2;
    tm.tm_isdst = -1;
    // The time in the path, read as local time (tm_isdst = -1 lets mktime decide daylight saving),
    // less 119 s, the last point's seconds value.
    EXPECT_EQ(got.started, std::mktime(&tm) - 119);  // the name is the analysis's end

    // Damaged files: each gives a message and no contents.
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"another file", "PK\3\4 something else entirely"},
        {"cut in the points", bytes.substr(0, bytes.size() / 2)},
        {"cut before the values", bytes.substr(0, bytes.size() - 30)},
        {"another version",
         [&] {
             std::string b = bytes;
             // The version byte sits immediately after the tag.
             b[rzg_file_tag.size()] = 99;
             return b;
         }()},
    };
    for (const Case& c : cases) {
        RzgContents bad;
        std::string why;
        EXPECT_FALSE(parse_rzg(c.bytes, "x.rzg", 0, bad, why)) << c.what;
        // Every failure message must name the file it came from.
        EXPECT_NE(why.find("x.rzg"), std::string::npos) << c.what << ": " << why;
    }
}

}  // namespace
