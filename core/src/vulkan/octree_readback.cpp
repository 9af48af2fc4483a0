// Collecting a finished octree build: statistics, the optional tree dump, and the mesh.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <fstream>

#include "platform/environment.h"
#include "util/log.h"
#include "vulkan/octree_gpu_mesher.h"
#include "vulkan/vulkan_context.h"

namespace core::vulkan {
namespace {

constexpr const char* kTarget = "core::vulkan::octree";
// Coherent memory makes host writes visible to the device without an explicit flush, so upload can
// fill a buffer and hand it on directly.
constexpr VkMemoryPropertyFlags kHostMemory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

std::int64_t ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

// Reads count 32-bit words. A failed read yields an empty vector and no error, so callers have to
// look at the size: finish takes empty counters as a lost build and pads a short header with
// zeros.
std::vector<std::uint32_t> words_of(const Buffer& buffer, std::uint64_t count) {
    auto words = buffer.read_back(static_cast<std::size_t>(count));
    return words.ok() ? std::move(words).value() : std::vector<std::uint32_t>{};
}

// The count is in floats, not vertices or bytes. The vector is sized first and cleared again on
// failure, so a caller gets either all the values or none, never zeros that look like data.
std::vector<float> floats_of(const Buffer& buffer, std::uint64_t count) {
    std::vector<float> out(static_cast<std::size_t>(count));
    if (!buffer.read(0, out.data(), count * sizeof(float)).ok()) {
        out.clear();
    }
    return out;
}

// n, 64 header words, 8 n node words, 16 n node-data words; a failed write is ignored.
void dump_tree(const std::string& path, std::span<const std::uint32_t> header, const Buffer& nodes,
               const Buffer& node_data) {
    // The header's node count may exceed the capacity, so it is cut before it sizes any read. At
    // the full 9,000,000 nodes the reads below take 72,000,000 and 144,000,000 words, which are
    // exactly the 288,000,000 and 576,000,000 bytes of bindings 8 and 10.
    const std::uint32_t n =
        header.empty() ? 0u : std::min(header[kOctreeHeaderNodes], kOctreeNodeCapacity);
    const auto words =
        octree_tree_dump(header, words_of(nodes, 8ull * n), words_of(node_data, 16ull * n));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(words.data()),
              static_cast<std::streamsize>(words.size() * sizeof(std::uint32_t)));
    KLOG_INFO(kTarget, "OCTREE tree dumped: {} nodes to {}", n, path);
}

util::Result<std::shared_ptr<Buffer>> upload(const std::shared_ptr<Device>& device,
                                             const void* data, std::uint64_t bytes,
                                             VkBufferUsageFlags usage) {
    KTRY_ASSIGN(
        Buffer buffer,
        Buffer::create(device, bytes, usage | VK_BUFFER_USAGE_TRANSFER_DST_BIT, kHostMemory));
    auto shared = std::make_shared<Buffer>(std::move(buffer));
    // The failure is logged here because finish only tests ok() on the result and drops the error
    // text.
    if (auto written = shared->write(0, data, bytes); !written.ok()) {
        KLOG_ERROR(kTarget, "octree mesh upload failed: {}", written.error());
        return written.error();
    }
    return shared;
}

}  // namespace

// Answers a request that produced no mesh. It carries the mesher's own position and index buffers
// with both counts zero and the last flag false, where a finished mesh has true.
ReadyMesh OctreeMesher::empty_result(std::uint64_t object_id) const {
    return {buffers_[2], buffers_[5], object_id, 0, 0, false};
}

