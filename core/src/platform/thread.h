#pragma once

#include "util/panic.h"
#include "util/result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace core::platform {

// How a thread ended. `message` is the what() of a std::exception or the text of a thrown
// std::string / const char*; absent for a normal end and for any other thrown type.
struct JoinResult {
    bool panicked = false;
    std::optional<std::string> message;
};

namespace detail {
// Runs `call(body)` on the new thread: names it, catches whatever escapes into `outcome`.
void thread_top(const std::string& name, JoinResult& outcome, void (*call)(void*), void* body);
}  // namespace detail

// An OS thread whose body may end by throwing; the exception is caught at the thread's top
// and reported by join(). An empty name leaves the OS thread unnamed.
class Thread {
  public:
    Thread() = default;  // not joinable
    Thread(Thread&&) noexcept = default;
    Thread& operator=(Thread&& other) noexcept {
        if (this != &other) {
            release();
            thread_ = std::move(other.thread_);
            outcome_ = std::move(other.outcome_);
            name_ = std::move(other.name_);
        }
        return *this;
    }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // An unjoined thread is detached, not joined: releasing a handle must never block the
    // owner on a thread that may wait for the owner itself (a reader of a channel the owner
    // still holds). The thread keeps its own share of the outcome.
    ~Thread() { release(); }

    // Starts `body`; the system's error text when the thread cannot be started.
    template <class F>
    static util::Result<Thread> try_spawn(std::string name, F&& body) {
        using Body = std::decay_t<F>;
        static_assert(std::is_invocable_v<Body&>, "a thread body takes no arguments");
        Thread t;
        t.name_ = std::move(name);
        t.outcome_ = std::make_shared<JoinResult>();
        try {
            t.thread_ = std::thread(
                [name = t.name_, outcome = t.outcome_, fn = Body(std::forward<F>(body))]() mutable {
                    detail::thread_top(
                        name, *outcome, [](void* p) { std::invoke(*static_cast<Body*>(p)); }, &fn);
                });
        } catch (const std::system_error& e) {
            return util::Error::text(e.what());
        }
        return t;
    }

    // As try_spawn, but a failure to start panics with "failed to spawn thread".
    template <class F>
    static Thread spawn(std::string name, F&& body) {
        auto started = try_spawn(std::move(name), std::forward<F>(body));
        if (!started.ok()) {
            util::panic("failed to spawn thread");
        }
        return std::move(started).value();
    }
    template <class F>
    static Thread spawn(F&& body) {
        return spawn(std::string(), std::forward<F>(body));
    }

    bool joinable() const { return thread_.joinable(); }
    const std::string& name() const { return name_; }

    // Waits for the end of the thread. Panics when the thread is not joinable.
    JoinResult join();
    // Lets the thread run on its own; it stays unjoinable afterwards.
    void detach() { release(); }

  private:
    void release() noexcept {
        if (thread_.joinable()) {
            thread_.detach();
        }
        outcome_.reset();
    }

    std::thread thread_;
    std::shared_ptr<JoinResult> outcome_;
    std::string name_;
};

}  // namespace core::platform
