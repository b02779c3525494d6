#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

class Configuration;
class Journal;

namespace app {

// The steps of the start and the orderly exit that concern the program folder, the settings
// file and the journal. The station runs them in its one order, with the controller's and the
// parts' steps between them.
//
// Problems with the folder (unwritable, full) never stop the station: they are reported on
// `errors` and it carries on, as it would on a rig where someone changed the folder's rights.
class StationStartup {
public:
    StationStartup(Configuration& config, Journal& journal, std::ostream& errors);

    // --- the steps, in start order ---

    // Makes the program folder (created when missing) the current directory and remembers it.
    void enter_folder(const std::string& program_folder);
    // The start-up load: twice, around the device type's defaults. A new station (no settings
    // file yet) gets the complete file at once.
    void load_configuration();
    // Opens "события.txt" and journals "Запуск программы".
    void open_journal();
    // Program folder + area + "/" + well, both levels created when missing.
    void create_data_folder();
    // Writes `handle` as "Handle" in section "MainForm", where the partner instance reads it.
    void publish_handle(std::int64_t handle);

    // --- the exit steps ---

    // What a confirmed close saves: "FirstStart" is cleared and the configuration saved.
    void save_on_close();
    // What the main window's destruction does: "Закрытие программы", an empty line, flush.
    void close_journal();

    const std::string& folder() const { return folder_; }
    const std::string& data_folder() const { return data_folder_; }

private:
    void report(const std::string& what);

    Configuration& config_;
    Journal& journal_;
    std::ostream& errors_;
    std::string folder_;
    std::string data_folder_;
    bool folder_writable_ = true;  // once it is known not to be, start steps stop repeating it
};

}  // namespace app
