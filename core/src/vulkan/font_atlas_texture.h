#pragma once

#include <memory>

namespace core::vulkan {

class Texture;

// The process-wide font-atlas texture: empty until the render thread has rendered the atlas, and
// emptied again when its context goes away. Readers take a shared reference under the slot's
// mutex and keep the texture alive for as long as they hold it.

// Null while the atlas is not built.
std::shared_ptr<Texture> font_atlas_texture();
// Null empties the slot.
void store_font_atlas_texture(std::shared_ptr<Texture> texture);

}  // namespace core::vulkan
