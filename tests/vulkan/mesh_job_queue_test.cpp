/*
 * Checks how meshing jobs are ordered and handed out. A pushed job goes to a bounded active list
 * or to an overflow list; taking one picks the best score, derived from the raw parameter bytes
 * and the focus point, and gives it a slot that the caller's busy list does not hold. The queue
 * does not track running jobs, so callers must pass the busy slots each time and refill the active
 * list after taking.
 */
#include "vulkan/mesh_job_queue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace core::vulkan {
namespace {

// A parameter block of a chunk at `origin` with `samples` per axis, margin 1 and cell 1.
std::vector<std::uint8_t> block(std::array<float, 3> origin, float samples = 19) {
    // Samples per axis is the fourth float, at byte 12, and the origin takes bytes 16 to 27;
    // shorter blocks in the tests cut into these fields.
    const std::array<float, 7> head{1, 1, 1, samples, origin[0], origin[1], origin[2]};
    std::vector<std::uint8_t> bytes(144, 0);
    std::memcpy(bytes.data(), head.data(), sizeof(head));
    return bytes;
}

SurfaceNetJob job(std::uint64_t id, std::vector<std::uint8_t> params) {
    return {id, 7, std::move(params)};
}

// Nothing is reported as busy, so a slot is free on each call and the loop ends when no job is
// left to take.
std::vector<std::uint64_t> drain(MeshJobQueue& q, bool object_net = false) {
    std::vector<std::uint64_t> ids;
    while (auto pick = q.take({}, object_net)) {
        ids.push_back(pick->job.object_id);
    }
    return ids;
}

TEST(MeshJobLimit, IsOneForZeroAndAtMostEight) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 1}, {1, 1}, {3, 3}, {8, 8}, {20, 8}};
    for (const auto& [asked, limit] : cases) {
        EXPECT_EQ(mesh_job_limit(asked), limit) << asked;
    }
}

TEST(MeshJobLimit, TheProcessWideLimitStoresTheCutValue) {
    EXPECT_EQ(max_mesh_jobs(), kMaxMeshJobs) << "until set";
    // The last row leaves the process-wide limit at 8, so later tests do not inherit a smaller
    // one.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 1}, {3, 3}, {20, 8}, {8, 8}};
    for (const auto& [asked, stored] : cases) {
        set_max_mesh_jobs(asked);
        EXPECT_EQ(max_mesh_jobs(), stored) << asked;
    }
}

TEST(MeshJobScore, ReadsTheBlocksCentreAndSamples) {
    // 19 samples, margin 1: 16 cells of 1, so the centre is the origin plus 8.
    EXPECT_EQ(job_score(block({0, 0, 0}), {8, 8, 8}), 0.0f);
    // Scores are squared distances: the centre is (10, 8, 8), 2 away from the focus, which gives
    // 4.
    EXPECT_EQ(job_score(block({2, 0, 0}), {8, 8, 8}), 4.0f);
    // 27 bytes are one short of the end of the origin, so the block counts as unplaceable and
    // scores 0.
    EXPECT_EQ(job_score(std::vector<std::uint8_t>(27, 1), {5, 5, 5}), 0.0f);
    // The float is cut to an unsigned count: negative and NaN become 0, too large saturates, and
    // fractions are dropped.
    const std::pair<float, std::uint32_t> samples[] = {
        {19, 19}, {-3, 0}, {std::nanf(""), 0}, {1e12f, 0xFFFFFFFFu}, {40.9f, 40}};
    for (const auto& [n, expected] : samples) {
        EXPECT_EQ(job_samples_per_axis(block({0, 0, 0}, n)), expected) << n;
    }
    EXPECT_EQ(job_samples_per_axis(std::vector<std::uint8_t>(15, 0)), 0u);
}

