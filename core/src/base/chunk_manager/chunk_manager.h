#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/chunk_manager/chunk_job.h"
#include "base/chunk_manager/chunk_key.h"
#include "util/rw_lock.h"
#include "util/shared_bytes.h"

namespace core::engine {
struct MessageHub;
}

namespace core::base {

using SharedChunkJob = std::shared_ptr<util::RwLock<ChunkJob>>;
using ChunkKeySet = std::unordered_set<ChunkKey, ChunkKeyHash>;

// How the chunk manager's octree is laid out and how much one update may do.
struct ChunkManagerSettings {
    std::uint64_t max_creates = 32;  // missing keys walked per update
    std::uint64_t max_releases = 32;
    std::uint64_t max_dispatches = 64;
    std::uint64_t neighbor_budget = 48;  // keys taken from the dirty set per update
    std::uint8_t levels = 15;
    std::uint32_t resolution = 1;  // cells along one chunk side
    float cell_size = 1.0f;        // at the finest level
    float terrain_scale = 46'656.0f;
    float lod_factor = 1.0f;
    float view_distance = std::numeric_limits<float>::infinity();
    float vertical_range = 8'200.0f;
    std::uint32_t seed = 0;
};

// A level-of-detail set of cubic terrain chunks around a moving focus, fed to the render
// thread's surface-net meshing. Each record sits behind its own lock so that whoever takes it
// through entry_by_id may mark it ready from another thread.
class ChunkManager {
  public:
    ChunkManager(std::uint64_t variant_key, util::SharedBytes variant);

    // Refused (the old settings stay) when a leaf would be smaller than one world unit, there are
    // no levels, or the root cube does not fit the i32 keys.
    std::optional<std::string> configure(const ChunkManagerSettings& settings);
    const ChunkManagerSettings& settings() const { return settings_; }

    // One step: select, create, release, refresh neighbour scales, dispatch. The released ids,
    // in release order.
    std::vector<std::uint64_t> update(const engine::MessageHub& hub, std::array<float, 3> focus);

    void select_chunks(std::array<float, 3> min, float size, std::array<float, 3> focus,
                       std::vector<ChunkKey>& out) const;
    bool is_ready(const ChunkKey& key) const;
    bool subtree_ready(std::array<float, 3> min, float size, const ChunkKeySet& wanted) const;
    std::vector<std::uint64_t> visible_ids(const std::unordered_set<std::uint64_t>& ids) const;
    bool has_unwanted_ancestor(std::uint64_t id) const;
    bool all_ready() const;
    void invalidate_region(std::array<float, 3> point, float extra_radius, std::int32_t max_size);
    std::vector<std::uint64_t> clear();
    SharedChunkJob entry_by_id(std::uint64_t id) const;

    void neighbors(const ChunkKey& key, std::vector<ChunkKey>& out) const;
    std::vector<ChunkKey> update_neighbor_scales(const ChunkKeySet& batch);
    void refresh_neighbor_scales();

    float leaf_size() const;
    float root_size() const;
    std::int32_t root_size_int() const;

    const std::vector<ChunkKey>& queue() const { return queue_; }
    const ChunkKeySet& wanted() const { return wanted_; }
    const ChunkKeySet& neighbor_dirty() const { return neighbor_dirty_; }
    std::size_t chunk_count() const { return chunks_.size(); }
    bool has_chunk(const ChunkKey& key) const { return chunks_.contains(key); }
    std::uint64_t burst() const { return burst_; }

  private:
    std::optional<ChunkKey> wanted_ancestor(const ChunkKey& key) const;
    void enqueue(const ChunkKey& key);

    std::vector<ChunkKey> queue_;
    std::unordered_map<ChunkKey, SharedChunkJob, ChunkKeyHash> chunks_;
    std::unordered_map<std::uint64_t, ChunkKey> ids_;
    ChunkKeySet neighbor_dirty_;
    util::SharedBytes variant_;
    ChunkKeySet wanted_;
    std::uint64_t variant_key_ = 0;
    std::uint64_t burst_ = 0;
    bool variant_registered_ = false;
    ChunkManagerSettings settings_;
};

}  // namespace core::base
