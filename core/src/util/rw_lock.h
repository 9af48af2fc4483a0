#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace core::util {

// A value behind a read-write lock that remembers when a writer's thread stopped abnormally
// while holding it: the value may be half-changed, so readers and writers that have a fallback
// skip it. A writer guard that is destroyed during stack unwinding poisons the lock.
template <class T>
class RwLock {
  public:
    class ReadGuard {
      public:
        ReadGuard() = default;  // empty: the lock was poisoned
        ReadGuard(ReadGuard&& other) noexcept
            : lock_(std::move(other.lock_)), value_(std::exchange(other.value_, nullptr)) {}
        ReadGuard& operator=(ReadGuard&& other) noexcept {
            if (this != &other) {
                lock_ = std::move(other.lock_);
                value_ = std::exchange(other.value_, nullptr);
            }
            return *this;
        }
        explicit operator bool() const { return value_ != nullptr; }
        const T& operator*() const { return *value_; }
        const T* operator->() const { return value_; }

      private:
        friend class RwLock;
        ReadGuard(std::shared_lock<std::shared_mutex> held, const T* value)
            : lock_(std::move(held)), value_(value) {}
        std::shared_lock<std::shared_mutex> lock_;
        const T* value_ = nullptr;
    };

    class WriteGuard {
      public:
        WriteGuard() = default;  // empty: the lock was poisoned
        WriteGuard(WriteGuard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)),
              lock_(std::move(other.lock_)),
              unwinding_at_entry_(other.unwinding_at_entry_) {}
        WriteGuard& operator=(WriteGuard&& other) noexcept {
            if (this != &other) {
                finish();
                owner_ = std::exchange(other.owner_, nullptr);
                lock_ = std::move(other.lock_);
                unwinding_at_entry_ = other.unwinding_at_entry_;
            }
            return *this;
        }
        WriteGuard(const WriteGuard&) = delete;
        WriteGuard& operator=(const WriteGuard&) = delete;
        ~WriteGuard() { finish(); }

        explicit operator bool() const { return owner_ != nullptr; }
        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

      private:
        friend class RwLock;
        WriteGuard(RwLock* owner, std::unique_lock<std::shared_mutex> held)
            : owner_(owner),
              lock_(std::move(held)),
              unwinding_at_entry_(std::uncaught_exceptions()) {}

        // Poisons before the lock is released, so no other thread sees the value unmarked.
        void finish() {
            if (owner_ != nullptr && std::uncaught_exceptions() > unwinding_at_entry_) {
                owner_->poisoned_.store(true, std::memory_order_release);
            }
            owner_ = nullptr;
            if (lock_.owns_lock()) {
                lock_.unlock();
            }
        }

        RwLock* owner_ = nullptr;
        std::unique_lock<std::shared_mutex> lock_;
        int unwinding_at_entry_ = 0;
    };

    template <class... Args>
    explicit RwLock(Args&&... args) : value_(std::forward<Args>(args)...) {}
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    // Blocks until the lock is held; an empty guard (lock released again) when poisoned.
    ReadGuard read() const {
        std::shared_lock held(mutex_);
        if (is_poisoned()) {
            return {};
        }
        return ReadGuard(std::move(held), &value_);
    }

    WriteGuard write() {
        std::unique_lock held(mutex_);
        if (is_poisoned()) {
            return {};
        }
        return WriteGuard(this, std::move(held));
    }

    bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

  private:
    mutable std::shared_mutex mutex_;
    T value_;
    std::atomic<bool> poisoned_{false};
};

}  // namespace core::util
