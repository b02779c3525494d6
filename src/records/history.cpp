/*
 * Keeps up to max_views reduced chromatograms, newest first, and stores them in a file.
 * add_analysis averages the incoming points in blocks, stamps and marks the copy, and inserts it
 * at the front. to_bytes and from_bytes write and read the tag, the version byte, the count and
 * one chromatogram section per view. load caps the file size before parsing, and save refuses the
 * path of a too-large file that could not be kept elsewhere. load and add_analysis emit
 * history_changed after changing the list; from_bytes alone does not.
 */
#include "records/history.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "lib/atomic_file.h"
#include "lib/datetime.h"
#include "processing/gaz_options.h"
#include "records/chromatogram_section.h"
#include "records/byte_io.h"
#include "settings/configuration.h"

History::History(const Calculation* calculation, const GazOptions& gases,
                 const Configuration& config, const lib::Clock& clock)
    : clock_(clock), calculation_(calculation), gases_(gases), config_(config) {}

std::string History::message_text(double date_time) {
    const lib::DateTimeParts p = lib::decode_date_time(date_time);
    char buf[96];
    // %.2d pads the minute, so 9:07 is not written as 9:7.
    std::snprintf(buf, sizeof buf, "Дата: %d.%d.%d.   Время: %d:%.2d.", p.day, p.month, p.year,
                  p.hour, p.minute);
    return buf;
}

void History::add_analysis(const std::vector<CurvePoint>& points) {
    const double rate = config_.samples_per_second;
    const double half = rate * 0.5;
    // d is half the rate, truncated: 5 samples per second give d = 2, and update_marks then gets a
    // reduced rate of 5 / 2 = 2.5. A rate under 2, a NaN or a huge rate falls back to d = 1.
    int d = half >= 1 && half < 1e6 ? static_cast<int>(half) : 1;
    if (d < 1) d = 1;

    auto view = std::make_unique<MyGraphics>();
    const std::size_t e = points.size();
    const std::size_t block = static_cast<std::size_t>(d);
    std::vector<CurvePoint>& out = view->points();
    out.reserve(e / block);
    // The condition (k + 1) * block < e leaves out the final block even when it is complete: 10
    // points with block 2 give 4 means, from points 0 to 7.
    for (std::size_t k = 0; (k + 1) * block < e; ++k) {
        CurvePoint mean;
        for (std::size_t j = k * block; j < (k + 1) * block; ++j)
            for (int c = 0; c < CurvePoint::channels; ++c) {
                mean.values[static_cast<std::size_t>(c)] +=
                    points[j].values[static_cast<std::size_t>(c)];
                mean.second[static_cast<std::size_t>(c)] +=
                    points[j].second[static_cast<std::size_t>(c)];
            }
        for (int c = 0; c < CurvePoint::channels; ++c) {
            mean.values[static_cast<std::size_t>(c)] /= d;
            mean.second[static_cast<std::size_t>(c)] /= d;
        }
        // Each mean takes the seconds of the last point in its block.
        mean.seconds = points[(k + 1) * block - 1].seconds;
        out.push_back(mean);
    }
    // Sets the capacity to the number of reduced points, as read_chromatogram_section does for
    // loaded views.
    view->set_capacity(view->point_count());
    view->set_thumbnail(true);
    view->set_message(message_text(clock_.now()));
    view->update_marks(calculation_, gases_, rate / d);

    views_.insert(0, std::move(view));
    // Past max_views, the oldest view, which is last, is dropped.
    if (views_.count() > max_views) views_.erase(views_.size() - 1);
    // The selection keeps its index, so it now shows the view that was one place newer.
    if (selected_ == -1) selected_ = 0;
    history_changed();
}

const MyGraphics* History::selected_view() const {
    if (selected_ < 0 || selected_ >= views_.count()) return nullptr;
    return &views_[static_cast<std::size_t>(selected_)];
}

