#pragma once

// The name of an X display that has no server and gets none while the object lives: a
// server started meanwhile (Xvfb -displayfd takes the lowest free number, xvfb-run -a the
// first without a lock file) finds the number taken.

#ifndef _WIN32

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace korvel_test {

class DisplayWithoutServer {
  public:
    DisplayWithoutServer() {
        for (int number = kFirst; number < kFirst + kTried && display_.empty(); ++number) {
            take(number);
        }
    }
    ~DisplayWithoutServer() {
        if (!lock_file_.empty()) {
            std::error_code ec;
            std::filesystem::remove(lock_file_, ec);
        }
        if (socket_ >= 0) {
            ::close(socket_);
        }
    }
    DisplayWithoutServer(const DisplayWithoutServer&) = delete;
    DisplayWithoutServer& operator=(const DisplayWithoutServer&) = delete;

    // ":N", or empty when no number could be reserved.
    const std::string& display() const { return display_; }

  private:
    static constexpr int kFirst = 400;
    static constexpr int kTried = 200;

    void take(int number) {
        const std::string socket_path = "/tmp/.X11-unix/X" + std::to_string(number);
        if (std::filesystem::exists(socket_path)) {
            return;
        }
        // A server listens on the abstract name too; bound here and never listened on, it
        // makes a server's bind fail while a client's connect is refused at once.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, socket_path.data(), socket_path.size());
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socket_path.size());
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
            ::close(fd);
            return;
        }
        // A server given the number itself checks the lock file, which names a live process.
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        const int lock_fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
        if (lock_fd < 0) {
            ::close(fd);
            return;
        }
        char pid[16];
        const int written = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getpid()));
        (void)!::write(lock_fd, pid, static_cast<std::size_t>(written));
        ::close(lock_fd);
        socket_ = fd;
        lock_file_ = lock;
        display_ = ":" + std::to_string(number);
    }

    int socket_ = -1;
    std::string lock_file_;
    std::string display_;
};

}  // namespace korvel_test

#endif
