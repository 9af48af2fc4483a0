/*
 * Checks the release of a captured frame: when its last shared handle goes, the owner is released
 * first and only then is the slot number sent on the return channel. The owner's deleter does the
 * observing, as it polls the receiver at the moment of release and keeps any slot it finds there.
 */
#include "vulkan/capture_frame.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace core::vulkan {
namespace {

// An owner whose release notes what had reached the return channel by then.
struct OwnerProbe {
    util::Receiver<std::uint64_t>* returned = nullptr;
    bool released = false;
    std::optional<std::uint64_t> slot_seen_at_release;

    std::shared_ptr<const void> make() {
        // The deleter captures this, so the probe has to outlive the frames that hold the owner.
        return std::shared_ptr<const void>(new int(0), [this](const void* p) {
            delete static_cast<const int*>(p);
            released = true;
            if (returned != nullptr) {
                if (auto next = returned->try_recv(); next.ok()) {
                    slot_seen_at_release = *next.value;
                }
            }
        });
    }
};

TEST(CapturedFrameTest, TheLastReleaseLetsTheOwnerGoThenSendsTheSlot) {
    auto [tx, rx] = util::make_channel<std::uint64_t>();
    OwnerProbe owner{&rx};
    const std::array<std::uint8_t, 8> pixels{1, 2, 3, 4, 5, 6, 7, 8};
    auto frame =
        std::make_shared<const CapturedFrame>(tx, owner.make(), pixels.data(), pixels.size(), 2);
    EXPECT_EQ(frame->bytes().data(), pixels.data());
    EXPECT_EQ(frame->bytes().size(), 8u);
    EXPECT_EQ(frame->slot(), 2u);

    auto copy = frame;
    frame.reset();
    EXPECT_FALSE(rx.try_recv().ok()) << "a copy is still held";
    EXPECT_FALSE(owner.released);

    copy.reset();
    EXPECT_TRUE(owner.released);
    // A slot sent too early would have been taken by the probe's own poll and would show up here.
    EXPECT_EQ(owner.slot_seen_at_release, std::nullopt)
        << "the slot came back before its owner went";
    auto returned = rx.try_recv();
    ASSERT_TRUE(returned.ok());
    EXPECT_EQ(*returned.value, 2u);
    EXPECT_FALSE(rx.try_recv().ok()) << "sent once";
}

TEST(CapturedFrameTest, AReleaseAfterTheReceiverIsGoneStillReleasesTheOwner) {
    auto [tx, rx] = util::make_channel<std::uint64_t>();
    OwnerProbe owner;
    auto frame = std::make_shared<const CapturedFrame>(std::move(tx), owner.make(), nullptr, 0, 1);
    // Assigning an empty receiver drops the real one, so the frame's release has nobody to send
    // to.
    rx = {};
    frame.reset();
    EXPECT_TRUE(owner.released);
}

}  // namespace
}  // namespace core::vulkan
