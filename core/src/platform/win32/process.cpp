#include "platform/process.h"

#include <windows.h>

namespace core::platform {

std::uint32_t process_id() {
    return static_cast<std::uint32_t>(::GetCurrentProcessId());
}

}  // namespace core::platform
