// The spreadsheet export of a long results table (8 gases: 19 columns) through LibreOffice,
// beside its floor measured in the same run: LibreOffice's own command-line conversion of the
// same rows, given as a CSV file, into .xls. Both start an office with a fresh private profile
// and end it, as the export does each time. Run by hand:
//   build/release/bench/calc_export_bench --benchmark_counters_tabular=true
// Counters: the snapshot handed to the worker, and how far this process's peak resident memory
// rose during the export (the office's own memory is its process's, not ours).

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/atomic_file.h"
#include "output/calc_export.h"
#include "records/reg_file.h"
#include "records/table_csv.h"
#include "records/text_grid.h"

namespace {

long status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    return 0;
}

struct Table {
    std::string dir;
    explicit Table(int rows) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tavro-bench-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir = tmpl + "/";
        const char* gases[8] = {"метан", "этан", "пропан", "изобутан", "бутан", "изопентан",
                                "пентан", "гексан"};
        std::vector<reg_file::column_descriptor> columns;
        for (const char* g : gases) columns.push_back(reg_file::column_descriptor::for_result(g, g));
        columns.push_back(reg_file::column_descriptor::for_result("сумм_газ", "сумм_газ"));
        for (const char* g : gases)
            columns.push_back(reg_file::column_descriptor::for_result(std::string(g) + "_отн", g));
        reg_file::save_columns(dir + reg_file::columns_file_name, columns);
        std::string bytes;
        for (int i = 0; i < rows; ++i) {
            reg_file::Record r;
            r.time = 1900000000 + 300 * i;
            r.depth = 1000.0f + 0.1f * static_cast<float>(i);
            for (int k = 0; k < 17; ++k)
                r.values[static_cast<std::size_t>(k)] = static_cast<float>(0.001 * i + k);
            bytes += reg_file::encode_record(r);
        }
        lib::write_file_atomically(dir + reg_file::table_file_name, bytes);
    }
    ~Table() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_ExportXls(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    Table t(rows);
    TextGrid grid;
    grid.open_table(t.dir + reg_file::table_file_name);
    const long rss_before = status_kib("VmRSS:");
    std::size_t snapshot_bytes = 0;
    for (auto _ : state) {
        const auto table = calc::TableSnapshot::of_rows(grid, 0, rows - 1);
        snapshot_bytes = table->bytes();
        calc::Office office;
        calc::ExportProgress progress;
        const calc::ExportResult r =
            calc::export_xls(office, *table, t.dir + "out.xls", progress);
        office.stop();
        if (!r.ok) state.SkipWithError(r.message.c_str());
    }
    state.counters["rows"] = rows;
    state.counters["snapshot_MiB"] = static_cast<double>(snapshot_bytes) / (1 << 20);
    state.counters["peak_rise_MiB"] =
        static_cast<double>(status_kib("VmHWM:") - rss_before) / 1024.0;
}
BENCHMARK(BM_ExportXls)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond)
    ->UseRealTime();

// The floor: soffice --convert-to xls of the same rows as a CSV file.
void BM_SofficeConvertCsv(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    Table t(rows);
    TextGrid grid;
    grid.open_table(t.dir + reg_file::table_file_name);
    int n = 0;
    lib::write_file_atomically(t.dir + "rows.csv", table_csv(grid, {}, n));
    for (auto _ : state) {
        const std::string cmd = "soffice -env:UserInstallation=file://" + t.dir +
                                "profile --headless --norestore --convert-to xls --outdir " +
                                t.dir + " " + t.dir + "rows.csv > /dev/null 2>&1";
        std::filesystem::remove_all(t.dir + "profile");
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("soffice --convert-to failed");
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_SofficeConvertCsv)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
