/*
 * Exports a table to an .xls file through the office. A TableSnapshot copies, on the caller's
 * thread, the column layout and only the record values that the columns show, so the export never
 * touches the live grid. export_xls writes the snapshot sheet by sheet, in blocks, into a hidden
 * spreadsheet, and has the office store it under a temporary name beside the target. It then syncs
 * that file and renames it over the target, so the target is replaced only by a complete file.
 * ExportJob runs export_xls on its own thread, shares progress and a cancel flag with the caller,
 * and stops the office afterwards.
 */
#include "output/calc_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lib/numstr.h"
#include "output/calc_auto.h"
#include "records/reg_file.h"

namespace calc {

// --- the snapshot ---

namespace {

// Negative markers in value_index_ for the depth and time columns. They cannot collide with real
// value indexes, which are never negative.
constexpr int depth_column = -1;
constexpr int time_column = -2;

}  // namespace

std::shared_ptr<const TableSnapshot> TableSnapshot::of_rows(const TextGrid& grid, int first,
                                                            int last) {
    auto s = std::make_shared<TableSnapshot>();
    // Clamped to the table. For example, first -3 and last 999 on 10 records give 0..9; first >
    // last gives the layout and no rows.
    first = std::max(first, 0);
    last = std::min(last, grid.table.count() - 1);
    // The layout is taken first, because taking a row relies on slot_ and value_index_ being
    // filled.
    s->take(grid, -1);
    for (int i = first; i <= last; ++i) s->take(grid, i);
    return s;
}

std::shared_ptr<const TableSnapshot> TableSnapshot::of_range(const TextGrid& grid,
                                                             const TableRange& range) {
    auto s = std::make_shared<TableSnapshot>();
    s->take(grid, -1);
    for (int i = std::max(range.first, 0); i < grid.table.count() && i <= range.last; ++i) {
        const std::int32_t t = grid.table.time(i);
        // A missing bound does not filter. A record outside a given bound is skipped but the scan
        // continues.
        if ((range.from && t < *range.from) || (range.to && t > *range.to)) continue;
        s->take(grid, i);
    }
    return s;
}

// record -1: the layout. Only the values that columns show are kept.
void TableSnapshot::take(const TextGrid& grid, int record) {
    if (record < 0) {
        const std::vector<GridColumn>& columns = grid.columns();
        for (std::size_t c = 0; c < columns.size(); ++c) {
            headers_.push_back(columns[c].header);
            decimals_.push_back(columns[c].decimals);
            // Column 0 is always depth and column 1 always time, whatever value_index they carry.
            const int index = c == 0 ? depth_column : c == 1 ? time_column : columns[c].value_index;
            value_index_.push_back(index);
            // Only valid value indexes get a slot, numbered in column order. For example, indexes
            // 3, one past value_count, and 7 give slots 0, -1 and 1, and values_per_row_ becomes
            // 2.
            slot_.push_back(index >= 0 && index < reg_file::value_count ? values_per_row_++ : -1);
        }
        return;
    }
    const reg_file::Record r = grid.table.record(record);
    times_.push_back(r.time);
    depths_.push_back(r.depth);
    for (std::size_t c = 0; c < slot_.size(); ++c)
        if (slot_[c] >= 0) values_.push_back(r.values[static_cast<std::size_t>(value_index_[c])]);
}

// The same texts as TextGrid::cell_text.
void TableSnapshot::row_texts(int i, std::vector<std::string>& out) const {
    out.resize(headers_.size());
    const auto row = static_cast<std::size_t>(i);
    for (std::size_t c = 0; c < headers_.size(); ++c) {
        if (value_index_[c] == depth_column) {
            const float depth = depths_[row];
            // A depth of exactly 0 shows the no-depth text instead of a number.
            out[c] = depth == 0 ? std::string(TextGrid::no_depth_text)
                                : " " + lib::real_to_text(depth, 1) + " ";
        } else if (value_index_[c] == time_column) {
            out[c] = reg_file::table_time_text(times_[row]);
        } else if (slot_[c] >= 0) {
            // The row offset plus the slot. For example, row 2 and slot 1 with 2 values per row
            // give element 5.
            const float v = values_[row * static_cast<std::size_t>(values_per_row_) +
                                    static_cast<std::size_t>(slot_[c])];
            out[c] = " " + lib::real_to_text(v, decimals_[c]) + " ";
        } else {
            out[c].clear();
        }
    }
}

std::size_t TableSnapshot::bytes() const {
    // An estimate from the vectors' capacities and the header strings' capacities, not their
    // sizes.
    std::size_t n = sizeof(*this) + times_.capacity() * sizeof(std::int32_t) +
                    depths_.capacity() * sizeof(float) + values_.capacity() * sizeof(float);
    for (const std::string& h : headers_) n += h.capacity();
    return n;
}

// --- the export ---

namespace {

struct Cancelled {};

// A name beside the target that nothing else uses, of the form the program's start-up removes
// when a killed process left it behind.
std::string temporary_name(const std::string& target) {
    // The static atomic counter keeps names distinct between exports in one process, and the pid
    // separates processes.
    static std::atomic<unsigned> counter{0};
    return target + ".~" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + ".tmp";
}

std::string system_error(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

}  // namespace

ExportResult export_xls(Office& office, const TableSnapshot& table, const std::string& target,
                        ExportProgress& progress, int sheet_rows) {
    ExportResult result;
    progress.stage = Stage::starting;
    struct stat st{};
    if (target.empty()) {
        result.message = "не задан файл для экспорта";
        return result;
    }
    // A directory at the target path is refused; a target that does not exist yet is fine.
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        result.message = "\"" + target + "\" - это папка, а не файл";
        return result;
    }
    // The folder must take a new file before the office is started at all.
    const std::string tmp = temporary_name(target);
    // O_EXCL fails rather than reuse an existing name. The empty file proves that the folder
    // accepts a new file before the office is started.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        result.message = system_error("не удалось записать файл " + target, errno);
        return result;
    }
    ::close(fd);

