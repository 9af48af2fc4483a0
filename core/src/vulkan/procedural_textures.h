#pragma once

#include "util/rw_lock.h"
#include "vulkan/texture.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace core::vulkan {

class VulkanContext;

using ProceduralTextureCache = std::unordered_map<std::string, std::shared_ptr<Texture>>;

// The textures made from registered procedural textures, by name, each made on its first
// request and kept for the context's life. They are uploaded with the context's graphics
// pool and queue, which outlive them.
class ProceduralTextures {
  public:
    explicit ProceduralTextures(VulkanContext& context) : context_(&context) {}
    ProceduralTextures(const ProceduralTextures&) = delete;
    ProceduralTextures& operator=(const ProceduralTextures&) = delete;

    // The texture of that name, made on the first request; null when the name is not
    // registered, the texture cannot be made (nothing is cached then, so a later request
    // tries again) or the cache's lock has failed.
    std::shared_ptr<Texture> create(const std::string& name);
    // How many textures are cached; none when the cache's lock has failed.
    std::optional<std::size_t> size();
    // The lock around the cache, for tests that make it fail as a writer dying in it would.
    util::RwLock<ProceduralTextureCache>& cache_lock() { return cache_; }

  private:
    VulkanContext* context_;
    util::RwLock<ProceduralTextureCache> cache_;
};

}  // namespace core::vulkan