std::string History::to_bytes() const {
    std::string out;
    records::ByteWriter w(out);
    // The tag is written without a terminating zero, and from_bytes reads back exactly
    // file_tag.size() bytes.
    w.raw(file_tag);
    w.u8(chromatogram_format_version);
    w.i32(views_.count());
    for (const MyGraphics& v : views_)
        write_chromatogram_section(out, v, chromatogram_format_version);
    return out;
}

bool History::save(const std::string& path) const {
    // A file too large to read that could not be kept elsewhere is the only copy of itself.
    if (!refused_path_.empty() && path == refused_path_) return false;
    return lib::write_file_atomically(path, to_bytes());
}

void History::from_bytes(std::string_view bytes) {
    // Cleared first, so every early return leaves an empty history with nothing selected.
    views_.clear();
    selected_ = -1;
    records::ByteReader in(bytes);
    if (in.raw(file_tag.size()) != file_tag) return;
    // The version is handed to each section reader, which refuses all but the current one, so an
    // unknown version gives no views.
    const int version = in.u8();
    std::int32_t count = in.i32();
    if (in.failed() || count <= 0) return;
    if (count > max_views) count = max_views;  // older views than the list holds are dropped
    for (std::int32_t i = 0; i < count; ++i) {
        auto view = std::make_unique<MyGraphics>();
        // A damaged section ends the read: the views read whole before it stay, and the partly
        // filled one is discarded with its unique_ptr.
        if (!read_chromatogram_section(in, *view, version)) break;
        view->set_thumbnail(true);
        views_.push_back(std::move(view));
    }
    if (views_.count() > 0) selected_ = 0;
}

std::string History::load(const std::string& path) {
    std::string bytes;
    std::string problem;
    // Cleared on each load, so a refusal applies only to the file loaded last.
    refused_path_.clear();
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // When file_size fails (ec set), the file is still read, bounded by the loop below.
    if (in && (ec || size <= max_file_size)) {
        // Bounded even when the size is unknown or the file grows while we read.
        char buf[65536];
        // The loop stops once bytes exceeds max_file_size, so at most one more 64 KiB buffer is
        // appended past the limit.
        while (bytes.size() <= max_file_size &&
               in.read(buf, sizeof buf).gcount() > 0)
            bytes.append(buf, static_cast<std::size_t>(in.gcount()));
    }
    // The file is too large when its known size is over the limit or more bytes were read than the
    // limit allows; when the size is unknown, the reported size is max_file_size + 1.
    if ((!ec && size > max_file_size) || bytes.size() > max_file_size) {
        bytes.clear();
        const std::string kept = lib::keep_damaged_file(path);
        problem = "Файл истории " + path + " не прочитан: " +
                  std::to_string(ec ? max_file_size + 1 : size) + " байт, предел " +
                  std::to_string(max_file_size) +
                  (kept.empty() ? std::string("; сохранить его под другим именем не удалось, он "
                                              "не будет перезаписан")
                                : "; он сохранён как " + kept);
        // An empty result from keep_damaged_file means no copy was kept, so the path is remembered
        // and save will not overwrite it.
        if (kept.empty()) refused_path_ = path;
    }
    // A file that is too large, missing or unreadable reaches from_bytes as empty bytes, which
    // gives an empty history.
    from_bytes(bytes);
    history_changed();
    return problem;
}

PlotRect History::cell_rect(int i, int w, int h, int u) {
    const int col = i % columns;
    const int row = i / columns;
    PlotRect r;
    // Cells fill rows of `columns`, left to right. With w 300, h 800, u 12 and i 4 (col 1, row 1):
    // left 12 + 96 = 108, top 12 + 98 = 110, right 192, bottom 197.
    r.left = u + (w - u) * col / columns;
    r.top = u + (h - u) * row / rows;
    r.right = (w - u) * (col + 1) / columns;
    r.bottom = (h - u) * (row + 1) / rows;
    return r;
}

bool History::select_at(int x, int y, int w, int h, int u) {
    // The scan runs in index order, so where two cells share an edge, the lower index wins.
    for (int i = 0; i < views_.count(); ++i) {
        const PlotRect r = cell_rect(i, w, h, u);
        if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) {
            selected_ = i;
            return true;
        }
    }
    return false;
}
