#pragma once

#include <sys/types.h>
#include <string>

namespace platform {

// The folder the instance keeps its settings and data in, always with a trailing '/'.
// TAVRO_HOME wins so that a station (or a test) can run the installed program in a folder of
// its own; otherwise every copy of the program lives beside its settings, as on the rig. A
// program installed from the package (in <prefix>/bin beside <prefix>/share/tavro), or one
// whose folder cannot be written, keeps its station in $XDG_DATA_HOME/tavro (by default
// ~/.local/share/tavro) instead: a system folder is never written at run time, even by root.
std::string program_folder();

// Pure form of the rule above without the installed case. An empty or unset TAVRO_HOME
// (nullptr) falls back to the folder of exe_path.
std::string program_folder_from(const char* tavro_home, const std::string& exe_path);

// What the rule looks at.
struct FolderFacts {
    const char* tavro_home = nullptr;
    std::string exe_path;
    bool installed = false;           // <prefix>/bin/tavro with <prefix>/share/tavro
    bool exe_folder_writable = true;
    const char* xdg_data_home = nullptr;
    const char* home = nullptr;
};
std::string program_folder_from(const FolderFacts& facts);

// Where the installed program finds its help pages and other shared files: <prefix>/share/tavro
// for <prefix>/bin/tavro, with a trailing '/'; "" when the program does not run from an
// installed layout.
std::string installed_share_folder();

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
