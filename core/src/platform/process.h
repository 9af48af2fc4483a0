#pragma once

#include <cstdint>

namespace core::platform {

std::uint32_t process_id();

#if !defined(_WIN32)
// The effective user id, the owner of every file this process creates.
std::uint32_t user_id();
#endif

}  // namespace core::platform
