#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/folders.h"

namespace core::platform {

// Records the folder of the running executable, once per process (later calls keep the first
// value). Without an executable path the process ends with exit code 1.
void init_exe_path();

// The folder recorded by init_exe_path; stops the thread when it has not run.
std::filesystem::path get_exe_path();

// Where the program keeps its files, resolved on the first call (see resolve_data_dir). Only
// the "tmp" candidate and a per-user temporary folder are created by this; callers create the
// folder when they need it. Without any folder this user alone can write the process ends with
// 1 (the reason on standard error).
std::filesystem::path data_dir();

// Removes the file; any failure, a missing file included, is logged at error level.
void delete_file(const std::filesystem::path& path);

// Everything the data directory depends on, read from the process by data_dir.
struct DataDirSources {
    std::optional<std::filesystem::path> override_dir;  // KORVEL_DATA_DIR
    std::optional<std::filesystem::path> exe_dir;       // as recorded by init_exe_path
    std::optional<std::filesystem::path> exe_file;      // the executable, for its stem
    std::optional<std::filesystem::path> local_app_data;
    std::filesystem::path temp_dir;
    PrivateDirFallbacks temp_fallbacks;  // for a name in the temporary folder others took
    std::uint32_t process_id = 0;
};

// First match wins: a non-empty override, unchanged; "tmp" in the executable's folder when it
// can be created and written (tested with a probe file that is removed again); the folder
// named after the executable's stem ("korvel" without one) in the local application data; the
// same name in the temporary folder (per user on Linux, see private_temp_dir). Absent when
// that last one is refused with all its fallbacks; data_dir then ends the process with 1.
// Stops the thread when the executable folder is needed but was never recorded.
std::optional<std::filesystem::path> resolve_data_dir(const DataDirSources& sources);

}  // namespace core::platform
