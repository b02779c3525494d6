/*
 * Stores analysis results as fixed 145-byte records in a flat table file, plus a column list of
 * descriptors in a sequential cp1251 file. The table-time helpers turn a calendar date and time
 * into a second count under the table's own calendar, and back again. STRUCT_FILE either buffers
 * writes and commits them by atomic replacement, or reads the whole file into memory and hands out
 * fields in order; load_columns and save_columns drive it in the same field order as
 * encode_columns and decode_columns. File keeps one descriptor, counts whole records from the file
 * size and reads through a one-record cache, and every write drops that cache.
 */
#include "records/reg_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lib/atomic_file.h"
#include "lib/cp1251.h"
#include "lib/datetime.h"
#include "records/byte_io.h"

namespace reg_file {

namespace {

constexpr std::int64_t seconds_per_day = 86400;

bool leap(int year) {
    return year % 4 == 0;
}
int year_days(int year) {
    return leap(year) ? 366 : 365;
}
// Callers here pass months 1..12 only; the modulo keeps the index inside the array.
int month_days(int year, int month) {
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && leap(year)) return 29;
    return days[(month - 1) % 12];
}

// pwrite does not move the file offset, so partial writes are resumed at the advanced offset; a
// zero-byte write counts as failure so the loop cannot spin.
bool write_all(int fd, const unsigned char* p, std::size_t n, off_t offset) {
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, offset);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
        offset += w;
    }
    return true;
}

}  // namespace

// Days start at 1 for 1 January 1970: 2 January 1970 00:00:01 gives 0 + 0 + 2 days, so 2 * 86400 +
// 1 = 172801. The result keeps the low 32 bits of the 64-bit sum.
std::int32_t encode_table_time(const TableTime& t) {
    std::int64_t days = 0;
    for (int y = 1970; y < t.year; ++y) days += year_days(y);
    for (int m = 1; m < t.month && m <= 12; ++m) days += month_days(t.year, m);
    days += t.day;
    const std::int64_t s = days * seconds_per_day + t.hour * 3600 + t.minute * 60 + t.second;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(s));
}

// C++ division truncates toward zero, so -1 gives days 0 and rest -1, corrected to rest 86399 and
// days -1: 23:59:59 on day -1. The loops use '>' so day 365 of 1970 stays in 1970; 172801 decodes
// back to 2 January 1970 00:00:01.
TableTime decode_table_time(std::int32_t value) {
    TableTime t;
    std::int64_t s = value;
    std::int64_t days = s / seconds_per_day;
    std::int64_t rest = s % seconds_per_day;
    if (rest < 0) {  // before the origin: keep the time of day positive
        rest += seconds_per_day;
        --days;
    }
    t.second = static_cast<int>(rest % 60);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.hour = static_cast<int>(rest / 3600);
    int year = 1970;
    while (days > year_days(year)) {
        days -= year_days(year);
        ++year;
    }
    int month = 1;
    while (month < 12 && days > month_days(year, month)) {
        days -= month_days(year, month);
        ++month;
    }
    t.year = year;
    t.month = month;
    t.day = static_cast<int>(days);
    return t;
}

std::int32_t table_time_of(double date_time) {
    const lib::DateTimeParts p = lib::decode_date_time(date_time);
    return encode_table_time({p.year, p.month, p.day, p.hour, p.minute, p.second});
}

// Seconds are not shown.
std::string table_time_text(std::int32_t value) {
    const TableTime t = decode_table_time(value);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d.%02d.%d %d:%02d ", t.day, t.month, t.year, t.hour, t.minute);
    return buf;
}

// Bytes 0..144: a zero byte, time at 1, depth at 5, four reserved bytes at 9, 32 floats at
// 13..140, four reserved bytes at 141; 1 + 4 + 4 + 4 + 128 + 4 = 145.
std::string encode_record(const Record& r) {
    std::string out;
    out.reserve(record_size);
    records::ByteWriter w(out);
    w.u8(0);
    w.i32(r.time);
    w.f32(r.depth);
    w.i32(0);
    for (float v : r.values) w.f32(v);
    w.i32(0);
    return out;
}

