#pragma once
// The total-gas history: one-second averages of the last three days, oldest first, shown by
// the total-gas chart and kept across restarts in "gsumm.dat".

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// One point of the history: its date-time and, per channel, the value and the well depth.
struct CurveChartPoint {
    struct Channel {
        float value = 0;
        float depth = 0;
    };
    double time = 0;  // date-time, days
    std::vector<Channel> channels;
};

class SummHistory {
public:
    static constexpr const char* file_name = "gsumm.dat";
    static constexpr const char signature[] = "TavroSummCurv3";  // 14 bytes on disk
    static constexpr std::size_t signature_size = 14;
    static constexpr std::uint8_t version = 1;
    // Three days of one average a second; one more point is held while it is appended.
    static constexpr std::size_t max_points = 259200;
    // A channel count beyond this in a file is not ours to load.
    static constexpr std::int32_t max_channels = 64;

    enum class LoadResult {
        loaded,
        no_file,          // could not be opened: the ring is unchanged
        foreign_deleted,  // not our signature: the file was deleted
        other_version,    // left on disk, nothing loaded
        bad_header,       // channel or point count out of range: nothing loaded
    };

    // Channels per point (the program uses one, "summ"). Points already held keep their first
    // channels and get zeros for new ones.
    void set_channels(std::int32_t channels);
    std::int32_t channels() const { return channels_; }

    // Appends (time, value, depth) to channel 0; the other channels stay 0. A point whose
    // time, value and depth are all 0 is not appended. The oldest points go first while the
    // ring holds more than max_points.
    void append(double time, float value, float depth);
    std::size_t point_count() const { return times_.size(); }
    CurveChartPoint point(std::size_t i) const;
    double time_at(std::size_t i) const { return times_[i]; }
    float value_at(std::size_t i, std::int32_t channel) const {
        return samples_[i * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(channel)]
            .value;
    }
    float depth_at(std::size_t i, std::int32_t channel) const {
        return samples_[i * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(channel)]
            .depth;
    }
    void clear();

    // The file's bytes for the points held.
    std::string encode() const;
    // Writes the file whole through a temporary file and a rename. With no point held nothing
    // is written and a file already there stays. False when the file could not be written
    // (the old one is then intact).
    bool save(const std::string& path) const;
    // Reads a file written by save(). A file that is cut short gives the points it holds
    // whole; more than max_points keeps the newest.
    LoadResult load(const std::string& path);
    // The same from bytes already read; a foreign signature is reported, not acted on.
    LoadResult decode(const std::string& bytes);

private:
    std::int32_t channels_ = 1;
    std::deque<double> times_;
    std::deque<CurveChartPoint::Channel> samples_;  // channels_ per point
};
