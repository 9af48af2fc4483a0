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

namespace fake {

inline FakeVulkan& vk() {
    return *FakeVulkan::active();
}

inline VKAPI_ATTR void VKAPI_CALL destroy_device(VkDevice device, const VkAllocationCallbacks*) {
    vk().record("vkDestroyDevice", device);
}
inline VKAPI_ATTR VkResult VKAPI_CALL wait_idle(VkDevice) {
    return VK_SUCCESS;
}

inline VkStructureType chained_type(const void* next) {
    return next == nullptr ? VK_STRUCTURE_TYPE_MAX_ENUM
                           : static_cast<const VkBaseInStructure*>(next)->sType;
}

inline VKAPI_ATTR VkResult VKAPI_CALL create_buffer(VkDevice, const VkBufferCreateInfo* info,
                                                    const VkAllocationCallbacks*, VkBuffer* out) {
    vk().buffer_chain.push_back(chained_type(info->pNext));
    *out = fake_handle<VkBuffer>(vk().make("vkCreateBuffer"));
    return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL destroy_buffer(VkDevice, VkBuffer buffer,
                                                 const VkAllocationCallbacks*) {
    vk().record("vkDestroyBuffer", buffer);
}
inline VKAPI_ATTR void VKAPI_CALL buffer_needs(VkDevice, VkBuffer, VkMemoryRequirements* out) {
    *out = vk().buffer_needs;
}
inline VKAPI_ATTR VkResult VKAPI_CALL allocate_memory(VkDevice, const VkMemoryAllocateInfo* info,
                                                      const VkAllocationCallbacks*,
                                                      VkDeviceMemory* out) {
    const uint64_t id = vk().make("vkAllocateMemory");
    vk().allocations.push_back(*info);
    vk().allocation_chain.push_back(chained_type(info->pNext));
    vk().memory[id].resize(static_cast<std::size_t>(info->allocationSize));
    *out = fake_handle<VkDeviceMemory>(id);
    return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL free_memory(VkDevice, VkDeviceMemory memory,
                                              const VkAllocationCallbacks*) {
    vk().record("vkFreeMemory", memory);
}
inline VKAPI_ATTR VkResult VKAPI_CALL bind_buffer(VkDevice, VkBuffer, VkDeviceMemory,
                                                  VkDeviceSize) {
    return VK_SUCCESS;
}
inline VKAPI_ATTR VkResult VKAPI_CALL map_memory(VkDevice, VkDeviceMemory memory,
                                                 VkDeviceSize offset, VkDeviceSize size,
                                                 VkMemoryMapFlags, void** out) {
    vk().calls.push_back("vkMapMemory " + std::to_string(offset) + " " + std::to_string(size));
    if (vk().map_result != VK_SUCCESS) {
        return vk().map_result;
    }
    *out = vk().memory[fake_id(memory)].data() + offset;
    return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL unmap_memory(VkDevice, VkDeviceMemory memory) {
    vk().record("vkUnmapMemory", memory);
}

inline VKAPI_ATTR VkResult VKAPI_CALL
host_pointer_properties(VkDevice, VkExternalMemoryHandleTypeFlagBits, const void*,
                        VkMemoryHostPointerPropertiesEXT* out) {
    out->memoryTypeBits = vk().host_pointer_type_bits;
    return VK_SUCCESS;
}

inline VKAPI_ATTR VkResult VKAPI_CALL create_image(VkDevice, const VkImageCreateInfo*,
                                                   const VkAllocationCallbacks*, VkImage* out) {
    *out = fake_handle<VkImage>(vk().make("vkCreateImage"));
    return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL destroy_image(VkDevice, VkImage image,
                                                const VkAllocationCallbacks*) {
    vk().record("vkDestroyImage", image);
}
inline VKAPI_ATTR void VKAPI_CALL image_needs(VkDevice, VkImage, VkMemoryRequirements* out) {
    *out = vk().image_needs;
}
inline VKAPI_ATTR VkResult VKAPI_CALL bind_image(VkDevice, VkImage, VkDeviceMemory, VkDeviceSize) {
    return VK_SUCCESS;
}
inline VKAPI_ATTR VkResult VKAPI_CALL create_view(VkDevice, const VkImageViewCreateInfo* info,
                                                  const VkAllocationCallbacks*, VkImageView* out) {
    vk().views.push_back(*info);
    *out = fake_handle<VkImageView>(vk().make("vkCreateImageView"));
    return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL destroy_view(VkDevice, VkImageView view,
                                               const VkAllocationCallbacks*) {
    vk().record("vkDestroyImageView", view);
}
inline VKAPI_ATTR VkResult VKAPI_CALL create_sampler(VkDevice, const VkSamplerCreateInfo* info,
                                                     const VkAllocationCallbacks*, VkSampler* out) {
    vk().samplers.push_back(*info);
    *out = fake_handle<VkSampler>(vk().make("vkCreateSampler"));
    return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL destroy_sampler(VkDevice, VkSampler sampler,
                                                  const VkAllocationCallbacks*) {
    vk().record("vkDestroySampler", sampler);
}

inline VKAPI_ATTR VkResult VKAPI_CALL create_pool(VkDevice, const VkDescriptorPoolCreateInfo*,
                                                  const VkAllocationCallbacks*,
                                                  VkDescriptorPool* out) {
    if (!vk().create_pool_results.empty()) {
        const VkResult forced = vk().create_pool_results.front();
        vk().create_pool_results.pop_front();
        if (forced != VK_SUCCESS) {
            return forced;
        }
    }
    const uint64_t id = vk().make("vkCreateDescriptorPool");
    vk().pool_sets[id] = 0;
    *out = fake_handle<VkDescriptorPool>(id);
    return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL destroy_pool(VkDevice, VkDescriptorPool pool,
                                               const VkAllocationCallbacks*) {
    vk().record("vkDestroyDescriptorPool", pool);
}
inline VKAPI_ATTR VkResult VKAPI_CALL reset_pool(VkDevice, VkDescriptorPool pool,
                                                 VkDescriptorPoolResetFlags) {
    vk().record("vkResetDescriptorPool", pool);
    vk().pool_sets[fake_id(pool)] = 0;
    return VK_SUCCESS;
}
inline VKAPI_ATTR VkResult VKAPI_CALL allocate_sets(VkDevice,
                                                    const VkDescriptorSetAllocateInfo* info,
                                                    VkDescriptorSet* out) {
    const uint64_t pool = fake_id(info->descriptorPool);
    vk().calls.push_back("vkAllocateDescriptorSets " + std::to_string(pool));
    if (!vk().allocate_set_results.empty()) {
        const VkResult forced = vk().allocate_set_results.front();
        vk().allocate_set_results.pop_front();
        if (forced != VK_SUCCESS) {
            return forced;
        }
    }
    if (vk().pool_sets[pool] >= vk().sets_per_pool) {
        return VK_ERROR_OUT_OF_POOL_MEMORY;
    }
    ++vk().pool_sets[pool];
    *out = fake_handle<VkDescriptorSet>(vk().next_id++);
    return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL update_sets(VkDevice, uint32_t count,
                                              const VkWriteDescriptorSet* writes, uint32_t,
                                              const VkCopyDescriptorSet*) {
    for (uint32_t i = 0; i < count; ++i) {
        vk().writes.push_back(writes[i]);
        if (writes[i].pBufferInfo != nullptr) {
            for (uint32_t k = 0; k < writes[i].descriptorCount; ++k) {
                vk().buffer_infos.push_back(writes[i].pBufferInfo[k]);
            }
        }
    }
}
inline VKAPI_ATTR VkResult VKAPI_CALL create_command_pool(VkDevice, const VkCommandPoolCreateInfo*,
                                                          const VkAllocationCallbacks*,
                                                          VkCommandPool* out) {
    *out = fake_handle<VkCommandPool>(vk().make("vkCreateCommandPool"));
    return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL destroy_command_pool(VkDevice, VkCommandPool pool,
                                                       const VkAllocationCallbacks*) {
    vk().record("vkDestroyCommandPool", pool);
}

inline VKAPI_ATTR VkResult VKAPI_CALL allocate_commands(VkDevice,
                                                        const VkCommandBufferAllocateInfo* info,
                                                        VkCommandBuffer* out) {
    if (vk().allocate_commands_result != VK_SUCCESS) {
        return vk().allocate_commands_result;
    }
    for (uint32_t i = 0; i < info->commandBufferCount; ++i) {
        out[i] = fake_handle<VkCommandBuffer>(vk().make("vkAllocateCommandBuffers"));
    }
    return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL free_commands(VkDevice, VkCommandPool, uint32_t count,
                                                const VkCommandBuffer* buffers) {
    for (uint32_t i = 0; i < count; ++i) {
        vk().record("vkFreeCommandBuffers", buffers[i]);
    }
}
inline VKAPI_ATTR VkResult VKAPI_CALL begin_commands(VkCommandBuffer buffer,
                                                     const VkCommandBufferBeginInfo*) {
    vk().record("vkBeginCommandBuffer", buffer);
    return vk().begin_result;
}
inline VKAPI_ATTR VkResult VKAPI_CALL end_commands(VkCommandBuffer buffer) {
    vk().record("vkEndCommandBuffer", buffer);
    return vk().end_result;
}
inline VKAPI_ATTR VkResult VKAPI_CALL queue_submit(VkQueue, uint32_t count,
                                                   const VkSubmitInfo* submits, VkFence) {
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t k = 0; k < submits[i].commandBufferCount; ++k) {
            vk().record("vkQueueSubmit", submits[i].pCommandBuffers[k]);
        }
    }
    return vk().submit_result;
}
inline VKAPI_ATTR VkResult VKAPI_CALL queue_wait_idle(VkQueue queue) {
    vk().record("vkQueueWaitIdle", queue);
    return vk().queue_wait_result;
}

inline VKAPI_ATTR VkResult VKAPI_CALL create_fence(VkDevice, const VkFenceCreateInfo*,
                                                   const VkAllocationCallbacks*, VkFence* out) {
    if (vk().create_fence_result != VK_SUCCESS) {
        return vk().create_fence_result;
    }
    *out = fake_handle<VkFence>(vk().make("vkCreateFence"));
    return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL destroy_fence(VkDevice, VkFence fence,
                                                const VkAllocationCallbacks*) {
    vk().record("vkDestroyFence", fence);
}
inline VKAPI_ATTR VkResult VKAPI_CALL wait_for_fences(VkDevice, uint32_t count,
                                                      const VkFence* fences, VkBool32, uint64_t) {
    for (uint32_t i = 0; i < count; ++i) {
        vk().record("vkWaitForFences", fences[i]);
    }
    if (vk().fence_wait_results.empty()) {
        return VK_SUCCESS;
    }
    const VkResult result = vk().fence_wait_results.front();
    vk().fence_wait_results.pop_front();
    return result;
}

}  // namespace fake

inline std::shared_ptr<core::vulkan::Device> FakeVulkan::make_device(
    const core::vulkan::DeviceCaps& caps) {
    core::vulkan::DeviceFunctions fns;
    fns.vkDestroyDevice = fake::destroy_device;
    fns.vkDeviceWaitIdle = fake::wait_idle;
    fns.vkCreateBuffer = fake::create_buffer;
    fns.vkDestroyBuffer = fake::destroy_buffer;
    fns.vkGetBufferMemoryRequirements = fake::buffer_needs;
    fns.vkAllocateMemory = fake::allocate_memory;
    fns.vkFreeMemory = fake::free_memory;
    fns.vkBindBufferMemory = fake::bind_buffer;
    fns.vkMapMemory = fake::map_memory;
    fns.vkUnmapMemory = fake::unmap_memory;
    fns.vkGetMemoryHostPointerPropertiesEXT = fake::host_pointer_properties;
    fns.vkCreateImage = fake::create_image;
    fns.vkDestroyImage = fake::destroy_image;
    fns.vkGetImageMemoryRequirements = fake::image_needs;
    fns.vkBindImageMemory = fake::bind_image;
    fns.vkCreateImageView = fake::create_view;
    fns.vkDestroyImageView = fake::destroy_view;
    fns.vkCreateSampler = fake::create_sampler;
    fns.vkDestroySampler = fake::destroy_sampler;
    fns.vkCreateDescriptorPool = fake::create_pool;
    fns.vkDestroyDescriptorPool = fake::destroy_pool;
    fns.vkResetDescriptorPool = fake::reset_pool;
    fns.vkAllocateDescriptorSets = fake::allocate_sets;
    fns.vkUpdateDescriptorSets = fake::update_sets;
    fns.vkCreateCommandPool = fake::create_command_pool;
    fns.vkDestroyCommandPool = fake::destroy_command_pool;
    fns.vkAllocateCommandBuffers = fake::allocate_commands;
    fns.vkFreeCommandBuffers = fake::free_commands;
    fns.vkBeginCommandBuffer = fake::begin_commands;
    fns.vkEndCommandBuffer = fake::end_commands;
    fns.vkQueueSubmit = fake::queue_submit;
    fns.vkQueueWaitIdle = fake::queue_wait_idle;
    fns.vkCreateFence = fake::create_fence;
    fns.vkDestroyFence = fake::destroy_fence;
    fns.vkWaitForFences = fake::wait_for_fences;
    return std::make_shared<core::vulkan::Device>(nullptr, VK_NULL_HANDLE, fake_handle<VkDevice>(1),
                                                  fns, caps);
}

}  // namespace korvel_test
