#pragma once

#include <filesystem>
#include <string>

namespace core::platform {

// The abstract-namespace socket name beside the instance lock of `id_file` (without the leading
// NUL that puts it there): a hash of the file's absolute path, the same whatever happens to the
// file.
std::string instance_lock_name(const std::filesystem::path& id_file);

}  // namespace core::platform
