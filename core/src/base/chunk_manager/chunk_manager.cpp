/*
 * Keeps a set of terrain chunks of varying size around a moving focus, finer near it and coarser
 * away from it. Each update selects the wanted cubes of an octree, creates the absent ones,
 * releases those whose replacement is ready, refreshes the neighbour cell sizes and dispatches the
 * nearest queued mesh jobs, all within limits per call. chunks_ holds the records and ids_ maps
 * ids back to keys, so the two change together. What the limits cut off is found again or stays
 * queued for the next update.
 */
#include "base/chunk_manager/chunk_manager.h"

#include <algorithm>
#include <cmath>

#include "engine/engine_message.h"
#include "engine/message_hub.h"
#include "util/panic.h"
#include "util/saturating.h"

namespace core::base {
namespace {

// The neighbor_index values for directions with a single non-zero step: -x, -y, -z, +z, +y, +x.
constexpr std::array<std::uint32_t, 6> kFaceDirections{4, 10, 12, 13, 15, 21};

std::int32_t to_i32(float v) {
    return util::saturating_cast<std::int32_t>(v);
}

// Rounds toward minus infinity where C++ division truncates toward zero: -1 by 64 gives -1, not 0.
// Without it, cells on either side of the origin would share an index. b must not be 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Squared distance from `p` to the nearest point of the cube [min, min + size]; 0 inside.
float cube_distance_sq(std::array<float, 3> min, float size, std::array<float, 3> p) {
    float sum = 0.0f;
    for (int a = 0; a < 3; ++a) {
        const float d = std::max({min[a] - p[a], 0.0f, p[a] - (min[a] + size)});
        sum += d * d;
    }
    return sum;
}

float cube_distance(std::array<float, 3> min, float size, std::array<float, 3> p) {
    return std::sqrt(cube_distance_sq(min, size, p));
}

std::array<float, 3> corner_of(const ChunkKey& k) {
    return {static_cast<float>(k.x), static_cast<float>(k.y), static_cast<float>(k.z)};
}

// The eight children of a cube, x fastest.
std::array<std::array<float, 3>, 8> children(std::array<float, 3> min, float h) {
    std::array<std::array<float, 3>, 8> out{};
    for (int c = 0; c < 8; ++c) {
        // Each bit of c moves one axis by h: child 5 is binary 101 and so shifts x and z.
        out[c] = {min[0] + ((c & 1) ? h : 0.0f), min[1] + ((c & 2) ? h : 0.0f),
                  min[2] + ((c & 4) ? h : 0.0f)};
    }
    return out;
}

float cell_size_of(const ChunkKey& k, std::uint32_t resolution) {
    return static_cast<float>(k.size) / static_cast<float>(resolution);
}

// Stable by distance; a NaN distance never moves an element.
void sort_nearest_first(std::vector<ChunkKey>& keys, std::array<float, 3> focus) {
    std::stable_sort(keys.begin(), keys.end(), [&](const ChunkKey& a, const ChunkKey& b) {
        return chunk_distance_sq(a, focus) < chunk_distance_sq(b, focus);
    });
}

template <class Guard>
Guard must_lock(Guard guard) {
    // An empty guard means the lock could not be taken, which ends in a panic here, whereas
    // is_ready and clear pass over such a record. The guard is handed back, so in
    // must_lock(...)->field the lock lasts until the end of that full expression.
    if (!guard) {
        util::panic("chunk record lock poisoned");
    }
    return guard;
}

}  // namespace

ChunkManager::ChunkManager(std::uint64_t variant_key, util::SharedBytes variant)
    : variant_(std::move(variant)), variant_key_(variant_key) {}

// Returns an error text, or nothing on success. The settings are stored after all checks pass, so
// a rejected call leaves the earlier ones in force.
std::optional<std::string> ChunkManager::configure(const ChunkManagerSettings& settings) {
    const float leaf = static_cast<float>(settings.resolution) * settings.cell_size;
    // Keys hold integer sizes, and a leaf below 1 would truncate to 0. The negated comparison also
    // rejects NaN.
    if (!(leaf >= 1.0f)) {
        return "chunk leaf size below 1";
    }
    if (settings.levels == 0 || settings.levels > 31) {
        return "chunk levels outside 1 to 31";
    }
    // Each level doubles the edge: a leaf of 32 with 5 levels gives a root of 32 * 2^4 = 512.
    const float root = std::ldexp(leaf, settings.levels - 1);
    // The bound is the largest float below 2^31, so the root size still fits the i32 keys.
    if (!(root <= 2'147'483'520.0f)) {
        return "chunk root size beyond the key range";
    }
    settings_ = settings;
    return std::nullopt;
}

float ChunkManager::leaf_size() const {
    return static_cast<float>(settings_.resolution) * settings_.cell_size;
}

float ChunkManager::root_size() const {
    return std::ldexp(leaf_size(), static_cast<int>(settings_.levels) - 1);
}

std::int32_t ChunkManager::root_size_int() const {
    return to_i32(root_size());
}

// Walks the octree from the given cube and appends the cubes to be shown. A cube that is left out
// takes its whole subtree with it, so each spot is covered by at most one chosen cube.
void ChunkManager::select_chunks(std::array<float, 3> min, float size, std::array<float, 3> focus,
                                 std::vector<ChunkKey>& out) const {
    if (min[1] > settings_.vertical_range || min[1] + size < -settings_.vertical_range) {
        return;
    }
    const float d = cube_distance(min, size, focus);
    // An infinite view distance switches this limit off.
    if (std::isfinite(settings_.view_distance) && d > settings_.view_distance) {
        return;
    }
    if (size > leaf_size()) {
        const float h = 0.5f * size;
        // The first child shares the parent's corner, so finding its record shows that this cube
        // is already split.
        const ChunkKey first{to_i32(min[0]), to_i32(min[1]), to_i32(min[2]), to_i32(h)};
        // A split cube stays split a little farther out, which stops chunks from flipping back and
        // forth at the border. With a factor of 2, a cube of 64 splits within 128 but merges again
        // only from 166.4.
        const float factor =
            chunks_.contains(first) ? settings_.lod_factor * 1.3f : settings_.lod_factor;
        if (d < factor * size) {
            for (const auto& child : children(min, h)) {
                select_chunks(child, h, focus, out);
            }
            return;
        }
    }
    out.push_back({to_i32(min[0]), to_i32(min[1]), to_i32(min[2]), to_i32(size)});
}

// Climbs from twice the key's size up to the root and returns the first enclosing cube that is
// wanted, or nothing.
std::optional<ChunkKey> ChunkManager::wanted_ancestor(const ChunkKey& key) const {
    const std::int64_t root = root_size_int();
    const std::int64_t half = root / 2;
    for (std::int64_t m = 2 * std::int64_t{key.size}; m > 0 && m <= root; m *= 2) {
        // The octree starts at -half, so the key is shifted by half, floored to a multiple of m
        // and shifted back. With root 512, x = 32 and m = 64: floor(288 / 64) * 64 - 256 = 0.
        const ChunkKey a{static_cast<std::int32_t>(floor_div(key.x + half, m) * m - half),
                         static_cast<std::int32_t>(floor_div(key.y + half, m) * m - half),
                         static_cast<std::int32_t>(floor_div(key.z + half, m) * m - half),
                         static_cast<std::int32_t>(m)};
        if (wanted_.contains(a)) {
            return a;
        }
    }
    return std::nullopt;
}

// The search keeps a key from being queued, and thus dispatched, twice.
void ChunkManager::enqueue(const ChunkKey& key) {
    if (std::find(queue_.begin(), queue_.end(), key) == queue_.end()) {
        queue_.push_back(key);
    }
}

// Runs one step of streaming and returns the ids of the chunks it dropped. The steps build on each
// other: releases need the new wanted_, neighbour scales need creations and releases to be done,
// and dispatches need the new scales.
std::vector<std::uint64_t> ChunkManager::update(const engine::MessageHub& hub,
                                                std::array<float, 3> focus) {
    // Jobs created below carry no variant of their own, just this key, so the variant has to be
    // sent before the first of them is dispatched.
    if (!variant_registered_) {
        hub.send(engine::MessageTarget::Render,
                 engine::msg::RegisterHermiteVariant{variant_, variant_key_});
        variant_registered_ = true;
    }

    std::vector<ChunkKey> leaves;
    const float root = root_size();
    select_chunks({-0.5f * root, -0.5f * root, -0.5f * root}, root, focus, leaves);
    wanted_ = ChunkKeySet(leaves.begin(), leaves.end());

    std::vector<ChunkKey> missing;
    for (const ChunkKey& k : leaves) {
        if (!chunks_.contains(k)) {
            missing.push_back(k);
        }
    }
    // Nearest first, so the creation limit puts off the farthest chunks.
    sort_nearest_first(missing, focus);

    std::vector<ChunkKey> created;
    // A non-zero burst_ replaces the usual limits for creation, release and dispatch.
    std::uint64_t create_limit = burst_ != 0 ? burst_ : settings_.max_creates;
    for (const ChunkKey& k : missing) {
        if (create_limit == 0) {
            break;
        }
        --create_limit;
        if (chunks_.contains(k)) {
            continue;
        }
        const float size = static_cast<float>(k.size);
        // The origin is zero and the corner comes from the key, so the id depends on the key
        // alone.
        auto record = std::make_shared<util::RwLock<ChunkJob>>(ChunkJob::make(
            variant_key_, nullptr, static_cast<float>(settings_.resolution),
            settings_.terrain_scale, size, size / static_cast<float>(settings_.resolution),
            {0.0f, 0.0f, 0.0f}, corner_of(k), settings_.seed));
        // The id is read before the record is moved into the map, which leaves this pointer empty.
        const std::uint64_t id = must_lock(record->read())->id;
        ids_[id] = k;
        chunks_[k] = std::move(record);
        created.push_back(k);
    }

    struct Release {
        ChunkKey key;
        std::uint64_t id;
    };
    std::vector<Release> releases;
    // An unwanted chunk stays until something can take its place, so the terrain shows no hole
    // while meshes are being built.
    for (const auto& [k, record] : chunks_) {
        if (wanted_.contains(k)) {
            continue;
        }
        bool release = false;
        // A coarser chunk takes over, so its readiness alone decides.
        if (const auto ancestor = wanted_ancestor(k)) {
            release = is_ready(*ancestor);
        } else if (std::isfinite(settings_.view_distance) &&
                   cube_distance(corner_of(k), static_cast<float>(k.size), focus) >
                       1.1f * settings_.view_distance) {
            release = true;
        } else {
            // Otherwise finer chunks replace this one, and they all have to be ready.
            release = subtree_ready(corner_of(k), static_cast<float>(k.size), wanted_);
        }
        if (release) {
            releases.push_back({k, must_lock(record->read())->id});
        }
    }
    // Farthest first, so that when the limit cuts the list the nearest chunks stay longest.
    std::stable_sort(releases.begin(), releases.end(), [&](const Release& a, const Release& b) {
        return chunk_distance_sq(a.key, focus) > chunk_distance_sq(b.key, focus);
    });
    const std::uint64_t release_limit = burst_ != 0 ? burst_ : settings_.max_releases;
    if (releases.size() > release_limit) {
        releases.resize(release_limit);
    }
    std::vector<std::uint64_t> released;
    for (const Release& r : releases) {
        // Whoever got the record from entry_by_id shares its ownership and keeps it alive past
        // this erase.
        released.push_back(r.id);
        chunks_.erase(r.key);
        ids_.erase(r.id);
    }

    if (!created.empty() || !releases.empty()) {
        std::vector<ChunkKey> around;
        // A chunk that appears or goes away alters the cell sizes its neighbours see, so they are
        // marked along with it. The released records are already erased, and neighbors no longer
        // returns them.
        const auto touch = [&](const ChunkKey& k) {
            neighbor_dirty_.insert(k);
            around.clear();
            neighbors(k, around);
            for (const ChunkKey& n : around) {
                if (!(n == k) && neighbor_index(k, n)) {
                    neighbor_dirty_.insert(n);
                }
            }
        };
        for (const ChunkKey& k : created) {
            touch(k);
        }
        for (const Release& r : releases) {
            touch(r.key);
        }
    }

    if (!created.empty() || !neighbor_dirty_.empty()) {
        // During a burst the budget is unlimited. Otherwise new chunks are taken first, whatever
        // their number, and dirty keys fill what remains: a budget of 64 with 10 new chunks leaves
        // 54. The rest stay in neighbor_dirty_ for the next update.
        std::uint64_t budget =
            burst_ != 0 ? std::numeric_limits<std::uint64_t>::max() : settings_.neighbor_budget;
        ChunkKeySet batch(created.begin(), created.end());
        budget -= std::min<std::uint64_t>(budget, batch.size());
        for (auto it = neighbor_dirty_.begin(); it != neighbor_dirty_.end() && budget > 0;
             --budget) {
            batch.insert(*it);
            // erase returns the next element; advancing an iterator to an erased one would be
            // undefined.
            it = neighbor_dirty_.erase(it);
        }
        const std::vector<ChunkKey> changed = update_neighbor_scales(batch);

        // New chunks are always candidates, others when their scales changed in a way that counts;
        // seen keeps the two from overlapping.
        std::vector<ChunkKey> candidates = created;
        ChunkKeySet seen(created.begin(), created.end());
        for (const ChunkKey& k : changed) {
            if (seen.insert(k).second) {
                candidates.push_back(k);
            }
        }
        for (const ChunkKey& k : candidates) {
            const auto found = chunks_.find(k);
            if (found != chunks_.end()) {
                const auto job = must_lock(found->second->read());
                // A finished mesh is kept when it was made for a neighbour scale at least as large
                // as the present one. Meshed for 4 and now at 2, it stays; meshed for 2 and now at
                // 4, it is queued.
                if (job->ready && !job->pending &&
                    job->dispatched_max_scale >= max_scale(job->neighbor_scales)) {
                    continue;
                }
            }
            // Tested a second time so that the read lock above is released first; taking the write
            // lock while holding it could block forever.
            if (found != chunks_.end()) {
                must_lock(found->second->write())->detail = {focus[0], focus[2]};
            }
            enqueue(k);
        }
    }

    // Released chunks leave the queue here, and the chunks_.at calls below depend on that.
    std::erase_if(queue_, [&](const ChunkKey& k) { return !chunks_.contains(k); });
    // The focus may have moved since the keys were queued, so the order is made anew.
    sort_nearest_first(queue_, focus);

    const std::uint64_t dispatch_limit = burst_ != 0 ? burst_ : settings_.max_dispatches;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(queue_.size(), dispatch_limit));
    if (n > 0 && !chunks_.empty()) {
        // A copy, because the keys are erased from queue_ before they are dispatched.
        const std::vector<ChunkKey> batch(queue_.begin(), queue_.begin() + std::ptrdiff_t(n));
        for (const ChunkKey& k : batch) {
            // Must come before dispatch, which packs detail into the job's parameters.
            must_lock(chunks_.at(k)->write())->detail = {focus[0], focus[2]};
        }
        queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(n));
        for (const ChunkKey& k : batch) {
            must_lock(chunks_.at(k)->write())->dispatch(hub);
        }
    }

