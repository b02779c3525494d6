/*
 * Builds a station in a temporary folder and saves its settings once per test. The two dialog
 * subclasses route the dialogs' message, question, colour, threshold and computer-list hooks to
 * public fields. Messages are recorded as "caption|text", questions as "?caption|text", and each
 * question returns answer.
 */
#pragma once
// A station in a folder of its own for the settings dialogs' tests, and the dialogs with their
// message boxes and nested dialogs scripted.

#include <gtest/gtest.h>

#include <QRadioButton>
#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/station.h"
#include "app/ui/settings_form.h"
#include "app/ui/threshold_form.h"
#include "app/ui/wizard_form.h"
#include "gui_app.h"
#include "lib/numstr.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"
#include "system/tavro_system.h"

class ScriptedOptForm : public TOptForm {
public:
    ScriptedOptForm(app::Station& station, std::vector<std::string> ports)
        : TOptForm(station, std::move(ports)), config_(station.config()) {}

    QStringList said;
    bool answer = true;
    // Returned as is by pick_colour; empty unless a test sets it.
    std::optional<lib::color_t> colour;
    // Plays the threshold dialog: true for "OK" (after accept() there), false for a cancel.
    std::function<bool(TPorogForm&)> threshold;
    // Records whether the threshold form enabled its internal source, showing what the settings
    // dialog passed in.
    bool threshold_internal_enabled = false;
    std::optional<std::string> computer;

protected:
    void message(const QString& caption, const QString& text) override {
        said.push_back(caption + "|" + text);
    }
    bool question(const QString& caption, const QString& text) override {
        said.push_back("?" + caption + "|" + text);
        return answer;
    }
    std::optional<lib::color_t> pick_colour(const QString&, lib::color_t) override {
        return colour;
    }
    bool run_threshold_dialog(bool internal_enabled) override {
        // Built on the station's configuration, so what the threshold form's accept stores reaches
        // it directly.
        TPorogForm form(config_, internal_enabled, this);
        threshold_internal_enabled = form.rbInternal->isEnabled();
        // Without a script the threshold dialog counts as cancelled.
        return threshold ? threshold(form) : false;
    }
    std::optional<std::string> choose_computer() override { return computer; }

private:
    // Held for building threshold forms; valid while the station lives.
    Configuration& config_;
};

class ScriptedWizard : public TOptMasterForm {
public:
    using TOptMasterForm::TOptMasterForm;
    QStringList said;

protected:
    void message(const QString& caption, const QString& text) override {
        said.push_back(caption + "|" + text);
    }
};

// The station's settings file is written once before each test; `file_bytes` reads it back.
class SettingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensure_gui_app(); }

    // The comma separator is set before the station exists, so every number it parses or shows
    // uses it. The port file is created with one byte so the configured port exists on disk. The
    // save gives the baseline that file_bytes is compared with.
    SettingsTest() {
        lib::set_decimal_separator(',');
        app::StationOptions options;
        options.program_folder = folder();
        options.start_reader = false;
        station.emplace(std::move(options), errors);
        station->start();
        port = folder() + "ttyUSB-test";
        std::ofstream(port).put('\n');
        station->config().port_name = port;
        EXPECT_TRUE(station->save_settings());
    }
    // The station goes while the comma is still set; the temporary folder, a member, is removed
    // only after this body runs.
    ~SettingsTest() override {
        station.reset();
        lib::set_decimal_separator('\0');
    }

    std::string folder() const { return dir.path().toStdString() + "/"; }
    std::string file_bytes() {
        std::ifstream in(station->config().settings_path, std::ios::binary);
        // Reads the whole file as bytes; a missing file gives an empty string.
        return {std::istreambuf_iterator<char>(in), {}};
    }
    Configuration& config() { return station->config(); }
    TavroSystem& system() { return station->system(); }

    QTemporaryDir dir;
    std::ostringstream errors;
    std::optional<app::Station> station;
    std::string port;
};
