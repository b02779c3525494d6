/*
 * Keeps the gas list. It starts with the defaults; after loading it resets every working window
 * and falls back to the defaults when the loaded list is empty.
 */
#include "processing/gaz_options.h"

#include <memory>

// The constructor does not raise changed.
GazOptions::GazOptions() : lib::IniSerialData(section_name) {
    for (const Gaz& g : default_gases()) gases.emplace_back(g);
}

std::vector<Gaz> GazOptions::default_gases() {
    return {
        Gaz("метан", "C1", 10, 14, 255),       Gaz("этан", "C2", 14, 18, 16711680),
        Gaz("пропан", "C3", 20, 25, 32768),    Gaz("бутан", "C4", 27, 33, 32896),
        Gaz("пентан", "C5", 35, 41, 16711935), Gaz("гексан", "C6", 42, 53, 0),
    };
}

const std::vector<std::pair<std::string, std::string>>& GazOptions::known_gases() {
    static const std::vector<std::pair<std::string, std::string>> names{
        {"C1", "метан"},  {"C2", "этан"},       {"C3", "пропан"}, {"C4i", "изобутан"},
        {"C4", "бутан"},  {"C5i", "изопентан"}, {"C5", "пентан"}, {"C6i", "изогексан"},
        {"C6", "гексан"}, {"C7", "гептан"},     {"C8", "октан"},  {"C9", "нонан"},
        {"C10", "декан"},
    };
    return names;
}

// Gases are dropped from the end, so the remaining ones keep their positions in the per-gas
// tables.
void GazOptions::resize(int n) {
    if (n < 0) n = 0;
    while (count() > n) gases.erase(gases.size() - 1);
    while (count() < n) gases.emplace_back();
}

void GazOptions::set_defaults() {
    gases.clear();
    for (const Gaz& g : default_gases()) gases.emplace_back(g);
    changed();
}

void GazOptions::reset_working_windows() {
    for (Gaz& g : gases) g.reset_working_window();
}

void GazOptions::after_load(lib::IniFile&) {
    reset_working_windows();
    // Either branch raises changed exactly once, since set_defaults raises it itself.
    if (count() > 0)
        changed();
    else
        set_defaults();
}