    if (burst_ != 0) {
        // A burst fades over the updates: 96 from invalidate_region becomes 32, then 0.
        burst_ -= std::min<std::uint64_t>(burst_, 64);
    }
    return released;
}

// An absent chunk or a lock that fails counts as not ready, which delays a release instead of
// causing one.
bool ChunkManager::is_ready(const ChunkKey& key) const {
    const auto found = chunks_.find(key);
    if (found == chunks_.end()) {
        return false;
    }
    const auto job = found->second->read();
    return job && job->ready;
}

// True when the wanted chunks that tile this cube are all ready. The recursion stops at a wanted
// cube; reaching leaf size without meeting one counts as not ready.
bool ChunkManager::subtree_ready(std::array<float, 3> min, float size,
                                 const ChunkKeySet& wanted) const {
    const ChunkKey key{to_i32(min[0]), to_i32(min[1]), to_i32(min[2]), to_i32(size)};
    if (wanted.contains(key)) {
        return is_ready(key);
    }
    if (size <= leaf_size()) {
        return false;
    }
    const float h = 0.5f * size;
    for (const auto& child : children(min, h)) {
        if (!subtree_ready(child, h, wanted)) {
            return false;
        }
    }
    return true;
}

// Tells whether a coarser chunk that is no longer wanted still covers this one. An unknown id
// gives false.
bool ChunkManager::has_unwanted_ancestor(std::uint64_t id) const {
    const auto found = ids_.find(id);
    if (found == ids_.end()) {
        return false;
    }
    const ChunkKey key = found->second;
    const std::int64_t root = root_size_int();
    const std::int64_t half = root / 2;
    for (std::int64_t m = 2 * std::int64_t{key.size}; m > 0 && m <= root; m *= 2) {
        const ChunkKey a{static_cast<std::int32_t>(floor_div(key.x + half, m) * m - half),
                         static_cast<std::int32_t>(floor_div(key.y + half, m) * m - half),
                         static_cast<std::int32_t>(floor_div(key.z + half, m) * m - half),
                         static_cast<std::int32_t>(m)};
        // Such a record is awaiting release, and update drops it once the finer chunks below it
        // are ready.
        if (chunks_.contains(a) && (wanted_.empty() || !wanted_.contains(a))) {
            return true;
        }
    }
    return false;
}

