/*
 * Runs the start and exit steps that touch the program folder, the settings file and the journal.
 * Each failure is written as a "tavro: " line on the error stream, and the step returns normally.
 * enter_folder must run first: it sets folder_ and folder_writable_, which later steps use to
 * build paths and to stay quiet about failures an unwritable folder already explains.
 * create_data_folder needs the loaded area and well, and publish_handle writes to the settings
 * path that the load sets. folder_ is joined to names by plain concatenation, so the program
 * folder is expected to end with its separator.
 */
#include "app/station_startup.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "records/journal.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"

namespace app {

namespace fs = std::filesystem;

StationStartup::StationStartup(Configuration& config, Journal& journal, std::ostream& errors)
    : config_(config), journal_(journal), errors_(errors) {}

void StationStartup::report(const std::string& what) {
    errors_ << "tavro: " << what << '\n';
}

void StationStartup::enter_folder(const std::string& program_folder) {
    folder_ = program_folder;
    // A new station folder named by TAVRO_HOME is made here rather than refused.
    std::error_code ignored;
    // Errors are ignored here; a folder that could not be made is reported by the chdir and access
    // checks below.
    fs::create_directories(folder_, ignored);
    if (::chdir(folder_.c_str()) != 0)
        report("не удалось перейти в папку программы " + folder_ + ": " + std::strerror(errno));
    // Tested once and kept; on failure, the errno set by access is what the report below prints.
    folder_writable_ = ::access(folder_.c_str(), W_OK) == 0;
    if (!folder_writable_)
        report("папка программы " + folder_ + " недоступна для записи (" + std::strerror(errno) +
               "): настройки и журнал не будут сохранены");
}

void StationStartup::load_configuration() {
    // Checked before the load, so it reflects whether the settings file existed when the program
    // started.
    const bool new_station = !fs::exists(fs::path(folder_) / Configuration::settings_file_name);
    config_.startup_load(folder_);
    // The save runs only for a new station; its failure is silent in an unwritable folder because
    // enter_folder already said so.
    if (new_station && !config_.save() && folder_writable_)
        report("не удалось записать файл настроек " + config_.settings_path);
}

void StationStartup::open_journal() {
    journal_.attach_journal(folder_ + std::string(journal_file_name));
    journal_.add_journal_entry(journal_text_start);
}

void StationStartup::create_data_folder() {
    // For example, folder "/st/", area "A1" and well "7" give "/st/A1/7".
    data_folder_ = folder_ + config_.area + "/" + config_.well;
    std::error_code error;
    fs::create_directories(data_folder_, error);
    // Silent when the folder is already known to be unwritable.
    if (error && folder_writable_)
        report("не удалось создать папку данных " + data_folder_ + ": " + error.message());
}

void StationStartup::publish_handle(std::int64_t handle) {
    lib::IniFile ini(config_.settings_path);
    // The 64-bit handle is narrowed to int before it is written.
    if (!ini.write_integer("MainForm", "Handle", static_cast<int>(handle)) && folder_writable_)
        report("не удалось записать Handle в " + config_.settings_path +
               ": другие экземпляры программы не смогут найти этот");
}

void StationStartup::save_on_close() {
    // Cleared before the save so the written file carries the cleared flag.
    config_.first_start = false;
    // Unlike the start steps, this failure is reported even when the folder is known to be
    // unwritable.
    if (!config_.save()) report("не удалось сохранить файл настроек " + config_.settings_path);
}

void StationStartup::close_journal() {
    journal_.add_journal_entry(journal_text_close);
    // The empty entry leaves a blank line after the closing entry.
    journal_.add_journal_entry("");
    if (!journal_.flush_journal()) report("не удалось сохранить журнал " + journal_.path());
}

}  // namespace app
