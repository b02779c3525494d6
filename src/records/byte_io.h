#pragma once
// Little-endian building blocks of the program's binary files: an appending writer and a
// bounded reader that never reads past its bytes (a cut-off field reads as empty or 0 and
// raises the end flag), so damaged and foreign files cannot make a loader overrun.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace records {

class ByteWriter {
public:
    explicit ByteWriter(std::string& out) : out_(out) {}

    void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void i32(std::int32_t v) { put_le(static_cast<std::uint32_t>(v), 4); }
    void u32(std::uint32_t v) { put_le(v, 4); }
    void f32(float v) { put_le(std::bit_cast<std::uint32_t>(v), 4); }
    void f64(double v) { put_le(std::bit_cast<std::uint64_t>(v), 8); }
    void raw(std::string_view bytes) { out_.append(bytes); }
    // The characters and one zero byte.
    void zstring(std::string_view bytes) {
        out_.append(bytes);
        out_.push_back('\0');
    }

private:
    void put_le(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
    }
    std::string& out_;
};

class ByteReader {
public:
    ByteReader(const void* data, std::size_t size)
        : data_(static_cast<const unsigned char*>(data)), size_(size) {}
    explicit ByteReader(std::string_view bytes) : ByteReader(bytes.data(), bytes.size()) {}

    std::size_t remaining() const { return size_ - pos_; }
    std::size_t position() const { return pos_; }
    // A read came short (asked for more than there was).
    bool failed() const { return failed_; }
    // Nothing left: the last read took the last byte, or came short.
    bool at_end() const { return pos_ >= size_; }

    std::uint8_t u8() { return static_cast<std::uint8_t>(get_le(1)); }
    std::int32_t i32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(get_le(4))); }
    float f32() { return std::bit_cast<float>(static_cast<std::uint32_t>(get_le(4))); }
    double f64() { return std::bit_cast<double>(get_le(8)); }
    // Up to the next zero byte (consumed), or the rest when there is none (which counts as
    // a short read).
    std::string zstring() {
        const std::size_t n = remaining();
        const void* z = n ? std::memchr(data_ + pos_, 0, n) : nullptr;
        if (z == nullptr) {
            std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
            pos_ = size_;
            failed_ = true;
            return s;
        }
        const std::size_t len =
            static_cast<std::size_t>(static_cast<const unsigned char*>(z) - (data_ + pos_));
        std::string s(reinterpret_cast<const char*>(data_ + pos_), len);
        pos_ += len + 1;
        return s;
    }
    // Exactly n bytes, or "" (and the failure) when fewer remain.
    std::string raw(std::size_t n) {
        if (n > remaining()) {
            fail();
            return {};
        }
        std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return s;
    }
    bool skip(std::size_t n) {
        if (n > remaining()) {
            fail();
            return false;
        }
        pos_ += n;
        return true;
    }

private:
    void fail() {
        failed_ = true;
        pos_ = size_;
    }
    std::uint64_t get_le(int n) {
        if (static_cast<std::size_t>(n) > remaining()) {
            fail();
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(data_[pos_ + i]) << (8 * i);
        pos_ += static_cast<std::size_t>(n);
        return v;
    }

    const unsigned char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

}  // namespace records