// Leaves out chunks that are not ready and those still covered by an outgoing coarser one, so the
// two are not shown on top of each other. The order follows the set and is unspecified.
std::vector<std::uint64_t> ChunkManager::visible_ids(
    const std::unordered_set<std::uint64_t>& ids) const {
    std::vector<std::uint64_t> out;
    for (std::uint64_t id : ids) {
        const auto found = ids_.find(id);
        if (found != ids_.end() && is_ready(found->second) && !has_unwanted_ancestor(id)) {
            out.push_back(id);
        }
    }
    return out;
}

bool ChunkManager::all_ready() const {
    // Needed because all_of over an empty set is true, which would report readiness before the
    // first update.
    if (wanted_.empty() || chunks_.empty()) {
        return false;
    }
    return std::all_of(wanted_.begin(), wanted_.end(),
                       [&](const ChunkKey& k) { return is_ready(k); });
}

// Marks chunks up to max_size near the point for remeshing and starts a burst so that the next
// updates handle them quickly.
void ChunkManager::invalidate_region(std::array<float, 3> point, float extra_radius,
                                     std::int32_t max_size) {
    std::vector<ChunkKey> hit;
    for (const auto& [k, record] : chunks_) {
        if (k.size > max_size) {
            continue;
        }
        // Three of the chunk's own cells are added, since a change just outside a chunk can still
        // affect its border. Size 32 at resolution 32 with an extra radius of 2 reaches 5 units.
        const float reach =
            static_cast<float>(k.size) / static_cast<float>(settings_.resolution) * 3.0f +
            extra_radius;
        if (cube_distance_sq(corner_of(k), static_cast<float>(k.size), point) <= reach * reach) {
            hit.push_back(k);
        }
    }
    for (const ChunkKey& k : hit) {
        must_lock(chunks_.at(k)->write())->remesh = true;
        // Queued directly, so the check in update that keeps finished meshes does not hold it
        // back.
        enqueue(k);
    }
    // Taking the maximum keeps repeated calls from piling up and never shortens a longer burst.
    burst_ = std::max<std::uint64_t>(burst_, 96);
}

