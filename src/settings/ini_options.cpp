/*
 * Reads and writes each bound variable through an IniFile, with one binding class per value type,
 * and runs the save and load passes of ini_options. A pass calls before_save or before_load,
 * builds a fresh ini_options_elements through declare_options, calls save_value or load_value on
 * every binding in declaration order, then the matching after hook. A save pass runs inside an
 * UpdateScope, so the file is rewritten once, and its result compares failure_count() before and
 * after that scope closes. Loads take each variable's current value as its default.
 */
#include "settings/ini_options.h"

#include <cfloat>
#include <exception>

#include "lib/numstr.h"
#include "lib/strworks.h"
#include "settings/ini_file.h"

namespace lib {

namespace opt_detailed {

namespace {

// Gives the value of one hexadecimal digit of either case, or -1 for any other character;
// ioe_pod's load turns that -1 into byte 0.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

void ioe_int::save_value(IniFile& ini) {
    ini.write_integer(section_, key_, *value_);
}

// The variable's current value is the default, so a missing or non-numeric key leaves it
// unchanged.
void ioe_int::load_value(IniFile& ini) {
    *value_ = ini.read_integer(section_, key_, *value_);
}

void ioe_TColor::save_value(IniFile& ini) {
    // Written as a signed 32-bit decimal; load casts the read integer back to color_t, with the
    // current colour as the default.
    ini.write_integer(section_, key_, static_cast<std::int32_t>(*value_));
}

void ioe_TColor::load_value(IniFile& ini) {
    *value_ =
        static_cast<color_t>(ini.read_integer(section_, key_, static_cast<std::int32_t>(*value_)));
}

void ioe_bool::save_value(IniFile& ini) {
    ini.write_bool(section_, key_, *value_);
}

void ioe_bool::load_value(IniFile& ini) {
    *value_ = ini.read_bool(section_, key_, *value_);
}

void ioe_float::save_value(IniFile& ini) {
    ini.write_string(section_, key_, round_trip_text(*value_));
}

void ioe_float::load_value(IniFile& ini) {
    const std::string text = ini.read_string(section_, key_, "");
    // Empty or missing text keeps the current value instead of loading a number.
    if (text.empty()) return;
    const double v = text_to_real(text);
    // A number beyond the float range is held at its largest value rather than becoming
    // an infinity that later arithmetic cannot use.
    *value_ = v > FLT_MAX ? FLT_MAX : v < -FLT_MAX ? -FLT_MAX : static_cast<float>(v);
}

void ioe_double::save_value(IniFile& ini) {
    ini.write_string(section_, key_, round_trip_text(*value_));
}

void ioe_double::load_value(IniFile& ini) {
    const std::string text = ini.read_string(section_, key_, "");
    if (text.empty()) return;
    *value_ = text_to_real(text);
}

void ioe_String::save_value(IniFile& ini) {
    // The quotes keep blanks at the ends: read_string trims the value and then removes one
    // enclosing pair, so " a " reads back as " a ".
    ini.write_string(section_, key_, "\"" + *value_ + "\"");
}

void ioe_String::load_value(IniFile& ini) {
    *value_ = ini.read_string(section_, key_, *value_);
}

void ioe_pod::save_value(IniFile& ini) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(size_ * 2);
    // Each byte, in memory order, gives its high digit and then its low one: byte 0x2A becomes
    // "2A", and a 4-byte block makes 8 digits.
    for (std::size_t i = 0; i < size_; ++i) {
        text += digits[data_[i] >> 4];
        text += digits[data_[i] & 0x0F];
    }
    ini.write_string(section_, key_, text);
}

void ioe_pod::load_value(IniFile& ini) {
    const std::string text = ini.read_string(section_, key_, "");
    // Compares length / 2 with the block size. For a 4-byte block, a 9-digit text is still read
    // with its last digit ignored, while 7 or 10 digits leave the block as it is.
    if (text.empty() || text.size() / 2 != size_) return;
    for (std::size_t i = 0; i < size_; ++i) {
        const int hi = hex_value(text[2 * i]);
        const int lo = hex_value(text[2 * i + 1]);
        // A pair with any non-hexadecimal digit sets only that byte to 0; the other bytes still
        // load.
        data_[i] = hi < 0 || lo < 0 ? 0 : static_cast<unsigned char>(hi * 16 + lo);
    }
}

}  // namespace opt_detailed

using namespace opt_detailed;

void ini_options_elements::add_int(std::int32_t& v, const std::string& section,
                                   const std::string& key) {
    elements_.push_back(std::make_unique<ioe_int>(v, section, key));
}

void ini_options_elements::add_bool(bool& v, const std::string& section, const std::string& key) {
    elements_.push_back(std::make_unique<ioe_bool>(v, section, key));
}

void ini_options_elements::add_color(color_t& v, const std::string& section,
                                     const std::string& key) {
    elements_.push_back(std::make_unique<ioe_TColor>(v, section, key));
}

void ini_options_elements::add_float(float& v, const std::string& section, const std::string& key) {
    elements_.push_back(std::make_unique<ioe_float>(v, section, key));
}

void ini_options_elements::add_double(double& v, const std::string& section,
                                      const std::string& key) {
    elements_.push_back(std::make_unique<ioe_double>(v, section, key));
}

void ini_options_elements::add_string(std::string& v, const std::string& section,
                                      const std::string& key) {
    elements_.push_back(std::make_unique<ioe_String>(v, section, key));
}

void ini_options_elements::add_pod(void* data, std::size_t size, const std::string& section,
                                   const std::string& key) {
    elements_.push_back(std::make_unique<ioe_pod>(data, size, section, key));
}

void ini_options_elements::add(std::unique_ptr<ioe_base> element) {
    // A null binding is dropped, so the passes can call every stored element without a check.
    if (element) elements_.push_back(std::move(element));
}

void ini_options::after_save(IniFile&) {}
void ini_options::after_load(IniFile&) {}
void ini_options::before_save(IniFile&) {}
void ini_options::before_load(IniFile&) {}

bool ini_options::save(const std::string& name) {
    // A blank name returns before file_name changes or any file is opened.
    if (trim(name).empty()) return true;
    file_name = name;
    // The IniFile lives only for this pass. Its writes are on disk when save(ini) returns, because
    // the scope inside closes first.
    IniFile ini(name);
    return save(ini);
}

void ini_options::load(const std::string& name) {
    if (trim(name).empty()) return;
    file_name = name;
    IniFile ini(name);
    load(ini);
}

bool ini_options::save(IniFile& ini) {
    // Counting from the present total lets a shared IniFile that already failed elsewhere still
    // report this pass as a success.
    const unsigned failures = ini.failure_count();
    {
        // One rewrite of the file for the whole pass, done when the scope closes.
        IniFile::UpdateScope scope(ini);
        before_save(ini);
        // The bindings are built anew for each pass and destroyed at its end, so they point at the
        // object's members as they are now.
        ini_options_elements elements;
        declare_options(elements);
        for (const auto& e : elements.elements()) {
            try {
                e->save_value(ini);
            } catch (const std::exception&) {
                // One binding that fails must not cost the others their save.
            }
        }
        after_save(ini);
    }
    // Read after the scope has closed, so a failed final rewrite of the file counts here.
    return ini.failure_count() == failures;
}

// Loading opens no UpdateScope, since it writes nothing; each read checks the file against the
// disk as IniFile does.
void ini_options::load(IniFile& ini) {
    before_load(ini);
    ini_options_elements elements;
    declare_options(elements);
    for (const auto& e : elements.elements()) {
        try {
            e->load_value(ini);
        } catch (const std::exception&) {
        }
    }
    after_load(ini);
}

}  // namespace lib
