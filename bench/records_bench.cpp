// The records: opening a results table of a million records and producing its first screen
// of cell texts, appending one result set, saving and loading a full history of 24 views.
// Each beside a floor measured in the same run: the bare file work the operation cannot do
// without (reading the screen's bytes, one flushed 145-byte write, the history's bytes
// written by replacement and read back).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/atomic_file.h"
#include "processing/gaz_options.h"
#include "records/history.h"
#include "records/reg_file.h"
#include "records/text_grid.h"
#include "settings/configuration.h"

namespace {

constexpr int million = 1000000;
constexpr int screen_rows = 40;

// A folder holding a table of a million records and its column list, made once per run.
struct TableFolder {
    std::string dir;
    std::string path;

    TableFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tavro-bench-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir = tmpl + "/";
        path = dir + reg_file::table_file_name;
        std::vector<reg_file::column_descriptor> columns;
        for (const auto& r : results())
            columns.push_back(reg_file::column_descriptor::for_result(r.name, r.parameter_name));
        reg_file::save_columns(dir + reg_file::columns_file_name, columns);
        std::string bytes;
        bytes.reserve(static_cast<std::size_t>(million) * reg_file::record_size);
        reg_file::Record r;
        for (int i = 0; i < million; ++i) {
            r.time = 1709716020 + i * 60;
            r.depth = static_cast<float>(1000 + i * 0.01);
            for (int k = 0; k < 13; ++k)
                r.values[static_cast<std::size_t>(k)] = static_cast<float>(k + i % 100 * 0.001);
            bytes += reg_file::encode_record(r);
        }
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~TableFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    static std::vector<CalculatedGaz> results() {
        std::vector<CalculatedGaz> out;
        for (const Gaz& g : GazOptions::default_gases()) {
            CalculatedGaz c;
            c.name = g.name;
            c.parameter_name = g.name + "_абс";
            c.concentration = 0.25;
            out.push_back(c);
        }
        CalculatedGaz total;
        total.name = "сумм_газ";
        total.parameter_name = "сумм_газ";
        out.push_back(total);
        for (const Gaz& g : GazOptions::default_gases()) {
            CalculatedGaz c;
            c.name = g.name + "_отн";
            c.parameter_name = g.name + "_отн";
            out.push_back(c);
        }
        return out;
    }
};

TableFolder& table() {
    static TableFolder folder;
    return folder;
}

// Open the table and make the texts of the screen the grid shows first: the header and the
// last rows, where the selection is.
void BM_OpenTableFirstScreen(benchmark::State& state) {
    const std::string path = table().path;
    std::size_t chars = 0;
    for (auto _ : state) {
        TextGrid grid;
        grid.open_table(path);
        const int last = grid.row_count() - 1;
        for (int c = 0; c < grid.col_count(); ++c) chars += grid.cell_text(c, 0).size();
        for (int r = last - screen_rows + 1; r <= last; ++r)
            for (int c = 0; c < grid.col_count(); ++c) chars += grid.cell_text(c, r).size();
    }
    benchmark::DoNotOptimize(chars);
}
BENCHMARK(BM_OpenTableFirstScreen)->Unit(benchmark::kMicrosecond);

// Floor: open the file, read the screen's records and the column list's bytes, close.
void BM_Floor_ReadScreenBytes(benchmark::State& state) {
    const std::string path = table().path;
    const std::string nbl = table().dir + reg_file::columns_file_name;
    std::string buf(screen_rows * reg_file::record_size, '\0');
    std::string list(4096, '\0');
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        const off_t size = ::lseek(fd, 0, SEEK_END);
        benchmark::DoNotOptimize(
            ::pread(fd, buf.data(), buf.size(), size - static_cast<off_t>(buf.size())));
        ::close(fd);
        const int lf = ::open(nbl.c_str(), O_RDONLY);
        benchmark::DoNotOptimize(::read(lf, list.data(), list.size()));
        ::close(lf);
    }
}
BENCHMARK(BM_Floor_ReadScreenBytes)->Unit(benchmark::kMicrosecond);

// For scale: reading every byte of the table, what a grid that loaded all rows would pay.
void BM_Floor_ReadWholeTable(benchmark::State& state) {
    const std::string path = table().path;
    std::string buf(1 << 20, '\0');
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        while (::read(fd, buf.data(), buf.size()) > 0) {
        }
        ::close(fd);
    }
}
BENCHMARK(BM_Floor_ReadWholeTable)->Unit(benchmark::kMillisecond);

// One result set onto the million-record table: the flushed record, the column list
// rewritten by replacement, the grid rebuilt.
void BM_AddRow(benchmark::State& state) {
    TextGrid grid;
    grid.open_table(table().path);
    const auto results = TableFolder::results();
    for (auto _ : state) grid.add_row(results, 1234.5f);
}
BENCHMARK(BM_AddRow)->Unit(benchmark::kMicrosecond);

void BM_AppendRecordOnly(benchmark::State& state) {
    reg_file::File f;
    f.open(table().path);
    reg_file::Record r;
    for (auto _ : state) f.append(r);
}
BENCHMARK(BM_AppendRecordOnly)->Unit(benchmark::kMicrosecond);

// Floor: 145 bytes written at the end of a file and flushed to the disk.
void BM_Floor_FlushedWrite(benchmark::State& state) {
    const std::string path = table().dir + "floor.bin";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const std::string bytes(reg_file::record_size, '\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
        ::fdatasync(fd);
    }
    ::close(fd);
}
BENCHMARK(BM_Floor_FlushedWrite)->Unit(benchmark::kMicrosecond);

// A full history: 24 analyses of 130 s at 8 points per second on two channels.
struct FullHistory {
    Configuration config;
    GazOptions gases;
    History history{nullptr, gases, config};
    FullHistory() {
        std::vector<CurvePoint> points(130 * 8);
        for (std::size_t i = 0; i < points.size(); ++i) {
            points[i].values = {0.01 * static_cast<double>(i), 1.0};
            points[i].second = {0.02 * static_cast<double>(i), 0.5};
            points[i].seconds = static_cast<std::int32_t>(i / 8);
        }
        for (int k = 0; k < History::max_views; ++k) history.add_analysis(points);
    }
};

void BM_HistorySave(benchmark::State& state) {
    FullHistory h;
    const std::string path = table().dir + History::file_name;
    for (auto _ : state) h.history.save(path);
    state.counters["bytes"] = static_cast<double>(h.history.to_bytes().size());
}
BENCHMARK(BM_HistorySave)->Unit(benchmark::kMicrosecond);

void BM_HistoryLoad(benchmark::State& state) {
    FullHistory h;
    const std::string path = table().dir + History::file_name;
    h.history.save(path);
    History loaded(nullptr, h.gases, h.config);
    for (auto _ : state) loaded.load(path);
}
BENCHMARK(BM_HistoryLoad)->Unit(benchmark::kMicrosecond);

// Floors: the same bytes written by replacement (flushed), and read back.
void BM_Floor_HistoryBytesWrite(benchmark::State& state) {
    FullHistory h;
    const std::string bytes = h.history.to_bytes();
    const std::string path = table().dir + "floor.history";
    for (auto _ : state) lib::write_file_atomically(path, bytes);
}
BENCHMARK(BM_Floor_HistoryBytesWrite)->Unit(benchmark::kMicrosecond);

void BM_Floor_HistoryBytesRead(benchmark::State& state) {
    FullHistory h;
    const std::string path = table().dir + "floor.history";
    lib::write_file_atomically(path, h.history.to_bytes());
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_Floor_HistoryBytesRead)->Unit(benchmark::kMicrosecond);

}  // namespace
