/*
 * Reads and writes one ini file held as a list of parsed lines, so comments, blank lines and
 * unknown text keep their text across a rewrite. Every read first calls refresh, which compares
 * the file's stat identity with the one last loaded and reloads on change. commit applies each
 * change to the lines and writes at once, or, inside an UpdateScope, queues it until the outermost
 * scope ends and flush reloads and replays the queue. Files load as UTF-8 or cp1251, are always
 * written as cp1251 by atomic replace, and a damaged file is copied aside before it is
 * overwritten.
 */
#include "settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "lib/atomic_file.h"
#include "lib/cp1251.h"
#include "lib/numstr.h"
#include "lib/strworks.h"

namespace lib {

namespace {

// Valid UTF-8 holding at least one multi-byte character. A cp1251 settings file with Russian
// names never passes (small Cyrillic letters are bytes that cannot start a valid sequence), so
// only a file someone saved from a UTF-8 editor is taken as UTF-8.
bool looks_like_utf8(std::string_view s) {
    bool multibyte = false;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        // ASCII bytes do not count as multibyte, so pure ASCII text returns false and goes through
        // cp1251 decoding, which leaves ASCII as it is.
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails the whole check.
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        multibyte = true;
        i += len;
    }
    return multibyte;
}

std::string decode_file(std::string_view bytes) {
    // When a BOM is present it is removed, whichever way the rest is then decoded.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
        if (looks_like_utf8(bytes) || bytes.find_first_of("\x80\xFF") == std::string_view::npos)
            return std::string(bytes);
    }
    // Example: "й" stored in cp1251 as byte 0xE9 and followed by an ASCII byte fails the
    // continuation check, so the whole text is converted from cp1251.
    if (looks_like_utf8(bytes)) return std::string(bytes);
    return cp1251_to_utf8(bytes);
}

// After trimming, one pair of enclosing double quotes is removed, keeping inner spaces: a value of
// two spaces, then "a b" in quotes, reads as a b. A lone quote is kept.
std::string unquote(std::string_view value) {
    std::string v = trim(value);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
    return v;
}

// A CR or LF in a section, key or value would split one entry into several lines of the file, so
// each becomes a space.
std::string one_line(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

// Any byte at or below space counts as blank, so a line of spaces and tabs is blank.
bool is_blank_line(const std::string& raw) {
    for (char c : raw)
        if (static_cast<unsigned char>(c) > ' ') return false;
    return true;
}

// Damaged files seen by this process: each reported once, kept once.
struct DamageRegistry {
    // The key pairs the path with device, inode, size and modification time, so a damaged file
    // that changes on disk is kept and reported again.
    std::mutex mutex;
    using Key = std::tuple<std::string, std::uint64_t, std::uint64_t, std::uint64_t, std::int64_t,
                           std::int64_t>;
    // kept maps a damaged file to the name its copy was saved under; reported remembers what was
    // already queued in reports, which take_damage_reports drains.
    std::map<Key, std::string> kept;             // guarded by mutex
    std::set<Key> reported;                      // guarded by mutex
    std::vector<IniFile::DamageReport> reports;  // guarded by mutex
};

// A function-local static built on first use and shared by every IniFile in the process.
DamageRegistry& damage_registry() {
    static DamageRegistry registry;
    return registry;
}

}  // namespace

// Returns an empty string when the text passes, else a reason. The checks run on the raw bytes
// before decoding.
std::string IniFile::damage_of_text(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // Tab, LF and CR are the only control bytes allowed. A NUL at offset 10 returns the reason
        // naming byte 0 at place 10.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return "не текст: управляющий байт " + std::to_string(c) + " на месте " +
                   std::to_string(i);
    }
    // Lines that are neither sections nor keys are kept as others wrote them; only a file with
    // no section at all, or whose last line was cut in the middle, is not what it should be.
    std::size_t pos = 0;
    bool any_section = false;
    bool any_text = false;
    while (pos < bytes.size()) {
        const std::size_t nl = bytes.find('\n', pos);
        const std::string_view line =
            bytes.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? bytes.size() : nl + 1;
        const std::string t = trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        any_text = true;
        const bool whole =
            t[0] == '[' ? t.find(']') != std::string::npos : t.find('=') != std::string::npos;
        if (t[0] == '[') any_section = true;
        // Only a final line with no newline can be judged cut, such as "[порт" without ']' or
        // "имя" without '='. The same text on an earlier line is accepted.
        if (!whole && nl == std::string_view::npos) return "последняя строка обрезана";
    }
    // An empty file, or one of only comments and blank lines, passes. Keys with no header at all
    // fail.
    if (any_text && !any_section) return "ни одного раздела";
    return {};
}

