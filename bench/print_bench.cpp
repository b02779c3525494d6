// The printed results table at a hundred thousand rows (depth, date, the total and eight gases):
// the time from "Просмотр..." to the first painted page of the preview, and the whole report
// written as a PDF, beside the floor of the same run: one page of the report painted on an
// image (what the preview must do at least once).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "output/draw/table_report.h"
#include "output/ui/preview_form.h"
#include "output/ui/print_grid_form.h"
#include "output/ui/table_print.h"
#include "processing/gaz_options.h"
#include "records/reg_file.h"
#include "records/text_grid.h"

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

void ensure_app() {
    if (QApplication::instance() != nullptr) return;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("CUPS_SERVER", "/nonexistent/tavro-bench-cups.sock");
    static int argc = 1;
    static char name[] = "print_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

const TextTable& big_table() {
    static const TextTable table = [] {
        TextTable t;
        t.col_count = 11;
        t.row_count = 100001;
        t.fixed_cols = 1;
        t.fixed_rows = 1;
        t.row_select = true;
        for (const char* h : {"Глубина, м", "      Дата Время      ", "Сумма", "Метан", "Этан",
                              "Пропан", "Изобутан", "Бутан", "Изопентан", "Пентан", "Гексан"})
            t.cells.push_back(h);
        char text[64];
        for (int r = 1; r < t.row_count; ++r) {
            std::snprintf(text, sizeof text, " %d,%d ", 1000 + r / 10, r % 10);
            t.cells.push_back(text);
            std::snprintf(text, sizeof text, "%02d.12.2026 %02d:%02d:%02d", 1 + r / 8640 % 28,
                          r / 360 % 24, r / 6 % 60, r % 6 * 10);
            t.cells.push_back(text);
            for (int g = 0; g < 9; ++g) {
                std::snprintf(text, sizeof text, " %d,%05d ", (r * 7 + g) % 3,
                              (r * 37 + g * 101) % 100000);
                t.cells.push_back(text);
            }
        }
        t.selection_top = t.selection_bottom = t.row_count - 1;
        return t;
    }();
    return table;
}

// "Распечатать..." on a table of a hundred thousand records: the snapshot of the grid's texts
// the dialog prints from (made before the dialog opens; the preview's time comes after it).
void BM_CopyToGrid100k(benchmark::State& state) {
    std::string dir = (std::filesystem::temp_directory_path() / "tavro-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) std::abort();
    dir += "/";
    std::vector<reg_file::column_descriptor> columns;
    for (const Gaz& g : GazOptions::default_gases())
        columns.push_back(reg_file::column_descriptor::for_result(g.name, g.name + "_абс"));
    columns.push_back(reg_file::column_descriptor::for_result("сумм_газ", "сумм_газ"));
    for (const char* name : {"гептан_абс", "октан_абс"})
        columns.push_back(reg_file::column_descriptor::for_result(name, name));
    reg_file::save_columns(dir + reg_file::columns_file_name, columns);
    std::string bytes;
    reg_file::Record r;
    for (int i = 0; i < 100000; ++i) {
        r.time = 1709716020 + i * 60;
        r.depth = static_cast<float>(1000 + i * 0.01);
        for (int k = 0; k < 9; ++k)
            r.values[static_cast<std::size_t>(k)] = static_cast<float>(k + i % 100 * 0.001);
        bytes += reg_file::encode_record(r);
    }
    std::ofstream(dir + reg_file::table_file_name, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    TextGrid grid;
    grid.open_table(dir + reg_file::table_file_name);
    for (auto _ : state) {
        TextTable table;
        grid.copy_to_grid(table);
        benchmark::DoNotOptimize(table.cells.data());
    }
    state.counters["cells"] = grid.col_count() * grid.row_count();
    grid.close_table();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_CopyToGrid100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// "Просмотр..." to the first page on the screen: the report measured for the screen, the
// window built and shown, its visible part painted.
void BM_PreviewFirstPage100k(benchmark::State& state) {
    ensure_app();
    const TextTable& table = big_table();
    for (auto _ : state) {
        TPrintGridForm form;
        form.landscape_default = true;
        form.prepare(table);
        std::unique_ptr<TPreviewForm> preview = form.make_preview();
        preview->resize(1280, 1000);
        preview->show();
        const QPixmap first = preview->pbxPreview->grab();
        benchmark::DoNotOptimize(first.cacheKey());
    }
}
BENCHMARK(BM_PreviewFirstPage100k)->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor: one screen page of the report painted on an image, the columns measured before.
void BM_OnePagePaintedFloor(benchmark::State& state) {
    ensure_app();
    const TextTable& table = big_table();
    QImage image(1280, 1000, QImage::Format_RGB32);
    output::TableReport report(&table, {});
    report.set_device(image, 96 * output::inch_per_cm, 1100);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter p(&image);
        report.draw(p, 0, image.height());
    }
}
BENCHMARK(BM_OnePagePaintedFloor)->Unit(benchmark::kMillisecond);

// The columns of a hundred thousand rows measured (part of the first page's time).
void BM_MeasureColumns100k(benchmark::State& state) {
    ensure_app();
    const TextTable& table = big_table();
    QImage image(32, 32, QImage::Format_RGB32);
    for (auto _ : state) {
        output::TableReport report(&table, {});
        report.set_device(image, 96 * output::inch_per_cm, 1100);
        benchmark::DoNotOptimize(report.end());
    }
}
BENCHMARK(BM_MeasureColumns100k)->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole report as a PDF (landscape A4, as "tavro export table OUT.pdf" writes it).
void BM_TablePdf100k(benchmark::State& state) {
    ensure_app();
    const TextTable& table = big_table();
    QTemporaryDir dir;
    int pages = 0;
    for (auto _ : state) {
        output::TableReport report(&table, {});
        const QString problem = output::report_to_pdf(report, dir.filePath("t.pdf"), true, &pages);
        if (!problem.isEmpty()) state.SkipWithError(problem.toStdString().c_str());
    }
    state.counters["pages"] = pages;
    state.counters["bytes"] = static_cast<double>(QFileInfo(dir.filePath("t.pdf")).size());
}
BENCHMARK(BM_TablePdf100k)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
