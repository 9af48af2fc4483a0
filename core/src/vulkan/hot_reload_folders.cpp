/*
 * Works out which folders hold shader sources and where the compiled form of a source lies. The
 * setting is either absent, a request for the development folders, or a colon-separated list; the
 * candidates are then filtered down to real directories. Compiled paths mirror the source tree
 * under a second root, with a file beside the source as the fallback.
 */
#include "vulkan/hot_reload_folders.h"

#include "platform/path_text.h"
#include "util/utf8.h"

#include <string_view>
#include <system_error>

// Set by the build: where the sources were and where it compiled their shaders.
#ifndef KORVEL_HOT_SOURCE_TREE
#define KORVEL_HOT_SOURCE_TREE ""
#endif
#ifndef KORVEL_HOT_COMPILED_SHADERS
#define KORVEL_HOT_COMPILED_SHADERS ""
#endif

namespace core::vulkan {

namespace fs = std::filesystem;

std::optional<std::vector<fs::path>> hot_shader_folder_candidates(
    const std::optional<std::string>& setting, const std::vector<fs::path>& development) {
    if (!setting || !util::is_valid_utf8(*setting)) {
        return std::nullopt;
    }
    if (setting->empty() || *setting == "1") {
        return development;
    }
    std::vector<fs::path> folders;
    std::string_view rest = *setting;
    // "/x:/y" gives /x and /y. Without a further colon, substr takes the whole rest and the loop
    // ends. A trailing colon adds an empty path, which existing_folders drops.
    for (;;) {
        const std::size_t colon = rest.find(':');
        folders.push_back(platform::path_from_utf8(rest.substr(0, colon)));
        if (colon == std::string_view::npos) {
            return folders;
        }
        rest.remove_prefix(colon + 1);
    }
}

std::vector<fs::path> existing_folders(const std::vector<fs::path>& candidates) {
    std::vector<fs::path> folders;
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        // The error_code form makes a missing or unreadable folder count as absent instead of
        // throwing.
        if (fs::is_directory(candidate, ec)) {
            folders.push_back(candidate);
        }
    }
    return folders;
}

std::vector<fs::path> development_shader_folders(const fs::path& source_tree) {
    if (source_tree.empty()) {
        return {};
    }
    return {source_tree / "core" / "shader", source_tree / "app" / "shader",
            source_tree / "terrain" / "shader", source_tree / "lab" / "shader"};
}

std::vector<fs::path> development_shader_folders() {
    return development_shader_folders(platform::path_from_utf8(KORVEL_HOT_SOURCE_TREE));
}

fs::path compiled_spirv_path(const fs::path& source, const fs::path& source_tree,
                             const fs::path& compiled_root) {
    if (!source_tree.empty() && !compiled_root.empty()) {
        std::error_code ec;
        // Both paths are resolved first, so that symbolic links and ".." parts cannot upset the
        // comparison.
        const fs::path file = fs::weakly_canonical(source, ec);
        // Skipped after a failure, since a second call that succeeded would clear the error.
        const fs::path tree = ec ? fs::path() : fs::weakly_canonical(source_tree, ec);
        if (!ec) {
            const fs::path relative = file.lexically_relative(tree);
            // With tree /src and root /out, /src/core/a.frag maps to /out/core/a.frag.spv. A
            // source at /other/a.frag becomes ../other/a.frag, lies outside the tree and takes the
            // fallback.
            if (!relative.empty() && *relative.begin() != "..") {
                fs::path compiled = compiled_root / relative;
                compiled += ".spv";
                return compiled;
            }
        }
    }
    fs::path beside = source;
    // Appended rather than replacing the extension, so a.vert and a.frag keep separate outputs.
    beside += ".spv";
    return beside;
}

fs::path compiled_spirv_path(const fs::path& source) {
    return compiled_spirv_path(source, platform::path_from_utf8(KORVEL_HOT_SOURCE_TREE),
                               platform::path_from_utf8(KORVEL_HOT_COMPILED_SHADERS));
}

}  // namespace core::vulkan
