#include "platform/process.h"

#include <unistd.h>

namespace core::platform {

std::uint32_t process_id() {
    return static_cast<std::uint32_t>(::getpid());
}

std::uint32_t user_id() {
    return static_cast<std::uint32_t>(::geteuid());
}

}  // namespace core::platform
