#pragma once

#include <string>
#include <string_view>

namespace lib {

// Whole-file replacement: writes the bytes to a new file in the same folder, flushes it to disk
// and renames it over `path`, so a crash or a full disk leaves either the old or the new file,
// never half of one. Returns false (the old file intact, no temporary left) when a step fails.
bool write_file_atomically(const std::string& path, std::string_view bytes);

}  // namespace lib
