/*
 * Runs a compute pass with its parameter block delivered either as push constants or through a
 * uniform buffer. Both runners choose the path first, and on the uniform path they add the
 * parameter binding and push nothing. One makes its own buffer for the block, the other stages it
 * in a slot of an existing net.
 */
#include "support/terrain_pass.h"

#include "util/panic.h"

namespace korvel_test {

using core::vulkan::TerrainParamPath;

TerrainParamPath terrain_param_path(const core::vulkan::Device& device) {
    return core::vulkan::terrain_limits(device.caps().properties.limits).params;
}

void run_terrain_pass(ComputeRunner& runner, std::span<const std::uint8_t> spirv,
                      std::vector<ComputeBinding> bindings, std::span<const std::uint8_t> params,
                      std::array<std::uint32_t, 3> groups) {
    if (terrain_param_path(*runner.device()) == TerrainParamPath::PushConstants) {
        runner.run(spirv, bindings, core::vulkan::kSurfaceNetPushBytes, params, groups);
        return;
    }
    // Has to outlive the run below, because the binding holds a pointer to it.
    auto block = core::vulkan::Buffer::create(
        runner.device(), core::vulkan::kSurfaceNetPushBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (!block.ok() || !block->write(0, params.data(), params.size()).ok()) {
        core::util::panic("terrain test parameter buffer failed");
    }
    // The list was taken by value, so the caller's bindings do not gain this entry.
    bindings.push_back(
        {core::vulkan::kTerrainParamBinding, &*block, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER});
    runner.run(spirv, bindings, 0, {}, groups);
}

void run_terrain_slot_pass(ComputeRunner& runner, const core::vulkan::SurfaceNet& net,
                           std::size_t slot, std::span<const std::uint8_t> spirv,
                           std::vector<std::uint32_t> numbers, std::span<const std::uint8_t> params,
                           std::array<std::uint32_t, 3> groups) {
    const auto& layout = net.shared().layout;
    const VkDescriptorSet set = net.slots()[slot].set;
    // Asks the net's own limits rather than the device, so the choice agrees with the layout the
    // net supplies.
    if (net.shared().limits.params == TerrainParamPath::PushConstants) {
        runner.run_in_set(spirv, layout, numbers, set, core::vulkan::kSurfaceNetPushBytes, params,
                          groups);
        return;
    }
    // The block must be in the slot before the dispatch reads it.
    if (!net.stage_params(slot, params).ok()) {
        core::util::panic("terrain test parameter staging failed");
    }
    numbers.push_back(core::vulkan::kTerrainParamBinding);
    runner.run_in_set(spirv, layout, numbers, set, 0, {}, groups);
}

}  // namespace korvel_test
