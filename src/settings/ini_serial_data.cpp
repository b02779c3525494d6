#include "settings/ini_serial_data.h"

#include "settings/ini_file.h"

namespace lib {

void IniSerialData::after_save(IniFile&) {}
void IniSerialData::after_load(IniFile&) {}

bool IniSerialData::save(const std::string& name) {
    IniFile ini(name);
    return save(ini);
}

void IniSerialData::load(const std::string& name) {
    IniFile ini(name);
    load(ini);
}

bool IniSerialData::save(IniFile& ini) {
    const unsigned failures = ini.failure_count();
    {
        IniFile::UpdateScope scope(ini);
        const int n = item_count();
        ini.erase_section(section);
        ini.write_integer(section, "size", n);
        for (int i = 1; i <= n; ++i) {
            std::string text;
            if (const IniSerialItem* item = item_at(i - 1)) item->to_text(text);
            ini.write_string(section, "item" + std::to_string(i), "\"" + text + "\"");
        }
        after_save(ini);
    }
    return ini.failure_count() == failures;
}

void IniSerialData::load(IniFile& ini) {
    const int n = ini.read_integer(section, "size", -1);
    // -1 is "no list stored"; any other negative count or an absurd one can only come from
    // a damaged or foreign file, and is treated the same way.
    if (n < 0 || n > max_items) return;
    resize_items(n);
    for (int i = 1; i <= n; ++i) {
        if (IniSerialItem* item = item_at(i - 1))
            item->from_text(ini.read_string(section, "item" + std::to_string(i), ""));
    }
    after_load(ini);
}

}  // namespace lib
