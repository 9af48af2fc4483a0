/*
 * Builds a pipeline on a thread of its own and hands the outcome back through a slot shared with
 * that thread. start() spawns it, finished() polls without blocking, and join() collects the
 * outcome once. Destroying or overwriting a running build blocks until its thread has ended.
 */
#include "vulkan/pipeline_build_thread.h"

#include "util/panic.h"
#include "vulkan/pipeline_builder.h"

#include <new>
#include <utility>

namespace core::vulkan {

namespace {

// Marks the slot done however the body ends, a stopped thread included.
template <class Slot>
struct DoneOnExit {
    Slot& slot;
    ~DoneOnExit() { slot.done.store(true, std::memory_order_release); }
};

}  // namespace

util::Result<PipelineBuildThread> PipelineBuildThread::start(PipelineDesc desc,
                                                             PipelineBuildContext context) {
    try {
        // Thread and owner each hold the slot, so it keeps its address when the
        // PipelineBuildThread is moved.
        auto slot = std::make_shared<Slot>();
        auto thread = platform::Thread::try_spawn(
            kThreadName, [slot, desc = std::move(desc), context = std::move(context)]() mutable {
                // Declared before the lock, so destroyed after it: done turns true once the result
                // is written and the mutex released.
                DoneOnExit<Slot> done{*slot};
                ThreadBuild built = pipeline_build_thread_main(std::move(desc), std::move(context));
                std::lock_guard lock(slot->mutex);
                slot->result = std::move(built.result);
                slot->lacks_resources = built.lacks_resources;
            });
        if (!thread.ok()) {
            return std::move(thread).error();
        }
        return PipelineBuildThread(std::move(thread).value(), std::move(slot));
    } catch (const std::bad_alloc& e) {
        return util::Error::text(e.what());
    }
}

PipelineBuildThread& PipelineBuildThread::operator=(PipelineBuildThread&& other) noexcept {
    if (this != &other) {
        wait();
        thread_ = std::move(other.thread_);
        slot_ = std::move(other.slot_);
    }
    return *this;
}

PipelineBuildThread::~PipelineBuildThread() {
    wait();
}

void PipelineBuildThread::wait() noexcept {
    if (thread_.joinable()) {
        (void)thread_.join();
    }
}

bool PipelineBuildThread::finished() const {
    // The acquire load pairs with the release store in DoneOnExit. Without a slot there is nothing
    // to wait for, which counts as finished.
    return slot_ == nullptr || slot_->done.load(std::memory_order_acquire);
}

PipelineBuildOutcome PipelineBuildThread::join() {
    if (!thread_.joinable()) {
        util::panic("pipeline build joined twice");
    }
    const platform::JoinResult ended = thread_.join();
    PipelineBuildOutcome outcome;
    outcome.panicked = ended.panicked;
    outcome.panic_message = ended.message;
    // A panicked build may never have filled the slot, so only the panic message is passed on.
    if (!ended.panicked) {
        std::lock_guard lock(slot_->mutex);
        outcome.result = std::move(slot_->result);
        outcome.lacks_resources = slot_->lacks_resources;
        slot_->result.reset();
    }
    return outcome;
}

}  // namespace core::vulkan
