#pragma once

#include <variant>

namespace core::platform {

// Input that belongs to a device rather than to a window.
struct DeviceEvent {
    // Relative mouse motion in the device's own units (no pointer acceleration where the
    // window system can give it).
    struct MouseMotion {
        double dx = 0.0;
        double dy = 0.0;
    };

    using Kind = std::variant<MouseMotion>;

    Kind kind;

    template <class T>
    const T* get() const {
        return std::get_if<T>(&kind);
    }
};

}  // namespace core::platform
