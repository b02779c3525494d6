#pragma once
// The parts around the controller that the window and the headless program start and stop in
// the same way: the result sender's peer, the results table of the current field and well,
// the total-gas history and the reader of the separate total-gas analyzer.

#include <iosfwd>
#include <optional>
#include <string>

#include "summ/summ_thread.h"

class Configuration;
class TavroSystem;
namespace station {
struct SenderSettings;
}

namespace app {

class StationParts {
public:
    // Declare it after the controller: the reader uses the controller's lock and sender, so
    // it must stop before they go.
    StationParts(TavroSystem& system, Configuration& config);
    ~StationParts();
    StationParts(const StationParts&) = delete;
    StationParts& operator=(const StationParts&) = delete;

    // After the configuration is loaded, with the data folder (program folder + area + "/" +
    // well): the sender's peer and ports, the table with its settings, the total-gas history
    // of the folder, then the reader. What cannot be opened is said on `errors`; the station
    // carries on without it.
    void start(const std::string& data_folder, const station::SenderSettings& ports,
               std::ostream& errors, bool start_reader = true);

    // Every tick, after the controller's: the total-gas value to show, nothing when hidden.
    std::optional<double> total_gas_to_show();

    // A confirmed exit, before the controller saves its files: zeros to the peer, the table's
    // settings and the total-gas history saved, the reader stopped.
    void finish(std::ostream& errors);

    TSummThread& reader() { return reader_; }
    const std::string& summ_history_file() const { return summ_history_file_; }

private:
    TavroSystem& system_;
    Configuration& config_;
    TSummThread reader_;
    std::string summ_history_file_;
};

}  // namespace app