std::vector<IniFile::DamageReport> IniFile::take_damage_reports() {
    DamageRegistry& r = damage_registry();
    const std::lock_guard<std::mutex> hold(r.mutex);
    // The swap under the lock hands each report to exactly one caller; a second call right after
    // returns an empty list.
    return std::exchange(r.reports, {});
}

// Case-folds ASCII A–Z and the Cyrillic capitals of UTF-8 so names match in any case, passing
// other bytes unchanged. Example: "П" (D0 9F) becomes "п" (D0 BF).
std::string IniFile::fold_name(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            continue;
        }
        if (i + 1 < s.size()) {
            const auto d = static_cast<unsigned char>(s[i + 1]);
            if (c == 0xD0 && d >= 0x80 && d <= 0x8F) {  // Ѐ..Џ -> ѐ..џ
                out += '\xD1';
                out += static_cast<char>(d + 0x10);
                ++i;
                continue;
            }
            if (c == 0xD0 && d >= 0x90 && d <= 0x9F) {  // А..П -> а..п
                out += '\xD0';
                out += static_cast<char>(d + 0x20);
                ++i;
                continue;
            }
            // These capitals sit in D0 A0..AF, but their small forms are in D1 80..8F, hence the
            // new lead byte and the subtraction.
            if (c == 0xD0 && d >= 0xA0 && d <= 0xAF) {  // Р..Я -> р..я
                out += '\xD1';
                out += static_cast<char>(d - 0x20);
                ++i;
                continue;
            }
            if (c == 0xD2 && d == 0x90) {  // Ґ -> ґ
                out += "\xD2\x91";
                ++i;
                continue;
            }
        }
        out += static_cast<char>(c);
    }
    return out;
}

// The file is read once here; afterwards every read or write revalidates it through refresh.
IniFile::IniFile(std::string path) : path_(std::move(path)) {
    load_from_disk();
}

// Pending changes exist here only if a scope is still open. A failed flush shows only through
// failures_ and error_.
IniFile::~IniFile() {
    if (!pending_.empty()) flush();
}

// A path that cannot be stat'ed gives a default Identity with exists false, so comparing it with
// the stored one detects the file appearing or vanishing.
IniFile::Identity IniFile::stat_file() const {
    Identity id;
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = static_cast<std::uint64_t>(st.st_size);
    id.mtime_sec = st.st_mtim.tv_sec;
    id.mtime_nsec = st.st_mtim.tv_nsec;
    return id;
}

void IniFile::load_from_disk() const {
    Identity id;
    std::string bytes;
    std::string damage;
    // Identity comes from fstat on the open descriptor, so it describes the very file that is
    // read.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            id.exists = true;
            id.dev = st.st_dev;
            id.ino = st.st_ino;
            id.size = static_cast<std::uint64_t>(st.st_size);
            id.mtime_sec = st.st_mtim.tv_sec;
            id.mtime_nsec = st.st_mtim.tv_nsec;
            char buf[65536];
            // The loop does not start when fstat already reports more than max_file_size, and it
            // stops once the bytes read pass it, so an oversized file is never loaded whole.
            while (id.size <= max_file_size) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) {
                    bytes.append(buf, static_cast<std::size_t>(n));
                    if (bytes.size() > max_file_size) break;  // grew while we read
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else {
                    if (n < 0) damage = std::string("не читается: ") + std::strerror(errno);
                    break;
                }
            }
            // Both sizes are checked because a file within the limit at fstat can grow while it is
            // read.
            if (id.size > max_file_size || bytes.size() > max_file_size)
                damage = "слишком велик: " +
                         std::to_string(std::max<std::uint64_t>(id.size, bytes.size())) +
                         " байт, предел " + std::to_string(max_file_size);
            // A file that cannot be read in full is parsed as empty, not in part.
            if (!damage.empty()) bytes.clear();
        } else {
            // Not a regular file (a folder of that name, a device): nothing to read, and its
            // identity still tells us when it changes.
            id = stat_file();
        }
        ::close(fd);
    } else {
        // errno is saved before stat_file can change it. ENOENT means a missing file, which is not
        // damage and loads as empty.
        const int err = errno;
        id = stat_file();
        if (id.exists && err != ENOENT) damage = std::string("не читается: ") + std::strerror(err);
    }
    identity_ = id;
    // Text checks run only when the read itself succeeded, so one reason is recorded.
    if (damage.empty()) damage = damage_of_text(bytes);
    damage_ = damage;
    damage_kept_ = false;
    if (!damage.empty()) {
        DamageRegistry& r = damage_registry();
        const DamageRegistry::Key key{path_, id.dev, id.ino, id.size, id.mtime_sec, id.mtime_nsec};
        const std::lock_guard<std::mutex> hold(r.mutex);
        auto kept = r.kept.find(key);
        // keep_damaged_file runs once per key. When it returns an empty name nothing is recorded,
        // so a later load of the same version tries again.
        if (kept == r.kept.end()) {
            const std::string name = keep_damaged_file(path_);
            if (!name.empty()) kept = r.kept.emplace(key, name).first;
        }
        // damage_kept_ gates write_to_disk: without a kept copy the damaged file is never
        // overwritten.
        damage_kept_ = kept != r.kept.end();
        // A station meets a handful of damaged files; a reader fed damaged files without end
        // (a fuzzer) must not grow without end either.
        if (r.reported.size() > 1000) r.reported.clear();
        if (r.kept.size() > 1000) r.kept.clear();
        // insert().second is true only for a new key, so each damaged version is reported once,
        // even when several IniFile objects load it.
        if (r.reported.insert(key).second)
            r.reports.push_back({path_, damage, damage_kept_ ? kept->second : std::string()});
    }
    // Damaged text is still parsed, so readers get whatever keys it holds; a file that could not
    // be read parses as empty.
    parse(decode_file(bytes));
}

