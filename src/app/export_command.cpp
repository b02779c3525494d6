/*
 * Implements the export subcommand. run_export answers --help anywhere, then sends "table"
 * commands to export_table and a three-word "chromatogram" command to export_chromatogram.
 * export_table parses the time range and output name, checks the extension, and finds the
 * station's settings and results table under the program folder. It then dispatches to the CSV
 * writer, the Calc-driven .xls writer or the drawn PDF. export_chromatogram sends .cdf to
 * chromatogram_to_andi and drawn formats to the ExportDrawing callbacks. Each path returns 0, 1
 * for input or output failures reported on err, or 2 for a command not understood.
 */
#include "app/export_command.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lib/atomic_file.h"
#include "output/calc_export.h"
#include "platform/folders.h"
#include "processing/gaz_options.h"
#include "records/andi_file.h"
#include "records/reg_file.h"
#include "records/rzg_file.h"
#include "records/table_csv.h"
#include "records/text_grid.h"
#include "settings/configuration.h"

namespace app {

namespace {

constexpr const char* export_usage =
    "Использование: tavro export table [--from \"ГГГГ-ММ-ДД чч:мм\"] [--to \"ГГГГ-ММ-ДД чч:мм\"] "
    "ВЫХОД.csv|ВЫХОД.xls|ВЫХОД.pdf\n"
    "               tavro export chromatogram ФАЙЛ.rzg "
    "ВЫХОД.cdf|ВЫХОД.pdf|ВЫХОД.png|ВЫХОД.jpg|ВЫХОД.svg\n"
    "table: таблица результатов станции (TAVRO_HOME или папка программы) за указанное время\n"
    "(границы включаются; без них вся таблица) в файл CSV для электронных таблиц: поля через\n"
    "\";\", десятичная запятая, UTF-8 с меткой порядка байтов, даты \"дд.мм.гггг чч:мм:сс\";\n"
    "или в файл Excel (.xls, формат MS Excel 97) через LibreOffice Calc: нужен установленный\n"
    "LibreOffice (программа soffice, другая - переменной TAVRO_SOFFICE); ячейки - тексты, как в\n"
    "таблице окна, листы по 65535 строк. Существующий файл заменяется целиком.\n"
    "chromatogram:\n"
    "Выгрузка сохранённой хроматограммы (папка Analiz станции) в файл ANDI/AIA\n"
    "(netCDF), который открывают системы обработки хроматограмм: сигнал детектора\n"
    "и таблица пиков (газ, время удерживания, площадь, высота, концентрация, %).\n"
    "Формат выхода задаёт его расширение. Если газы хроматограммы идут по двум каналам\n"
    "АЦП, второй канал записывается рядом, в ВЫХОД_2.cdf.\n"
    "Каналы АЦП газов берутся из перечня газов станции (TAVRO_HOME или папка программы).\n"
    "PDF таблицы: та же распечатка, что кнопка \"Распечатать...\" (лист A4, альбомный;\n"
    "заголовок и ширина ячейки из раздела \"печать_таблицы\" настроек станции).\n"
    "PDF хроматограммы: одна страница, график с подписями пиков и таблица результатов\n"
    "анализа (газ, время удерживания, площадь, высота, концентрация); .png, .jpg, .svg:\n"
    "график, как рисунок окна 1280 x 1024.\n"
    "Выгрузка не занимает роль экземпляра и работает рядом с запущенной станцией.\n"
    "Код выхода: 0 готово, 1 ошибка входа или выхода, 2 неверная команда.\n";

// Only ASCII capitals are lowered, so OUT.CSV matches .csv; a name without an extension gives an
// empty string, which every format check then rejects.
std::string lower_extension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

std::string second_channel_path(const std::string& path) {
    const std::filesystem::path p(path);
    // data/run.cdf becomes data/run_2.cdf: the suffix goes between the stem and the extension, in
    // the same folder.
    return (p.parent_path() / (p.stem().string() + "_2" + p.extension().string())).string();
}

// The table through LibreOffice Calc into an .xls file: an office of our own, ended at the end.
int export_table_xls(const TextGrid& grid, const TableRange& range, const std::string& output,
                     std::ostream& out, std::ostream& err) {
    // The snapshot takes only the records inside the range; with none of them, no office is
    // created at all.
    const auto table = calc::TableSnapshot::of_range(grid, range);
    if (table->rows() == 0) {
        err << "tavro export: в таблице нет записей "
            << (range.from || range.to ? "за указанное время" : "") << '\n';
        return 1;
    }
    calc::OfficeOptions options;
    options.soffice = calc::default_soffice();
    calc::Office office(options);
    calc::ExportProgress progress;
    const calc::ExportResult r = calc::export_xls(office, *table, output, progress);
    // The office is stopped before the result is examined, so success and failure both end it.
    office.stop();
    if (!r.ok) {
        err << "tavro export: " << r.message << '\n';
        return 1;
    }
    out << output << ": " << r.rows << " строк\n";
    return 0;
}

int export_table_pdf(const TextGrid& grid, const TableRange& range, const std::string& settings,
                     const std::string& output, const ExportDrawing& drawing, std::ostream& out,
                     std::ostream& err);
int export_chromatogram_drawn(const std::string& input, const std::string& output,
                              const ExportDrawing& drawing, std::ostream& out, std::ostream& err);
bool is_drawn_chromatogram_format(const std::string& ext);

int export_table(const std::vector<std::string_view>& words, std::ostream& out, std::ostream& err,
                 const ExportDrawing& drawing) {
    TableRange range;
    std::string output;
    // Word 0 is "table". Each later word is either a time option followed by its value, or the
    // single output name. A second bare name, any other --option, or an option lacking its value
    // prints the usage and gives status 2.
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string_view w = words[i];
        if ((w == "--from" || w == "--to") && i + 1 < words.size()) {
            const std::string text(words[++i]);
            auto t = parse_table_time(text);
            if (!t) {
                err << "tavro export: время \"" << text << "\" не в виде \"ГГГГ-ММ-ДД чч:мм\"\n";
                return 2;
            }
            // A minute given as the end takes the whole minute.
            if (w == "--to" && text.size() <= 16) *t += 59;
            (w == "--from" ? range.from : range.to) = *t;
        } else if (output.empty() && !w.starts_with("--")) {
            output = std::string(w);
        } else {
            err << export_usage;
            return 2;
        }
    }
    if (output.empty()) {
        err << export_usage;
        return 2;
    }
    const std::string ext = lower_extension(output);
    if (ext != ".csv" && ext != ".xls" && ext != ".pdf") {
        err << "tavro export: неизвестный формат выхода \"" << ext
            << "\" (таблица выгружается в .csv, .xls и .pdf)\n";
        return 2;
    }
    // A build that hands in no table_pdf function refuses PDF as a bad command, before any station
    // file is looked for.
    if (ext == ".pdf" && !drawing.table_pdf) {
        err << "tavro export: эта сборка не рисует PDF\n";
        return 2;
    }
    const std::string folder = platform::program_folder();
    const std::string settings = folder + Configuration::settings_file_name;
    if (!std::filesystem::exists(settings)) {
        err << "tavro export: в папке станции " << folder << " нет файла настроек "
            << Configuration::settings_file_name << " (задайте папку переменной TAVRO_HOME)\n";
        return 1;
    }
    Configuration config;
    config.load_from_folder(folder);
    // The results table lives under the area and well subfolders named by the station's
    // configuration.
    const std::string data =
        folder + config.area + "/" + config.well + "/" + reg_file::table_file_name;
    if (!std::filesystem::exists(data)) {
        err << "tavro export: таблица результатов " << data << " не найдена\n";
        return 1;
    }
    TextGrid grid;
    // The grid takes its column layout from the settings file before the table is opened.
    grid.load(settings);
    if (!grid.open_table(data)) {
        err << "tavro export: не удалось открыть таблицу результатов " << data << '\n';
        return 1;
    }
    // The PDF and .xls branches filter the range in their own functions; the CSV branch below gets
    // its row count back from table_csv through rows.
    if (ext == ".pdf") return export_table_pdf(grid, range, settings, output, drawing, out, err);
    if (ext == ".xls") return export_table_xls(grid, range, output, out, err);
    int rows = 0;
    const std::string csv = table_csv(grid, range, rows);
    if (rows == 0) {
        err << "tavro export: в таблице нет записей "
            << (range.from || range.to ? "за указанное время" : "") << '\n';
        return 1;
    }
    // errno is cleared first, so a failure that sets no error number is reported as a generic
    // write error instead of with a stale number.
    errno = 0;
    if (!lib::write_file_atomically(output, csv)) {
        err << "tavro export: не удалось записать файл " << output << ": "
            << (errno ? std::strerror(errno) : "ошибка записи") << '\n';
        return 1;
    }
    out << output << ": " << rows << " строк\n";
    return 0;
}

int export_chromatogram(const std::string& input, const std::string& output, std::ostream& out,
                        std::ostream& err, const ExportDrawing& drawing) {
    const std::string ext = lower_extension(output);
    // Drawn formats are checked first, so .pdf for a chromatogram means the drawn report, while
    // .cdf goes to ANDI.
    if (is_drawn_chromatogram_format(ext))
        return export_chromatogram_drawn(input, output, drawing, out, err);
    if (ext != ".cdf") {
        err << "tavro export: неизвестный формат выхода \"" << ext
            << "\" (хроматограмма выгружается в .cdf, .pdf, .png, .jpg, .svg)\n";
        return 2;
    }
    std::vector<std::string> written;
    const std::string failed =
        chromatogram_to_andi(input, output, platform::program_folder(), written);
    // The files already written are listed even when a later channel fails.
    for (const std::string& line : written) out << line << '\n';
    if (!failed.empty()) {
        err << "tavro export: " << failed << '\n';
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The drawn outputs: the table report as PDF, the chromatogram's PDF report and pictures.

bool is_drawn_chromatogram_format(const std::string& ext) {
    return ext == ".pdf" || ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".svg";
}

// The records of the range as the grid shows them: its header row, then one row per record.
TextTable table_for_range(const TextGrid& grid, const TableRange& range) {
    TextTable t;
    t.col_count = grid.col_count();
    t.fixed_cols = 1;
    t.fixed_rows = 1;
    t.columns = grid.columns();
    for (int c = 0; c < t.col_count; ++c) t.cells.push_back(grid.cell_text(c, 0));
    t.row_count = 1;
    const reg_file::File& table = grid.table;
    for (int i = 0; i < table.count(); ++i) {
        const std::int64_t time = table.time(i);
        // Both bounds are inclusive; an unset bound does not limit.
        if ((range.from && time < *range.from) || (range.to && time > *range.to)) continue;
        // Row 0 of the grid is its header, so record i is read from grid row i + 1.
        for (int c = 0; c < t.col_count; ++c) t.cells.push_back(grid.cell_text(c, i + 1));
        ++t.row_count;
    }
    return t;
}

int export_table_pdf(const TextGrid& grid, const TableRange& range, const std::string& settings,
                     const std::string& output, const ExportDrawing& drawing, std::ostream& out,
                     std::ostream& err) {
    const TextTable table = table_for_range(grid, range);
    // The header is row 0, so an empty range leaves row_count at 1 and rows at 0.
    const int rows = table.row_count - 1;
    if (rows == 0) {
        err << "tavro export: в таблице нет записей "
            << (range.from || range.to ? "за указанное время" : "") << '\n';
        return 1;
    }
    int pages = 0;
    const std::string failed = drawing.table_pdf(table, settings, output, pages);
    if (!failed.empty()) {
        err << "tavro export: " << failed << '\n';
        return 1;
    }
    out << output << ": " << rows << " строк, " << pages << " стр.\n";
    return 0;
}

int export_chromatogram_drawn(const std::string& input, const std::string& output,
                              const ExportDrawing& drawing, std::ostream& out, std::ostream& err) {
    // This is checked before the input is read, so a build without drawing answers 2 without
    // touching the file.
    if (!drawing.chromatogram) {
        err << "tavro export: эта сборка не рисует хроматограммы\n";
        return 2;
    }
    RzgContents rzg;
    std::string error;
    if (!read_rzg_file(input, rzg, error)) {
        err << "tavro export: " << error << '\n';
        return 1;
    }
    const std::string folder = platform::program_folder();
    const std::string settings = folder + Configuration::settings_file_name;
    const std::string failed =
        drawing.chromatogram(rzg, std::filesystem::exists(settings) ? settings : std::string(),
                             std::filesystem::path(input).filename().string(), output);
    if (!failed.empty()) {
        err << "tavro export: " << failed << '\n';
        return 1;
    }
    out << output << '\n';
    return 0;
}

}  // namespace

// Reads the .rzg file, fills each marked gas's ADC channel from the station's gas list by short
// name, then writes one ANDI file per channel in use. Channel 0 goes to output and any other
// channel to the _2 path. It stops at the first write failure and returns its message; written
// already describes the files finished before it.
std::string chromatogram_to_andi(const std::string& input, const std::string& output,
                                 const std::string& station_folder,
                                 std::vector<std::string>& written) {
    RzgContents rzg;
    std::string error;
    if (!read_rzg_file(input, rzg, error)) return error;
    // The file keeps no gas's ADC channel: the station's gas list has it.
    const std::string settings = station_folder + Configuration::settings_file_name;
    // Without a station folder or settings file, the marks keep the channels they were read with.
    if (!station_folder.empty() && std::filesystem::exists(settings)) {
        GazOptions gases;
        gases.load(settings);
        for (GazArea& mark : rzg.view.marks())
            for (const Gaz& g : gases.gases)
                if (g.short_name == mark.short_name) mark.channel = g.channel;
    }
    for (int ch : andi::channels_in_use(rzg.view)) {
        const std::string target = ch == 0 ? output : second_channel_path(output);
        andi::Run run = andi::make_run(rzg.view, rzg.results, ch, rzg.rate, rzg.started);
        run.sample_name = std::filesystem::path(input).filename().string();
        // Channels are numbered from 1 in the method name, so index 1 is named "канал АЦП 2".
        run.method_name = "канал АЦП " + std::to_string(ch + 1);
        const std::string failed = andi::write_file(target, run);
        if (!failed.empty()) return failed;
        written.push_back(target + ": " + std::to_string(run.signal.size()) + " точек, " +
                          std::to_string(run.peaks.size()) + " пиков");
    }
    return {};
}

int run_export(int argc, const char* const* args, std::ostream& out, std::ostream& err,
               const ExportDrawing& drawing) {
    // args excludes "export" itself, so words[0] is the subcommand.
    std::vector<std::string_view> words(args, args + argc);
    // --help or -h anywhere, even where an output name is expected, prints the usage on out and
    // returns 0.
    for (std::string_view w : words)
        if (w == "--help" || w == "-h") {
            out << export_usage;
            return 0;
        }
    if (!words.empty() && words[0] == "table") return export_table(words, out, err, drawing);
    // The chromatogram form takes exactly an input and an output; any other word count falls
    // through to the usage and status 2.
    if (words.size() == 3 && words[0] == "chromatogram")
        return export_chromatogram(std::string(words[1]), std::string(words[2]), out, err, drawing);
    err << export_usage;
    return 2;
}

}  // namespace app
