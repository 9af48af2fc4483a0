#pragma once

#include <array>
#include <cstdint>

namespace core::vulkan {

// The height probe's GPU side: one compute pipeline writing 1,024 heights into a host-visible
// result buffer, read back by mapping.
inline constexpr const char* kHeightProbePipeline = "height_probe";
inline constexpr std::uint32_t kHeightProbeResultCount = 1'024;
inline constexpr std::uint64_t kHeightProbeResultBytes = kHeightProbeResultCount * sizeof(float);
inline constexpr std::uint32_t kHeightProbePushBytes = 24;

static_assert(kHeightProbeResultBytes == 4'096);

// The push block ProbePC: (x, z, top, scale) in world units and the terrain seed.
struct ProbePushConstants {
    std::array<float, 4> config{};
    float seed = 0.0f;
    std::uint32_t zero = 0;
};
static_assert(sizeof(ProbePushConstants) == kHeightProbePushBytes);

// heights[0] is the surface height, heights[1] 1 when ground was found.
inline constexpr std::uint32_t kHeightProbeMarchSteps = 256;
inline constexpr std::uint32_t kHeightProbeRefineSteps = 18;
// Workgroups per probe dispatch.
inline constexpr std::array<std::uint32_t, 3> kHeightProbeGroups{2, 2, 1};

}  // namespace core::vulkan
