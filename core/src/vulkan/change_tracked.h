#pragma once

#include "vulkan/buffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace core::vulkan {

// A value with a changed flag: setting a different value stores it and raises the flag,
// setting an equal one does nothing. Kept for per-draw state that may be skipped when
// unchanged; nothing uses it yet.
template <class T, class Equal = std::equal_to<T>>
class ChangeTracked {
  public:
    ChangeTracked() = default;
    explicit ChangeTracked(T value) : value_(std::move(value)) {}

    void set(T value) {
        if (!Equal{}(value_, value)) {
            value_ = std::move(value);
            changed_ = true;
        }
    }
    const T& value() const { return value_; }
    bool changed() const { return changed_; }
    // The value and the flag, as one read.
    std::pair<const T&, bool> get() const { return {value_, changed_}; }

  private:
    T value_{};
    bool changed_ = false;
};

// Two buffers are the same when they are one object or have equal handle, memory and size.
struct SameBuffer {
    bool operator()(const std::optional<std::shared_ptr<Buffer>>& a,
                    const std::optional<std::shared_ptr<Buffer>>& b) const {
        if (!a || !b) {
            return a.has_value() == b.has_value();
        }
        const Buffer* x = a->get();
        const Buffer* y = b->get();
        if (x == y) {
            return true;
        }
        if (x == nullptr || y == nullptr) {
            return false;
        }
        return x->handle() == y->handle() && x->memory() == y->memory() && x->size() == y->size();
    }
};

using TrackedBool = ChangeTracked<bool>;
using TrackedU32 = ChangeTracked<std::uint32_t>;
using TrackedBuffer = ChangeTracked<std::optional<std::shared_ptr<Buffer>>, SameBuffer>;
using TrackedOptionalBytes = ChangeTracked<std::optional<std::vector<std::uint8_t>>>;
using TrackedBytes = ChangeTracked<std::vector<std::uint8_t>>;

}  // namespace core::vulkan
