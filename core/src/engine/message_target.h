#pragma once

#include <cstdint>

namespace core::engine {

enum class MessageTarget : std::uint8_t {
    Update = 0,
    Render = 1,
    All = 2,  // update, then render, then main
    Main = 3,
};

}  // namespace core::engine
