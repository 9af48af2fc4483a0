#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

namespace core::vulkan {

// One queued surface-net job: the object whose mesh it makes, the variant key that picks its
// hermite and density pipelines, and its 144-byte parameter block.
struct SurfaceNetJob {
    std::uint64_t object_id = 0;
    std::uint64_t variant_key = 0;
    std::vector<std::uint8_t> params;
};

inline constexpr std::size_t kMeshJobQueueCap = 128;
inline constexpr std::uint32_t kMaxMeshJobs = 8;
// Slot numbers: 0 to 7 in the surface net, 100 to 102 in the object net.
inline constexpr std::uint64_t kObjectNetSlotBase = 100;
inline constexpr std::uint64_t kObjectNetSlotCount = 3;
inline constexpr std::uint32_t kObjectNetMinSamplesPerAxis = 41;

// Jobs at once: 1 for 0, else at most 8.
std::uint32_t mesh_job_limit(std::uint32_t max_mesh_jobs);
// The process's limit of surface-net jobs in flight, read by every context's pump: stores
// mesh_job_limit(n). kMaxMeshJobs until set; any thread may set it.
void set_max_mesh_jobs(std::uint32_t n);
std::uint32_t max_mesh_jobs();
// Samples per axis of a parameter block (the f32 at byte 12) as a u32 with saturation; 0 for
// a block shorter than 16 bytes.
std::uint32_t job_samples_per_axis(std::span<const std::uint8_t> params);
// Squared distance of the chunk's centre from the focus; 0 for a block shorter than 28 bytes.
float job_score(std::span<const std::uint8_t> params, std::array<float, 3> focus);

// The render thread's surface-net job queue: a bounded active queue with an unbounded
// overflow, objects marked to go first, and the focus by which the rest are ordered.
class MeshJobQueue {
  public:
    void push(SurfaceNetJob job);
    // Moves overflow jobs up while the active queue has room.
    void refill();
    void cancel(std::span<const std::uint64_t> object_ids);
    void mark_priority(std::uint64_t object_id) { priority_.insert(object_id); }
    void set_focus(std::array<float, 3> focus) { focus_ = focus; }

    struct Pick {
        SurfaceNetJob job;
        std::uint64_t slot = 0;
    };
    // The best job and a free slot for it, taken out of the queue; none when nothing is queued
    // or every slot the best job can use is busy (it then goes back to the front).
    std::optional<Pick> take(std::span<const std::uint64_t> busy_slots, bool object_net_exists);

    const std::deque<SurfaceNetJob>& active() const { return active_; }
    const std::deque<SurfaceNetJob>& overflow() const { return overflow_; }
    bool empty() const { return active_.empty() && overflow_.empty(); }
    bool is_priority(std::uint64_t object_id) const { return priority_.contains(object_id); }

  private:
    std::deque<SurfaceNetJob> active_;
    std::deque<SurfaceNetJob> overflow_;
    std::unordered_set<std::uint64_t> priority_;
    std::array<float, 3> focus_{};
};

}  // namespace core::vulkan
