#pragma once
// The last 24 chromatograms, newest first, as reduced copies (two points per second) shown as
// small pictures on the history page; kept across restarts in "tavro2.history".

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "chromatogram/my_graphics.h"
#include "lib/clock.h"
#include "lib/curve_point.h"
#include "lib/heavy_vector.h"

class Calculation;
class Configuration;
class GazOptions;

class History {
public:
    static constexpr const char* file_name = "tavro2.history";
    static constexpr std::string_view file_tag = "TavroHistory";
    static constexpr int max_views = 24;
    static constexpr int columns = 3;  // pictures across
    static constexpr int rows = 8;     // pictures down

    // Nothing is owned. The calculation may be absent (marks then carry no results).
    History(const Calculation* calculation, const GazOptions& gases, const Configuration& config,
            const lib::Clock& clock = lib::system_clock());
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // A chromatogram that ended normally: reduced to blocks of d = trunc(rate / 2) points
    // (at least 1; the last block is never taken), stamped with the date and time, marked
    // with the calculation's gases at the reduced rate, inserted as the newest view.
    void add_analysis(const std::vector<CurvePoint>& points);

    // Replaces the file (temporary file + rename); false when it could not be written (the
    // old file is then intact).
    bool save(const std::string& path) const;
    // Missing, empty, foreign or unknown-version files give an empty history; a damaged one
    // keeps the views read whole before the damage. Never reads past the file's bytes. A file
    // larger than max_file_size is not read (24 reduced chromatograms never come near it): it
    // is kept beside itself under a new name and the history starts empty. Returns why the
    // file was not read, or "".
    std::string load(const std::string& path);
    static constexpr std::uint64_t max_file_size = 64u << 20;
    // The file's bytes for these views; the views of a file's bytes.
    std::string to_bytes() const;
    void from_bytes(std::string_view bytes);

    int count() const { return views_.count(); }
    const MyGraphics& view(int i) const { return views_[static_cast<std::size_t>(i)]; }
    int selected() const { return selected_; }
    // The selected view, or null.
    const MyGraphics* selected_view() const;

    // The picture cell of view i in a paint area of width w and height h with margin unit u.
    static PlotRect cell_rect(int i, int w, int h, int u);
    // Selects the first view whose cell holds the point (edges included); otherwise keeps the
    // selection. Returns whether a view was hit.
    bool select_at(int x, int y, int w, int h, int u);

    // "Дата: 5.3.2024.   Время: 9:07." for a local day-count date-time.
    static std::string message_text(double date_time);

    boost::signals2::signal<void()> history_changed;

private:
    const lib::Clock& clock_;  // the message texts' time
    const Calculation* calculation_;
    const GazOptions& gases_;
    const Configuration& config_;
    lib::heavy_vector<MyGraphics> views_;
    int selected_ = -1;
    std::string refused_path_;  // a file not read and not kept: never replaced
};