// Empties all the chunk bookkeeping and returns the ids that were held. A record whose lock fails
// is dropped without its id being reported. The variant stays registered and burst_ keeps its
// value.
std::vector<std::uint64_t> ChunkManager::clear() {
    std::vector<std::uint64_t> ids;
    for (const auto& [k, record] : chunks_) {
        if (const auto job = record->read()) {
            ids.push_back(job->id);
        }
    }
    chunks_.clear();
    ids_.clear();
    queue_.clear();
    wanted_.clear();
    neighbor_dirty_.clear();
    return ids;
}

SharedChunkJob ChunkManager::entry_by_id(std::uint64_t id) const {
    const auto key = ids_.find(id);
    if (key == ids_.end()) {
        return nullptr;
    }
    const auto found = chunks_.find(key->second);
    return found == chunks_.end() ? nullptr : found->second;
}

// Appends the existing chunks around key at half, equal, double and four times its size. The
// result can include chunks that overlap key, such as its children or an enclosing one, so callers
// filter it with neighbor_index.
void ChunkManager::neighbors(const ChunkKey& key, std::vector<ChunkKey>& out) const {
    const auto add = [&](std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t size) {
        const ChunkKey k{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                         static_cast<std::int32_t>(z), static_cast<std::int32_t>(size)};
        if (chunks_.contains(k)) {
            out.push_back(k);
        }
    };
    const std::int64_t x = key.x;
    const std::int64_t y = key.y;
    const std::int64_t z = key.z;
    const std::int64_t t = key.size;
    for (int dz = -1; dz <= 1; ++dz) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx != 0 || dy != 0 || dz != 0) {
                    add(x + t * dx, y + t * dy, z + t * dz, t);
                }
            }
        }
    }
    const std::int64_t leaf = to_i32(leaf_size());
    const std::int64_t root = root_size_int();
    if (t >= 2 && t / 2 >= leaf && t / 2 > 0) {
        const std::int64_t h = t / 2;
        const std::int64_t n = t / h;
        // Half-size cells from -1 to n on each axis cover the cube and a shell around it: for t =
        // 32 that is 4 * 4 * 4 positions, of which the inner 8 are the children.
        for (std::int64_t k = -1; k <= n; ++k) {
            for (std::int64_t j = -1; j <= n; ++j) {
                for (std::int64_t i = -1; i <= n; ++i) {
                    add(x + h * i, y + h * j, z + h * k, h);
                }
            }
        }
    }
    for (const std::int64_t s : {2 * t, 4 * t}) {
        if (s <= 0 || s > root) {
            continue;
        }
        // Finds the coarse cell that holds the corner, then tries it and the 26 around it. x = -32
        // with s = 64 floors to -1, so the cell starts at -64.
        const std::int64_t qx = floor_div(x, s);
        const std::int64_t qy = floor_div(y, s);
        const std::int64_t qz = floor_div(z, s);
        for (int dz = -1; dz <= 1; ++dz) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    add((qx + dx) * s, (qy + dy) * s, (qz + dz) * s, s);
                }
            }
        }
    }
}

