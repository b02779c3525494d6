// Time of a full configuration save (every key of "хроматограф.ini", written through to the
// disk) beside floors measured in the same run: the same bytes written once with the atomic
// replace (write, fsync, rename), and once with a plain write + rename without fsync.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lib/atomic_file.h"
#include "lib/numstr.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"

namespace {

class Folder {
public:
    Folder() {
        const char* base = std::getenv("TMPDIR");
        std::string t = std::string(base && *base ? base : "/tmp") + "/tavro-bench-XXXXXX";
        if (::mkdtemp(t.data())) path_ = t + "/";
    }
    ~Folder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Saving into a folder without a settings file: every key is new.
void BM_ConfigSaveNewFile(benchmark::State& state) {
    lib::set_decimal_separator(',');
    Folder dir;
    Configuration c;
    c.startup_load(dir.path());
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(c.settings_path.c_str());
        state.ResumeTiming();
        if (!c.save()) state.SkipWithError("save failed");
    }
    state.counters["bytes"] = static_cast<double>(read_all(c.settings_path).size());
}
BENCHMARK(BM_ConfigSaveNewFile)->Unit(benchmark::kMicrosecond);

// Saving over an existing file with every value changed since the last save.
void BM_ConfigSaveAllChanged(benchmark::State& state) {
    lib::set_decimal_separator(',');
    Folder dir;
    Configuration c;
    c.startup_load(dir.path());
    c.save();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        c.baud_rate = 19200 + round;
        for (auto& t : c.program_times) t += 1;
        c.min_gaz_value += 0.0001;
        c.port_name = "COM" + std::to_string(round % 9 + 1);
        c.first_start = !c.first_start;
        c.summ_coeff += 0.5f;
        c.gh_koeff += 0.1;
        c.font_size = 5 + round % 15;
        state.ResumeTiming();
        if (!c.save()) state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_ConfigSaveAllChanged)->Unit(benchmark::kMicrosecond);

// The same keys written one by one without an update scope: one atomic rewrite per key, as a
// save would cost if every single write went to the disk on its own.
void BM_ConfigSaveKeyByKey(benchmark::State& state) {
    lib::set_decimal_separator(',');
    Folder dir;
    Configuration c;
    c.startup_load(dir.path());
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(c.settings_path.c_str());
        state.ResumeTiming();
        lib::IniFile ini(c.settings_path);
        lib::ini_options_elements e;
        c.declare_options(e);
        for (const auto& b : e.elements()) b->save_value(ini);
        state.counters["keys"] = static_cast<double>(e.size());
    }
}
BENCHMARK(BM_ConfigSaveKeyByKey)->Unit(benchmark::kMicrosecond);

// Floor: the bytes of the saved file, written once with the same atomic replace.
void BM_FloorAtomicWrite(benchmark::State& state) {
    lib::set_decimal_separator(',');
    Folder dir;
    Configuration c;
    c.startup_load(dir.path());
    c.save();
    const std::string bytes = read_all(c.settings_path);
    for (auto _ : state)
        if (!lib::write_file_atomically(c.settings_path, bytes)) state.SkipWithError("write");
}
BENCHMARK(BM_FloorAtomicWrite)->Unit(benchmark::kMicrosecond);

// Floor without the flush to the disk: one plain write + rename.
void BM_FloorPlainWriteRename(benchmark::State& state) {
    lib::set_decimal_separator(',');
    Folder dir;
    Configuration c;
    c.startup_load(dir.path());
    c.save();
    const std::string bytes = read_all(c.settings_path);
    const std::string tmp = c.settings_path + ".tmp";
    for (auto _ : state) {
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            state.SkipWithError("write");
        ::close(fd);
        std::rename(tmp.c_str(), c.settings_path.c_str());
    }
}
BENCHMARK(BM_FloorPlainWriteRename)->Unit(benchmark::kMicrosecond);

// The start-up load: two passes over the file around the device defaults.
void BM_ConfigLoad(benchmark::State& state) {
    lib::set_decimal_separator(',');
    Folder dir;
    Configuration c;
    c.startup_load(dir.path());
    c.save();
    for (auto _ : state) c.startup_load(dir.path());
}
BENCHMARK(BM_ConfigLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
