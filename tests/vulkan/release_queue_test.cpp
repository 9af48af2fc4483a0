/*
 * Tests a queue that holds retired objects for a fixed number of frames before destroying them.
 * Objects enter with the frame they were retired at, and release_due compares the front entry with
 * the current counter. Destruction is observed through a small type that writes its name to a
 * shared list.
 */
#include "vulkan/release_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using core::vulkan::RELEASE_DELAY_FRAMES;
using core::vulkan::ReleaseQueue;

// Appends its name to a shared list when it is released.
struct Watched {
    std::string name;
    std::shared_ptr<std::vector<std::string>> released;

    Watched(std::string n, std::shared_ptr<std::vector<std::string>> list)
        : name(std::move(n)), released(std::move(list)) {}
    // Moving empties the source's shared_ptr, so the destructor of a moved-from object adds
    // nothing and each name appears once. Declaring the moves also removes copying, so the queue
    // has to take move-only objects.
    Watched(Watched&&) noexcept = default;
    Watched& operator=(Watched&&) noexcept = default;
    ~Watched() {
        if (released != nullptr) {
            released->push_back(name);
        }
    }
};

TEST(ReleaseQueue, AnEntryIsReleasedOnceTheCounterIsTheDelayPastItsFrame) {
    struct Case {
        std::uint64_t retired_at;
        std::uint64_t counter;
        bool released;
    };
    // With a delay of 4, an entry retired at 10 is held at 13 and released at 14. Counter 9 needs
    // care because the unsigned difference 9 - 10 would wrap to a huge age.
    const Case cases[] = {
        {0, 0, false},  {0, 3, false},   {0, 4, true},   {10, 13, false},
        {10, 14, true}, {10, 100, true}, {10, 9, false},  // a counter behind the entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "retired at " << c.retired_at << ", counter " << c.counter);
        auto released = std::make_shared<std::vector<std::string>>();
        ReleaseQueue queue;
        queue.retire(c.retired_at, Watched("entry", released));
        EXPECT_TRUE(released->empty());
        queue.release_due(c.counter);
        EXPECT_EQ(released->size(), c.released ? 1u : 0u);
        EXPECT_EQ(queue.empty(), c.released);
    }
    static_assert(RELEASE_DELAY_FRAMES == 4);
}

TEST(ReleaseQueue, ReleasesOldestFirstAndStopsAtTheFirstYoungerEntry) {
    auto released = std::make_shared<std::vector<std::string>>();
    ReleaseQueue queue;
    queue.retire(2, Watched("a", released));
    queue.retire(5, Watched("b", released));
    queue.retire(3, Watched("c", released));  // behind a younger one: waits for it
    queue.retire(6, std::make_unique<Watched>("d", released));
    EXPECT_EQ(queue.oldest_frame(), 2u);

    // At 8, "a" (due at 6) goes. "c" is due at 7 but stands behind "b", which is due at 9.
    queue.release_due(8);
    EXPECT_EQ(*released, std::vector<std::string>{"a"});
    EXPECT_EQ(queue.size(), 3u);
    // This is the frame of the front entry, not the smallest one: "c" behind it has 3.
    EXPECT_EQ(queue.oldest_frame(), 5u);

    queue.release_due(9);
    EXPECT_EQ(*released, (std::vector<std::string>{"a", "b", "c"}));

    // Neither "d" (due at 10) nor "e" (due at 13) has come of age, so clear() releases without
    // regard to the delay, still in queue order.
    queue.retire(9, Watched("e", released));
    queue.clear();
    EXPECT_EQ(*released, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.oldest_frame(), std::nullopt);
}

}  // namespace
