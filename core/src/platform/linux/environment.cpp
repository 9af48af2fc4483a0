/*
 * Wraps the process environment in owned strings and paths. A variable set to nothing comes back
 * as an empty value, not as absent, so callers test for both.
 */
#include "platform/environment.h"

#include <cstdlib>
#include <string>

namespace core::platform {

std::optional<std::string> env_var(std::string_view name) {
    // The temporary string supplies the terminating NUL that a string_view may lack.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::filesystem::path> env_path(std::string_view name) {
    auto value = env_var(name);
    if (!value) {
        return std::nullopt;
    }
    return std::filesystem::path(std::move(*value));
}

void set_env_var(std::string_view name, std::string_view value) {
    ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

void unset_env_var(std::string_view name) {
    ::unsetenv(std::string(name).c_str());
}

}  // namespace core::platform
