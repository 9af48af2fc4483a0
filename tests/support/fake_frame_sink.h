#pragma once

// A frame sink that keeps what the encoder thread writes, and frames made from plain bytes.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "capture/frame_sink.h"
#include "vulkan/capture_frame.h"

namespace korvel_test {

// Shared with the test, which reads it after the encoder thread ended.
struct SinkRecord {
    std::mutex mutex;
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> write_sizes;
    std::vector<const std::uint8_t*> write_starts;
    int opened = 0;
    bool finished = false;
    bool released = false;  // the sink is gone, finished or not
    bool aborted = false;
};

class FakeFrameSink final : public drelvane::capture::FrameSink {
  public:
    // Writes fail once `fail_after` bytes were taken; finish gives `exit_code`.
    FakeFrameSink(std::shared_ptr<SinkRecord> record, int exit_code = 0,
                  std::optional<std::size_t> fail_after = std::nullopt)
        : record_(std::move(record)), exit_code_(exit_code), fail_after_(fail_after) {
        std::lock_guard lock(record_->mutex);
        ++record_->opened;
    }
    ~FakeFrameSink() override {
        std::lock_guard lock(record_->mutex);
        record_->released = true;
    }
    FakeFrameSink(const FakeFrameSink&) = delete;
    FakeFrameSink& operator=(const FakeFrameSink&) = delete;

    core::util::Result<void> write(std::span<const std::uint8_t> bytes) override {
        std::lock_guard lock(record_->mutex);
        if (!open_ || (fail_after_ && record_->bytes.size() + bytes.size() > *fail_after_)) {
            return core::util::Error::text("broken pipe");
        }
        record_->bytes.insert(record_->bytes.end(), bytes.begin(), bytes.end());
        record_->write_sizes.push_back(bytes.size());
        record_->write_starts.push_back(bytes.data());
        return core::util::Ok();
    }
    bool is_open() const override { return open_; }
    void close() override { open_ = false; }
    core::util::Result<int> finish() override {
        open_ = false;
        std::lock_guard lock(record_->mutex);
        record_->finished = true;
        return exit_code_;
    }
    void abort() override {
        std::lock_guard lock(record_->mutex);
        record_->aborted = true;
    }

  private:
    std::shared_ptr<SinkRecord> record_;
    int exit_code_;
    std::optional<std::size_t> fail_after_;
    bool open_ = true;
};

// A captured frame that owns a copy of `bytes`.
inline std::shared_ptr<const core::vulkan::CapturedFrame> captured_frame(
    std::vector<std::uint8_t> bytes) {
    auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    const std::uint8_t* data = owner->data();
    const std::uint64_t length = owner->size();
    return std::make_shared<const core::vulkan::CapturedFrame>(core::util::Sender<std::uint64_t>(),
                                                               std::move(owner), data, length, 0);
}

}  // namespace korvel_test