// Every physical line becomes one Line, comments and blanks included, so serialize writes back
// unchanged lines with their own text. A '[' line is a section even without ']'. Keys split at the
// first '=', so values may contain '='. Lines starting with ';', lines without '=' and lines with
// an empty name stay other.
void IniFile::parse(const std::string& text) const {
    lines_.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        const std::size_t end = nl == std::string::npos ? text.size() : nl;
        std::string raw = text.substr(pos, end - pos);
        // The CR of CRLF is stripped; serialize adds CRLF back to every line.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        pos = nl == std::string::npos ? text.size() : nl + 1;

        Line l;
        const std::string t = trim(raw);
        if (!t.empty() && t[0] == '[') {
            const std::size_t close = t.find(']');
            l.kind = Line::section;
            l.name = trim(std::string_view(t).substr(
                1, close == std::string::npos ? std::string::npos : close - 1));
        } else if (!t.empty() && t[0] != ';') {
            // The split uses the untrimmed line, so the value keeps its surrounding spaces until
            // unquote trims them on read.
            const std::size_t eq = raw.find('=');
            if (eq != std::string::npos) {
                l.name = trim(std::string_view(raw).substr(0, eq));
                if (!l.name.empty()) {
                    l.kind = Line::key;
                    l.value = raw.substr(eq + 1);
                }
            }
        }
        // folded is set only for sections and keys, the only kinds that lookups compare.
        if (l.kind != Line::other) l.folded = fold_name(l.name);
        l.raw = std::move(raw);
        lines_.push_back(std::move(l));
    }
}

// Every line, the last included, ends in CRLF, whatever endings the file had.
std::string IniFile::serialize() const {
    std::string out;
    for (const Line& l : lines_) {
        out += l.raw;
        out += "\r\n";
    }
    return out;
}

// The stat check avoids rereading an unchanged file. After a reload the queued operations are
// replayed, so an open scope keeps its edits on top of the new content.
void IniFile::refresh() const {
    if (stat_file() == identity_) return;
    load_from_disk();
    for (const PendingOp& op : pending_) apply(op);
}

// First match wins: with duplicate headers, lookups and writes see only the first section of that
// name.
std::size_t IniFile::find_section(std::string_view folded) const {
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::section && lines_[i].folded == folded) return i;
    return std::string::npos;
}

// The section runs to the next header or past the last line, so trailing blank and comment lines
// belong to it.
std::size_t IniFile::section_end(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != Line::section) ++i;
    return i;
}

std::size_t IniFile::find_key(std::string_view section, std::string_view key) const {
    const std::size_t sec = find_section(fold_name(section));
    if (sec == std::string::npos) return std::string::npos;
    const std::string fk = fold_name(key);
    const std::size_t end = section_end(sec);
    for (std::size_t i = sec + 1; i < end; ++i)
        if (lines_[i].kind == Line::key && lines_[i].folded == fk) return i;
    return std::string::npos;
}

