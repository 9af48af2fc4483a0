#pragma once

// A logical device whose function table points at recording fakes instead of Vulkan, for
// unit tests of the wrappers' own logic (checks, retries, release order). One FakeVulkan is
// active at a time.

#include "vulkan/device.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvel_test {

template <class Handle>
Handle fake_handle(uint64_t id) {
    if constexpr (std::is_pointer_v<Handle>) {
        return reinterpret_cast<Handle>(static_cast<std::uintptr_t>(id));
    } else {
        return static_cast<Handle>(id);
    }
}

template <class Handle>
uint64_t fake_id(Handle handle) {
    if constexpr (std::is_pointer_v<Handle>) {
        return static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
    } else {
        return static_cast<uint64_t>(handle);
    }
}

struct FakeVulkan {
    FakeVulkan() { active() = this; }
    ~FakeVulkan() { active() = nullptr; }
    FakeVulkan(const FakeVulkan&) = delete;
    FakeVulkan& operator=(const FakeVulkan&) = delete;

    static FakeVulkan*& active() {
        static FakeVulkan* current = nullptr;
        return current;
    }

    // "vkDestroyBuffer 3": every call that makes, changes or destroys something, in order.
    std::vector<std::string> calls;
    uint64_t next_id = 100;

    VkMemoryRequirements buffer_needs{256, 16, 0x3};
    VkMemoryRequirements image_needs{4096, 256, 0x3};
    VkResult map_result = VK_SUCCESS;
    std::map<uint64_t, std::vector<std::uint8_t>> memory;  // by memory id

    uint32_t sets_per_pool = 64;
    std::map<uint64_t, uint32_t> pool_sets;     // by pool id
    std::deque<VkResult> allocate_set_results;  // forced answers, in order
    std::deque<VkResult> create_pool_results;   // forced answers, in order

    uint32_t host_pointer_type_bits = 0x3;          // types a host pointer may import into
    std::vector<VkMemoryAllocateInfo> allocations;  // pNext kept only as its sType below
    std::vector<VkStructureType> allocation_chain;  // sType of each allocation's pNext
    std::vector<VkStructureType> buffer_chain;      // sType of each buffer's pNext

    // Forced answers of the command-buffer steps.
    VkResult allocate_commands_result = VK_SUCCESS;
    VkResult begin_result = VK_SUCCESS;
    VkResult end_result = VK_SUCCESS;
    VkResult submit_result = VK_SUCCESS;
    VkResult queue_wait_result = VK_SUCCESS;
    VkResult create_fence_result = VK_SUCCESS;
    std::deque<VkResult> fence_wait_results;  // forced answers of vkWaitForFences, in order

    std::vector<VkSamplerCreateInfo> samplers;
    std::vector<VkImageViewCreateInfo> views;
    std::vector<VkWriteDescriptorSet> writes;
    std::vector<VkDescriptorBufferInfo> buffer_infos;

    uint64_t make(const char* what) {
        const uint64_t id = next_id++;
        calls.push_back(std::string(what) + " " + std::to_string(id));
        return id;
    }
    template <class Handle>
    void record(const char* what, Handle handle) {
        calls.push_back(std::string(what) + " " + std::to_string(fake_id(handle)));
    }

    // Calls whose name starts with `prefix`.
    std::vector<std::string> calls_of(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& call : calls) {
            if (call.rfind(prefix, 0) == 0) {
                out.push_back(call);
            }
        }
        return out;
    }

    // Memory type 0 is DEVICE_LOCAL, type 1 HOST_VISIBLE | HOST_COHERENT.
    static core::vulkan::DeviceCaps default_caps() {
        core::vulkan::DeviceCaps caps;
        caps.memory_properties.memoryTypeCount = 2;
        caps.memory_properties.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        caps.memory_properties.memoryTypes[1].propertyFlags =
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        caps.properties.limits.maxSamplerAnisotropy = 16.0f;
        return caps;
    }

    std::shared_ptr<core::vulkan::Device> make_device(
        const core::vulkan::DeviceCaps& caps = default_caps());
};

}  // namespace korvel_test
