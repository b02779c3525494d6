#pragma once

#include <sys/types.h>
#include <string>

namespace platform {

// The folder the instance keeps its settings and data in, always with a trailing '/'.
// TAVRO_HOME wins so that a station (or a test) can run the installed program in a folder of
// its own; otherwise every copy of the program lives beside its settings, as on the rig.
std::string program_folder();

// Pure form of the rule above. An empty or unset TAVRO_HOME (nullptr) falls back to the
// folder of exe_path.
std::string program_folder_from(const char* tavro_home, const std::string& exe_path);

// Adds a trailing '/' unless the text already ends with one.
std::string with_trailing_slash(std::string folder);

// Where the role markers and the instance sockets live: $XDG_RUNTIME_DIR/tavro, or
// /tmp/tavro-<uid> when that variable is unset or not an absolute path. No trailing '/'.
std::string runtime_folder_path(const char* xdg_runtime_dir, uid_t uid);

// Creates the runtime folder (mode 0700) when missing and checks that it is a real folder of
// ours that nobody else can enter: markers and sockets in a folder another user controls could
// be faked. Returns the path; throws std::system_error when the folder cannot be made safe.
std::string runtime_folder();

// Same, for a given path (tests).
std::string ensure_private_folder(const std::string& path);

}  // namespace platform
