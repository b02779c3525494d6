/*
 * Connects the station's side parts to the controller at start, feeds the shown total-gas value
 * each tick, and unwinds them at exit. start points the controller's sender at the configured
 * peer, loads the results table and the total-gas history from the data folder, then may start the
 * reader. total_gas_to_show passes the configuration, the total-gas part, the reader and a station
 * value to refresh_total_gas. finish sends zeros, saves the table settings and the history, and
 * stops the reader. The reader is built on the controller's lock, and its callback hands each
 * value to the controller's total-gas send.
 */
#include "app/station_parts.h"

#include <filesystem>
#include <ostream>
#include <system_error>

#include "records/reg_file.h"
#include "settings/configuration.h"
#include "station/data_sender.h"
#include "summ/summ_history.h"
#include "summ/total_gas_part.h"
#include "system/tavro_system.h"

namespace app {

StationParts::StationParts(TavroSystem& system, Configuration& config)
    : system_(system),
      config_(config),
      reader_(system.lock(), [&system](double value) { system.send_total_gas(value); }) {}

StationParts::~StationParts() {
    // Stops the reader even when finish was never called, before the references it was built with
    // go out of scope.
    reader_.stop();
}

void StationParts::start(const std::string& data_folder, const station::SenderSettings& ports,
                         std::ostream& errors, bool start_reader) {
    station::DataSender& sender = system_.sender();
    sender.set_target(config_.reg_computer_name, config_.codes_server_id);
    station::SenderSettings settings = ports;
    // An empty configured key keeps whatever key came with `ports`.
    if (!config_.reg_scramble_key.empty()) settings.scramble_key = config_.reg_scramble_key;
    sender.set_settings(settings);

    TextGrid& grid = system_.grid();
    grid.load(system_.settings_file());
    std::error_code ignored;
    // Creation errors are not reported here; a folder that could not be made shows up as
    // open_table failing below.
    std::filesystem::create_directories(data_folder, ignored);
    const std::string table = data_folder + "/" + reg_file::table_file_name;
    if (!grid.open_table(table))
        errors << "tavro: не удалось открыть таблицу результатов " << table << '\n';

    TotalGasPart& summ = system_.link().summ();
    summ.history().set_channels(1);
    // Remembered so finish saves to the same path; it stays empty until start runs, and then
    // finish skips the history save.
    summ_history_file_ = data_folder + "/" + SummHistory::file_name;
    summ.history().load(summ_history_file_);

    // The reader's settings were handed over by the station before this.
    if (start_reader) reader_.start();
}

std::optional<double> StationParts::total_gas_to_show() {
    // The station's value as last answered: asking the station here would stall every tick.
    return refresh_total_gas(config_, system_.link().summ(), &reader_,
                             config_.porog_po_summe_type ? system_.station_client_value() : 0.0);
}

void StationParts::finish(std::ostream& errors) {
    // Zeros go to the peer first, before any file is saved.
    system_.sender().send_zero_values();
    if (!system_.grid().save(system_.settings_file()))
        errors << "tavro: не удалось сохранить настройки таблицы результатов\n";
    if (!summ_history_file_.empty() && !system_.link().summ().history().save(summ_history_file_))
        errors << "tavro: не удалось сохранить историю газосумматора " << summ_history_file_
               << '\n';
    reader_.stop();
}

}  // namespace app
