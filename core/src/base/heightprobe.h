#pragma once

#include <cstdint>

namespace core::base {

// The height probe's GPU side: one compute pipeline writing 1,024 heights into a host-visible
// result buffer, read back by mapping.
inline constexpr const char* kHeightProbePipeline = "height_probe";
inline constexpr std::uint32_t kHeightProbeResultCount = 1'024;
inline constexpr std::uint64_t kHeightProbeResultBytes = kHeightProbeResultCount * sizeof(float);
inline constexpr std::uint32_t kHeightProbePushBytes = 24;

static_assert(kHeightProbeResultBytes == 4'096);

}  // namespace core::base
