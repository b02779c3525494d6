/*
 * Makes a unique directory under the system temp folder with mkdtemp and removes it recursively
 * when the object is destroyed. file() builds paths inside it, and the static helpers read or
 * overwrite whole files as raw bytes. Copying is deleted so that only one object removes the
 * folder.
 */
#pragma once
// A fresh temporary folder per test, removed with everything in it afterwards.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TestFolder {
public:
    TestFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tavro-proc-XXXXXX").string();
        // If mkdtemp fails, path_ stays empty and the destructor removes nothing.
        if (char* p = mkdtemp(tmpl.data())) path_ = p;
    }
    ~TestFolder() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    // The folder with a trailing '/'.
    std::string path() const { return path_ + "/"; }
    std::string file(const std::string& name) const { return path() + name; }

    static std::string read_bytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void write_bytes(const std::string& file, const std::string& bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

private:
    std::string path_;
};