Record decode_record(const unsigned char* bytes) {
    records::ByteReader in(bytes, record_size);
    Record r;
    in.u8();
    r.time = in.i32();
    r.depth = in.f32();
    in.i32();
    for (float& v : r.values) v = in.f32();
    return r;
}

column_descriptor column_descriptor::for_result(const std::string& name,
                                                const std::string& parameter) {
    column_descriptor d;
    d.name = name;
    d.second_name = name;
    d.unit = "%";
    d.parameter_name = parameter;
    return d;
}

// Field order must match decode_columns and save_columns; n reaches max_columns before the 33rd
// entry, which stops the loop.
std::string encode_columns(const std::vector<column_descriptor>& columns) {
    std::string out;
    records::ByteWriter w(out);
    int n = 0;
    for (const column_descriptor& d : columns) {
        if (n++ == max_columns) break;
        w.zstring(lib::utf8_to_cp1251(d.name));
        w.zstring(lib::utf8_to_cp1251(d.second_name));
        w.zstring(lib::utf8_to_cp1251(d.unit));
        w.zstring(lib::utf8_to_cp1251(d.parameter_name));
        w.i32(d.kind);
        for (float f : d.range) w.f32(f);
        w.i32(d.flag);
        w.u8(d.tail);
    }
    return out;
}

// A last entry cut off by the end of the bytes is still pushed.
std::vector<column_descriptor> decode_columns(std::string_view bytes) {
    records::ByteReader in(bytes);
    std::vector<column_descriptor> out;
    while (!in.at_end() && static_cast<int>(out.size()) < max_columns) {
        column_descriptor d;
        d.name = lib::cp1251_to_utf8(in.zstring());
        d.second_name = lib::cp1251_to_utf8(in.zstring());
        d.unit = lib::cp1251_to_utf8(in.zstring());
        d.parameter_name = lib::cp1251_to_utf8(in.zstring());
        d.kind = in.i32();
        for (float& f : d.range) f = in.f32();
        d.flag = in.i32();
        d.tail = in.u8();
        out.push_back(std::move(d));
    }
    return out;
}

// ---------------------------------------------------------------------------- STRUCT_FILE

STRUCT_FILE::STRUCT_FILE(std::string path, Mode mode) : path_(std::move(path)), mode_(mode) {
    // Nothing touches the disk in write mode until commit.
    if (mode_ == Mode::write) {
        buffer_.reserve(64 * 1024);
        return;
    }
    // Read whole into memory rather than mapped: another program may cut the file while we
    // read it. The list holds 32 short entries; what lies beyond the first MiB is not read.
    constexpr std::size_t max_bytes = 1 << 20;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        // Only a regular file is read; a failed open or a directory leaves the data empty.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            unsigned char buf[65536];
            // Reading stops at end of file or on an error other than EINTR, and never goes past
            // max_bytes.
            while (read_bytes_.size() < max_bytes) {
                const ssize_t n =
                    ::read(fd, buf, std::min(sizeof buf, max_bytes - read_bytes_.size()));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                read_bytes_.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
            }
        }
        ::close(fd);
    }
    // An empty file leaves data_ null, so is_open is false and eof is true at once.
    if (!read_bytes_.empty()) {
        data_ = reinterpret_cast<const unsigned char*>(read_bytes_.data());
        size_ = read_bytes_.size();
    }
    eof_ = data_ == nullptr;
}

// The result is dropped here; after a successful commit this does nothing.
STRUCT_FILE::~STRUCT_FILE() {
    if (mode_ == Mode::write) commit();
}

void STRUCT_FILE::write_text(std::string_view utf8) {
    buffer_.append(lib::utf8_to_cp1251(utf8));
    buffer_.push_back('\0');
}
void STRUCT_FILE::write_int(std::int32_t v) {
    records::ByteWriter(buffer_).i32(v);
}
void STRUCT_FILE::write_float(float v) {
    records::ByteWriter(buffer_).f32(v);
}
void STRUCT_FILE::write_byte(std::uint8_t v) {
    buffer_.push_back(static_cast<char>(v));
}

