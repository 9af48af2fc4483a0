#pragma once

#include <algorithm>
#include <cstdint>

namespace core::vulkan {

// The body probe's pipeline, its flag for one value per point (else 64), and the bindings of
// the object net's layout it uses (results, points, parameters).
inline constexpr const char* kBodyProbePipeline = "body_probe";
inline constexpr std::uint32_t kBodyProbeOneValue = 0x40000000u;
inline constexpr std::uint64_t kBodyProbeMaxBatch = 2'000'000;

// Points one batch holds: results in the slot's vertex buffer, points (12 bytes) in its sample
// buffer.
constexpr std::uint64_t body_probe_batch_capacity(std::uint64_t vertex_bytes,
                                                  std::uint64_t sample_bytes,
                                                  std::uint32_t values_per_point) {
    return std::min(vertex_bytes / 4 / values_per_point, sample_bytes / 12);
}

}  // namespace core::vulkan