TEST(MeshJobQueue, OrdersByDistanceWithPriorityAndShortBlocksFirst) {
    MeshJobQueue q;
    q.set_focus({0, 0, 0});
    q.push(job(1, block({100, 0, 0})));
    q.push(job(2, block({-8, -8, -8})));  // centred on the focus
    q.push(job(3, block({-8, -8, -8})));  // the same distance, queued later
    q.push(job(4, block({1000, 0, 0})));
    q.push(job(5, std::vector<std::uint8_t>(20, 0)));  // too short to place: score 0
    q.push(job(6, block({0, 0, std::nanf("")})));      // a NaN score never wins
    q.mark_priority(4);
    // Job 4 is farthest but marked. Jobs 2, 3 and 5 tie at 0 and keep their queue order, then
    // comes job 1 at 108² + 8² + 8² = 11792. Taking job 4 also uses up its mark.
    EXPECT_EQ(drain(q), (std::vector<std::uint64_t>{4, 2, 3, 5, 1, 6}));
    EXPECT_FALSE(q.is_priority(4));
}

TEST(MeshJobQueue, OverflowsPastTheCapAndRefills) {
    MeshJobQueue q;
    for (std::uint64_t i = 0; i < 130; ++i) {
        q.push(job(i, block({float(i), 0, 0})));
    }
    EXPECT_EQ(q.active().size(), 128u);
    EXPECT_EQ(q.overflow().size(), 2u);
    ASSERT_TRUE(q.take({}, false));
    q.refill();
    EXPECT_EQ(q.active().size(), 128u);
    EXPECT_EQ(q.overflow().size(), 1u);
    // Refill moves the oldest overflow job, 128, to the back of the active list.
    EXPECT_EQ(q.active().back().object_id, 128u);
}

TEST(MeshJobQueue, BigJobsWaitForObjectNetSlotsAndBlockTheRest) {
    MeshJobQueue q;
    q.set_focus({0, 0, 0});
    for (std::uint64_t i = 0; i < 4; ++i) {
        q.push(job(i, block({float(i), 0, 0}, 60)));
    }
    q.push(job(9, block({500, 0, 0})));  // a small job farther away
    std::vector<std::uint64_t> busy;
    // Jobs of 60 samples get object-net slots, numbered from 100, and three of them may be busy at
    // once.
    for (std::uint64_t expected : {100u, 101u, 102u}) {
        const auto pick = q.take(busy, true);
        ASSERT_TRUE(pick);
        EXPECT_EQ(pick->slot, expected);
        busy.push_back(pick->slot);
    }
    EXPECT_FALSE(q.take(busy, true)) << "the fourth waits, and the small job behind it";
    EXPECT_EQ(q.active().front().object_id, 3u);
    // Slot 100 is free again, and the waiting job reuses that number.
    busy.erase(busy.begin());
    const auto fourth = q.take(busy, true);
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->slot, 100u);

    MeshJobQueue no_object_net;
    no_object_net.push(job(1, block({0, 0, 0}, 60)));
    const std::vector<std::uint64_t> used{0, 1};
    const auto pick = no_object_net.take(used, false);
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->slot, 2u) << "the lowest free surface-net slot";
}

TEST(MeshJobQueue, CancelDropsQueuedJobsAndMarks) {
    MeshJobQueue q;
    for (std::uint64_t i = 0; i < 130; ++i) {
        q.push(job(i % 3, block({float(i), 0, 0})));
    }
    q.mark_priority(1);
    q.cancel({});
    EXPECT_EQ(q.active().size() + q.overflow().size(), 130u);
    // Ids repeat as i % 3, so 130 jobs split into 44, 43 and 43. Job 128 has id 2 and sits in the
    // overflow, so both lists must be searched.
    const std::vector<std::uint64_t> ids{1, 2};
    q.cancel(ids);
    EXPECT_FALSE(q.is_priority(1));
    EXPECT_EQ(q.active().size() + q.overflow().size(), 44u);
    for (std::uint64_t id : drain(q)) {
        EXPECT_EQ(id, 0u);
    }
}

}  // namespace
}  // namespace core::vulkan