// Read mode always returns false. After a success further calls return true without writing; after
// a failure the next call, or the destructor, tries again.
bool STRUCT_FILE::commit() {
    if (mode_ != Mode::write || committed_) return committed_;
    committed_ = lib::write_file_atomically(path_, buffer_);
    return committed_;
}

// pos_ never exceeds size_, so size_ - pos_ cannot wrap. With size 10 and pos 8, take(4) returns
// null, jumps to the end and sets eof.
const unsigned char* STRUCT_FILE::take(std::size_t n) {
    if (eof_ || data_ == nullptr || n > size_ - pos_) {
        eof_ = true;
        pos_ = size_;
        return nullptr;
    }
    const unsigned char* p = data_ + pos_;
    pos_ += n;
    if (pos_ >= size_) eof_ = true;
    return p;
}

// pos_ advances by what the reader consumed from the current position.
std::string STRUCT_FILE::read_text() {
    if (eof_ || data_ == nullptr) return {};
    records::ByteReader in(data_ + pos_, size_ - pos_);
    std::string s = in.zstring();
    pos_ += in.position();
    if (pos_ >= size_) eof_ = true;
    return lib::cp1251_to_utf8(s);
}
// Fewer than 4 bytes left gives 0 and eof.
std::int32_t STRUCT_FILE::read_int() {
    const unsigned char* p = take(4);
    return p ? records::ByteReader(p, 4).i32() : 0;
}
float STRUCT_FILE::read_float() {
    const unsigned char* p = take(4);
    return p ? records::ByteReader(p, 4).f32() : 0.0f;
}
std::uint8_t STRUCT_FILE::read_byte() {
    const unsigned char* p = take(1);
    return p ? *p : 0;
}

// eof is checked only between entries, so a cut-off last entry still appears with empty texts and
// zero numbers.
std::vector<column_descriptor> load_columns(const std::string& path) {
    STRUCT_FILE f(path, STRUCT_FILE::Mode::read);
    std::vector<column_descriptor> out;
    while (!f.eof() && static_cast<int>(out.size()) < max_columns) {
        column_descriptor d;
        d.name = f.read_text();
        d.second_name = f.read_text();
        d.unit = f.read_text();
        d.parameter_name = f.read_text();
        d.kind = f.read_int();
        for (float& v : d.range) v = f.read_float();
        d.flag = f.read_int();
        d.tail = f.read_byte();
        out.push_back(std::move(d));
    }
    return out;
}

bool save_columns(const std::string& path, const std::vector<column_descriptor>& columns) {
    STRUCT_FILE f(path, STRUCT_FILE::Mode::write);
    int n = 0;
    for (const column_descriptor& d : columns) {
        if (n++ == max_columns) break;
        f.write_text(d.name);
        f.write_text(d.second_name);
        f.write_text(d.unit);
        f.write_text(d.parameter_name);
        f.write_int(d.kind);
        for (float v : d.range) f.write_float(v);
        f.write_int(d.flag);
        f.write_byte(d.tail);
    }
    return f.commit();
}

// ---------------------------------------------------------------------------- File

File::~File() {
    // Closing releases the descriptor; the column list stays in memory.
    close();
}

// Closing first lets open be called on an open object. The column list is loaded even when the
// table cannot be opened, and a non-regular file is closed again.
bool File::open(const std::string& path) {
    close();
    path_ = path;
    load_columns();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
    if (!recount()) {
        close();
        return false;
    }
    return true;
}

// path_ and columns are kept; the count and the cache are reset.
void File::close() {
    cached_ = -1;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    count_ = 0;
}

