#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace drelvane::background {

// The last-write time of each watched file, absent when it cannot be read (the file missing).
using FileStamps = std::vector<std::optional<std::filesystem::file_time_type>>;
FileStamps file_stamps(const std::vector<std::filesystem::path>& files);

// Calls `changed` whenever the stamps of `files` differ from the ones seen a period before
// (a file appearing or going counts), until stop is called.
class ConfigWatch {
  public:
    ConfigWatch(std::vector<std::filesystem::path> files, std::chrono::milliseconds period)
        : files_(std::move(files)), period_(period) {}

    // Thread body; returns once stop was called.
    void run(const std::function<void()>& changed);
    void stop();

  private:
    std::vector<std::filesystem::path> files_;
    std::chrono::milliseconds period_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
};

}  // namespace drelvane::background
