#pragma once

#include "vulkan/records/material_texture_pair.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace core::vulkan {

class Texture;

// One run of a material generator: every pair becomes two size × size textures that land in
// slots of the material pipeline's material set.
struct MaterialGenerationRequest {
    std::string generator_name;  // the compute pipeline that paints the pairs
    std::string material_name;   // the graphics pipeline whose slots receive the textures
    std::vector<MaterialTexturePair> params;
    std::uint32_t size = 0;  // width and height of every texture
};

// A generated texture under the name it is announced by.
struct NamedTexture {
    std::string name;
    std::shared_ptr<Texture> texture;
};

// A material slot (0..7; larger numbers are placed nowhere) and the texture it receives.
struct MaterialSlotTexture {
    std::uint32_t slot = 0;
    std::shared_ptr<Texture> texture;
};

// A texture made by a waiting request that has now run, with the material it belongs to.
struct GeneratedMaterialTexture {
    std::string texture_name;
    std::shared_ptr<Texture> texture;
    std::string material_name;
};

}  // namespace core::vulkan
