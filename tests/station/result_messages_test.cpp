/*
 * Tests the forms that station results are turned into: value text, XML documents, scrambled
 * frames and the binary exchange file, plus the device title, exchange-file path and host rules.
 * Helpers build CalculatedGaz records with only a name and concentration, literal byte strings,
 * and a scope guard for the library's process-wide decimal separator, which the value-text
 * formatters follow. Expected strings are UTF-8 Cyrillic, and one test checks the CP1251 bytes
 * that go on the wire.
 */
#include "station/result_messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/cp1251.h"
#include "lib/datetime.h"
#include "lib/numstr.h"

using namespace station;

namespace {

// Only parameter_name and concentration are set; the other fields keep their defaults.
CalculatedGaz record(const std::string& parameter, double value) {
    CalculatedGaz r;
    r.parameter_name = parameter;
    r.concentration = value;
    return r;
}

// Each value is cast to char, so only its low eight bits are kept; the tables here stay within
// 0..0xFF.
std::string bytes(std::initializer_list<unsigned> list) {
    std::string out;
    for (unsigned b : list) out.push_back(static_cast<char>(b));
    return out;
}

// The separator is set on construction and reset to '\0' on destruction, so each block's choice
// does not stay set for later tests.
class SeparatorGuard {
public:
    explicit SeparatorGuard(char sep) { lib::set_decimal_separator(sep); }
    ~SeparatorGuard() { lib::set_decimal_separator('\0'); }
};

}  // namespace

// Type 0 and type 2 ignore the role. Type 1 appends one role word, with the first flag taking
// precedence over the second and the second over the third. Any other type, negative included,
// gets the warning title.
TEST(DeviceTitle, ByTypeAndRole) {
    struct Case {
        int type;
        InstanceRole role;
        const char* title;
    } cases[] = {
        {0, {}, "Хроматограф ПГ-4ДМ"},
        {0, {true, false, false}, "Хроматограф ПГ-4ДМ"},
        {1, {}, "Хроматограф Тирон"},
        {1, {true, false, false}, "Хроматограф Тирон ОСНОВНОЙ"},
        {1, {false, true, false}, "Хроматограф Тирон ВЕДОМЫЙ"},
        {1, {false, false, true}, "Хроматограф Тирон НА ВХОДЕ"},
        {1, {true, true, true}, "Хроматограф Тирон ОСНОВНОЙ"},
        {1, {false, true, true}, "Хроматограф Тирон ВЕДОМЫЙ"},
        {2, {false, true, false}, "ПГ Велор"},
        {3,
         {},
         "Хроматограф <Неизвестный прототип> (ПРОВЕРЬТЕ ПРАВИЛЬНОСТЬ УСТАНОВКИ ПРОГРАММЫ !!!)"},
        {-1,
         {},
         "Хроматограф <Неизвестный прототип> (ПРОВЕРЬТЕ ПРАВИЛЬНОСТЬ УСТАНОВКИ ПРОГРАММЫ !!!)"},
    };
    for (const Case& c : cases) EXPECT_EQ(device_title(c.type, c.role), c.title) << c.type;
}

// Concentrations print with seven decimals, rounded: 0.0123456789 gives 0,0123457 and 12 gives
// 12,0000000. Times drop trailing zeros, so 45000 gives 45000, and 45000.123456789012 gives
// 45000.123456789. Every line ends in \r\n.
TEST(ValueText, ResultLinesAndTimesWithEitherSeparator) {
    const std::vector<CalculatedGaz> results{record("метан_абс", 0.0123456789),
                                             record("этан_отн", -0.5), record("сумм_газ", 12)};
    {
        SeparatorGuard comma(',');
        EXPECT_EQ(result_lines(results) + analysis_time_lines(45000.5, 45000.75),
                  "метан_абс=0,0123457\r\n"
                  "этан_отн=-0,5000000\r\n"
                  "сумм_газ=12,0000000\r\n"
                  "время_запуска=45000,5\r\n"
                  "время_расчета=45000,75\r\n");
        // total_gas_value_text gives a single key=value under the name сумм_газ2, with no line
        // ending.
        EXPECT_EQ(total_gas_value_text(1.5), "сумм_газ2=1,5000000");
    }
    {
        SeparatorGuard point('.');
        EXPECT_EQ(result_lines(results) + analysis_time_lines(45000, 45000.123456789012),
                  "метан_абс=0.0123457\r\n"
                  "этан_отн=-0.5000000\r\n"
                  "сумм_газ=12.0000000\r\n"
                  "время_запуска=45000\r\n"
                  "время_расчета=45000.123456789\r\n");
        EXPECT_EQ(total_gas_value_text(0), "сумм_газ2=0.0000000");
    }
    EXPECT_EQ(result_lines({}), "");
}

