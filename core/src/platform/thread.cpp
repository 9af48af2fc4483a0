#include "platform/thread.h"

#include "platform/thread_name.h"
#include "util/log.h"

#include <exception>

namespace core::platform {

namespace {

constexpr const char* kTarget = "core::util";

}  // namespace

namespace detail {

void thread_top(const std::string& name, JoinResult& outcome, void (*call)(void*), void* body) {
    if (!name.empty()) {
        set_current_thread_name(name);
    }
    try {
        call(body);
        return;
    } catch (const std::exception& e) {
        outcome.message = e.what();
    } catch (const std::string& text) {
        outcome.message = text;
    } catch (const char* text) {
        outcome.message = std::string(text != nullptr ? text : "");
    } catch (...) {
    }
    outcome.panicked = true;
    // A detached thread has nobody to report to; this line is all that is left of its end.
    KLOG_ERROR(kTarget, "thread '{}' panicked: {}", name.empty() ? "<unnamed>" : name,
               outcome.message.value_or("<unknown exception>"));
}

}  // namespace detail

JoinResult Thread::join() {
    if (!thread_.joinable()) {
        util::panic("join of a thread that is not joinable");
    }
    thread_.join();
    JoinResult result = std::move(*outcome_);
    outcome_.reset();
    return result;
}

}  // namespace core::platform
