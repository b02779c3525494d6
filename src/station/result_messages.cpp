/*
 * Builds every message the registration software gets: the value lines, the scrambled TCP frame,
 * the XML documents and the binary exchange file, each from its arguments alone. Results and
 * total-gas readings share channels_xml, which writes values as scaled integers through xml_value.
 * scrambled_frame puts the length in front of scramble's output. exchange_values fixes the order
 * and gaps of the floats that exchange_file_bytes writes. exchange_file_path and
 * slave_in_slave_folder use the role and the program folder to choose where the file goes.
 */
#include "station/result_messages.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "lib/datetime.h"
#include "lib/numstr.h"

namespace station {

namespace {

constexpr const char* crlf = "\r\n";

// A lone "/" is kept, so the root stays the root; "/opt/x//" becomes "/opt/x".
std::string strip_trailing_slash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

}  // namespace

std::string device_title(std::int32_t device_type, const InstanceRole& role) {
    switch (device_type) {
        case 0:
            return "Хроматограф ПГ-4ДМ";
        case 1: {
            std::string title = "Хроматограф Тирон";
            // The role suffixes are checked in this order, so an instance with a slave never gets
            // the slave or inlet suffix, even if those flags are also set.
            if (role.has_slave)
                title += " ОСНОВНОЙ";
            else if (role.is_slave)
                title += " ВЕДОМЫЙ";
            else if (role.inlet)
                title += " НА ВХОДЕ";
            return title;
        }
        case 2:
            return "ПГ Велор";
        // Any type other than 0, 1 or 2 gets the warning title instead of failing.
        default:
            return "Хроматограф <Неизвестный прототип> (ПРОВЕРЬТЕ ПРАВИЛЬНОСТЬ УСТАНОВКИ "
                   "ПРОГРАММЫ !!!)";
    }
}

std::string result_lines(const std::vector<CalculatedGaz>& results) {
    std::string text;
    for (const CalculatedGaz& r : results) {
        text += r.parameter_name;
        text += '=';
        text += lib::real_to_text(r.concentration, 7);
        text += crlf;
    }
    return text;
}

std::string analysis_time_lines(double start_time, double calculation_time) {
    std::string text = "время_запуска=";
    text += lib::default_real_text(start_time);
    text += crlf;
    text += "время_расчета=";
    text += lib::default_real_text(calculation_time);
    text += crlf;
    return text;
}

std::string total_gas_value_text(double value) {
    std::string text(total_gas_value_name);
    text += '=';
    text += lib::real_to_text(value, 7);
    return text;
}

std::string zero_values_text() {
    static constexpr const char* names[] = {
        "метан_абс",    "этан_абс",      "пропан_абс",   "бутан_абс",     "пентан_абс",
        "гексан_абс",   "сумм_газ",      "метан_отн",    "этан_отн",      "пропан_отн",
        "бутан_отн",    "пентан_отн",    "гексан_отн",   "изобутан_абс",  "изопентан_абс",
        "изобутан_отн", "изопентан_отн", "изобутан_абс", "изопентан_абс", "изобутан_отн",
        "изопентан_отн"};
    std::string text;
    for (const char* n : names) {
        text += n;
        text += "=0";
        text += crlf;
    }
    return text;
}

std::int32_t xml_value(double value) {
    const double scaled = std::trunc(value * 1000000.0);
    // NaN has to be caught first: every comparison with it is false, so it would fall through to
    // an undefined cast. Examples: 0.5 gives 500000, and -0.0000019 truncates to -1.
    if (std::isnan(scaled)) return 0;
    // Infinities and large values such as 2500.0 (2.5e9 after scaling) stop at the 32-bit ends.
    if (scaled >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (scaled <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(scaled);
}

std::string channels_xml(std::int64_t id, std::string_view name, const std::vector<double>& values,
                         double local_time) {
    std::string xml = "<driver><info><id>";
    xml += std::to_string(id);
    xml += "</id><name>";
    xml += name;
    xml += "</name><maxchannels>";
    // The channel count equals the number of values, and channels are numbered from 1, so an empty
    // vector gives maxchannels 0 and no channel elements.
    xml += std::to_string(values.size());
    xml += "</maxchannels></info><data><datetime>";
    xml += lib::format_date_time("%Y%m%d%H%M%S", local_time);
    xml += "</datetime>";
    for (std::size_t i = 0; i < values.size(); ++i) {
        xml += "<channel><number>";
        xml += std::to_string(i + 1);
        xml += "</number><value>";
        xml += std::to_string(xml_value(values[i]));
        xml += "</value><status>1</status></channel>";
    }
    xml += "</data></driver>";
    return xml;
}

std::string results_xml(std::int32_t source_id, std::string_view title,
                        const std::vector<CalculatedGaz>& results, double local_time) {
    std::vector<double> values;
    values.reserve(results.size());
    for (const CalculatedGaz& r : results) values.push_back(r.concentration);
    return channels_xml(source_id, title, values, local_time);
}

std::string total_gas_xml(std::int32_t source_id, std::string_view title, double value,
                          double local_time) {
    // The id + 1 is worked out in 64 bits: the largest id must not wrap to a negative one.
    return channels_xml(static_cast<std::int64_t>(source_id) + 1, std::string(title) + " Сумм газ",
                        {value}, local_time);
}

std::string scramble(std::string_view text, std::string_view key) {
    std::string out(text);
    // Returning early here also keeps the modulo below from dividing by zero.
    if (key.empty()) return out;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(out[i] ^ key[(i + 1) % key.size()]);
    return out;
}

std::string scrambled_frame(std::string_view wire_text, std::string_view key) {
    // The length counts the trailing zero byte: "ab" gives length 3 and the frame 03 00 00 00, two
    // scrambled bytes, then an unscrambled 00, seven bytes in all.
    const auto length = static_cast<std::uint32_t>(wire_text.size() + 1);
    std::string frame;
    frame.reserve(4 + length);
    for (int b = 0; b < 4; ++b) frame.push_back(static_cast<char>((length >> (8 * b)) & 0xFF));
    frame += scramble(wire_text, key);
    frame.push_back('\0');
    return frame;
}

std::vector<float> exchange_values(const std::vector<CalculatedGaz>& results) {
    std::vector<float> values;
    // The result always holds 11 floats, whatever the results contain.
    values.reserve(1 + exchange_gas_order.size());
    values.push_back(10.0f);
    for (std::string_view name : exchange_gas_order) {
        float v = exchange_absent_value;
        for (const CalculatedGaz& r : results) {
            if (r.parameter_name == name) {
                v = static_cast<float>(r.concentration);
                break;
            }
        }
        values.push_back(v);
    }
    return values;
}

std::string exchange_file_bytes(const std::vector<float>& values) {
    std::string bytes;
    bytes.reserve(values.size() * 4);
    for (float v : values) {
        std::uint32_t bits = 0;
        // memcpy reads the float's bits without breaking aliasing rules. The shifts then write
        // them low byte first on any host, so 11 floats give 44 bytes.
        std::memcpy(&bits, &v, sizeof bits);
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xFF));
    }
    return bytes;
}

bool slave_in_slave_folder(const std::string& program_folder, const InstanceRole& role) {
    // This is a substring test: "/slave" anywhere in the folder matches, including inside a longer
    // name such as "/slaves".
    return role.is_slave && program_folder.find("/slave") != std::string::npos;
}

std::string exchange_file_path(const std::string& program_folder, const InstanceRole& role) {
    std::string folder = program_folder;
    // The inlet role is checked before the slave case. An inlet folder with no "/in_tavro" is used
    // whole: "/opt/st/in_tavro/" gives "/opt/st/gas_in.rbn".
    if (role.inlet) {
        const auto at = folder.find("/in_tavro");
        if (at != std::string::npos) folder.resize(at);
        return strip_trailing_slash(folder) + "/gas_in.rbn";
    }
    // find cannot return npos here, because slave_in_slave_folder just found "/slave".
    // "/opt/st/slave2/" gives "/opt/st/gas_out.rbn".
    if (slave_in_slave_folder(folder, role)) folder.resize(folder.find("/slave"));
    return strip_trailing_slash(folder) + "/gas_out.rbn";
}

bool is_numeric_host(std::string_view host) {
    const auto dot = host.find('.');
    return dot != std::string_view::npos && dot >= 1 && dot <= 3;
}

}  // namespace station
