/*
 * Tests the decisions behind device selection as plain functions, from data to a choice, with no
 * Vulkan instance. GPUs are given as lists of queue families, each with its flags and whether it
 * can present, and the position in a list is the index reported back. The remaining cases cover
 * which extensions and features get enabled and how a device name becomes text.
 */
#include "vulkan/device_selection.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using core::vulkan::choose_device_extensions;
using core::vulkan::choose_device_features;
using core::vulkan::choose_physical_device;
using core::vulkan::choose_queue_families;
using core::vulkan::device_name_text;
using core::vulkan::QueueFamilyCandidate;

constexpr VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT;
constexpr VkQueueFlags C = VK_QUEUE_COMPUTE_BIT;
constexpr VkQueueFlags T = VK_QUEUE_TRANSFER_BIT;
constexpr VkQueueFlags S = VK_QUEUE_SPARSE_BINDING_BIT;

TEST(DeviceSelection, TakesTheFirstGpuThatCanPresentInLoaderOrder) {
    const std::vector<std::vector<QueueFamilyCandidate>> gpus = {
        {{G | C | T, false}, {C | T, true}},  // graphics, but cannot present
        {{G | C | T, true}},
        {{G | C | T, true}},
    };
    // GPU 0 is passed over because its graphics and presenting families differ, and one family
    // must do both. GPUs 1 and 2 are identical, so getting index 1 shows that order decides.
    auto choice = choose_physical_device(gpus);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->device_index, 1u);
    EXPECT_EQ(choice->families.graphics, 0u);

    EXPECT_FALSE(choose_physical_device(std::vector<std::vector<QueueFamilyCandidate>>{}));
    // The first GPU presents without graphics and the second has graphics without presenting, so
    // neither qualifies and the result is empty.
    EXPECT_FALSE(choose_physical_device(
        std::vector<std::vector<QueueFamilyCandidate>>{{{C | T, true}}, {{G, false}}}));
}

TEST(DeviceSelection, GraphicsFamilyIsTheFirstThatCanPresent) {
    const std::vector<QueueFamilyCandidate> families = {
        {G | C | T, false}, {C | T, true}, {G | C | T, true}, {G, true}};
    // Family 0 cannot present and family 1 has no graphics. Families 2 and 3 both qualify, and the
    // earlier one wins.
    auto choice = choose_queue_families(families);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->graphics, 2u);
}

TEST(DeviceSelection, SeparateComputeAndLastDedicatedTransferFamily) {
    const std::vector<QueueFamilyCandidate> families = {
        {G | C | T, true}, {C | T, false}, {T, false}, {T | S, false}, {C, false}};
    auto choice = choose_queue_families(families);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->graphics, 0u);
    // Family 0 can compute as well, but a compute family without graphics is preferred.
    EXPECT_EQ(choice->compute(), 1u);
    ASSERT_TRUE(choice->transfer);
    EXPECT_EQ(*choice->transfer, 3u);  // sparse binding does not count against "TRANSFER alone"
    // Each chosen family is listed once, since Vulkan does not accept the same family in two plain
    // queue requests for one device.
    EXPECT_EQ(choice->queue_families_to_create(), (std::vector<uint32_t>{0, 1, 3}));
}

TEST(DeviceSelection, OneFamilyDoesEverything) {
    const std::vector<QueueFamilyCandidate> families = {{G | C | T, true}};
    auto choice = choose_queue_families(families);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->compute(), 0u);
    // With no separate compute family this stays empty, and compute() answers with the graphics
    // family.
    EXPECT_FALSE(choice->compute_only);
    EXPECT_FALSE(choice->transfer);
    EXPECT_EQ(choice->queue_families_to_create(), (std::vector<uint32_t>{0}));
}

VkExtensionProperties extension(const char* name) {
    VkExtensionProperties ext{};
    // strncpy adds no terminator when it fills its limit. The zeroed struct and the limit of one
    // less than the array keep the last byte zero.
    std::strncpy(ext.extensionName, name, VK_MAX_EXTENSION_NAME_SIZE - 1);
    return ext;
}

TEST(DeviceSelection, SwapchainAlwaysAndHostMemoryImportWhenListed) {
    const std::vector<VkExtensionProperties> plain = {extension("VK_KHR_maintenance1")};
    // The list lacks VK_KHR_swapchain and the name is requested all the same. Only the host memory
    // extension depends on being listed.
    auto without = choose_device_extensions(plain);
    ASSERT_EQ(without.names.size(), 1u);
    EXPECT_STREQ(without.names[0], "VK_KHR_swapchain");
    EXPECT_FALSE(without.external_memory_host);

    const std::vector<VkExtensionProperties> host = {extension("VK_KHR_swapchain"),
                                                     extension("VK_EXT_external_memory_host")};
    auto with = choose_device_extensions(host);
    ASSERT_EQ(with.names.size(), 2u);
    EXPECT_STREQ(with.names[1], "VK_EXT_external_memory_host");
    EXPECT_TRUE(with.external_memory_host);
}

TEST(DeviceSelection, EnablesOnlyAnisotropyAndWireframeWhenSupported) {
    VkPhysicalDeviceFeatures supported{};
    // Geometry shaders are supported here but must come out disabled, so the result cannot be a
    // plain copy of the supported set.
    supported.fillModeNonSolid = VK_TRUE;
    supported.geometryShader = VK_TRUE;
    VkPhysicalDeviceFeatures enabled = choose_device_features(supported);
    EXPECT_EQ(enabled.samplerAnisotropy, VK_FALSE);
    EXPECT_EQ(enabled.fillModeNonSolid, VK_TRUE);
    EXPECT_EQ(enabled.geometryShader, VK_FALSE);

    supported.samplerAnisotropy = VK_TRUE;
    EXPECT_EQ(choose_device_features(supported).samplerAnisotropy, VK_TRUE);
}

TEST(DeviceSelection, DeviceNameIsUtf8OrUnknown) {
    char name[VK_MAX_PHYSICAL_DEVICE_NAME_SIZE] = "llvmpipe (LLVM 15.0.6, 256 bits)";
    EXPECT_EQ(device_name_text(name), "llvmpipe (LLVM 15.0.6, 256 bits)");

    std::strcpy(name, "Radeon \xE2\x84\xA2");  // a well-formed trademark sign
    EXPECT_EQ(device_name_text(name), "Radeon \xE2\x84\xA2");

    // Four kinds of malformed UTF-8: a byte that never occurs, a lead byte with nothing after it,
    // an overlong form of the slash, and an encoded surrogate (U+D800).
    for (const char* bad : {"GPU \xFF", "GPU \xC3", "GPU \xC0\xAF", "GPU \xED\xA0\x80"}) {
        std::memset(name, 0, sizeof name);
        std::strcpy(name, bad);
        EXPECT_EQ(device_name_text(name), "Unknown GPU") << bad;
    }

    // No terminator at all: the whole array is the name.
    std::memset(name, 'A', sizeof name);
    // The length has to stop at the array's end, because a search for a zero byte would run past
    // it.
    EXPECT_EQ(device_name_text(name).size(), sizeof name);
}

}  // namespace
