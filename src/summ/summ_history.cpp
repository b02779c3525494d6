/*
 * Keeps the total-gas history in two deques: one time per point, and channels_ samples per point
 * stored point after point, so point i's samples begin at i × channels_. Every change to one deque
 * is matched in the other. encode() writes the signature, a version byte, channel and point
 * counts, then each point's time as a double and its samples as float pairs in machine byte order.
 * decode() reads that layout back, and load() reads only as much of the file as its header
 * announces before decoding.
 */
#include "summ/summ_history.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "lib/atomic_file.h"

namespace {

template <class T>
void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));  // the program runs on little-endian machines only
    out.append(bytes, sizeof(T));
}

template <class T>
T get(const std::string& in, std::size_t at) {
    T value;
    std::memcpy(&value, in.data() + at, sizeof(T));
    return value;
}

static_assert(sizeof(float) == 4 && sizeof(double) == 8);

}  // namespace

void SummHistory::set_channels(std::int32_t channels) {
    // A count below 1, or the current one, leaves the points as they are.
    if (channels < 1 || channels == channels_) return;
    std::deque<CurveChartPoint::Channel> reshaped;
    const auto old_n = static_cast<std::size_t>(channels_);
    const auto new_n = static_cast<std::size_t>(channels);
    // Rebuilt point by point. Going from 1 to 3 channels keeps each old sample and adds two zero
    // channels after it; going down drops the higher channels.
    for (std::size_t i = 0; i < times_.size(); ++i)
        for (std::size_t c = 0; c < new_n; ++c)
            reshaped.push_back(c < old_n ? samples_[i * old_n + c] : CurveChartPoint::Channel{});
    samples_ = std::move(reshaped);
    channels_ = channels;
}

void SummHistory::append(double time, float value, float depth) {
    if (time == 0 && value == 0 && depth == 0) return;
    const auto n = static_cast<std::size_t>(channels_);
    // Trimming happens before the push, so after the append the ring holds at most max_points + 1.
    // Each time dropped takes its n samples with it.
    while (times_.size() > max_points) {
        times_.pop_front();
        samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    times_.push_back(time);
    samples_.push_back({value, depth});
    // Channel 0 gets the value and depth; the other n - 1 channels of the point are zeros.
    for (std::size_t c = 1; c < n; ++c) samples_.push_back({});
}

CurveChartPoint SummHistory::point(std::size_t i) const {
    CurveChartPoint p;
    p.time = times_[i];
    const auto n = static_cast<std::size_t>(channels_);
    p.channels.assign(samples_.begin() + static_cast<std::ptrdiff_t>(i * n),
                      samples_.begin() + static_cast<std::ptrdiff_t>((i + 1) * n));
    return p;
}

void SummHistory::clear() {
    times_.clear();
    samples_.clear();
}

std::string SummHistory::encode() const {
    std::string out;
    const auto n = static_cast<std::size_t>(channels_);
    // 14 signature bytes, 1 version byte, 8 bytes of counts, then per point 8 bytes of time and 8
    // per channel.
    out.reserve(signature_size + 1 + 8 + times_.size() * (8 + 8 * n));
    out.append(signature, signature_size);
    put<std::uint8_t>(out, version);
    put<std::int32_t>(out, channels_);
    put<std::int32_t>(out, static_cast<std::int32_t>(times_.size()));
    auto sample = samples_.begin();
    for (double t : times_) {
        put<double>(out, t);
        for (std::size_t c = 0; c < n; ++c, ++sample) {
            put<float>(out, sample->value);
            put<float>(out, sample->depth);
        }
    }
    return out;
}

bool SummHistory::save(const std::string& path) const {
    if (times_.empty()) return true;
    return lib::write_file_atomically(path, encode());
}

SummHistory::LoadResult SummHistory::decode(const std::string& bytes) {
    // The checks run in this order so a foreign file is told apart from one of ours with another
    // version or a bad header. Each of these returns before clear(), leaving the held points as
    // they were.
    if (bytes.size() < signature_size || std::memcmp(bytes.data(), signature, signature_size) != 0)
        return LoadResult::foreign_deleted;
    if (bytes.size() < signature_size + 1 || get<std::uint8_t>(bytes, signature_size) != version)
        return LoadResult::other_version;
    std::size_t at = signature_size + 1;
    if (bytes.size() < at + 8) return LoadResult::bad_header;
    const auto channels = get<std::int32_t>(bytes, at);
    const auto count = get<std::int32_t>(bytes, at + 4);
    at += 8;
    if (channels < 1 || channels > max_channels || count < 0) return LoadResult::bad_header;

    const auto n = static_cast<std::size_t>(channels);
    const std::size_t point_size = 8 + 8 * n;
    // Only points that are there whole; of too many, the newest.
    const std::size_t whole =
        std::min(static_cast<std::size_t>(count), (bytes.size() - at) / point_size);
    // The oldest points beyond max_points are skipped, not read.
    const std::size_t skip = whole > max_points ? whole - max_points : 0;
    clear();
    // The ring was just emptied, so the channel count is set directly with nothing to reshape.
    channels_ = channels;
    at += skip * point_size;
    for (std::size_t i = skip; i < whole; ++i) {
        times_.push_back(get<double>(bytes, at));
        at += 8;
        for (std::size_t c = 0; c < n; ++c) {
            samples_.push_back({get<float>(bytes, at), get<float>(bytes, at + 4)});
            at += 8;
        }
    }
    return LoadResult::loaded;
}

SummHistory::LoadResult SummHistory::load(const std::string& path) {
    std::error_code ec;
    // Only a plain file: a folder or a device under this name is none of ours to delete.
    if (!std::filesystem::is_regular_file(path, ec)) return LoadResult::no_file;
    std::ifstream in(path, std::ios::binary);
    if (!in) return LoadResult::no_file;
    const std::size_t header = signature_size + 1 + 8;
    // Only the header is read first, so its counts decide how much more is read.
    std::string bytes(header, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(header));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() == header) {
        // The points the header announces, as far as the file holds them.
        const auto channels = get<std::int32_t>(bytes, signature_size + 1);
        const auto count = get<std::int32_t>(bytes, signature_size + 5);
        // With a zero count or a channel count out of range, only the header goes to decode().
        // That gives no points, or bad_header.
        if (channels >= 1 && channels <= max_channels && count > 0) {
            const std::size_t wanted =
                static_cast<std::size_t>(count) * (8 + 8 * static_cast<std::size_t>(channels));
            const std::size_t size = std::filesystem::file_size(path, ec);
            // The read is capped by the file's size, so a huge count in a small file never sizes
            // the buffer. A size error or a file shorter than the header reads nothing more.
            const std::size_t available = ec || size < header ? 0 : size - header;
            bytes.resize(header + std::min(wanted, available));
            in.read(bytes.data() + header, static_cast<std::streamsize>(bytes.size() - header));
            bytes.resize(header + static_cast<std::size_t>(in.gcount()));
        }
    }
    in.close();
    const LoadResult r = decode(bytes);
    // Only a foreign signature deletes the file; another version or a bad header leaves it on
    // disk.
    if (r == LoadResult::foreign_deleted) std::remove(path.c_str());
    return r;
}