TEST(ValueText, ZeroValues) {
    // Every name is written with a bare 0, not in the seven-decimal form used for measured values.
    EXPECT_EQ(zero_values_text(),
              "метан_абс=0\r\nэтан_абс=0\r\nпропан_абс=0\r\nбутан_абс=0\r\nпентан_абс=0\r\n"
              "гексан_абс=0\r\nсумм_газ=0\r\nметан_отн=0\r\nэтан_отн=0\r\nпропан_отн=0\r\n"
              "бутан_отн=0\r\nпентан_отн=0\r\nгексан_отн=0\r\nизобутан_абс=0\r\n"
              "изопентан_абс=0\r\nизобутан_отн=0\r\nизопентан_отн=0\r\nизобутан_абс=0\r\n"
              "изопентан_абс=0\r\nизобутан_отн=0\r\nизопентан_отн=0\r\n");
}

TEST(ValueText, WireBytesAreCp1251) {
    SeparatorGuard comma(',');
    // с у м м _ г а з 2 = 1 , 5 0 0 0 0 0 0
    EXPECT_EQ(lib::utf8_to_cp1251(total_gas_value_text(1.5)),
              bytes({0xF1, 0xF3, 0xEC, 0xEC, 0x5F, 0xE3, 0xE0, 0xE7, 0x32, 0x3D, 0x31, 0x2C, 0x35,
                     0x30, 0x30, 0x30, 0x30, 0x30, 0x30}));
}

// Channels are numbered from 1 in vector order with status 1, maxchannels is the record count, and
// the date is written as YYYYMMDDhhmmss. total_gas_xml uses the id plus one (110 becomes 111),
// appends " Сумм газ" to the name and sends one channel, where 1.5 becomes 1500000.
TEST(XmlDocument, ResultsAndTotalGas) {
    const double when = lib::encode_date_time(2024, 3, 5, 7, 8, 9);
    const std::vector<CalculatedGaz> results{record("метан_абс", 0.0123456789),
                                             record("этан_абс", -0.5)};
    EXPECT_EQ(results_xml(110, "Хроматограф ПГ-4ДМ", results, when),
              "<driver><info><id>110</id><name>Хроматограф ПГ-4ДМ</name>"
              "<maxchannels>2</maxchannels></info><data><datetime>20240305070809</datetime>"
              "<channel><number>1</number><value>12345</value><status>1</status></channel>"
              "<channel><number>2</number><value>-500000</value><status>1</status></channel>"
              "</data></driver>");
    EXPECT_EQ(total_gas_xml(110, "ПГ Велор", 1.5, lib::encode_date_time(1999, 12, 31, 23, 59, 58)),
              "<driver><info><id>111</id><name>ПГ Велор Сумм газ</name>"
              "<maxchannels>1</maxchannels></info><data><datetime>19991231235958</datetime>"
              "<channel><number>1</number><value>1500000</value><status>1</status></channel>"
              "</data></driver>");
}

