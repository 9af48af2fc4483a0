#pragma once

#include "platform/thread.h"
#include "util/result.h"
#include "vulkan/pipeline.h"
#include "vulkan/pipeline_build_context.h"
#include "vulkan/records/pipeline_desc.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace core::vulkan {

// How a "pipeline-build" thread ended.
struct PipelineBuildOutcome {
    // The build stopped its thread (a programming error such as a description without its
    // shaders); `panic_message` says why when it can.
    bool panicked = false;
    std::optional<std::string> panic_message;
    // The built pipeline, or the failure as text. Absent when the thread panicked.
    std::optional<util::Result<Pipeline>> result;
    // The build failed for want of memory or threads: it may succeed with fewer beside it.
    bool lacks_resources = false;
};

// A graphics pipeline built on its own "pipeline-build" thread, from a copy of the description
// and the context. The thread touches nothing of the renderer; its result is handed over by
// join(). Dropping an unjoined build waits for its thread, so no build outlives its owner.
class PipelineBuildThread {
  public:
    static constexpr const char* kThreadName = "pipeline-build";

    // The system's error text when the thread cannot be started, for want of threads or memory.
    static util::Result<PipelineBuildThread> start(PipelineDesc desc, PipelineBuildContext context);

    PipelineBuildThread(PipelineBuildThread&&) noexcept = default;
    PipelineBuildThread& operator=(PipelineBuildThread&& other) noexcept;
    PipelineBuildThread(const PipelineBuildThread&) = delete;
    PipelineBuildThread& operator=(const PipelineBuildThread&) = delete;
    ~PipelineBuildThread();

    // The build has ended (stored its result or stopped), so join() returns at once.
    bool finished() const;
    // Waits for the end of the thread. Once only; panics when joined before.
    PipelineBuildOutcome join();

  private:
    struct Slot {
        std::atomic<bool> done{false};
        std::mutex mutex;
        std::optional<util::Result<Pipeline>> result;  // guarded by mutex
        bool lacks_resources = false;                  // guarded by mutex
    };

    PipelineBuildThread(platform::Thread thread, std::shared_ptr<Slot> slot)
        : thread_(std::move(thread)), slot_(std::move(slot)) {}
    void wait() noexcept;

    platform::Thread thread_;
    std::shared_ptr<Slot> slot_;
};

}  // namespace core::vulkan
