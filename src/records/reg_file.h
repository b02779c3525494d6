#pragma once
// The results table "data.tim" and its column list "inpgti.nbl".
//
// The table is a flat run of 145-byte records without a header, opened shared so that other
// programs of the station may read it while we run; nothing is locked. Records are read and
// changed with positioned reads and writes, never through a memory mapping: another program
// may shorten the file at any moment, and a mapped access past the new end would kill the
// process (SIGBUS). A read that finds the file shorter than counted recounts it, says so
// through `shortened`, and the table then shows what is there. A record
// torn by a crash or a full disk (a size that is not a whole number of records) is never
// counted, and the next append cuts it off first, so new records always start on a record
// boundary. Every append is flushed to the disk before it returns: a published result
// survives a crash of the program and of the machine.

#include <array>
#include <boost/signals2/signal.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reg_file {

inline constexpr std::size_t record_size = 145;
inline constexpr int value_count = 32;  // values a record holds
inline constexpr int max_columns = 32;  // descriptors the column list keeps
inline constexpr const char* table_file_name = "data.tim";
inline constexpr const char* columns_file_name = "inpgti.nbl";
inline constexpr const char* temporary_file_name = "temporary";

// Offsets inside a record.
inline constexpr std::size_t time_offset = 1;
inline constexpr std::size_t depth_offset = 5;
inline constexpr std::size_t values_offset = 13;

// --- table time: seconds, days counted from 31 December 1969 (1 January 1970 is day 1),
// every year divisible by 4 a leap year; local wall-clock time. ---
struct TableTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    friend bool operator==(const TableTime&, const TableTime&) = default;
};
std::int32_t encode_table_time(const TableTime& t);
// Any value decodes (a negative one as day 0 or below of January 1970), never loops long.
TableTime decode_table_time(std::int32_t t);
// The table time of a local day-count date-time (lib::now()).
std::int32_t table_time_of(double date_time);
// "5.03.2024 9:07 ": day, two-digit month, year, hour, two-digit minute, a trailing blank.
std::string table_time_text(std::int32_t t);

// --- one record ---
struct Record {
    std::int32_t time = 0;
    float depth = 0;
    std::array<float, value_count> values{};
    friend bool operator==(const Record&, const Record&) = default;
};
// 145 bytes: 0, time, depth, 4 reserved zeros, 32 values, 4 reserved zeros.
std::string encode_record(const Record& r);
// Reads 145 bytes at `bytes`.
Record decode_record(const unsigned char* bytes);

// --- the column list ---
struct column_descriptor {
    // Texts are UTF-8 in memory, cp1251 on disk.
    std::string name;  // shown as the column's header
    std::string second_name;
    std::string unit;
    std::string parameter_name;
    std::int32_t kind = -1;
    std::array<float, 4> range{100.0f, 0.0f, 0.0f, 100.0f};
    std::int32_t flag = 1;
    std::uint8_t tail = 0;

    // The descriptor written for a result record: both names = the record's name, "%".
    static column_descriptor for_result(const std::string& name, const std::string& parameter);
    friend bool operator==(const column_descriptor&, const column_descriptor&) = default;
};

// The bytes of the list (its first max_columns entries).
std::string encode_columns(const std::vector<column_descriptor>& columns);
// Entries one after another until the bytes end or max_columns were read; a field cut off by
// the end reads as empty text or 0.
std::vector<column_descriptor> decode_columns(std::string_view bytes);

// The sequential file object of the column list.
//  - write: bytes are collected and written by commit() (or the destructor) to a temporary
//    file in the same folder, which then replaces the old file, so a crash never leaves half
//    a list;
//  - read: the existing file is read into memory (its first MiB); each read takes the next field,
//  and once
//    a read has reached the last byte every further read yields empty text or 0.
class STRUCT_FILE {
public:
    enum class Mode { read, write };

    STRUCT_FILE(std::string path, Mode mode);
    ~STRUCT_FILE();
    STRUCT_FILE(const STRUCT_FILE&) = delete;
    STRUCT_FILE& operator=(const STRUCT_FILE&) = delete;

    // Read mode: the file was read (an empty or missing file is not open).
    bool is_open() const { return mode_ == Mode::write || data_ != nullptr; }
    bool eof() const { return eof_; }

    void write_text(std::string_view utf8);  // cp1251 characters and a zero byte
    void write_int(std::int32_t v);
    void write_float(float v);
    void write_byte(std::uint8_t v);
    // Write mode: replaces the file with the collected bytes; false when that failed.
    // Only the first call writes.
    bool commit();

    std::string read_text();  // UTF-8
    std::int32_t read_int();
    float read_float();
    std::uint8_t read_byte();

private:
    const unsigned char* take(std::size_t n);

    std::string path_;
    Mode mode_;
    std::string buffer_;
    std::string read_bytes_;
    bool committed_ = false;
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    bool eof_ = false;
};

// "inpgti.nbl" through STRUCT_FILE. load: at most max_columns, empty when missing.
std::vector<column_descriptor> load_columns(const std::string& path);
bool save_columns(const std::string& path, const std::vector<column_descriptor>& columns);

// The table file object.
class File {
public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens (creating when missing) and maps the file, counts its records. False when the
    // file cannot be opened: the table then has no records. An empty file is open with 0
    // records (there is nothing to map).
    bool open(const std::string& path);
    void close();
    bool is_open() const { return fd_ >= 0; }
    const std::string& file_name() const { return path_; }
    // The folder of the file, with its trailing '/' ("" for a bare name).
    std::string folder() const;

    int count() const { return static_cast<int>(count_); }
    // Records beyond the file's current end (shortened meanwhile by another program) read as
    // zeros, and the count follows the file.
    Record record(int i) const;
    std::int32_t time(int i) const;
    float depth(int i) const;
    float value(int i, int k) const;  // 0 <= k < value_count

    // Appends one whole record at the end of the whole records and flushes it to the disk.
    bool append(const Record& r);
    // In-place changes, flushed at once. False out of range or past the file's current end.
    bool set_depth(int i, float depth);
    bool set_value(int i, int k, float v);
    // zero_only: values of records first..last become 0. Otherwise the records outside
    // first..last are written to "temporary" beside the table, which then replaces it.
    // The range is clipped to the records; an empty range changes nothing.
    bool remove_rows(int first, int last, bool zero_only);
    // Deletes the file and opens an empty one.
    bool clear();

    // The column list, "inpgti.nbl" beside the table.
    std::vector<column_descriptor> columns;
    std::string columns_path() const;
    void load_columns();
    bool save_columns() const;

    // The file was found shorter than the records counted (another program cut it): the
    // count before and after. Raised on the thread that reads, the main thread.
    boost::signals2::signal<void(int had, int has)> shortened;

private:
    bool recount();
    // Reads n bytes at offset into out; false (and a recount) when the file ends before.
    bool read_at(std::size_t offset, unsigned char* out, std::size_t n) const;
    bool write_in_place(std::size_t offset, const unsigned char* bytes, std::size_t n);
    void file_shortened() const;
    // Record i's bytes (zeros when the file ends before it). The last record read is kept, so
    // a row of cells costs one read; only our own writes change records, and they drop it.
    const unsigned char* row(int i) const;

    std::string path_;
    int fd_ = -1;
    mutable std::size_t count_ = 0;
    mutable int cached_ = -1;
    mutable std::array<unsigned char, record_size> cache_{};
};

}  // namespace reg_file
