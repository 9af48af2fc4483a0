#pragma once

// Users of the machine besides the one running the tests, and processes of theirs, for tests of
// what one local user can do to another's processes. Only a test running as root can switch to
// such a user; elsewhere the tests that need one skip.

#ifndef _WIN32

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvel_test {

struct TestUser {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;

    // The command line that runs `program` with `args` as this user, keeping the environment.
    std::vector<std::string> command(const std::string& program,
                                     const std::vector<std::string>& args) const {
        std::vector<std::string> line{"--reuid=" + std::to_string(uid),
                                      "--regid=" + std::to_string(gid), "--clear-groups", "--",
                                      program};
        line.insert(line.end(), args.begin(), args.end());
        return line;
    }
};

inline constexpr const char* kSetpriv = "/usr/bin/setpriv";

// The user `name`, made (without a home, without a login) when missing. Absent unless the tests
// run as root, or when the user cannot be made.
inline std::optional<TestUser> test_user(const std::string& name) {
    if (::geteuid() != 0 || ::access(kSetpriv, X_OK) != 0) {
        return std::nullopt;
    }
    const std::string add =
        "useradd --system --no-create-home --shell /usr/sbin/nologin " + name + " >/dev/null 2>&1";
    const passwd* entry = ::getpwnam(name.c_str());
    // Tests running at once may add users at once: useradd refuses while another holds the
    // user database.
    for (int attempt = 0; entry == nullptr && attempt < 100; ++attempt) {
        if (std::system(add.c_str()) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        entry = ::getpwnam(name.c_str());
    }
    if (entry == nullptr) {
        return std::nullopt;
    }
    return TestUser{name, entry->pw_uid, entry->pw_gid};
}

// Why test_user gave none, for the skip message.
inline std::string no_test_user_reason() {
    if (::geteuid() != 0) {
        return "needs root, to run processes as test users of its own";
    }
    if (::access(kSetpriv, X_OK) != 0) {
        return std::string("needs ") + kSetpriv;
    }
    return "the test users could not be made with useradd";
}

inline void give_to(const std::filesystem::path& path, const TestUser& user) {
    ::chown(path.c_str(), user.uid, user.gid);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ec)) {
            ::lchown(entry.path().c_str(), user.uid, user.gid);
        }
    }
}

// A process of another user that squats what a lock of ours relies on, until it goes: it is a
// child of the test, which ends it.
class Squatter {
  public:
    enum class Kind {
        Listening,  // binds the lock's abstract socket name and listens
        FullQueue,  // the same, with its queue of connections full
        ReadLock,   // holds a read lock on the whole file
    };

    // `name`: the abstract socket name (without its leading NUL); `file`: the file to lock.
    Squatter(const TestUser& user, Kind kind, const std::string& name,
             const std::filesystem::path& file) {
        // Everything the child needs is made before the fork: after it, only system calls.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        const std::string path = file.string();
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
                ::setresuid(user.uid, user.uid, user.uid) != 0) {
                ::_exit(2);
            }
            if (kind == Kind::ReadLock) {
                const int fd = ::open(path.c_str(), O_RDONLY);
                struct flock range {};
                range.l_type = F_RDLCK;
                range.l_whence = SEEK_SET;
                if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &range) != 0) {
                    ::_exit(3);
                }
            } else {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                if (fd < 0 ||
                    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
                    ::listen(fd, kind == Kind::FullQueue ? 0 : 16) != 0) {
                    ::_exit(4);
                }
                // Connections nobody takes, until the next one is refused for want of room.
                while (kind == Kind::FullQueue) {
                    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                    if (client < 0) {
                        ::_exit(5);
                    }
                    if (::connect(client, reinterpret_cast<const sockaddr*>(&address), length) !=
                        0) {
                        break;
                    }
                }
            }
            const char sign = 1;
            (void)::write(ready[1], &sign, 1);
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        char sign = 0;
        ready_ = pid_ > 0 && ::read(ready[0], &sign, 1) == 1;
        ::close(ready[0]);
    }
    ~Squatter() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    Squatter(const Squatter&) = delete;
    Squatter& operator=(const Squatter&) = delete;

    bool ready() const { return ready_; }

  private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace korvel_test

#endif
