#pragma once
// A variable-length list kept in one INI section: "size" = n, then "item1" .. "itemN", each
// the quoted one-line text of one item (see lib::StringContainer for the field encoding).

#include <string>
#include <utility>

namespace lib {

class IniFile;

class IniSerialItem {
public:
    virtual void to_text(std::string& out) const = 0;
    virtual void from_text(const std::string& text) = 0;
    virtual ~IniSerialItem() = default;
};

class IniSerialData {
public:
    explicit IniSerialData(std::string section) : section(std::move(section)) {}

    std::string section;

    virtual int item_count() const = 0;
    // The item at `index` (0-based); the list keeps ownership.
    virtual IniSerialItem* item_at(int index) = 0;
    virtual void resize_items(int n) = 0;
    virtual void after_save(IniFile& ini);
    virtual void after_load(IniFile& ini);
    virtual ~IniSerialData() = default;

    // Erases the whole section, then writes "size" and the items, then after_save.
    // Returns false when some write did not reach the file. Exceptions of the items pass.
    bool save(const std::string& name);
    bool save(IniFile& ini);
    // "size" missing (or not a usable count) leaves the list alone and skips after_load;
    // otherwise resize_items(n), from_text of each item (missing item: ""), after_load.
    void load(const std::string& name);
    void load(IniFile& ini);

    // A count above this in a foreign or damaged file is taken as no list at all, rather
    // than resizing to billions of items.
    static constexpr int max_items = 100000;
};

}  // namespace lib
