#pragma once

#include <string>
#include <string_view>

namespace lib {

// Whole-file replacement: writes the bytes to a new file in the same folder, flushes it to disk
// and renames it over `path`, so a crash or a full disk leaves either the old or the new file,
// never half of one. Returns false (the old file intact, no temporary left) when a step fails.
bool write_file_atomically(const std::string& path, std::string_view bytes);

// Removes the temporary files of write_file_atomically ("<name>.~<pid>-<n>.tmp") that a killed
// process left in `folder` and its subfolders (`depth` levels down). Files of a process that
// still runs are kept. Returns how many were removed.
int remove_stale_temporaries(const std::string& folder, int depth = 2);

// Keeps a file that could not be read beside it: "<path>.damaged-<YYYYMMDD-HHMMSS>" (a further
// "-n" when that name is taken), as a second name of the same file, or a copy where a second
// name cannot be made. Returns the name kept, or "" when nothing could be kept.
std::string keep_damaged_file(const std::string& path);

}  // namespace lib