    // Every failure after the temporary file exists goes through here: the file is removed and the
    // progress stage is marked done.
    const auto fail = [&](std::string message) {
        ::unlink(tmp.c_str());
        result.ok = false;
        result.message = std::move(message);
        progress.stage = Stage::done;
        return result;
    };

    OOCalcAuto calc(office);
    std::string why;
    const bool started = calc.start_office(why);
    // Cancel is checked before the start result, so a start cut short by the abort in cancel() is
    // reported as a cancellation.
    if (progress.cancel) {
        result.cancelled = true;
        return fail("экспорт прерван");
    }
    if (!started) return fail(std::string(office_start_error) + "\n" + why);
    try {
        try {
            calc.open_document(true, "");
        } catch (const OfficeError& e) {
            // When the office died, the error goes to the outer handler. Otherwise it is a
            // document failure while the office still runs.
            if (!office.running()) throw;
            return fail(std::string(document_error) + "\n" + e.what());
        }
        progress.stage = Stage::filling;
        calc.lock_document(false);
        // One row of each sheet holds the headers. For example, sheet_rows 65536 gives 65535 data
        // rows, and sheet_rows of 1 or less gives 1.
        const int data_rows_per_sheet = std::max(sheet_rows - 1, 1);
        // Ceiling division with at least one sheet, so an empty table still gets a header sheet.
        // For example, 100000 rows over 65535 gives 2.
        const int sheets = std::max(1, (table.rows() + data_rows_per_sheet - 1) / data_rows_per_sheet);
        std::vector<std::vector<std::string>> block;
        int next = 0;
        for (int s = 0; s < sheets; ++s) {
            calc.select_sheet(s, sheets > 1 ? "Таблица " + std::to_string(s + 1) : std::string());
            int sheet_row = 0;
            block.assign(1, table.headers());
            const int end = std::min(table.rows(), next + data_rows_per_sheet);
            // The header block keeps the loop going once even when the sheet has no data rows
            // left.
            while (next < end || !block.empty()) {
                // Blocks hold at most block_rows rows, the header row included.
                while (next < end && static_cast<int>(block.size()) < block_rows) {
                    block.emplace_back();
                    table.row_texts(next++, block.back());
                }
                calc.set_block(0, sheet_row, block);
                sheet_row += static_cast<int>(block.size());
                block.clear();
                progress.rows_done = next;
                // Cancel is checked after each block, so a cancel takes effect within one block's
                // call.
                if (progress.cancel) throw Cancelled{};
            }
        }
        calc.lock_document(true);
        progress.stage = Stage::storing;
        // The file is written in one call, whose time grows with the table.
        const auto limit = office.call_limit();
        // The limit is extended by 1 ms per row and restored on both the success and the failure
        // path.
        office.set_call_limit(limit + std::chrono::milliseconds(table.rows()));
        try {
            calc.store_document(tmp, 2);
        } catch (...) {
            office.set_call_limit(limit);
            throw;
        }
        office.set_call_limit(limit);
        calc.close_document();
    } catch (const Cancelled&) {
        // A failing close is ignored here; the abort that came with the cancel may have broken the
        // office calls.
        try {
            calc.close_document();
        } catch (const OfficeError&) {
        }
        result.cancelled = true;
        return fail("экспорт прерван");
    } catch (const OfficeError& e) {
        // An abort breaks the call in progress, so an office error after a cancel counts as the
        // cancellation.
        if (progress.cancel) {
            result.cancelled = true;
            return fail("экспорт прерван");
        }
        return fail(std::string("Экспорт не выполнен: ") + e.what());
    }