// Returns whether the lines changed, which decides whether commit marks the file dirty. Writing a
// value equal to the stored one returns false, so saving unchanged settings does not touch the
// disk.
bool IniFile::apply(const PendingOp& op) const {
    switch (op.kind) {
        case PendingOp::write: {
            Line kl;
            kl.kind = Line::key;
            kl.name = op.key;
            kl.folded = fold_name(op.key);
            kl.value = op.value;
            kl.raw = op.key + "=" + op.value;
            const std::size_t sec = find_section(fold_name(op.section));
            if (sec == std::string::npos) {
                // A new section is parted from earlier text by one blank line unless the last line
                // is already blank. Example: [a], x=1 becomes [a], x=1, blank, [b], y=2.
                if (!lines_.empty() && !is_blank_line(lines_.back().raw)) lines_.push_back({});
                Line sl;
                sl.kind = Line::section;
                sl.name = op.section;
                sl.folded = fold_name(op.section);
                sl.raw = "[" + op.section + "]";
                lines_.push_back(std::move(sl));
                lines_.push_back(std::move(kl));
                return true;
            }
            const std::size_t end = section_end(sec);
            for (std::size_t i = sec + 1; i < end; ++i) {
                Line& l = lines_[i];
                if (l.kind == Line::key && l.folded == kl.folded) {
                    // Only the first matching key in the section is changed. raw is rebuilt from
                    // the stored name, so the file's spelling of the key is kept but not its
                    // spacing around '='.
                    if (l.value == op.value) return false;
                    l.value = op.value;
                    l.raw = l.name + "=" + op.value;
                    return true;
                }
            }
            // A new key goes after the last line of its section, before the blank lines
            // that part it from the next one.
            std::size_t at = end;
            while (at > sec + 1 && is_blank_line(lines_[at - 1].raw)) --at;
            // Example: lines [a], x=1, blank, [b]. end is 3, the blank at 2 is stepped over, and
            // the new key goes in at 2, right after x=1.
            lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(kl));
            return true;
        }
        case PendingOp::erase_sec: {
            const std::string fs = fold_name(op.section);
            bool changed = false;
            // Repeats until no header matches, removing every section with that folded name along
            // with all its lines up to the next header.
            for (std::size_t sec = find_section(fs); sec != std::string::npos;
                 sec = find_section(fs)) {
                lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(sec),
                             lines_.begin() + static_cast<std::ptrdiff_t>(section_end(sec)));
                changed = true;
            }
            return changed;
        }
        case PendingOp::erase_key: {
            const std::size_t sec = find_section(fold_name(op.section));
            if (sec == std::string::npos) return false;
            const std::string fk = fold_name(op.key);
            bool changed = false;
            // section_end is recomputed each pass because erasing shifts the following lines; i
            // advances only when nothing was erased at it.
            for (std::size_t i = sec + 1; i < section_end(sec);) {
                if (lines_[i].kind == Line::key && lines_[i].folded == fk) {
                    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
                    changed = true;
                } else {
                    ++i;
                }
            }
            return changed;
        }
    }
    return false;
}

bool IniFile::write_to_disk() {
    if (!damage_.empty() && !damage_kept_) {
        // The only copy of what the file held: it stays until it can be kept elsewhere.
        ++failures_;
        error_ = "файл " + path_ + " повреждён (" + damage_ +
                 ") и не сохранён под другим именем: он не перезаписан";
        return false;
    }
    if (!damage_.empty()) {
        // The damaged file is kept elsewhere: what replaces it holds only what could be read,
        // so that it is not found damaged (and kept again) at every later start.
        std::string clean;
        // Control bytes other than tab are dropped, and the lines are reparsed from the cleaned
        // text, so the parsed state matches what is written.
        for (const Line& l : lines_) {
            for (char c : l.raw)
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') clean += c;
            clean += '\n';
        }
        parse(clean);
    }
    // Lines are held as UTF-8 and always written as cp1251, whatever encoding the file was read
    // in.
    const std::string bytes = utf8_to_cp1251(serialize());
    // errno is cleared so a failure that sets no errno is reported without a stale error text.
    errno = 0;
    if (!write_file_atomically(path_, bytes)) {
        const int err = errno;
        ++failures_;
        error_ = "не удалось записать файл " + path_ +
                 (err ? std::string(": ") + std::strerror(err) : std::string());
        return false;
    }
    // The stored identity is taken from the new file, so the next refresh does not reload this
    // write.
    dirty_ = false;
    damage_.clear();
    identity_ = stat_file();
    return true;
}

