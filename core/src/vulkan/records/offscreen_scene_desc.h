#pragma once

#include <vulkan/vulkan_core.h>

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/shared_bytes.h"
#include "vulkan/records/pipeline_desc.h"

namespace core::vulkan {

class Texture;

using TextureMap = std::unordered_map<std::string, std::shared_ptr<Texture>>;

// Vertex bytes shared with the scene they came from.
struct OffscreenMesh {
    util::SharedBytes vertices;
    util::SharedIndices indices;  // null: not indexed
    std::uint32_t vertex_count = 0;
};

struct OffscreenEntity {
    std::string mesh;
    std::string pipeline;
    std::optional<std::string> texture;
    glm::mat4 model{1.0f};
    std::vector<std::uint8_t> uniforms;  // follows the model matrix in the per-object block
    std::optional<std::vector<std::uint8_t>> instances;
    std::uint32_t instance_count = 1;
    bool visible = true;
};

// What an offscreen render draws: one scene as the renderer sees it, taken from the scene
// by whoever owns it.
struct OffscreenSceneDesc {
    glm::mat4 view{1.0f};
    glm::mat4 projection{1.0f};
    std::unordered_map<std::string, PipelineDesc> pipelines;
    std::unordered_map<std::string, OffscreenMesh> meshes;
    std::vector<OffscreenEntity> entities;  // in drawing order
    TextureMap textures;                    // found before the procedural textures
    VkFormat target_format = VK_FORMAT_R8G8B8A8_UNORM;
};

}  // namespace core::vulkan