    // The office wrote the file; it reaches the disk before it takes the target's name.
    const int done = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = done >= 0 && ::fsync(done) == 0;
    if (done >= 0) ::close(done);
    // A size of 0 means the office did not write into the empty file that was created.
    if (!synced || ::stat(tmp.c_str(), &st) != 0 || st.st_size == 0)
        return fail("LibreOffice не записал файл " + target);
    // The temporary file lies beside the target, so rename replaces the target in one step.
    if (std::rename(tmp.c_str(), target.c_str()) != 0)
        return fail(system_error("не удалось записать файл " + target, errno));
    result.ok = true;
    result.rows = table.rows();
    progress.stage = Stage::done;
    return result;
}

// --- the job ---

ExportJob::ExportJob(std::shared_ptr<const TableSnapshot> table, std::string target,
                     ExportOptions options)
    : table_(std::move(table)),
      target_(std::move(target)),
      office_(options.office),
      sheet_rows_(options.sheet_rows) {
    // The office is stopped after every export, whatever its outcome. The result is stored under
    // the mutex before finished_ is set.
    worker_ = std::thread([this] {
        ExportResult r = export_xls(office_, *table_, target_, progress_, sheet_rows_);
        office_.stop();
        {
            std::lock_guard lock(result_mutex_);
            result_ = std::move(r);
        }
        finished_ = true;
    });
}

ExportJob::~ExportJob() {
    // An export still running is cancelled, so the join does not wait for the whole export.
    if (!finished_) cancel();
    if (worker_.joinable()) worker_.join();
}

void ExportJob::cancel() {
    // The flag is set before the abort, so an office call cut short by the abort is reported as a
    // cancellation.
    progress_.cancel = true;
    office_.abort();
}

ExportResult ExportJob::result() {
    // Blocks until the worker ends. Once it has been joined, later calls return the same stored
    // result.
    if (worker_.joinable()) worker_.join();
    std::lock_guard lock(result_mutex_);
    return result_;
}

}  // namespace calc
