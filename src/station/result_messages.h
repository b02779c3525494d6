#pragma once
// The messages the registration software receives from us, as pure functions: the value text
// (mailslot and port 8003), its scrambled frame, the XML document (port 17235) and the binary
// exchange file. Texts are built in UTF-8; the wire carries them in cp1251, as the registration
// software, a Windows program, reads them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "processing/calculated_gaz.h"

namespace station {

// The key the scrambled text is XORed with, unless the settings name another. The registration
// software must be configured with the same key.
inline constexpr std::string_view default_scramble_key = "GzChrom8";

// Ports of the registration computer.
inline constexpr std::uint16_t default_text_port = 8003;
inline constexpr std::uint16_t default_xml_port = 17235;
inline constexpr std::uint16_t default_station_port = 8001;

// The value name of a total-gas reading.
inline constexpr std::string_view total_gas_value_name = "сумм_газ2";

// The value a gas absent from the results has in the exchange file (bits 0xC61C3F9A).
inline constexpr float exchange_absent_value = -9999.9f;

// Result names of the ten values of the exchange file, in file order.
inline constexpr std::array<std::string_view, 10> exchange_gas_order{
    "водород_абс", "метан_абс",     "этан_абс",   "пропан_абс",    "изобутан_абс",
    "бутан_абс",   "изопентан_абс", "пентан_абс", "изогексан_абс", "гексан_абс"};

// The role of the instance as the device title and the exchange file see it.
struct InstanceRole {
    bool has_slave = false;  // slave_window_handle set: the main instance of a pair
    bool is_slave = false;   // master_window_handle set
    bool inlet = false;      // the inlet role
};

// The text that names the device in the window caption and in the XML document.
std::string device_title(std::int32_t device_type, const InstanceRole& role);

// "name=value" lines (7 fixed decimals, system separator), each ended by CR LF.
std::string result_lines(const std::vector<CalculatedGaz>& results);
// "время_запуска=" and "время_расчета=" lines with the default texts of the two date-times.
std::string analysis_time_lines(double start_time, double calculation_time);
// "сумм_газ2=" and the value with 7 fixed decimals, no line break.
std::string total_gas_value_text(double value);
// The text sent at exit: every usual value zero.
std::string zero_values_text();

// A concentration in the XML document: millionths of a percent, truncated toward zero. Values
// beyond the 32-bit range are held at its ends, and a value that is not a number gives 0, so a
// broken calculation cannot make the document carry an undefined integer.
std::int32_t xml_value(double value);

// The XML document of a results vector (channels 1..n in vector order), or of one total-gas
// reading (the caller passes the id + 1 and the title + " Сумм газ"; total_gas_xml does it).
// `local_time` is the day-count date-time written as yyyymmddhhnnss.
std::string channels_xml(std::int64_t id, std::string_view name, const std::vector<double>& values,
                         double local_time);
std::string results_xml(std::int32_t source_id, std::string_view title,
                        const std::vector<CalculatedGaz>& results, double local_time);
std::string total_gas_xml(std::int32_t source_id, std::string_view title, double value,
                          double local_time);

// XOR of byte i (from 1) with key byte (i mod k) (from 0); an empty key leaves the text as is.
// The same call unscrambles.
std::string scramble(std::string_view text, std::string_view key);
// What goes to port 8003: n + 1 (32-bit little-endian), the scrambled text, a zero byte.
std::string scrambled_frame(std::string_view wire_text, std::string_view key);

// 10.0, then the value of each exchange_gas_order name (the first record of that name), or
// exchange_absent_value when the results do not have it.
std::vector<float> exchange_values(const std::vector<CalculatedGaz>& results);
// The floats as little-endian IEEE-754 singles.
std::string exchange_file_bytes(const std::vector<float>& values);
// Where the exchange file goes, from the program folder (trailing '/'): a slave running from a
// ".../slave..." folder writes into the main instance's folder (the part before "/slave"), an
// inlet instance cuts its folder before "/in_tavro" and writes "gas_in.rbn".
std::string exchange_file_path(const std::string& program_folder, const InstanceRole& role);

// Whether a slave instance runs from a folder inside the main instance's (its mailslot copy
// would duplicate the main instance's).
bool slave_in_slave_folder(const std::string& program_folder, const InstanceRole& role);

// The host rule of the TCP roads: a numeric address when the first '.' is at position 2, 3 or
// 4 (1-based); otherwise a name to resolve.
bool is_numeric_host(std::string_view host);

}  // namespace station
