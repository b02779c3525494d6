/*
 * Builds one item line from typed fields and reads it back. add_field turns ints and reals into
 * text, and join_fields quotes empty or blank-holding fields so that parse_fields, through
 * split_fields with the space separator, restores the same list. next_text then walks the list
 * with a cursor that parse_fields and clear reset to 0.
 */
#include "lib/string_container.h"

#include "lib/numstr.h"
#include "lib/strworks.h"

namespace lib {

void StringContainer::add_field(const std::string& text) {
    fields_.push_back(text);
}

void StringContainer::add_field(int value) {
    fields_.push_back(std::to_string(value));
}

void StringContainer::add_field(double value) {
    fields_.push_back(default_real_text(value));
}

std::string StringContainer::join_fields() const {
    std::string out;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (i) out += ' ';
        const std::string& f = fields_[i];
        if (f.empty() || f.find(' ') != std::string::npos)
            out += '"' + f + '"';
        else
            out += f;
    }
    return out;
}

void StringContainer::parse_fields(const std::string& text) {
    split_fields(text, fields_, ' ');
    cursor_ = 0;
}

std::string StringContainer::next_text(int index) {
    // With index -1 the cursor advances even past the end, so every further read gives "" and
    // next_int gives its default.
    if (index == -1) index = cursor_++;
    if (index < 0 || static_cast<std::size_t>(index) >= fields_.size()) return {};
    return fields_[static_cast<std::size_t>(index)];
}

double StringContainer::next_real(int index) {
    return text_to_real(next_text(index));
}

int StringContainer::next_int(int index, int def) {
    int v = def;
    return text_to_int(next_text(index), v) ? v : def;
}

void StringContainer::clear() {
    fields_.clear();
    cursor_ = 0;
}

}  // namespace lib
