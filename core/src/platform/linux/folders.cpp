#include "platform/folders.h"

#include "platform/environment.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "util/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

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
        if (::lstat(dir.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return "it is a symbolic link";
        }
        if (error == ENOTDIR) {
            return "it is not a directory";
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

}  // namespace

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

fs::path private_temp_dir(const fs::path& temp, std::string_view name) {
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

    std::string fresh = (temp / path_from_utf8(base + "-XXXXXX")).string();
    fs::path chosen;
    if (::mkdtemp(fresh.data()) != nullptr) {
        chosen = fresh;
    } else {
        // Not even a fresh folder: a name no one can have prepared for this process.
        chosen = temp / path_from_utf8(fmt::format("{}-{}", base, process_id()));
    }
    const std::string message = fmt::format("Refusing temporary folder {}: {}; using {}",
                                            path_to_utf8(dir), why, path_to_utf8(chosen));
    std::fprintf(stderr, "%s\n", message.c_str());
    KLOG_WARN(kTarget, "{}", message);
    return chosen;
}

}  // namespace core::platform
