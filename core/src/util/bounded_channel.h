#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "util/channel.h"

namespace core::util {

enum class TrySendStatus { Sent, Full, Disconnected };

namespace detail {

template <class T>
struct BoundedState {
    explicit BoundedState(std::size_t limit) : capacity(limit > 0 ? limit : 1) {}

    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<T> queue;
    std::size_t capacity;
    bool sender_alive = true;
    bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class BoundedSender;
template <class T>
class BoundedReceiver;
template <class T>
std::pair<BoundedSender<T>, BoundedReceiver<T>> make_bounded_channel(std::size_t capacity);

// The sending end of a channel that holds at most its capacity of values. One owner: it moves
// but does not copy. Dropping it closes the channel once the receiver has taken what is left.
template <class T>
class BoundedSender {
  public:
    BoundedSender() = default;  // disconnected
    BoundedSender(BoundedSender&&) noexcept = default;
    BoundedSender& operator=(BoundedSender&& other) noexcept {
        if (this != &other) {
            BoundedSender old(std::move(*this));
            state_ = std::move(other.state_);
        }
        return *this;
    }
    BoundedSender(const BoundedSender&) = delete;
    BoundedSender& operator=(const BoundedSender&) = delete;
    ~BoundedSender() {
        if (!state_) {
            return;
        }
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_alive = false;
        }
        state_->not_empty.notify_all();
    }

    // Waits while the channel is full. False (and the value is dropped) once the receiver is
    // gone.
    bool send(T value) {
        if (!state_) {
            return false;
        }
        {
            std::unique_lock lock(state_->mutex);
            state_->not_full.wait(lock, [&] {
                return !state_->receiver_alive || state_->queue.size() < state_->capacity;
            });
            if (!state_->receiver_alive) {
                return false;  // `value` dies after the lock is released
            }
            state_->queue.push_back(std::move(value));
        }
        state_->not_empty.notify_one();
        return true;
    }

    // Never waits; the value is dropped unless it was sent.
    TrySendStatus try_send(T value) {
        if (!state_) {
            return TrySendStatus::Disconnected;
        }
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) {
                return TrySendStatus::Disconnected;
            }
            if (state_->queue.size() >= state_->capacity) {
                return TrySendStatus::Full;
            }
            state_->queue.push_back(std::move(value));
        }
        state_->not_empty.notify_one();
        return TrySendStatus::Sent;
    }

    explicit operator bool() const { return state_ != nullptr; }

  private:
    friend std::pair<BoundedSender<T>, BoundedReceiver<T>> make_bounded_channel<T>(std::size_t);
    explicit BoundedSender(std::shared_ptr<detail::BoundedState<T>> state)
        : state_(std::move(state)) {}

    std::shared_ptr<detail::BoundedState<T>> state_;
};

// The receiving end. One owner; dropping it destroys what is still queued and lets every
// later send fail.
template <class T>
class BoundedReceiver {
  public:
    BoundedReceiver() = default;  // disconnected
    BoundedReceiver(BoundedReceiver&&) noexcept = default;
    BoundedReceiver& operator=(BoundedReceiver&& other) noexcept {
        if (this != &other) {
            BoundedReceiver old(std::move(*this));
            state_ = std::move(other.state_);
        }
        return *this;
    }
    BoundedReceiver(const BoundedReceiver&) = delete;
    BoundedReceiver& operator=(const BoundedReceiver&) = delete;
    ~BoundedReceiver() {
        if (!state_) {
            return;
        }
        // Destroyed outside the lock: a value may own the sender of this very channel.
        std::deque<T> left;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            left.swap(state_->queue);
        }
        state_->not_full.notify_all();
    }

    // Waits for a value; none once the sender is gone and nothing is left.
    std::optional<T> recv() {
        if (!state_) {
            return std::nullopt;
        }
        std::unique_lock lock(state_->mutex);
        state_->not_empty.wait(lock,
                               [&] { return !state_->queue.empty() || !state_->sender_alive; });
        return pop(lock);
    }

    // Waits at most `timeout`: Ok, Timeout, or Disconnected when the sender is gone and
    // nothing is left.
    RecvResult<T> recv_timeout(std::chrono::nanoseconds timeout) {
        if (!state_) {
            return {RecvStatus::Disconnected, std::nullopt};
        }
        std::unique_lock lock(state_->mutex);
        state_->not_empty.wait_for(lock, timeout,
                                   [&] { return !state_->queue.empty() || !state_->sender_alive; });
        const bool closed = !state_->sender_alive;
        if (auto value = pop(lock)) {
            return {RecvStatus::Ok, std::move(value)};
        }
        return {closed ? RecvStatus::Disconnected : RecvStatus::Timeout, std::nullopt};
    }

  private:
    friend std::pair<BoundedSender<T>, BoundedReceiver<T>> make_bounded_channel<T>(std::size_t);
    explicit BoundedReceiver(std::shared_ptr<detail::BoundedState<T>> state)
        : state_(std::move(state)) {}

    std::optional<T> pop(std::unique_lock<std::mutex>& lock) {
        if (state_->queue.empty()) {
            return std::nullopt;
        }
        std::optional<T> value(std::move(state_->queue.front()));
        state_->queue.pop_front();
        lock.unlock();
        state_->not_full.notify_one();
        return value;
    }

    std::shared_ptr<detail::BoundedState<T>> state_;
};

// A single-producer, single-consumer channel holding at most `capacity` values (at least 1).
template <class T>
std::pair<BoundedSender<T>, BoundedReceiver<T>> make_bounded_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::BoundedState<T>>(capacity);
    return {BoundedSender<T>(state), BoundedReceiver<T>(std::move(state))};
}

}  // namespace core::util