// Recomputes the cell size seen in each direction and returns the chunks for which the change
// matters. Keys without a record are skipped, as neighbor_dirty_ may hold released ones.
std::vector<ChunkKey> ChunkManager::update_neighbor_scales(const ChunkKeySet& batch) {
    std::vector<ChunkKey> changed;
    std::vector<ChunkKey> around;
    for (const ChunkKey& k : batch) {
        const auto found = chunks_.find(k);
        if (found == chunks_.end()) {
            continue;
        }
        std::array<float, kNeighborDirections> largest{};
        std::array<float, kNeighborDirections> smallest_coarser{};
        smallest_coarser.fill(std::numeric_limits<float>::infinity());
        const float own = cell_size_of(k, settings_.resolution);
        around.clear();
        neighbors(k, around);
        for (const ChunkKey& n : around) {
            const auto i = neighbor_index(k, n);
            if (n == k || !i) {
                continue;
            }
            const float s = cell_size_of(n, settings_.resolution);
            if (s > largest[*i]) {
                largest[*i] = s;
            }
            if (s > own && s < smallest_coarser[*i]) {
                smallest_coarser[*i] = s;
            }
        }
        std::array<float, kNeighborDirections> next{};
        for (std::size_t i = 0; i < next.size(); ++i) {
            // While chunks are being swapped, several sizes can lie in one direction. The smallest
            // one coarser than the chunk wins, else the largest found, and 0 stands for no
            // neighbour. Own size 1 beside 2 and 4 gives 2; beside 0.5 alone it gives 0.5.
            next[i] = std::isfinite(smallest_coarser[i]) ? smallest_coarser[i] : largest[i];
        }
        auto job = must_lock(found->second->write());
        // Compared before the overwrite below. A new maximum or a changed face counts; other edge
        // and corner changes are stored without being reported.
        bool counts = max_scale(job->neighbor_scales) != max_scale(next);
        for (std::uint32_t f : kFaceDirections) {
            counts = counts || !(job->neighbor_scales[f] == next[f]);
        }
        job->neighbor_scales = next;
        if (counts) {
            changed.push_back(k);
        }
    }
    return changed;
}

// Updates the scales of all chunks at once. The list of changed chunks is dropped, so nothing is
// queued for meshing.
void ChunkManager::refresh_neighbor_scales() {
    ChunkKeySet all;
    for (const auto& [k, record] : chunks_) {
        all.insert(k);
    }
    update_neighbor_scales(all);
}

}  // namespace core::base
