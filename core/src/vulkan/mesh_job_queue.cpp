/*
 * Orders surface-net jobs by distance from a focus point and pairs the best one with a free slot.
 * Jobs enter the bounded active queue or spill into the overflow, yet picking looks at both, so a
 * near job is not held back by its place in line. Parameter blocks are read as raw bytes at fixed
 * offsets. The process-wide job limit is separate from the queue and is not consulted when a slot
 * is picked.
 */
#include "vulkan/mesh_job_queue.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "util/saturating.h"

namespace core::vulkan {
namespace {

// Squared distances are not negative, so a marked object beats every ordinary score.
constexpr float kPriorityScore = -1'000'000'000.0f;

// Relaxed order is enough because the number stands alone and publishes no other data.
std::atomic<std::uint32_t> max_mesh_jobs_value{kMaxMeshJobs};

float f32_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    float v = 0.0f;
    // Copying the bytes avoids an unaligned float read. The caller must have checked that offset +
    // 4 fits in the block.
    std::memcpy(&v, bytes.data() + offset, sizeof(v));
    return v;
}

}  // namespace

std::uint32_t mesh_job_limit(std::uint32_t max_mesh_jobs) {
    return max_mesh_jobs == 0 ? 1u : std::min(max_mesh_jobs, kMaxMeshJobs);
}

void set_max_mesh_jobs(std::uint32_t n) {
    max_mesh_jobs_value.store(mesh_job_limit(n), std::memory_order_relaxed);
}

std::uint32_t max_mesh_jobs() {
    return max_mesh_jobs_value.load(std::memory_order_relaxed);
}

std::uint32_t job_samples_per_axis(std::span<const std::uint8_t> params) {
    if (params.size() < 16) {
        return 0;
    }
    const float n = f32_at(params, 12);
    return n < 0.0f ? 0u : util::saturating_cast<std::uint32_t>(n);
}

float job_score(std::span<const std::uint8_t> params, std::array<float, 3> focus) {
    if (params.size() < 28) {
        return 0.0f;
    }
    const float m = f32_at(params, 4);
    const float c = f32_at(params, 8);
    const float n = f32_at(params, 12);
    // With 35 at byte 12, 1 at byte 4 and 2 at byte 8, this is (35 - 1 - 2) * 2 * 0.5 = 32. For
    // small counts the max keeps the first factor at 1.
    const float h = std::max(n - 1.0f - 2.0f * m, 1.0f) * c * 0.5f;
    float score = 0.0f;
    for (int a = 0; a < 3; ++a) {
        const float d = f32_at(params, 16 + 4 * a) + h - focus[a];
        score += d * d;
    }
    return score;
}

void MeshJobQueue::push(SurfaceNetJob job) {
    if (active_.size() < kMeshJobQueueCap) {
        active_.push_back(std::move(job));
    } else {
        overflow_.push_back(std::move(job));
    }
}

void MeshJobQueue::refill() {
    while (!overflow_.empty() && active_.size() < kMeshJobQueueCap) {
        active_.push_back(std::move(overflow_.front()));
        overflow_.pop_front();
    }
}

void MeshJobQueue::cancel(std::span<const std::uint64_t> object_ids) {
    if (object_ids.empty()) {
        return;
    }
    const auto cancelled = [&](const SurfaceNetJob& job) {
        return std::find(object_ids.begin(), object_ids.end(), job.object_id) != object_ids.end();
    };
    std::erase_if(active_, cancelled);
    std::erase_if(overflow_, cancelled);
    for (std::uint64_t id : object_ids) {
        priority_.erase(id);
    }
}

std::optional<MeshJobQueue::Pick> MeshJobQueue::take(std::span<const std::uint64_t> busy_slots,
                                                     bool object_net_exists) {
    std::deque<SurfaceNetJob>* best_queue = nullptr;
    std::size_t best_index = 0;
    float best = 0.0f;
    for (auto* queue : {&active_, &overflow_}) {
        for (std::size_t i = 0; i < queue->size(); ++i) {
            const SurfaceNetJob& job = (*queue)[i];
            const float score =
                priority_.contains(job.object_id) ? kPriorityScore : job_score(job.params, focus_);
            // The strict comparison leaves ties with the job found first, and active_ is scanned
            // before overflow_.
            if (best_queue == nullptr || score < best) {  // NaN never replaces
                best_queue = queue;
                best_index = i;
                best = score;
            }
        }
    }
    if (best_queue == nullptr) {
        return std::nullopt;
    }
    SurfaceNetJob job = std::move((*best_queue)[best_index]);
    best_queue->erase(best_queue->begin() + static_cast<std::ptrdiff_t>(best_index));
    priority_.erase(job.object_id);

    const auto busy = [&](std::uint64_t slot) {
        return std::find(busy_slots.begin(), busy_slots.end(), slot) != busy_slots.end();
    };
    // A job with 41 samples per axis counts as big, one with 40 does not. Without an object net,
    // big jobs use the ordinary slots below.
    const bool big = job_samples_per_axis(job.params) >= kObjectNetMinSamplesPerAxis;
    if (big && object_net_exists) {
        for (std::uint64_t s = kObjectNetSlotBase; s < kObjectNetSlotBase + kObjectNetSlotCount;
             ++s) {
            if (!busy(s)) {
                return Pick{std::move(job), s};
            }
        }
        // The job returns to active_ even if it came from overflow_, so active_ can exceed
        // kMeshJobQueueCap.
        active_.push_front(std::move(job));
        return std::nullopt;
    }
    for (std::uint64_t s = 0; s < kMaxMeshJobs; ++s) {
        if (!busy(s)) {
            return Pick{std::move(job), s};
        }
    }
    active_.push_front(std::move(job));
    return std::nullopt;
}

}  // namespace core::vulkan
