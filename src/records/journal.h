#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/signals2/signal.hpp>

// The operator's event journal: time-stamped lines kept in "события.txt" (cp1251, CR LF) and
// shown on the journal page. Main thread only. The file is rewritten whole (temporary file +
// rename) after every change, so a crash loses no entry; flush_journal() at exit does the same.
class Journal {
public:
    // Returns the current local time as a day-count date-time; tests pass a fixed clock.
    using Clock = std::function<double()>;

    static constexpr std::size_t capacity = 256;  // lines kept before an addition

    Journal();
    explicit Journal(Clock clock);

    // Stores the path, empties the list and loads the file's lines when it exists. A missing
    // or unreadable file gives an empty journal.
    void attach_journal(const std::string& path);

    // Adds "[h:mm:ss d.mm.yyyy]     text", or an empty line for an empty text, after dropping
    // the oldest lines while more than `capacity` are held. Saves the file and raises changed.
    void add_journal_entry(std::string_view text);

    // The operator's "clear": empties the list and adds "Очищен журнал".
    void clear_journal();

    // Saves the list to the file; returns false when it could not (the caller may ignore it).
    bool flush_journal();

    const std::vector<std::string>& lines() const { return lines_; }
    const std::string& path() const { return path_; }

    // Raised once per change of the list (the journal page refreshes).
    boost::signals2::signal<void()> changed;

private:
    Clock clock_;
    std::string path_;
    std::vector<std::string> lines_;  // UTF-8
};

// The journal line for a text at the given day-count date-time (the entry rule above).
std::string journal_entry_text(std::string_view text, double when);

// The program's own entries.
inline constexpr std::string_view journal_file_name = "события.txt";
inline constexpr std::string_view journal_text_start = "Запуск программы";
inline constexpr std::string_view journal_text_close = "Закрытие программы";
inline constexpr std::string_view journal_text_cleared = "Очищен журнал";
inline constexpr std::string_view journal_text_calibrated = "Произведена калибровка хроматографа";
inline constexpr std::string_view journal_text_calibration_saved =
    "Результат калибровки сохранен в файл";
inline constexpr std::string_view journal_text_calibration_loaded =
    "Результат калибровки загружен из файла";
