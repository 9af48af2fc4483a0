#pragma once

#include <vulkan/vulkan_core.h>

#include "vulkan/pipeline.h"
#include "vulkan/pipeline_build_thread.h"
#include "vulkan/records/pipeline_desc.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace core::vulkan {

using SharedSpirv = std::shared_ptr<const std::vector<std::uint8_t>>;

// What a registered compute pipeline was built from, kept for shader replacement.
struct ComputePipelineSource {
    std::vector<std::uint8_t> spirv;
    SharedSetLayouts set_layouts;
    SetBindingLists set_bindings;
    std::vector<VkPushConstantRange> push_constant_ranges;
};

// A graphics description (overrides applied) or a compute source.
using PipelineSource = std::variant<PipelineDesc, ComputePipelineSource>;

// A graphics pipeline being built on a "pipeline-build" thread.
struct PendingPipelineBuild {
    std::string name;
    PipelineDesc desc;
    PipelineBuildThread thread;
};

// Every shader replacement so far, (old, new), in order of arrival.
using ShaderOverrides = std::vector<std::pair<SharedSpirv, SharedSpirv>>;

// `bytes`, replaced where an override's old bytes equal them; later pairs see the result of
// earlier ones.
std::vector<std::uint8_t> apply_shader_overrides(const ShaderOverrides& overrides,
                                                 std::vector<std::uint8_t> bytes);

// Records the replacement of `old_spirv` by `new_spirv`: every earlier pair that led to the old
// bytes now leads to the new ones, so an original maps straight to the newest shader; then the
// pair itself is appended.
void record_shader_override(ShaderOverrides& overrides, SharedSpirv old_spirv,
                            SharedSpirv new_spirv);

}  // namespace core::vulkan
