#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace core::util {

enum class RecvStatus { Ok, Empty, Timeout, Disconnected };

template <class T>
struct RecvResult {
    RecvStatus status;
    std::optional<T> value;  // set only when status is Ok

    bool ok() const { return status == RecvStatus::Ok; }
};

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel();

namespace detail {

template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 0;
    std::size_t receivers = 0;
    std::size_t waiting = 0;  // receivers blocked in a wait
};

// Each end type counts its live copies in the shared state so that the other side can tell
// when it is alone. `IsSender` picks which count this end holds.
template <class T, bool IsSender>
class ChannelEnd {
  public:
    ChannelEnd() = default;
    explicit ChannelEnd(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {
        attach();
    }
    ChannelEnd(const ChannelEnd& other) : state_(other.state_) { attach(); }
    ChannelEnd(ChannelEnd&& other) noexcept : state_(std::move(other.state_)) {}
    ChannelEnd& operator=(const ChannelEnd& other) {
        if (this != &other) {
            ChannelEnd copy(other);
            swap(copy);
        }
        return *this;
    }
    ChannelEnd& operator=(ChannelEnd&& other) noexcept {
        if (this != &other) {
            ChannelEnd taken(std::move(other));
            swap(taken);
        }
        return *this;
    }
    ~ChannelEnd() { detach(); }

    void swap(ChannelEnd& other) noexcept { state_.swap(other.state_); }

  protected:
    const std::shared_ptr<ChannelState<T>>& state() const { return state_; }

  private:
    void attach() {
        if (!state_) {
            return;
        }
        std::lock_guard lock(state_->mutex);
        ++count(*state_);
    }

    void detach() noexcept {
        if (!state_) {
            return;
        }
        // Messages left behind by the last receiver are destroyed outside the lock: a message
        // may own a sender of this very channel, whose destructor takes the lock again.
        std::deque<T> orphaned;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --count(*state_) == 0;
            if (last && !IsSender) {
                orphaned.swap(state_->queue);
            }
        }
        if (last && IsSender) {
            state_->ready.notify_all();  // blocked receivers must see the disconnect
        }
        state_.reset();
    }

    static std::size_t& count(ChannelState<T>& s) { return IsSender ? s.senders : s.receivers; }

    std::shared_ptr<ChannelState<T>> state_;
};

}  // namespace detail

// Sending end of an unbounded channel. Copyable: every copy is another sending end. A
// default-constructed or moved-from Sender is disconnected and drops whatever it is given.
template <class T>
class Sender : private detail::ChannelEnd<T, true> {
    using Base = detail::ChannelEnd<T, true>;

  public:
    Sender() = default;

    // Never blocks. False (and the value is dropped) once every Receiver is gone.
    bool send(T value) const {
        const auto& s = this->state();
        if (!s) {
            return false;
        }
        {
            std::lock_guard lock(s->mutex);
            if (s->receivers == 0) {
                return false;  // `value` dies after the lock is released
            }
            s->queue.push_back(std::move(value));
        }
        // Every waiter: one that only waits takes nothing, and a receiver that would take the
        // message must not sleep on behind it.
        s->ready.notify_all();
        return true;
    }

    // True while at least one Receiver exists.
    bool connected() const {
        const auto& s = this->state();
        if (!s) {
            return false;
        }
        std::lock_guard lock(s->mutex);
        return s->receivers > 0;
    }

  private:
    friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : Base(std::move(s)) {}
};

// Receiving end of an unbounded channel. Copyable: the copies share one queue and each message
// goes to exactly one of them. A default-constructed or moved-from Receiver is disconnected.
template <class T>
class Receiver : private detail::ChannelEnd<T, false> {
    using Base = detail::ChannelEnd<T, false>;

  public:
    Receiver() = default;

    // Blocks until a message arrives; nullopt once every Sender is gone and the queue is empty.
    std::optional<T> recv() const {
        const auto& s = this->state();
        if (!s) {
            return std::nullopt;
        }
        std::unique_lock lock(s->mutex);
        block(lock, *s);
        return pop(*s);
    }