// Outside a scope the file is refreshed, the op applied and the file written at once. Inside one,
// the op is applied to the lines in memory and queued, and true is returned without touching the
// disk.
bool IniFile::commit(PendingOp op) {
    op.section = one_line(op.section);
    op.key = one_line(op.key);
    op.value = one_line(op.value);
    // Inside a scope the check against the disk waits for the flush, which replays every
    // pending change on whatever the file holds by then.
    if (scope_depth_ == 0) refresh();
    if (apply(op)) dirty_ = true;
    if (scope_depth_ > 0) {
        pending_.push_back(std::move(op));
        return true;
    }
    // dirty_ stays true after a failed write, so a later commit or flush retries with every change
    // made so far.
    return dirty_ ? write_to_disk() : true;
}

// pending_ is cleared whether or not the write succeeds, while dirty_ keeps the unsaved lines for
// a later attempt.
bool IniFile::flush() {
    // What another writer put in the file meanwhile is read in, and our changes replayed on it.
    refresh();
    const bool ok = dirty_ ? write_to_disk() : true;
    pending_.clear();
    return ok;
}

std::string IniFile::read_string(std::string_view section, std::string_view key,
                                 std::string_view def) const {
    refresh();
    const std::size_t i = find_key(section, key);
    if (i == std::string::npos) return std::string(def);
    return unquote(lines_[i].value);
}

// def is returned for any text that text_to_int does not accept.
int IniFile::read_integer(std::string_view section, std::string_view key, int def) const {
    int v = def;
    return text_to_int(read_string(section, key, ""), v) ? v : def;
}

// Any non-zero integer reads as true; text that is not an integer falls back to def.
bool IniFile::read_bool(std::string_view section, std::string_view key, bool def) const {
    return read_integer(section, key, def ? 1 : 0) != 0;
}

bool IniFile::section_exists(std::string_view section) const {
    refresh();
    return find_section(fold_name(section)) != std::string::npos;
}

bool IniFile::value_exists(std::string_view section, std::string_view key) const {
    refresh();
    return find_key(section, key) != std::string::npos;
}

// Each folded name is listed once, in file order, with the spelling of its first header.
std::vector<std::string> IniFile::read_sections() const {
    refresh();
    std::vector<std::string> out;
    std::vector<std::string> seen;
    for (const Line& l : lines_) {
        if (l.kind != Line::section) continue;
        bool dup = false;
        for (const auto& f : seen) dup = dup || f == l.folded;
        if (dup) continue;
        seen.push_back(l.folded);
        out.push_back(l.name);
    }
    return out;
}

std::vector<std::string> IniFile::read_section_keys(std::string_view section) const {
    std::vector<std::string> out;
    for (auto& kv : read_section_values(section)) out.push_back(std::move(kv.first));
    return out;
}

// Only the first section of that name is read. Repeated keys in it are all returned, in file
// order, with their values unquoted.
std::vector<std::pair<std::string, std::string>> IniFile::read_section_values(
    std::string_view section) const {
    refresh();
    std::vector<std::pair<std::string, std::string>> out;
    const std::size_t sec = find_section(fold_name(section));
    if (sec == std::string::npos) return out;
    const std::size_t end = section_end(sec);
    for (std::size_t i = sec + 1; i < end; ++i)
        if (lines_[i].kind == Line::key) out.emplace_back(lines_[i].name, unquote(lines_[i].value));
    return out;
}

bool IniFile::write_string(std::string_view section, std::string_view key, std::string_view value) {
    return commit({PendingOp::write, std::string(section), std::string(key), std::string(value)});
}

bool IniFile::write_integer(std::string_view section, std::string_view key, int value) {
    return write_string(section, key, std::to_string(value));
}

bool IniFile::write_bool(std::string_view section, std::string_view key, bool value) {
    return write_string(section, key, value ? "1" : "0");
}

bool IniFile::erase_section(std::string_view section) {
    return commit({PendingOp::erase_sec, std::string(section), {}, {}});
}

bool IniFile::delete_key(std::string_view section, std::string_view key) {
    return commit({PendingOp::erase_key, std::string(section), std::string(key), {}});
}

// Scopes nest through a counter, and only the outermost destructor flushes. Its result is not
// returned, so failures surface through the failure counter.
IniFile::UpdateScope::UpdateScope(IniFile& ini) : ini_(ini) {
    ++ini_.scope_depth_;
}

IniFile::UpdateScope::~UpdateScope() {
    if (--ini_.scope_depth_ == 0) ini_.flush();
}

}  // namespace lib
