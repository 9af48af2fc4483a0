#pragma once

#include <cstdint>
#include <string>

#include "util/embedded.h"
#include "vulkan/records/pipeline_desc.h"

namespace drelvane {

// What set 1 of a scene quad pipeline holds besides its object block.
enum class SceneTexture : std::uint8_t { None, Noise };

// A quad scene's pipeline: the scene quad vertex shader with `fragment`, front faces culled
// (the scene cameras put y down), no blending and no depth.
core::vulkan::PipelineDesc scene_quad_pipeline(std::string name,
                                               const core::util::EmbeddedBlob& fragment,
                                               SceneTexture texture);
// The same with another vertex shader in place of the scene quad's.
core::vulkan::PipelineDesc scene_quad_pipeline(std::string name,
                                               const core::util::EmbeddedBlob& vertex,
                                               const core::util::EmbeddedBlob& fragment,
                                               SceneTexture texture);

}  // namespace drelvane
