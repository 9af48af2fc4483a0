/*
 * Decides once per process where the program keeps its files, and ends the process when no folder
 * qualifies. init_exe_path stores the executable's folder under a mutex; data_dir gathers the
 * environment, that folder and the system folders into one DataDirSources and lets
 * resolve_data_dir choose among them. init_exe_path therefore has to run before the first data_dir
 * call, unless a non-empty override is set.
 */
#include "platform/io.h"

#include "platform/environment.h"
#include "platform/executable_path.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "util/log.h"
#include "util/panic.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

namespace core::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "core::util::io";
constexpr const char* kNoExePath = "io::init_exe_path() must be called before get_exe_path()";

struct ExeDir {
    std::mutex mutex;
    std::optional<fs::path> dir;
};

ExeDir& exe_dir_state() {
    static ExeDir state;
    return state;
}

std::optional<fs::path> recorded_exe_dir() {
    ExeDir& state = exe_dir_state();
    std::lock_guard lock(state.mutex);
    return state.dir;
}

// Tests by doing: creates the folder with its missing parents, then opens a file in it. The folder
// stays behind even when the probe file cannot be opened.
bool writable_folder(const fs::path& dir, std::uint32_t process_id) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        return false;
    }
    // The process id keeps two processes testing the same folder from removing each other's probe.
    const fs::path probe = dir / fmt::format(".write_probe_{}", process_id);
    {
        // The inner scope closes the stream before the remove below, as some systems refuse to
        // delete an open file.
        std::ofstream out(probe, std::ios::out | std::ios::trunc);
        if (!out) {
            return false;
        }
    }
    fs::remove(probe, ec);
    return true;
}

// "/opt/app/tool.bin" gives "tool"; an absent path or an empty stem gives the fixed name.
std::string exe_stem(const std::optional<fs::path>& exe_file) {
    std::string stem;
    if (exe_file) {
        stem = path_to_utf8(exe_file->stem());
    }
    return stem.empty() ? std::string("korvel") : stem;
}

}  // namespace

void init_exe_path() {
    auto path = executable_path();
    if (!path.ok()) {
        KLOG_ERROR(kTarget, "Failed to get path: {}", path.error().description());
        std::exit(1);
    }
    ExeDir& state = exe_dir_state();
    std::lock_guard lock(state.mutex);
    if (!state.dir) {
        state.dir = path->parent_path();
    }
}

fs::path get_exe_path() {
    auto dir = recorded_exe_dir();
    if (!dir) {
        util::panic(kNoExePath);
    }
    return *dir;
}

std::optional<fs::path> resolve_data_dir(const DataDirSources& sources) {
    if (sources.override_dir && !sources.override_dir->empty()) {
        return *sources.override_dir;
    }
    if (!sources.exe_dir) {
        util::panic(kNoExePath);
    }
    fs::path beside_exe = *sources.exe_dir / "tmp";
    if (writable_folder(beside_exe, sources.process_id)) {
        return beside_exe;
    }
    const std::string stem = exe_stem(sources.exe_file);
    if (sources.local_app_data && !sources.local_app_data->empty()) {
        return *sources.local_app_data / path_from_utf8(stem);
    }
    return private_temp_dir(sources.temp_dir, stem, sources.temp_fallbacks);
}

fs::path data_dir() {
    // The initializer runs once, even with several threads calling first, so later changes to the
    // environment do not move the folder.
    static const fs::path dir = [] {
        DataDirSources sources;
        sources.override_dir = env_path("KORVEL_DATA_DIR");
        sources.exe_dir = recorded_exe_dir();
        // A failure is tolerated here: exe_file stays absent and exe_stem falls back to its fixed
        // name.
        if (auto exe = executable_path(); exe.ok()) {
            sources.exe_file = std::move(exe).value();
        }
        sources.local_app_data = local_app_data_dir();
        sources.temp_dir = temp_dir();
        sources.temp_fallbacks = private_dir_fallbacks();
        sources.process_id = process_id();
        std::optional<fs::path> resolved = resolve_data_dir(sources);
        if (!resolved) {
            // Said by private_temp_dir. Any folder others can write would let them read or
            // change this user's files, and one per process would split the background.
            std::fflush(stderr);
            std::exit(1);
        }
        return *std::move(resolved);
    }();
    return dir;
}

void delete_file(const fs::path& path) {
    std::error_code ec;
    // remove returns false without an error when nothing was there, so a missing file needs its
    // own error code to reach the log.
    if (!fs::remove(path, ec) && !ec) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    }
    if (ec) {
        KLOG_ERROR(kTarget, "Failed to delete file at {}: {}", path_to_utf8(path), ec.message());
    }
}

}  // namespace core::platform
