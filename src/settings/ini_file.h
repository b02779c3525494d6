#pragma once
// The settings file: Windows-style INI text, cp1251 on disk, UTF-8 in memory.
//
// Section and key names match without regard to case, Latin and Cyrillic alike ("Газ" and
// "газ" are one section), the way the Windows profile functions have always matched them.
// A value read loses its surrounding blanks and then one pair of enclosing double quotes.
//
// Every write reaches the file before it returns: the whole file is written to a temporary
// file in the same folder, flushed to the disk and renamed over the old one, so a crash or a
// full disk leaves either the old file or the new one, never half of one. The parsed file is
// kept in memory for the life of the object and checked against the disk (inode, size,
// modification time) before every call, so a change made meanwhile by another object or
// program is read in first and not lost.
//
// A settings pass that writes hundreds of keys opens an UpdateScope: its writes are applied
// in memory and the file is rewritten once, when the outermost scope closes, which is still
// before the pass returns. A missing file reads as empty; a file that cannot be written makes
// the write return false (and counts in failure_count()) without touching the old file.
// One object serves one thread at a time (reads refresh it); objects of different threads on
// the same file never tear it, the rename keeps each write whole.
//
// A file that exists but cannot be trusted (unreadable, larger than any settings file, not
// text, without a single section, or with its last line cut in the middle) is read for what
// it holds and kept beside itself under a new name the first time it is read
// (keep_damaged_file); it is never replaced while no such copy exists, and what replaces it
// holds no control bytes. Each such file is reported once through take_damage_reports().

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lib {

class IniFile {
public:
    // Opens (reads) the file at `path`; a missing or unreadable file reads as empty.
    explicit IniFile(std::string path);
    // Writes what an open UpdateScope still holds (should a scope outlive its file, which
    // the scope's own destructor normally prevents).
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    const std::string& file_name() const { return path_; }

    // Larger files are not read: settings of ours never come near it, and reading hundreds of
    // megabytes would hold the start for minutes.
    static constexpr std::uint64_t max_file_size = 4u << 20;
    // Why the file as last read cannot be trusted, or "".
    const std::string& damage() const { return damage_; }
    // Why these bytes are not a settings file, or "".
    static std::string damage_of_text(std::string_view bytes);
    struct DamageReport {
        std::string path;
        std::string reason;
        std::string kept;  // the name it is kept under; "" when it could not be kept
    };
    // The damaged files found by any object since the last call, each once (any thread).
    static std::vector<DamageReport> take_damage_reports();

    // --- reading ---
    std::string read_string(std::string_view section, std::string_view key,
                            std::string_view def) const;
    // Decimal integer text; `def` when missing or not a number.
    int read_integer(std::string_view section, std::string_view key, int def) const;
    // Integer text, non-zero is true; `def` when missing or not a number.
    bool read_bool(std::string_view section, std::string_view key, bool def) const;
    bool section_exists(std::string_view section) const;
    bool value_exists(std::string_view section, std::string_view key) const;
    std::vector<std::string> read_sections() const;
    std::vector<std::string> read_section_keys(std::string_view section) const;
    // Keys and values (unquoted) of a section, in file order.
    std::vector<std::pair<std::string, std::string>> read_section_values(
        std::string_view section) const;

    // --- writing (each returns whether the change reached the file; inside an UpdateScope,
    // whether it was accepted: the flush at the end reports through failure_count()) ---
    // Replaces the value in place, or appends the key to its section, or appends the
    // section at the end of the file. Line breaks in names or values become blanks, since
    // they would tear the line.
    bool write_string(std::string_view section, std::string_view key, std::string_view value);
    bool write_integer(std::string_view section, std::string_view key, int value);
    bool write_bool(std::string_view section, std::string_view key, bool value);
    // Removes the section (every section of that name) with all its lines.
    bool erase_section(std::string_view section);
    bool delete_key(std::string_view section, std::string_view key);

    // Writes pending changes of an open scope now. True when nothing failed.
    bool flush();
    // Writes that did not reach the file since the object was opened; error() tells the last.
    unsigned failure_count() const { return failures_; }
    const std::string& error() const { return error_; }

    // Groups writes into one rewrite of the file at the end of the (outermost) scope.
    class UpdateScope {
    public:
        explicit UpdateScope(IniFile& ini);
        ~UpdateScope();
        UpdateScope(const UpdateScope&) = delete;
        UpdateScope& operator=(const UpdateScope&) = delete;

    private:
        IniFile& ini_;
    };

    // Name comparison key: Latin and Cyrillic capitals folded to small letters (UTF-8).
    static std::string fold_name(std::string_view name);

private:
    struct Line {
        enum Kind : std::uint8_t { other, section, key };
        Kind kind = other;
        std::string raw;     // the line as it stands in the file (UTF-8)
        std::string name;    // section or key name, trimmed
        std::string folded;  // fold_name(name)
        std::string value;   // key value, raw (untrimmed, quoted as written)
    };
    struct Identity {
        bool exists = false;
        std::uint64_t dev = 0, ino = 0, size = 0;
        std::int64_t mtime_sec = 0, mtime_nsec = 0;
        bool operator==(const Identity&) const = default;
    };
    struct PendingOp {
        enum Kind : std::uint8_t { write, erase_sec, erase_key } kind;
        std::string section, key, value;
    };

    Identity stat_file() const;
    void load_from_disk() const;
    void refresh() const;
    void parse(const std::string& utf8) const;
    std::string serialize() const;
    bool write_to_disk();
    bool commit(PendingOp op);
    bool apply(const PendingOp& op) const;  // true when the text changed
    std::size_t find_section(std::string_view folded) const;
    std::size_t section_end(std::size_t header) const;
    std::size_t find_key(std::string_view section, std::string_view key) const;

    std::string path_;
    mutable std::string damage_;
    mutable bool damage_kept_ = false;
    mutable std::vector<Line> lines_;
    mutable Identity identity_;
    mutable std::vector<PendingOp> pending_;  // changes of an open scope, not yet on disk
    int scope_depth_ = 0;
    bool dirty_ = false;  // memory holds changes the file does not
    unsigned failures_ = 0;
    std::string error_;
};

}  // namespace lib
