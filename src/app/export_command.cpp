#include "app/export_command.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folders.h"
#include "processing/gaz_options.h"
#include "records/andi_file.h"
#include "records/rzg_file.h"
#include "settings/configuration.h"

namespace app {

namespace {

constexpr const char* export_usage =
    "Использование: tavro export chromatogram ФАЙЛ.rzg ВЫХОД.cdf\n"
    "Выгрузка сохранённой хроматограммы (папка Analiz станции) в файл ANDI/AIA\n"
    "(netCDF), который открывают системы обработки хроматограмм: сигнал детектора\n"
    "и таблица пиков (газ, время удерживания, площадь, высота, концентрация, %).\n"
    "Формат выхода задаёт его расширение. Если газы хроматограммы идут по двум каналам\n"
    "АЦП, второй канал записывается рядом, в ВЫХОД_2.cdf.\n"
    "Каналы АЦП газов берутся из перечня газов станции (TAVRO_HOME или папка программы).\n"
    "Выгрузка не занимает роль экземпляра и работает рядом с запущенной станцией.\n"
    "Код выхода: 0 готово, 1 ошибка входа или выхода, 2 неверная команда.\n";

std::string lower_extension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

std::string second_channel_path(const std::string& path) {
    const std::filesystem::path p(path);
    return (p.parent_path() / (p.stem().string() + "_2" + p.extension().string())).string();
}

int export_chromatogram(const std::string& input, const std::string& output, std::ostream& out,
                        std::ostream& err) {
    const std::string ext = lower_extension(output);
    if (ext != ".cdf") {
        err << "tavro export: неизвестный формат выхода \"" << ext
            << "\" (хроматограмма выгружается в .cdf)\n";
        return 2;
    }
    RzgContents rzg;
    std::string error;
    if (!read_rzg_file(input, rzg, error)) {
        err << "tavro export: " << error << '\n';
        return 1;
    }
    // The file keeps no gas's ADC channel: the station's gas list has it.
    const std::string settings = platform::program_folder() + Configuration::settings_file_name;
    if (std::filesystem::exists(settings)) {
        GazOptions gases;
        gases.load(settings);
        for (GazArea& mark : rzg.view.marks())
            for (const Gaz& g : gases.gases)
                if (g.short_name == mark.short_name) mark.channel = g.channel;
    }
    const std::vector<int> channels = andi::channels_in_use(rzg.view);
    for (int ch : channels) {
        const std::string target = ch == 0 ? output : second_channel_path(output);
        andi::Run run = andi::make_run(rzg.view, rzg.results, ch, rzg.rate, rzg.started);
        run.sample_name = std::filesystem::path(input).filename().string();
        run.method_name = "канал АЦП " + std::to_string(ch + 1);
        const std::string failed = andi::write_file(target, run);
        if (!failed.empty()) {
            err << "tavro export: " << failed << '\n';
            return 1;
        }
        out << target << ": " << run.signal.size() << " точек, " << run.peaks.size() << " пиков\n";
    }
    return 0;
}

}  // namespace

int run_export(int argc, const char* const* args, std::ostream& out, std::ostream& err) {
    std::vector<std::string_view> words(args, args + argc);
    for (std::string_view w : words)
        if (w == "--help" || w == "-h") {
            out << export_usage;
            return 0;
        }
    if (words.size() == 3 && words[0] == "chromatogram")
        return export_chromatogram(std::string(words[1]), std::string(words[2]), out, err);
    err << export_usage;
    return 2;
}

}  // namespace app
