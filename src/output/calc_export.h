#pragma once
// The results table as a spreadsheet file (.xls, the "MS Excel 97" format) made by LibreOffice
// Calc, and the worker that makes it beside a running window.
//
// Hand-over between threads: the main thread takes a TableSnapshot of the table (the records'
// numbers and the column layout, never the live table, which goes on growing and may be
// edited or cleared meanwhile) and hands it to the worker as an immutable shared object. The
// worker turns it into texts one block of rows at a time, so its own memory grows with the
// block, not with the table. What comes back (rows done, the stage, the result) passes through
// ExportProgress: atomics, and the result under its mutex, read once `finished` is set.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output/calc_office.h"
#include "records/table_csv.h"
#include "records/text_grid.h"

namespace calc {

// Rows that go into the office in one call.
inline constexpr int block_rows = 1000;
// Rows of a sheet in the XLS format (header row included); a longer table goes on in further
// sheets, each with its own header row.
inline constexpr int xls_sheet_rows = 65536;

class TableSnapshot {
public:
    // Record indices first..last of the grid (clipped to its records; first > last: none).
    static std::shared_ptr<const TableSnapshot> of_rows(const TextGrid& grid, int first, int last);
    // The records of `range` (record indices and times).
    static std::shared_ptr<const TableSnapshot> of_range(const TextGrid& grid,
                                                         const TableRange& range);

    int rows() const { return static_cast<int>(times_.size()); }
    int columns() const { return static_cast<int>(headers_.size()); }
    const std::vector<std::string>& headers() const { return headers_; }
    // The texts the grid shows in the row's cells.
    void row_texts(int i, std::vector<std::string>& out) const;
    // Bytes held (for the benchmark).
    std::size_t bytes() const;

private:
    void take(const TextGrid& grid, int record);

    std::vector<std::string> headers_;
    std::vector<int> decimals_;      // per column
    std::vector<int> value_index_;   // per column: the record's value, -1 depth, -2 time
    int values_per_row_ = 0;         // distinct values kept per row
    std::vector<int> slot_;          // per column: where its value sits in a row's values
    std::vector<std::int32_t> times_;
    std::vector<float> depths_;
    std::vector<float> values_;  // values_per_row_ per row
};

enum class Stage { starting, filling, storing, done };

struct ExportProgress {
    std::atomic<int> rows_done{0};
    std::atomic<Stage> stage{Stage::starting};
    std::atomic<bool> cancel{false};
};

struct ExportResult {
    bool ok = false;
    bool cancelled = false;
    std::string message;  // what went wrong, for the operator (empty when ok)
    int rows = 0;
};

struct ExportOptions {
    OfficeOptions office;
    int sheet_rows = xls_sheet_rows;
};

// The message when the office cannot be started or reached.
inline constexpr const char* office_start_error = "Ошибка при создании OpenOffice";
inline constexpr const char* document_error =
    "Ошибка при открытии шаблона отчета.\nФайл поврежден или не найден.";

// Writes the table into `target` through `office` (started when it does not run): into a
// temporary file beside the target, renamed over it only when complete, so the target name
// never holds half a file; on any failure the temporary file is removed and the target is as
// before. An empty snapshot gives the header row alone. Runs on the calling thread.
ExportResult export_xls(Office& office, const TableSnapshot& table, const std::string& target,
                        ExportProgress& progress, int sheet_rows = xls_sheet_rows);

// One export on its own worker thread with its own office, ended at the end by its pid.
class ExportJob {
public:
    ExportJob(std::shared_ptr<const TableSnapshot> table, std::string target,
              ExportOptions options = {});
    ~ExportJob();  // cancels and waits for the worker
    ExportJob(const ExportJob&) = delete;
    ExportJob& operator=(const ExportJob&) = delete;

    const ExportProgress& progress() const { return progress_; }
    int total_rows() const { return table_->rows(); }
    // Any thread: the office process, 0 when none runs.
    pid_t office_pid() const { return office_.pid(); }
    // Any thread: the export stops; the office is ended at once, so a long call under way
    // does not hold it up.
    void cancel();
    bool finished() const { return finished_.load(); }
    // After finished(): the outcome (the worker has ended).
    ExportResult result();

private:
    std::shared_ptr<const TableSnapshot> table_;
    std::string target_;
    ExportProgress progress_;
    Office office_;
    int sheet_rows_;
    std::atomic<bool> finished_{false};
    std::mutex result_mutex_;  // guards result_
    ExportResult result_;
    std::thread worker_;
};

}  // namespace calc
