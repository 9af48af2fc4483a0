/*
 * Turns a pipeline description into a Vulkan pipeline. The descriptor set layouts come first, then
 * the compute or the graphics path creates the shader modules and passes the layouts on to the
 * finished pipeline. Vulkan failures travel up as results, while a description that lacks a needed
 * field panics. The thread entry point runs the same path and reduces a failure to its text and a
 * flag for a shortage of memory or threads.
 */
#include "vulkan/pipeline_builder.h"

#include "util/panic.h"
#include "vulkan/compute_pipeline.h"
#include "vulkan/graphics_pipeline_builder.h"
#include "vulkan/shader_module.h"

#include <fmt/format.h>

#include <new>
#include <system_error>
#include <utility>

namespace core::vulkan {

namespace {

// Two parallel lists: entry i of both belongs to descriptor set i. They are either both empty or
// both start with the frame set.
struct SetLayouts {
    SharedSetLayouts layouts;
    SetBindingLists bindings;
};

util::Result<SetLayouts> create_set_layouts(const PipelineBuildContext& context,
                                            const PipelineDesc& desc) {
    SetLayouts sets;
    // No listed sets means no sets at all: even the frame set is left out, so the context may then
    // lack its layout.
    if (desc.set_layout_bindings.empty()) {
        return sets;
    }
    if (context.frame_set_layout == nullptr) {
        util::panic(
            fmt::format("pipeline {}: the build context has no frame set layout", desc.name));
    }
    // Whatever the description lists for set 0 is ignored: it is the renderer's frame set.
    sets.layouts.push_back(context.frame_set_layout);
    // The frame set's layout arrives ready made, so its binding numbers are spelled out here and
    // have to agree with that layout.
    sets.bindings.push_back({0, 1});
    // With three listed sets this creates 1 and 2, and both lists end up with three entries. A set
    // without bindings still gets a layout, as skipping it would shift the numbers of the sets
    // after it.
    for (std::size_t i = 1; i < desc.set_layout_bindings.size(); ++i) {
        const PipelineDesc::SetBindings& bindings = desc.set_layout_bindings[i];
        KTRY_ASSIGN(auto layout, DescriptorSetLayout::create(context.device, bindings));
        sets.layouts.push_back(std::make_shared<DescriptorSetLayout>(std::move(layout)));
        std::vector<std::uint32_t> numbers;
        numbers.reserve(bindings.size());
        for (const auto& b : bindings) {
            numbers.push_back(b.binding);
        }
        sets.bindings.push_back(std::move(numbers));
    }
    return sets;
}

// Returns a reference into the description, which therefore has to outlive its use. Only an absent
// field panics; one that is present but empty passes.
template <class T>
const T& required(const std::optional<T>& field, const PipelineDesc& desc, const char* what) {
    if (!field.has_value()) {
        util::panic(fmt::format("pipeline {}: the description has no {}", desc.name, what));
    }
    return *field;
}

util::Result<Pipeline> build_compute(const PipelineBuildContext& context, const PipelineDesc& desc,
                                     SetLayouts sets) {
    const auto& spirv = required(desc.compute_spirv, desc, "compute shader");
    KTRY_ASSIGN(auto module, create_owned_shader_module(context.device, spirv));
    // The stage carries just the raw handle, so `module` has to stay alive until the pipeline has
    // been created.
    const ShaderStage stage{VK_SHADER_STAGE_COMPUTE_BIT, module.handle(), "main"};
    // The module is destroyed on return, whatever the outcome.
    return create_compute_pipeline(stage, context.device, std::move(sets.layouts),
                                   std::move(sets.bindings), desc.push_constant_ranges);
}

util::Result<Pipeline> build_graphics(const PipelineBuildContext& context, const PipelineDesc& desc,
                                      SetLayouts sets) {
    const auto& vertex_spirv = required(desc.vertex_spirv, desc, "vertex shader");
    const auto& fragment_spirv = required(desc.fragment_spirv, desc, "fragment shader");
    KTRY_ASSIGN(auto vertex, create_owned_shader_module(context.device, vertex_spirv));
    KTRY_ASSIGN(auto fragment, create_owned_shader_module(context.device, fragment_spirv));
    const auto& bindings = required(desc.vertex_bindings, desc, "vertex bindings");
    const auto& attributes = required(desc.vertex_attributes, desc, "vertex attributes");

    GraphicsPipelineBuilder builder =
        GraphicsPipelineBuilder::start(context.pipeline_cache, context.samples)
            .add_stage(vertex.handle(), VK_SHADER_STAGE_VERTEX_BIT, "main")
            .add_stage(fragment.handle(), VK_SHADER_STAGE_FRAGMENT_BIT, "main")
            .with_vertex_input(bindings, attributes);
    // From here the builder's state is set field by field from the description, and all of it has
    // to be in place before build() consumes the builder.
    builder.rasterization.cullMode = desc.cull_mode;
    builder.rasterization.frontFace = desc.front_face;
    builder.rasterization.polygonMode = static_cast<VkPolygonMode>(desc.polygon_mode);
    builder.depth_stencil.depthTestEnable = desc.depth_test ? VK_TRUE : VK_FALSE;
    builder.depth_stencil.depthWriteEnable = desc.depth_write ? VK_TRUE : VK_FALSE;
    builder.depth_stencil.depthCompareOp = desc.depth_compare_op;
    if (desc.alpha_blend) {
        // This step takes the builder as an rvalue, so its result is assigned back for the lines
        // below to go on with.
        builder = std::move(builder).with_alpha_blending();
    }
    builder.opaque_quad = desc.opaque_quad;
    // Both modules are destroyed on return, whatever the outcome.
    return std::move(builder).build(context.device, context.render_pass, std::move(sets.layouts),
                                    std::move(sets.bindings), desc.push_constant_ranges);
}

}  // namespace

util::Result<Pipeline> build_pipeline(const PipelineBuildContext& context,
                                      const PipelineDesc& desc) {
    KTRY_ASSIGN(auto sets, create_set_layouts(context, desc));
    // The layouts are moved into the one path that runs. The compute path takes nothing but the
    // device from the context, so the pipeline cache, sample count and render pass matter to
    // graphics pipelines alone.
    if (desc.is_compute) {
        return build_compute(context, desc, std::move(sets));
    }
    return build_graphics(context, desc, std::move(sets));
}

bool lacks_resources(const util::Error& error) {
    // The kind is tested first, so the code is read from Vulkan errors only; an error of another
    // kind gives false.
    return error.is_vk() && (error.vk_code() == VK_ERROR_OUT_OF_HOST_MEMORY ||
                             error.vk_code() == VK_ERROR_OUT_OF_DEVICE_MEMORY);
}

ThreadBuild pipeline_build_thread_main(PipelineDesc desc, PipelineBuildContext context) {
    try {
        auto built = build_pipeline(context, desc);
        if (!built.ok()) {
            // The flag is taken from the original error, because the text handed on no longer
            // carries the code. VK_ERROR_OUT_OF_DEVICE_MEMORY gives true, VK_ERROR_DEVICE_LOST
            // false.
            return {util::Error::text(built.error().description()), lacks_resources(built.error())};
        }
        return {std::move(built), false};
    } catch (const std::bad_alloc& e) {
        return {util::Error::text(e.what()), true};
    } catch (const std::system_error& e) {
        // Counts as a shortage whatever code the exception carries; exceptions of other types
        // leave this function.
        return {util::Error::text(e.what()), true};
    }
}

}  // namespace core::vulkan
