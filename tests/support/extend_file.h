#pragma once

#include <cstdint>
#include <filesystem>

namespace korvel_test {

// Makes an existing file claim `size` bytes without writing them, so a test of an oversized
// file needs no disk space for it. The Windows C runtime's resize refuses any size beyond the
// free space of the disk, so it is not used there. Throws std::system_error on failure.
void extend_file(const std::filesystem::path& path, std::uintmax_t size);

}  // namespace korvel_test
