#pragma once

#include <string>

namespace core::platform {

// Names the calling thread for debuggers and system tools. Best effort: a system that cannot
// take the name (or only part of it) is not an error.
void set_current_thread_name(const std::string& name);

}  // namespace core::platform
