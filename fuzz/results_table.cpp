// The results table "data.tim" opened and read record by record, the column list "inpgti.nbl"
// decoded, and the grid's in-place edits: the first input byte splits the two files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_file.h"
#include "records/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t split = std::min<std::size_t>(size - 1, data[0] * 4u);
    const std::string_view columns(reinterpret_cast<const char*>(data + 1), split);
    if (reg_file::decode_columns(columns).size() > reg_file::max_columns) std::abort();

    static fuzz::MemoryFile file;
    reg_file::File table;
    if (!table.open(file.hold(data + 1 + split, size - 1 - split))) return 0;
    const int n = table.count();
    if (static_cast<std::size_t>(n) != (size - 1 - split) / reg_file::record_size) std::abort();
    for (int i = 0; i < n; ++i) {
        const reg_file::Record r = table.record(i);
        (void)reg_file::table_time_text(r.time);
        (void)table.value(i, i % reg_file::value_count);
    }
    if (n > 0) table.set_value(n - 1, 0, 1.0f);
    (void)table.record(n);  // past the end reads as nothing
    return 0;
}