// Each search starts where the previous channel was found, so a channel out of vector order fails
// the test; i*0.001 becomes i*1000 through the million scale.
TEST(XmlDocument, ChannelsInVectorOrder) {
    std::vector<CalculatedGaz> results;
    for (int i = 1; i <= 5; ++i) results.push_back(record("g" + std::to_string(i), i * 0.001));
    const std::string xml = results_xml(7, "x", results, lib::encode_date(2020, 1, 1));
    EXPECT_NE(xml.find("<maxchannels>5</maxchannels>"), std::string::npos);
    std::size_t at = 0;
    for (int i = 1; i <= 5; ++i) {
        const std::string channel = "<channel><number>" + std::to_string(i) + "</number><value>" +
                                    std::to_string(i * 1000) + "</value>";
        const std::size_t found = xml.find(channel, at);
        ASSERT_NE(found, std::string::npos) << i;
        at = found;
    }
}

// 0.0123456789 times a million is 12345.6789, cut toward zero to 12345, and the negative value
// mirrors it. 2147.483647 maps to the int32 maximum, larger magnitudes and infinity clamp to the
// int32 bounds, and NaN gives 0.
TEST(XmlDocument, ValueTruncatesAndStaysInRange) {
    EXPECT_EQ(xml_value(0.0123456789), 12345);
    EXPECT_EQ(xml_value(-0.0123456789), -12345);
    EXPECT_EQ(xml_value(-0.5), -500000);
    EXPECT_EQ(xml_value(2147.483647), 2147483647);
    EXPECT_EQ(xml_value(1e10), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(xml_value(-1e10), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(xml_value(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(xml_value(std::numeric_limits<double>::infinity()),
              std::numeric_limits<std::int32_t>::max());
}

// A frame is four head bytes, the scrambled text and one closing zero byte; the 300-byte text
// below gives 4 + 301 bytes.
TEST(ScrambledFrame, LengthScrambledTextZero) {
    // Key "GzChrom8": byte 1 of the text meets 'z' (0x7A), byte 2 'C' (0x43), byte 3 'h'
    // (0x68), byte 4 'r' (0x72), byte 5 'o' (0x6F).
    EXPECT_EQ(scrambled_frame("a=1\r\n", "GzChrom8"),
              bytes({0x06, 0x00, 0x00, 0x00, 0x1B, 0x7E, 0x59, 0x7F, 0x65, 0x00}));
    // Nine zero bytes show the key as it is used: bytes 1..7, then 0, then 1 again.
    EXPECT_EQ(scrambled_frame(std::string(9, '\0'), "ABCDEFGH"),
              bytes({0x0A, 0x00, 0x00, 0x00, 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'A', 'B', 0x00}));
    // Empty text still gets the four head bytes and the closing zero; the head is then 1, counting
    // just that zero.
    EXPECT_EQ(scrambled_frame("", "ABCDEFGH"), bytes({0x01, 0x00, 0x00, 0x00, 0x00}));
    const std::string long_text(300, 'x');
    const std::string frame = scrambled_frame(long_text, "ABCDEFGH");
    EXPECT_EQ(frame.substr(0, 4), bytes({0x2D, 0x01, 0x00, 0x00}));
    EXPECT_EQ(frame.size(), 4u + 301u);
    // Scrambling the scrambled text again with the same key gives back the original, so one
    // function serves both ways.
    EXPECT_EQ(scramble(frame.substr(4, 300), "ABCDEFGH"), long_text);
    // An empty key leaves the text unchanged.
    EXPECT_EQ(scramble("plain", ""), "plain");
}

// The file is 11 four-byte floats, 44 bytes: the fixed first value, then ten absolute
// concentrations in a fixed order. Relative records and сумм_газ are not written. An empty result
// list still yields 11 values, while an empty value list yields no bytes.
TEST(ExchangeFile, ValuesInExchangeOrder) {
    // Absent names (hydrogen first) get -9999.9; the first of two records of a name wins.
    const std::vector<CalculatedGaz> results{record("метан_абс", 1.0),  record("этан_абс", 0.5),
                                             record("метан_отн", 7.0),  record("пропан_абс", 2.0),
                                             record("метан_абс", 99.0), record("гексан_абс", 0.25),
                                             record("сумм_газ", 3.75)};
    const std::string expected = bytes({
        0x00, 0x00, 0x20, 0x41,  // 10.0
        0x9A, 0x3F, 0x1C, 0xC6,  // водород_абс absent
        0x00, 0x00, 0x80, 0x3F,  // метан_абс 1.0
        0x00, 0x00, 0x00, 0x3F,  // этан_абс 0.5
        0x00, 0x00, 0x00, 0x40,  // пропан_абс 2.0
        0x9A, 0x3F, 0x1C, 0xC6,  // изобутан_абс
        0x9A, 0x3F, 0x1C, 0xC6,  // бутан_абс
        0x9A, 0x3F, 0x1C, 0xC6,  // изопентан_абс
        0x9A, 0x3F, 0x1C, 0xC6,  // пентан_абс
        0x9A, 0x3F, 0x1C, 0xC6,  // изогексан_абс
        0x00, 0x00, 0x80, 0x3E,  // гексан_абс 0.25
    });
    EXPECT_EQ(exchange_file_bytes(exchange_values(results)), expected);
    EXPECT_EQ(expected.size(), 44u);
    EXPECT_EQ(exchange_values({}).size(), 11u);
    EXPECT_EQ(exchange_file_bytes({}), "");
}

// From the table: the second role flag in a folder named slave or slave2 writes gas_out.rbn one
// level up, and elsewhere in its own folder. The third flag writes gas_in.rbn, one level up only
// from in_tavro. Without a role, gas_out.rbn stays in the given folder.
TEST(ExchangeFile, FolderByRole) {
    struct Case {
        const char* folder;
        InstanceRole role;
        const char* path;
    } cases[] = {
        {"/st/tavro/", {}, "/st/tavro/gas_out.rbn"},
        {"/st/tavro/slave/", {false, true, false}, "/st/tavro/gas_out.rbn"},
        {"/st/tavro/slave2/", {false, true, false}, "/st/tavro/gas_out.rbn"},
        {"/st/tavro/slave/", {}, "/st/tavro/slave/gas_out.rbn"},
        {"/st/tavro/b/", {false, true, false}, "/st/tavro/b/gas_out.rbn"},
        {"/st/tavro/in_tavro/", {false, false, true}, "/st/tavro/gas_in.rbn"},
        {"/st/other/", {false, false, true}, "/st/other/gas_in.rbn"},
        {"/st/tavro/in_tavro/", {}, "/st/tavro/in_tavro/gas_out.rbn"},
    };
    for (const Case& c : cases) EXPECT_EQ(exchange_file_path(c.folder, c.role), c.path) << c.folder;
    // slave_in_slave_folder holds only when the second flag is set and the folder is a slave
    // folder.
    EXPECT_TRUE(slave_in_slave_folder("/st/tavro/slave/", {false, true, false}));
    EXPECT_FALSE(slave_in_slave_folder("/st/tavro/slave/", {true, false, false}));
    EXPECT_FALSE(slave_in_slave_folder("/st/tavro/", {false, true, false}));
}

// Only the position of the first point is checked, not the characters around it, so "abc.example"
// counts as an address. A leading point, a point at position 8 or no point at all does not.
TEST(HostRule, FirstPointAtPositionTwoToFour) {
    EXPECT_TRUE(is_numeric_host("192.168.1.5"));
    EXPECT_TRUE(is_numeric_host("10.0.0.1"));
    EXPECT_TRUE(is_numeric_host("1.2.3.4"));
    EXPECT_TRUE(is_numeric_host("abc.example"));  // position 4: taken as an address
    EXPECT_FALSE(is_numeric_host(".1.2.3"));
    EXPECT_FALSE(is_numeric_host("regcomp.local"));
    EXPECT_FALSE(is_numeric_host("localhost"));
    EXPECT_FALSE(is_numeric_host(""));
}
