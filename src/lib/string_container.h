#pragma once
// One item line of a settings list: fields joined by blanks, read back with a cursor.

#include <cstddef>
#include <string>
#include <vector>

namespace lib {

class StringContainer {
public:
    StringContainer() = default;
    StringContainer(const StringContainer&) = delete;
    StringContainer& operator=(const StringContainer&) = delete;

    void add_field(const std::string& text);
    void add_field(const char* text) { add_field(std::string(text ? text : "")); }
    void add_field(int value);
    // The general 15-digit text with the system decimal separator.
    void add_field(double value);

    // Fields joined by one blank; an empty field or one holding a blank is put in quotes.
    std::string join_fields() const;

    // Clears, trims, splits on blanks (quoted fields as split_fields does), cursor to 0.
    void parse_fields(const std::string& text);

    // Field `index`, or with index -1 the field at the cursor, which then advances.
    // Out of range gives "".
    std::string next_text(int index = -1);
    double next_real(int index = -1);
    int next_int(int index = -1, int def = 0);

    void clear();
    std::size_t size() const { return fields_.size(); }
    const std::vector<std::string>& fields() const { return fields_; }
    int cursor() const { return cursor_; }

private:
    std::vector<std::string> fields_;
    int cursor_ = 0;
};

}  // namespace lib
