/*
 * Polls file times: run compares the stamps of each period with the last ones on its caller's
 * thread, and stop, called from another thread, wakes it from its wait.
 */
#include "background/config_watch.h"

namespace drelvane::background {

FileStamps file_stamps(const std::vector<std::filesystem::path>& files) {
    FileStamps stamps;
    for (const std::filesystem::path& file : files) {
        std::error_code ec;
        const auto time = std::filesystem::last_write_time(file, ec);
        stamps.push_back(ec ? std::nullopt : std::optional(time));
    }
    return stamps;
}

void ConfigWatch::run(const std::function<void()>& changed) {
    FileStamps seen = file_stamps(files_);
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, period_, [&] { return stopped_; })) {
        // Unlocked for the file reads and the callback, so that stop never has to wait for either.
        lock.unlock();
        FileStamps now = file_stamps(files_);
        if (now != seen) {
            seen = std::move(now);
            changed();
        }
        lock.lock();
    }
}

void ConfigWatch::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
}

}  // namespace drelvane::background
