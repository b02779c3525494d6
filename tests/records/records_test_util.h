/*
 * Each TempFolder owns one directory made unique by mkdtemp for its whole life and removes it with
 * its contents when destroyed. Files inside it are named by plain string joining, which the stored
 * trailing slash makes work. The byte helpers read and write whole files in binary mode, and hex
 * turns readable digit pairs into the exact bytes a golden file should hold.
 */
#pragma once
// Shared by the records and display tests: a fresh folder per test, file bytes, and golden
// byte vectors written as hexadecimal text.

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rectest {

class TempFolder {
public:
    TempFolder() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "tavro-records-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place; on failure the constructor throws, so no
        // TempFolder exists to remove a folder that was never made.
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl + "/";
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(path_, ec);
    }
    // Copying is deleted so two objects never remove the same folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // With a trailing '/'.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

inline std::string read_bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    // A missing file leaves the stream failed, so the result is an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::string& file, std::string_view bytes) {
    // trunc drops any earlier content instead of overwriting only its start.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// "00 80 51 01" -> bytes; blanks and '|' are ignored.
inline std::string hex(std::string_view text) {
    std::string out;
    int high = -1;
    for (char ch : text) {
        // Separators are skipped anywhere, even between the two digits of one byte.
        if (ch == ' ' || ch == '|' || ch == '\n') continue;
        // Letters map by case folding: 'F' gives 15, while 'g' gives 16 and non-hex characters
        // fall outside 0..15, so both are rejected below.
        const int v = std::isdigit(static_cast<unsigned char>(ch))
                          ? ch - '0'
                          : std::tolower(static_cast<unsigned char>(ch)) - 'a' + 10;
        if (v < 0 || v > 15) throw std::invalid_argument("hex");
        // The first digit of a pair is the high half: "80" gives 8 × 16 + 0 = 128.
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    // An odd number of digits leaves half a byte and is rejected.
    if (high >= 0) throw std::invalid_argument("hex");
    return out;
}

inline std::string zeros(std::size_t n) {
    return std::string(n, '\0');
}

}  // namespace rectest
