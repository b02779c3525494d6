#pragma once
// The registered gases in their fixed order. Every per-gas table of the program (calibration
// points, result records, value slots) is indexed by a gas's position in this list.

#include <boost/signals2/signal.hpp>
#include <string>
#include <utility>
#include <vector>

#include "lib/heavy_vector.h"
#include "processing/gaz.h"
#include "settings/ini_serial_data.h"

class GazOptions : public lib::IniSerialData {
public:
    static constexpr const char* section_name = "газ";

    // Starts with the default list.
    GazOptions();
    GazOptions(const GazOptions&) = delete;
    GazOptions& operator=(const GazOptions&) = delete;

    lib::heavy_vector<Gaz> gases;
    // Raised after the list was loaded or reset to the defaults.
    boost::signals2::signal<void()> changed;

    int count() const { return gases.count(); }
    // Throws std::runtime_error("heavy_vector<T>::check_item_index") out of range.
    Gaz& gas(int index) { return gases[static_cast<std::size_t>(index)]; }
    const Gaz& gas(int index) const { return gases[static_cast<std::size_t>(index)]; }
    // Grows with default-constructed gases or drops the last ones.
    void resize(int n);
    // The six default gases, then changed.
    void set_defaults();
    void reset_working_windows();

    int item_count() const override { return count(); }
    lib::IniSerialItem* item_at(int index) override { return &gas(index); }
    void resize_items(int n) override { resize(n); }
    void after_load(lib::IniFile& ini) override;

    // The list a new installation starts with.
    static std::vector<Gaz> default_gases();
    // (short name, name) pairs the setup wizard offers, in this order.
    static const std::vector<std::pair<std::string, std::string>>& known_gases();
};
