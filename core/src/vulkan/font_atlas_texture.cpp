#include "vulkan/font_atlas_texture.h"

#include <mutex>
#include <utility>

namespace core::vulkan {

namespace {

struct Slot {
    std::mutex mutex;
    std::shared_ptr<Texture> texture;
};

// Created on first use, so no thread can see it before it exists.
Slot& slot() {
    static Slot instance;
    return instance;
}

}  // namespace

std::shared_ptr<Texture> font_atlas_texture() {
    Slot& s = slot();
    std::lock_guard lock(s.mutex);
    return s.texture;
}

void store_font_atlas_texture(std::shared_ptr<Texture> texture) {
    Slot& s = slot();
    std::shared_ptr<Texture> old;
    {
        std::lock_guard lock(s.mutex);
        old = std::exchange(s.texture, std::move(texture));
    }
    // The old texture may be the last reference; it is released outside the lock.
}

}  // namespace core::vulkan