// Counts the whole records of the file; a torn tail is not a record.
bool File::recount() {
    // Integer division drops a torn tail: 300 bytes gives 2 records, the last 10 bytes uncounted.
    cached_ = -1;
    count_ = 0;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    count_ = static_cast<std::size_t>(st.st_size) / record_size;
    return true;
}

// Follows the file's length; says so when it is shorter than counted.
void File::file_shortened() const {
    // A failed fstat sets the count to 0. shortened is raised only when the count fell; growth is
    // taken silently.
    cached_ = -1;
    const int had = count();
    struct stat st {};
    count_ = ::fstat(fd_, &st) == 0 ? static_cast<std::size_t>(st.st_size) / record_size : 0;
    if (count() < had) const_cast<File*>(this)->shortened(had, count());
}

// A short read zero-fills all of out, not only the missing part, then recounts; with no descriptor
// the zeros come without a recount.
bool File::read_at(std::size_t offset, unsigned char* out, std::size_t n) const {
    std::size_t got = 0;
    if (fd_ >= 0) {
        while (got < n) {
            const ssize_t r = ::pread(fd_, out + got, n - got, static_cast<off_t>(offset + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
    }
    if (got == n) return true;
    std::memset(out, 0, n);
    if (fd_ >= 0) file_shortened();
    return false;
}

std::string File::folder() const {
    const std::size_t slash = path_.rfind('/');
    return slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
}

std::string File::columns_path() const {
    return folder() + columns_file_name;
}

void File::load_columns() {
    columns = reg_file::load_columns(columns_path());
}

bool File::save_columns() const {
    return reg_file::save_columns(columns_path(), columns);
}

// cached_ is reset before the read so a failed read never leaves a stale row marked valid.
const unsigned char* File::row(int i) const {
    static const std::array<unsigned char, record_size> none{};
    if (i < 0 || i >= count()) return none.data();
    if (i == cached_) return cache_.data();
    cached_ = -1;
    if (!read_at(static_cast<std::size_t>(i) * record_size, cache_.data(), record_size))
        return none.data();
    cached_ = i;
    return cache_.data();
}

Record File::record(int i) const {
    return decode_record(row(i));
}
// Single fields are read straight from the row's bytes at their offsets, without decoding the
// whole record.
std::int32_t File::time(int i) const {
    return records::ByteReader(row(i) + time_offset, 4).i32();
}
float File::depth(int i) const {
    return records::ByteReader(row(i) + depth_offset, 4).f32();
}
float File::value(int i, int k) const {
    if (k < 0 || k >= value_count) return 0.0f;
    return records::ByteReader(row(i) + values_offset + 4 * static_cast<std::size_t>(k), 4).f32();
}

// With 300 bytes on disk, end is 290: the 10-byte tail is cut and the new record fills 290..434.
bool File::append(const Record& r) {
    cached_ = -1;
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    const off_t end =
        static_cast<off_t>(static_cast<std::size_t>(st.st_size) / record_size * record_size);
    // A record torn by a crash is cut off, never glued to the new one.
    if (st.st_size != end && ::ftruncate(fd_, end) != 0) return false;
    const std::string bytes = encode_record(r);
    bool ok =
        write_all(fd_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), end);
    // Each append is one analysis, minutes apart: flushing it costs nothing worth saving.
    if (ok) ok = ::fdatasync(fd_) == 0;
    // On failure the file is cut back to end, so the count never includes a partial record.
    if (!ok) {
        // Leave whole records only; what could not be written is not a record.
        if (::ftruncate(fd_, end) != 0) {
            // The torn tail stays outside the count and is cut off by the next append.
        }
    }
    // had is the count before the append; it is compared with the records that lay before end.
    const int had = count();
    if (!recount()) {
        close();
        return false;
    }
    // Another program cut the file before our record went in.
    if (static_cast<std::size_t>(end) / record_size < static_cast<std::size_t>(had))
        shortened(had, static_cast<int>(static_cast<std::size_t>(end) / record_size));
    return ok;
}

// A change inside a record that is still there. A write past the end would lengthen the file
// with a hole, so the size is checked first; a file cut between the check and the write
// gets at most a torn tail, which is never counted and is cut off by the next append.
bool File::write_in_place(std::size_t offset, const unsigned char* bytes, std::size_t n) {
    // The size is checked against whole records only, so a torn tail cannot be written into.
    cached_ = -1;
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    if (offset + n > static_cast<std::size_t>(st.st_size) / record_size * record_size) {
        file_shortened();
        return false;
    }
    return write_all(fd_, bytes, n, static_cast<off_t>(offset)) && ::fdatasync(fd_) == 0;
}

// ByteWriter gives the same float byte layout as encode_record.
bool File::set_depth(int i, float depth) {
    if (fd_ < 0 || i < 0 || i >= count()) return false;
    std::string bytes;
    records::ByteWriter(bytes).f32(depth);
    return write_in_place(static_cast<std::size_t>(i) * record_size + depth_offset,
                          reinterpret_cast<const unsigned char*>(bytes.data()), 4);
}

bool File::set_value(int i, int k, float v) {
    if (fd_ < 0 || i < 0 || i >= count() || k < 0 || k >= value_count) return false;
    std::string bytes;
    records::ByteWriter(bytes).f32(v);
    return write_in_place(
        static_cast<std::size_t>(i) * record_size + values_offset + 4 * static_cast<std::size_t>(k),
        reinterpret_cast<const unsigned char*>(bytes.data()), 4);
}

// The count is refreshed first so clipping uses the file as it is now. Example: 10 records, first
// 3, last 5 copies records 0..2 and 6..9, leaving 7.
bool File::remove_rows(int first, int last, bool zero_only) {
    if (fd_ >= 0) file_shortened();  // the rows as they are now
    if (first < 0) first = 0;
    if (last >= count()) last = count() - 1;
    if (fd_ < 0 || first > last) return false;
    // A failure stops the loop, and rows already zeroed stay zero.
    if (zero_only) {
        const unsigned char zero[value_count * 4] = {};
        for (int i = first; i <= last; ++i)
            if (!write_in_place(static_cast<std::size_t>(i) * record_size + values_offset, zero,
                                sizeof zero))
                return false;
        return true;
    }
    // The kept records go to "temporary", which replaces the table by a rename: a crash
    // leaves either the old table or the new one, never a mixture.
    const std::string temp = folder() + temporary_file_name;
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return false;
    // Copies the records [from, to) at `written`, in blocks; the file may end sooner.
    off_t written = 0;
    // Blocks of 4096 records, 593920 bytes; a read_at failure, the file shrinking during the copy,
    // aborts the whole removal.
    auto copy = [&](std::size_t from, std::size_t to) {
        std::vector<unsigned char> block(static_cast<std::size_t>(4096) * record_size);
        for (std::size_t r = from; r < to;) {
            const std::size_t n = std::min<std::size_t>(to - r, 4096);
            if (!read_at(r * record_size, block.data(), n * record_size)) return false;
            if (!write_all(out, block.data(), n * record_size, written)) return false;
            written += static_cast<off_t>(n * record_size);
            r += n;
        }
        return true;
    };
    bool ok = copy(0, static_cast<std::size_t>(first)) &&
              copy(static_cast<std::size_t>(last) + 1, count_) && ::fsync(out) == 0;
    // A close error also fails the removal, and the temporary file is removed.
    ok = ::close(out) == 0 && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    const std::string path = path_;
    close();
    ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (ok) {
        // The rename itself reaches the disk with the folder.
        const std::string dir = folder().empty() ? std::string(".") : folder();
        const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    } else {
        ::unlink(temp.c_str());
    }
    // The table is reopened whether or not the rename worked; the result reflects the rename only.
    open(path);
    return ok;
}

// The unlink result is ignored; open recreates the file empty through O_CREAT and its result is
// returned.
bool File::clear() {
    const std::string path = path_;
    close();
    ::unlink(path.c_str());
    return open(path);
}

}  // namespace reg_file