// Takes in a finished build without ever waiting for the GPU: any fence status but VK_SUCCESS
// returns at once and leaves the build for the next call. Results are appended, so what the caller
// already collected stays.
void OctreeMesher::poll(VulkanContext& ctx, MeshJobResults& results) {
    if (!in_flight_) {
        return;
    }
    if (device_->fns().vkGetFenceStatus(device_->handle(), in_flight_->fence.handle()) !=
        VK_SUCCESS) {
        return;
    }
    // The build is moved out and the slot cleared first, so that the loop below sees the mesher as
    // free. finish reads buffers_, which belong to the mesher and not to one build, so it has to
    // run before another build starts.
    const OctreeInFlight done = std::move(*in_flight_);
    in_flight_.reset();
    finish(results, done);
    // The fence and the command buffers go with `done`; one queued request starts.
    // A queued request that fails gives way to the next: nothing else would start it.
    while (!pending_.empty() && !in_flight_) {
        // The request leaves the queue before it is tried, so a failing one is not tried again;
        // its object still gets an answer in the form of an empty result.
        auto [object_id, request] = std::move(pending_.front());
        pending_.pop_front();
        if (auto started = build(ctx, object_id, request); !started.ok()) {
            KLOG_ERROR(kTarget, "queued octree request failed: {}", started.error());
            results.meshes.push_back(empty_result(object_id));
        }
    }
}