    // Blocks until a message is queued or no Sender is left, and takes nothing: true when a
    // message is there to take.
    bool wait() const {
        const auto& s = this->state();
        if (!s) {
            return false;
        }
        std::unique_lock lock(s->mutex);
        block(lock, *s);
        return !s->queue.empty();
    }

    // As wait, but until `deadline` at most: Ok (a message is there to take), Timeout or
    // Disconnected; takes nothing.
    RecvStatus wait_until(std::chrono::steady_clock::time_point deadline) const {
        const auto& s = this->state();
        if (!s) {
            return RecvStatus::Disconnected;
        }
        std::unique_lock lock(s->mutex);
        ++s->waiting;
        s->ready.wait_until(lock, deadline, [&] { return !s->queue.empty() || s->senders == 0; });
        --s->waiting;
        if (!s->queue.empty()) {
            return RecvStatus::Ok;
        }
        return s->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Timeout;
    }

    // How many receivers of this channel are blocked in a wait for a message right now.
    std::size_t blocked_receivers() const {
        const auto& s = this->state();
        if (!s) {
            return 0;
        }
        std::lock_guard lock(s->mutex);
        return s->waiting;
    }

    // Never blocks: Ok, Empty, or Disconnected when the queue is empty and no Sender is left.
    RecvResult<T> try_recv() const {
        const auto& s = this->state();
        if (!s) {
            return {RecvStatus::Disconnected, std::nullopt};
        }
        std::lock_guard lock(s->mutex);
        return result(*s, RecvStatus::Empty);
    }

    // Waits at most `timeout` (a negative one counts as zero): Ok, Timeout or Disconnected.
    RecvResult<T> recv_timeout(std::chrono::nanoseconds timeout) const {
        const auto& s = this->state();
        if (!s) {
            return {RecvStatus::Disconnected, std::nullopt};
        }
        using Clock = std::chrono::steady_clock;
        const auto ready = [&] { return !s->queue.empty() || s->senders == 0; };
        std::unique_lock lock(s->mutex);
        const auto now = Clock::now();
        // A huge timeout would overflow the deadline; it is a plain blocking wait then.
        if (timeout > Clock::time_point::max() - now) {
            block(lock, *s);
        } else if (timeout > std::chrono::nanoseconds::zero()) {
            const auto deadline = now + std::chrono::duration_cast<Clock::duration>(timeout);
            ++s->waiting;
            s->ready.wait_until(lock, deadline, ready);
            --s->waiting;
        }
        return result(*s, RecvStatus::Timeout);
    }

    // True while at least one Sender exists (messages may still be queued either way).
    bool connected() const {
        const auto& s = this->state();
        if (!s) {
            return false;
        }
        std::lock_guard lock(s->mutex);
        return s->senders > 0;
    }

  private:
    friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : Base(std::move(s)) {}

    static void block(std::unique_lock<std::mutex>& lock, detail::ChannelState<T>& s) {
        ++s.waiting;
        s.ready.wait(lock, [&] { return !s.queue.empty() || s.senders == 0; });
        --s.waiting;
    }

    // Callers hold the lock.
    static std::optional<T> pop(detail::ChannelState<T>& s) {
        if (s.queue.empty()) {
            return std::nullopt;
        }
        std::optional<T> value(std::move(s.queue.front()));
        s.queue.pop_front();
        return value;
    }

    static RecvResult<T> result(detail::ChannelState<T>& s, RecvStatus when_empty) {
        if (auto value = pop(s)) {
            return {RecvStatus::Ok, std::move(value)};
        }
        return {s.senders == 0 ? RecvStatus::Disconnected : when_empty, std::nullopt};
    }
};

// An unbounded multi-producer, multi-consumer channel.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(std::move(state))};
}

}  // namespace core::util
