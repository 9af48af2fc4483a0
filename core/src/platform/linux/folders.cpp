#include "platform/folders.h"

#include "platform/environment.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "util/log.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

namespace core::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "core::platform";

std::string errno_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Empty when `dir` is a real directory owned by `uid` (its mode tightened to 0700), otherwise
// why it must not be used.
std::string check_private_dir(const fs::path& dir, std::uint32_t uid) {
    // O_NOFOLLOW refuses a symlink planted in the shared folder; checks then run on the
    // opened directory itself, so it cannot be swapped in between.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat link {};
        const bool found = ::lstat(dir.c_str(), &link) == 0;
        if (found && S_ISLNK(link.st_mode)) {
            return "it is a symbolic link";
        }
        if (error == ENOTDIR) {
            return "it is not a directory";
        }
        if (found && link.st_uid != uid) {
            return fmt::format("it is owned by user {}", link.st_uid);  // and closed to us
        }
        return errno_text(error);
    }
    std::string why;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = errno_text(errno);
    } else if (st.st_uid != uid) {
        why = fmt::format("it is owned by user {}", st.st_uid);
    } else if ((st.st_mode & 0777) != 0700 && ::fchmod(fd, 0700) != 0) {
        why = "cannot make it private: " + errno_text(errno);
    }
    ::close(fd);
    return why;
}

// Empty when `dir` can hold this user's private folder: a directory (links followed) owned by
// `uid`, and with `private_only` one that no one else may enter either.
std::string check_own_dir(const fs::path& dir, std::uint32_t uid, bool private_only) {
    if (!dir.is_absolute()) {
        return "it is not an absolute path";
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        return errno_text(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return "it is not a directory";
    }
    if (st.st_uid != uid) {
        return fmt::format("it is owned by user {}", st.st_uid);
    }
    if (private_only && (st.st_mode & 077) != 0) {
        return "others may enter it";
    }
    return {};
}

// `dir` made in `parent` (made first when missing), then checked as the first choice is.
std::string make_private_dir(const fs::path& parent, const fs::path& dir, std::uint32_t uid) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) {
        return ec.message();
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return errno_text(errno);
    }
    return check_private_dir(dir, uid);
}

}  // namespace

PrivateDirFallbacks private_dir_fallbacks() {
    PrivateDirFallbacks fallbacks;
    std::vector<char> buffer(16 * 1024);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(static_cast<uid_t>(user_id()), &entry, buffer.data(), buffer.size(), &found) ==
            0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
        fallbacks.account_home = fs::path(found->pw_dir);
    }
    if (auto runtime = env_path("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
        fallbacks.runtime_dir = *runtime;
    }
    return fallbacks;
}

std::optional<fs::path> local_app_data_dir() {
    // A relative XDG_DATA_HOME is invalid by the XDG rules and ignored.
    if (auto xdg = env_path("XDG_DATA_HOME"); xdg && xdg->is_absolute()) {
        return *xdg;
    }
    if (auto home = env_path("HOME"); home && !home->empty()) {
        return *home / ".local" / "share";
    }
    return std::nullopt;
}

fs::path temp_dir() {
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec || dir.empty()) {
        return "/tmp";
    }
    return dir;
}

std::optional<fs::path> private_temp_dir(const fs::path& temp, std::string_view name,
                                         const PrivateDirFallbacks& fallbacks) {
    const std::uint32_t uid = user_id();
    const std::string base = fmt::format("{}-{}", name, uid);
    fs::path dir = temp / path_from_utf8(base);

    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        // Nothing is there and nothing can be made: whoever writes into it will find out.
        return dir;
    }
    const std::string why = check_private_dir(dir, uid);
    if (why.empty()) {
        return dir;
    }

    // Every process of this user must land in the same folder (the supervisor, its hosts and
    // stop find each other there), so the next places are fixed ones only this user can write,
    // never a fresh name per process.
    struct Place {
        const char* what;
        fs::path parent;
        fs::path folder;
        bool private_only;
    };
    const fs::path leaf = path_from_utf8(name);
    std::vector<Place> places;
    if (fallbacks.account_home) {
        places.push_back({"home", *fallbacks.account_home,
                          *fallbacks.account_home / ".local" / "share" / leaf, false});
    }
    if (fallbacks.runtime_dir) {
        places.push_back(
            {"XDG_RUNTIME_DIR", *fallbacks.runtime_dir, *fallbacks.runtime_dir / leaf, true});
    }
    std::string refused;
    for (const Place& place : places) {
        std::string not_here = check_own_dir(place.parent, uid, place.private_only);
        if (not_here.empty()) {
            not_here = make_private_dir(place.folder.parent_path(), place.folder, uid);
        }
        if (not_here.empty()) {
            const std::string message =
                fmt::format("Refusing temporary folder {}: {}; using {}", path_to_utf8(dir), why,
                            path_to_utf8(place.folder));
            std::fprintf(stderr, "%s\n", message.c_str());
            KLOG_WARN(kTarget, "{}", message);
            return place.folder;
        }
        refused += fmt::format("; not {} {}: {}", place.what, path_to_utf8(place.parent), not_here);
    }
    const std::string message = fmt::format(
        "Refusing temporary folder {}: {}{}; no private folder is left for user {}: set HOME, "
        "XDG_DATA_HOME or KORVEL_DATA_DIR",
        path_to_utf8(dir), why, refused, uid);
    std::fprintf(stderr, "%s\n", message.c_str());
    KLOG_ERROR(kTarget, "{}", message);
    return std::nullopt;
}

}  // namespace core::platform
