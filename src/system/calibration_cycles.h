#pragma once
// The analysis cycle controller as a calibration run sees it.

#include "calibration/etalon_procedure.h"
#include "system/tavro_system.h"

class CalibrationCycles : public calib::AnalysisCycles {
public:
    explicit CalibrationCycles(TavroSystem& system) : sys_(system) {}

    void start() override { sys_.start_cycle(); }
    bool running() const override { return sys_.running(); }
    bool start_pending() const override { return sys_.pending_start(); }
    void set_calibration_indicator(bool on) override { sys_.calibration_running = on; }
    int gas_count() const override { return sys_.gases().count(); }
    // Matched by the gas's name: the absolute records stand in the order they were calculated,
    // which need not be the order of the list.
    std::optional<double> area(int gas) const override {
        const CalculatedGaz* r = sys_.calculation().absolute_record(gas);
        if (r == nullptr) return std::nullopt;
        return r->area;
    }
    boost::signals2::connection on_cycle_started(std::function<void()> f) override {
        return sys_.cycle_started.connect(std::move(f));
    }
    boost::signals2::connection on_cycle_finished(std::function<void(int)> f) override {
        return sys_.cycle_finished.connect(
            [f = std::move(f)](ResultCodes code) { f(static_cast<int>(code)); });
    }

private:
    TavroSystem& sys_;
};