// Logs the statistics before any early return, so they appear for dropped builds too. After that
// the build ends as an empty result, as a direct pair handed over untouched, or as a mesh cleaned
// up on the host and uploaded again.
void OctreeMesher::finish(MeshJobResults& results, const OctreeInFlight& done) {
    // By their use below, the four words are the indices written, the rings without a vertex, the
    // vertices and the leaves.
    const std::vector<std::uint32_t> counters = words_of(*buffers_[6], 4);
    KLOG_INFO(kTarget, "OCTREE gpu compute finished after {} ms", ms_since(done.start));
    std::vector<std::uint32_t> h = words_of(*buffers_[kOctreeHeaderBinding], kOctreeHeaderWords);
    // The dump comes before the resize below: a header that could not be read is still empty here
    // and counts as zero nodes.
    if (const auto path = platform::env_var("LAB_DUMP_TREE")) {
        dump_tree(*path, h, *buffers_[8], *buffers_[10]);
    }
    // The fixed-extent span needs exactly 512 words behind it. After a failed read they are all
    // zero, so the node check further down passes and the counters alone decide about the mesh.
    h.resize(kOctreeHeaderWords, 0);
    const std::span<const std::uint32_t, kOctreeHeaderWords> header(h.data(), kOctreeHeaderWords);
    KLOG_INFO(kTarget, "OCTREE gpu level counts [{}]",
              fmt::join(header.subspan(kOctreeHeaderLevelCounts, kOctreeMaxLevels), ", "));
    // Running out of capacity only warns; the part of the tree that was built still goes on to
    // become a mesh.
    if (octree_capacity_exceeded(header)) {
        KLOG_WARN(kTarget,
                  "OCTREE gpu build capacity exceeded: nodes {} of {}, slots {} of {}, list {}",
                  header[0], header[18], header[3], header[19], header[20]);
    }
    KLOG_INFO(kTarget,
              "OCTREE gpu build counters: nodes {} cur {} next {} slots {} records {} capn {} "
              "caps {} capl {}",
              header[0], header[1], header[2], header[3], header[4], header[18], header[19],
              header[20]);
    if (counters.empty()) {
        results.meshes.push_back(empty_result(done.object_id));
        return;
    }
    // Nodes beyond what the shaders could address were never stored: the tree is incomplete.
    if (header[kOctreeHeaderNodes] > addressable_nodes()) {
        KLOG_ERROR(kTarget,
                   "OCTREE gpu build used {} nodes; this device's maxStorageBufferRange of {} "
                   "bytes lets the shaders store {}: mesh dropped",
                   header[kOctreeHeaderNodes], limits_.storage_range, addressable_nodes());
        results.meshes.push_back(empty_result(done.object_id));
        return;
    }
    const std::optional<std::uint32_t> rings =
        counters.size() > 1 ? std::optional(counters[1]) : std::nullopt;
    const std::uint32_t c2 = counters.size() > 2 ? counters[2] : 0;
    const std::uint32_t c3 = counters.size() > 3 ? counters[3] : 0;
    const OctreeDirectPair* pair = done.direct ? &direct_pool_.at(*done.direct) : nullptr;
    // A direct build's vertices are 48-byte records in its pair; the others two vec4s.
    const std::uint64_t vertex_room =
        pair != nullptr ? terrain_storage_window(pair->vertices->size(), limits_) / 3
                        : terrain_storage_window(buffers_[2]->size(), limits_);
    const OctreeReadCounts n =
        octree_read_counts(counters[0], rings, c2, done.index_capacity, vertex_room,
                           terrain_storage_window(buffers_[3]->size(), limits_));
    if (n.ring_warning) {
        KLOG_WARN(kTarget, "OCTREE gpu: {} rings without a vertex, {} indices of {}",
                  rings.value_or(0), counters[0], done.index_capacity);
    }
    if (n.vertices_clamped) {
        KLOG_WARN(kTarget, "OCTREE gpu: {} vertices counted, the buffers hold {}", c2, n.vertices);
    }
    if (n.empty()) {
        results.meshes.push_back(empty_result(done.object_id));
        return;
    }
    // A direct mesh stays on the GPU: the result shares the pair's buffers, and neither the
    // winding fix nor the component filter runs on it.
    if (pair != nullptr) {
        results.meshes.push_back({pair->vertices, pair->indices, done.object_id,
                                  static_cast<std::int32_t>(n.vertices),
                                  static_cast<std::int32_t>(n.indices), true});
        KLOG_INFO(kTarget, "OCTREE gpu direct: {} vertices, {} triangles in {} ms", n.vertices,
                  n.indices / 3, ms_since(done.start));
        return;
    }
    // Positions and normals are vec4s, hence four floats for each vertex. The count was already
    // cut to what both buffers hold, so neither read passes the end.
    const std::uint64_t v = n.vertices;
    const std::vector<float> positions = floats_of(*buffers_[2], 4 * v);
    const std::vector<float> normals = floats_of(*buffers_[3], 4 * v);
    const std::vector<OctreeVertex> vertices =
        octree_vertices(positions, normals, n.vertices, done.color_from_position);
    std::vector<std::uint32_t> indices = words_of(*buffers_[5], n.indices);
    // Both steps work on host copies and leave the GPU buffers as the build wrote them. The filter
    // drops triangles but no vertices, so the kept indices still fit the full vertex list.
    octree_fix_winding(vertices, indices);
    const std::vector<std::uint32_t> kept =
        octree_filter_components(static_cast<std::uint32_t>(vertices.size()), indices);
    // No buffer of size zero: a mesh without a whole triangle is reported empty.
    if (vertices.empty() || kept.size() < 3) {
        KLOG_WARN(kTarget, "OCTREE gpu: no whole triangle among {} indices", indices.size());
        results.meshes.push_back(empty_result(done.object_id));
        return;
    }
    auto vertex_buffer =
        upload(device_, vertices.data(), std::uint64_t{vertices.size()} * sizeof(OctreeVertex),
               VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    auto index_buffer =
        upload(device_, kept.data(), std::uint64_t{kept.size()} * sizeof(std::uint32_t),
               VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
    if (!vertex_buffer.ok() || !index_buffer.ok()) {
        return;
    }
    results.meshes.push_back({std::move(vertex_buffer).value(), std::move(index_buffer).value(),
                              done.object_id, static_cast<std::int32_t>(vertices.size()),
                              static_cast<std::int32_t>(kept.size()), true});
    KLOG_INFO(kTarget, "OCTREE gpu: {} leaves, {} vertices, {} triangles in {} ms", c3,
              vertices.size(), kept.size() / 3, ms_since(done.start));
}

}  // namespace core::vulkan
