/*
 * Lists the shader files of some folders and works out which files a shader pulls in. The
 * extension alone decides whether a file counts as a stage, an include or neither. The include
 * scan reads a file whole and walks it line by line: each quoted name is resolved to an existing
 * file, appended to the caller's list, and scanned in turn. That list is the only state shared
 * across the recursion and doubles as the record of visited files. File system errors shorten the
 * results instead of being reported.
 */
#include "vulkan/hot_reload_sources.h"

#include "platform/path_text.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace core::vulkan {

namespace fs = std::filesystem;

std::optional<ShaderFileKind> shader_file_kind(const fs::path& file) {
    const fs::path extension = file.extension();
    if (extension == ".vert" || extension == ".frag" || extension == ".comp") {
        return ShaderFileKind::Stage;
    }
    if (extension == ".glsl" || extension == ".inc" || extension == ".h") {
        return ShaderFileKind::Include;
    }
    return std::nullopt;
}

std::vector<fs::path> list_shader_sources(const std::vector<fs::path>& folders) {
    std::vector<fs::path> sources;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        fs::directory_iterator entries(folder, ec);
        // When increment fails it sets ec, which ends this folder's loop; the entries already
        // collected stay in the result.
        for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
            std::error_code type_ec;
            if (entries->is_regular_file(type_ec) && shader_file_kind(entries->path())) {
                sources.push_back(entries->path());
            }
        }
    }
    return sources;
}

std::optional<std::string> include_name(std::string_view line) {
    const std::size_t start = line.find_first_not_of(" \t\v\f\r");
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    line.remove_prefix(start);
    constexpr std::string_view kDirective = "#include";
    if (!line.starts_with(kDirective)) {
        return std::nullopt;
    }
    line.remove_prefix(kDirective.size());
    // Takes the text between the first two quotes after the directive, so `#include "a/b.glsl" //
    // "x"` gives a/b.glsl, while an angle-bracket include without quotes gives nothing.
    const std::size_t open = line.find('"');
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(line.substr(open + 1, close - open - 1));
}

namespace {

std::optional<fs::path> resolve_include(const fs::path& including, const fs::path& name,
                                        const std::vector<fs::path>& folders) {
    // An absolute name replaces the folder in operator/, so every candidate is then that same
    // path.
    std::vector<fs::path> candidates{including.parent_path() / name};
    for (const fs::path& folder : folders) {
        candidates.push_back(folder / name);
    }
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        if (!fs::is_regular_file(candidate, ec)) {
            continue;
        }
        fs::path canonical = fs::canonical(candidate, ec);
        return ec ? candidate : canonical;
    }
    return std::nullopt;
}

}  // namespace

void scan_shader_includes(const fs::path& file, const std::vector<fs::path>& folders,
                          std::vector<fs::path>& found) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return;
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // The last line may lack a newline: end is then npos, substr has taken all that is left,
        // and removing rest.size() ends the loop.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        const std::optional<std::string> name = include_name(line);
        if (!name) {
            continue;
        }
        std::optional<fs::path> include =
            resolve_include(file, platform::path_from_utf8(*name), folders);
        if (!include || std::find(found.begin(), found.end(), *include) != found.end()) {
            continue;
        }
        // The file must be recorded before the recursive call, or a cycle would never end. If
        // a.vert and b.glsl include each other, scanning a.vert records b.glsl, then a.vert, and
        // the second scan of a.vert finds b.glsl already listed.
        found.push_back(*include);
        scan_shader_includes(*include, folders, found);
    }
}

}  // namespace core::vulkan
