/*
 * Keeps a process-wide list of named texel blocks behind a reader-writer lock, held in write mode
 * by registration and in read mode by lookup for the whole call; both search linearly by exact
 * name, so a name occurs at most once.
 */
#include "vulkan/procedural_texture.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "util/rw_lock.h"

namespace core::vulkan {

namespace {

// A function-local static is built on first use, so a static initialiser in another file can
// register a texture without depending on initialisation order.
util::RwLock<std::vector<ProceduralTexture>>& registry() {
    static util::RwLock<std::vector<ProceduralTexture>> instance;
    return instance;
}

}  // namespace

void register_procedural_texture(std::string name, util::SharedBytes pixels, std::uint32_t width,
                                 std::uint32_t height, std::uint32_t format) {
    auto entries = registry().write();
    if (!entries) {
        return;
    }
    auto found = std::find_if(entries->begin(), entries->end(),
                              [&](const ProceduralTexture& e) { return e.name == name; });
    if (found == entries->end()) {
        entries->push_back({std::move(name), std::move(pixels), width, height, format});
        return;
    }
    found->pixels = std::move(pixels);
    found->width = width;
    found->height = height;
    found->format = format;
}

std::optional<ProceduralTexture> find_procedural_texture(std::string_view name) {
    auto entries = registry().read();
    if (!entries) {
        return std::nullopt;
    }
    auto found = std::find_if(entries->begin(), entries->end(),
                              [&](const ProceduralTexture& e) { return e.name == name; });
    if (found == entries->end()) {
        return std::nullopt;
    }
    // Copied while the read lock is still held, since a later registration may overwrite the entry
    // or move it as the vector grows.
    return *found;
}

}  // namespace core::vulkan
