#include <iostream>
#include <string>
#include <string_view>

#include "app/export_command.h"
#include "app/headless.h"
#include "app/ui/window_main.h"
#include "output/ui/export_drawing.h"

namespace {

constexpr const char* usage_text =
    "Использование: tavro [--headless] [--preset=demo] [-s | -o] [-d]\n"
    "Программа хроматографа газокаротажной станции.\n"
    "  --headless      работа без окна: события строками на стандартный вывод\n"
    "                  (время ISO 8601, номер анализа, событие), остановка Ctrl+C или SIGTERM\n"
    "  --preset=demo   новая станция (без файла настроек) работает в демонстрации,\n"
    "                  анализы один за другим\n"
    "  -s              ведомый хроматограф (нужен запущенный основной)\n"
    "  -o              хроматограф на входе газовоздушной линии (сильнее -s)\n"
    "  -d              без согласования ролей с другими экземплярами\n"
    "  -h, --help      эта справка\n"
    "Ключи ролей находятся в любом месте строки команды, как части слов.\n"
    "Без дисплея (или когда он не отвечает) программа работает без окна, как с --headless.\n"
    "Окружение: TAVRO_HOME (папка станции), XDG_RUNTIME_DIR, TAVRO_MAILSLOT_DIR,\n"
    "TAVRO_REG_TEXT_PORT, TAVRO_REG_XML_PORT, TAVRO_STATION_PORT.\n"
    "Выгрузка записей станции в файлы других программ: tavro export --help.\n";

}  // namespace

int main(int argc, char** argv) {
    // "export" comes before everything else: it never takes an instance role, and the role
    // switches, found as parts of any word, must not be read out of its file names.
    if (argc > 1 && std::string_view(argv[1]) == "export")
        return app::run_export(argc - 2, argv + 2, std::cout, std::cerr, output::export_drawing());
    // Help comes first: the role switches are found as parts of any argument, and "--help"
    // must not start a station.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << usage_text;
            return 0;
        }
    }
    bool headless = false;
    std::string command_line;  // the arguments without the program name, as one text
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--headless") headless = true;
        if (!command_line.empty()) command_line += ' ';
        command_line += arg;
    }
    // A display that is named but does not answer is treated as none: the station runs
    // without its window rather than being ended by Qt.
    if (!headless && app::display_available())
        return app::run_window(command_line, argc, argv, std::cerr);
    // The "no display" notice is printed only once the role allows this instance to run.
    return app::run_headless(command_line, std::cerr, !headless);
}
