#include <iostream>
#include <string>
#include <string_view>

#include "app/headless.h"
#include "app/ui/window_main.h"

int main(int argc, char** argv) {
    bool headless = false;
    std::string command_line;  // the arguments without the program name, as one text
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--headless") headless = true;
        if (!command_line.empty()) command_line += ' ';
        command_line += arg;
    }
    if (!headless && app::display_available())
        return app::run_window(command_line, argc, argv, std::cerr);
    // The "no display" notice is printed only once the role allows this instance to run.
    return app::run_headless(command_line, std::cerr, !headless);
}
