/*
 * Works out where the program keeps its data, where an installed copy finds its shared files, and
 * the private runtime folder. program_folder gathers the environment variables and file-system
 * facts into a FolderFacts and hands them to the pure program_folder_from, so the rule can be
 * tested without touching the real environment. runtime_folder joins runtime_folder_path with
 * ensure_private_folder, which creates the folder and checks its owner and mode before any caller
 * puts markers or sockets in it.
 */
#include "platform/folders.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace platform {

std::string with_trailing_slash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}

std::string program_folder_from(const char* tavro_home, const std::string& exe_path) {
    // An empty TAVRO_HOME counts as unset. Example: "/srv/st" gives "/srv/st/", and "/srv/st/"
    // stays as it is.
    if (tavro_home != nullptr && *tavro_home != '\0') return with_trailing_slash(tavro_home);
    const auto slash = exe_path.rfind('/');
    // A path with no slash gives "./". So does a failed readlink, which leaves exe_path empty.
    // Example: "/opt/t/bin/tavro" gives "/opt/t/bin/".
    if (slash == std::string::npos) return "./";
    return exe_path.substr(0, slash + 1);
}

std::string program_folder_from(const FolderFacts& f) {
    if (f.tavro_home != nullptr && *f.tavro_home != '\0') return with_trailing_slash(f.tavro_home);
    const std::string beside = program_folder_from(nullptr, f.exe_path);
    // Only an installed copy, or one whose own folder cannot be written, moves on to the XDG or
    // home data folders.
    if (!f.installed && f.exe_folder_writable) return beside;
    // A relative XDG variable is ignored: it would depend on the current folder.
    if (f.xdg_data_home != nullptr && f.xdg_data_home[0] == '/')
        return with_trailing_slash(f.xdg_data_home) + "tavro/";
    // Example: HOME "/home/op" gives "/home/op/.local/share/tavro/". When neither variable is
    // absolute, the folder beside the executable is used even when it cannot be written.
    if (f.home != nullptr && f.home[0] == '/')
        return with_trailing_slash(f.home) + ".local/share/tavro/";
    return beside;
}

namespace {

std::string exe_path() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink writes no terminating NUL. A result that fills the whole buffer may be cut short,
    // so only a strictly shorter result is accepted; anything else gives "".
    if (n > 0 && static_cast<size_t>(n) < sizeof buffer) return {buffer, static_cast<size_t>(n)};
    return {};
}

// "<prefix>/share/tavro/" for "<prefix>/bin/tavro" when that folder exists, else "".
std::string share_folder_of(const std::string& exe) {
    const auto slash = exe.rfind('/');
    // slash < 4 guarantees four characters before the slash. Example: for "/usr/bin/tavro" the
    // slash is at 8, the text at 4..7 is "/bin", and substr(0, 5) plus "share/tavro/" gives
    // "/usr/share/tavro/".
    if (slash == std::string::npos || slash < 4 || exe.compare(slash - 4, 4, "/bin") != 0)
        return {};
    const std::string share = exe.substr(0, slash - 3) + "share/tavro/";
    struct stat st {};
    // stat follows symbolic links. A missing path or one that is not a folder means no installed
    // layout.
    if (::stat(share.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return share;
}

}  // namespace

std::string installed_share_folder() { return share_folder_of(exe_path()); }

std::string program_folder() {
    FolderFacts f;
    f.tavro_home = std::getenv("TAVRO_HOME");
    f.exe_path = exe_path();
    f.installed = !share_folder_of(f.exe_path).empty();
    // This tests the folder beside the executable, whatever TAVRO_HOME says; program_folder_from
    // checks TAVRO_HOME first anyway.
    f.exe_folder_writable = ::access(program_folder_from(nullptr, f.exe_path).c_str(), W_OK) == 0;
    f.xdg_data_home = std::getenv("XDG_DATA_HOME");
    f.home = std::getenv("HOME");
    return program_folder_from(f);
}

std::string runtime_folder_path(const char* xdg_runtime_dir, uid_t uid) {
    // A relative XDG_RUNTIME_DIR must be ignored: it would depend on the current folder.
    if (xdg_runtime_dir != nullptr && xdg_runtime_dir[0] == '/') {
        std::string base = xdg_runtime_dir;
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        // Trailing slashes are stripped, so "/run/user/1000/" gives "/run/user/1000/tavro". A bare
        // "/" gives "/tavro" rather than "//tavro".
        return (base == "/" ? std::string() : base) + "/tavro";
    }
    // Example: uid 1000 gives "/tmp/tavro-1000".
    return "/tmp/tavro-" + std::to_string(uid);
}

std::string ensure_private_folder(const std::string& path) {
    // EEXIST is accepted, so a folder that is already there, made by us or by anyone else, still
    // goes through the checks below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "cannot create " + path);
    struct stat st {};
    // lstat does not follow links, so a symbolic link at the path fails the S_ISDIR check instead
    // of being trusted.
    if (::lstat(path.c_str(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot inspect " + path);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw std::system_error(EPERM, std::generic_category(),
                                path + " is not a folder owned by this user");
    // Only the group and other bits are tested. Example: 0755 is tightened to 0700, while 0500 is
    // left as it is.
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot restrict " + path);
    return path;
}

std::string runtime_folder() {
    return ensure_private_folder(runtime_folder_path(std::getenv("XDG_RUNTIME_DIR"), ::geteuid()));
}

}  // namespace platform
