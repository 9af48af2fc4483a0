/*
 * Turns registered texel blocks into GPU textures on demand and caches them by name. A request
 * tries the cache, then the registry, then uploads and stores the result, all under one write
 * lock. A cached name is answered without consulting the registry, so registering it again does
 * not change the texture already made.
 */
#include "vulkan/procedural_textures.h"

#include "util/log.h"
#include "vulkan/procedural_texture.h"
#include "vulkan/vulkan_context.h"

#include <span>
#include <utility>

namespace core::vulkan {

namespace {

constexpr const char* kTarget = "core::vulkan::vulkan_context";

}  // namespace

std::shared_ptr<Texture> ProceduralTextures::create(const std::string& name) {
    // Held through the upload, so two requests never make the same texture twice.
    auto cache = cache_.write();
    if (!cache) {
        return nullptr;
    }
    if (auto found = cache->find(name); found != cache->end()) {
        return found->second;
    }
    // The registry's lock is taken inside the cache's and never the other way round. The entry is
    // a copy that shares the pixels, which keeps the span below valid during the upload.
    std::optional<ProceduralTexture> entry = find_procedural_texture(name);
    if (!entry) {
        return nullptr;
    }
    std::span<const std::uint8_t> pixels;
    if (entry->pixels != nullptr) {
        pixels = *entry->pixels;
    }
    auto made = create_lookup_texture(
        context_->gpu().device, *context_->graphics_command_pool(), context_->gpu().graphics,
        static_cast<VkFormat>(entry->format), entry->width, entry->height, pixels);
    if (!made.ok()) {
        KLOG_ERROR(kTarget, "Failed to create procedural texture {}: {}", name, made.error());
        return nullptr;
    }
    KLOG_INFO(kTarget, "Procedural texture {} created ({}x{})", name, entry->width, entry->height);
    auto shared = std::make_shared<Texture>(std::move(made).value());
    cache->emplace(name, shared);
    return shared;
}

// Takes the write lock even to count, so it waits for an upload in progress.
std::optional<std::size_t> ProceduralTextures::size() {
    auto cache = cache_.write();
    if (!cache) {
        return std::nullopt;
    }
    return cache->size();
}

}  // namespace core::vulkan
