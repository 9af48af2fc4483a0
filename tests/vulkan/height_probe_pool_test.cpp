/*
 * Checks the pure count of new probes against a table.
 */
#include "vulkan/height_probe_pool.h"

#include <gtest/gtest.h>

namespace core::vulkan {
namespace {

TEST(HeightProbePool, MakesOneProbePerWaitingRequestUpToTheCap) {
    struct Case {
        std::size_t waiting, total, idle, in_flight, made;
    };
    // With 2 waiting, 4 in total and 3 in flight, one probe is already spare, so 1 is made. At 60
    // only 4 fit under 64.
    const Case cases[] = {
        {0, 0, 0, 0, 0},   {3, 0, 0, 0, 3},    {1, 3, 0, 3, 1},   {2, 4, 0, 3, 1},
        {5, 60, 0, 60, 4}, {10, 64, 0, 64, 0}, {1, 70, 0, 70, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(height_probes_to_create(c.waiting, c.total, c.idle, c.in_flight), c.made)
            << c.waiting << " waiting, " << c.total << " probes";
    }
}

}  // namespace
}  // namespace core::vulkan
