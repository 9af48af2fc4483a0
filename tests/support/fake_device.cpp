/*
 * Plays the part of a Vulkan driver in memory, so device code can be tested without a GPU.
 * make_device puts the local functions into the table of a Device, and from then on its Vulkan
 * calls land here. The functions share the active FakeVulkan: a test sets the results and limits
 * they return, they hand out numbered handles, and the test reads back the recorded calls and
 * copied structures. A FakeVulkan must be active whenever one of them uses that state,
 * vkDestroyDevice included.
 */
#include "support/fake_device.h"

namespace korvel_test {

namespace {

// Vulkan's function signatures have no room for a test's own pointer, so the state is found
// through active(). The result is dereferenced unchecked: one must be active.
FakeVulkan& vk() {
    return *FakeVulkan::active();
}

VKAPI_ATTR void VKAPI_CALL destroy_device(VkDevice device, const VkAllocationCallbacks*) {
    vk().record("vkDestroyDevice", device);
}
// Leaves no entry, unlike queue_wait_idle, so a test cannot see from the calls that the device was
// waited for.
VKAPI_ATTR VkResult VKAPI_CALL wait_idle(VkDevice) {
    return VK_SUCCESS;
}

// Looks at the first structure of a pNext chain only; VK_STRUCTURE_TYPE_MAX_ENUM stands for an
// empty chain. The cast works because every chainable structure begins with sType and pNext.
VkStructureType chained_type(const void* next) {
    return next == nullptr ? VK_STRUCTURE_TYPE_MAX_ENUM
                           : static_cast<const VkBaseInStructure*>(next)->sType;
}

VKAPI_ATTR VkResult VKAPI_CALL create_buffer(VkDevice, const VkBufferCreateInfo* info,
                                             const VkAllocationCallbacks*, VkBuffer* out) {
    // The type is kept rather than the pointer, as the chain belongs to the caller and may be gone
    // after the call. Each call adds one entry, so entry i belongs to the i-th buffer created.
    vk().buffer_chain.push_back(chained_type(info->pNext));
    *out = fake_handle<VkBuffer>(vk().make("vkCreateBuffer"));
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL destroy_buffer(VkDevice, VkBuffer buffer, const VkAllocationCallbacks*) {
    vk().record("vkDestroyBuffer", buffer);
}
// Every buffer reports the same needs, whatever its size or usage; a test sets buffer_needs before
// the code under test asks.
VKAPI_ATTR void VKAPI_CALL buffer_requirements(VkDevice, VkBuffer, VkMemoryRequirements* out) {
    *out = vk().buffer_needs;
}
VKAPI_ATTR VkResult VKAPI_CALL allocate_memory(VkDevice, const VkMemoryAllocateInfo* info,
                                               const VkAllocationCallbacks*, VkDeviceMemory* out) {
    const uint64_t id = vk().make("vkAllocateMemory");
    // A shallow copy: its pNext still points at the caller's structure, so the test reads the
    // chain's type from allocation_chain, which has the same index.
    vk().allocations.push_back(*info);
    vk().allocation_chain.push_back(chained_type(info->pNext));
    // Real, zero-filled bytes back each allocation, so code under test can write through a mapping
    // and the test can look at the result under the same id.
    vk().memory[id].resize(static_cast<std::size_t>(info->allocationSize));
    *out = fake_handle<VkDeviceMemory>(id);
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL free_memory(VkDevice, VkDeviceMemory memory,
                                       const VkAllocationCallbacks*) {
    // Only recorded: the bytes stay in memory, so a test can still inspect them after the free.
    vk().record("vkFreeMemory", memory);
}
// No link between buffer and memory is kept, and the offset is not checked against the reported
// alignment.
VKAPI_ATTR VkResult VKAPI_CALL bind_buffer(VkDevice, VkBuffer, VkDeviceMemory, VkDeviceSize) {
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL map_memory(VkDevice, VkDeviceMemory memory, VkDeviceSize offset,
                                          VkDeviceSize size, VkMemoryMapFlags, void** out) {
    // Logged before the forced result is looked at, so a failed mapping shows up too. Offset 256
    // and size 1024 give "vkMapMemory 256 1024"; VK_WHOLE_SIZE appears as its plain 64-bit number.
    // The size is not checked against the allocation.
    vk().calls.push_back("vkMapMemory " + std::to_string(offset) + " " + std::to_string(size));
    if (vk().map_result != VK_SUCCESS) {
        return vk().map_result;
    }
    *out = vk().memory[fake_id(memory)].data() + offset;
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL unmap_memory(VkDevice, VkDeviceMemory memory) {
    vk().record("vkUnmapMemory", memory);
}

VKAPI_ATTR VkResult VKAPI_CALL host_pointer_properties(VkDevice, VkExternalMemoryHandleTypeFlagBits,
                                                       const void*,
                                                       VkMemoryHostPointerPropertiesEXT* out) {
    // The same mask for every pointer and handle type; the test picks which memory types an import
    // may use.
    out->memoryTypeBits = vk().host_pointer_type_bits;
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL create_image(VkDevice, const VkImageCreateInfo*,
                                            const VkAllocationCallbacks*, VkImage* out) {
    *out = fake_handle<VkImage>(vk().make("vkCreateImage"));
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL destroy_image(VkDevice, VkImage image, const VkAllocationCallbacks*) {
    vk().record("vkDestroyImage", image);
}
VKAPI_ATTR void VKAPI_CALL image_requirements(VkDevice, VkImage, VkMemoryRequirements* out) {
    *out = vk().image_needs;
}
VKAPI_ATTR VkResult VKAPI_CALL bind_image(VkDevice, VkImage, VkDeviceMemory, VkDeviceSize) {
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL create_view(VkDevice, const VkImageViewCreateInfo* info,
                                           const VkAllocationCallbacks*, VkImageView* out) {
    vk().views.push_back(*info);
    *out = fake_handle<VkImageView>(vk().make("vkCreateImageView"));
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL destroy_view(VkDevice, VkImageView view, const VkAllocationCallbacks*) {
    vk().record("vkDestroyImageView", view);
}
VKAPI_ATTR VkResult VKAPI_CALL create_sampler(VkDevice, const VkSamplerCreateInfo* info,
                                              const VkAllocationCallbacks*, VkSampler* out) {
    vk().samplers.push_back(*info);
    *out = fake_handle<VkSampler>(vk().make("vkCreateSampler"));
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL destroy_sampler(VkDevice, VkSampler sampler,
                                           const VkAllocationCallbacks*) {
    vk().record("vkDestroySampler", sampler);
}

// The pool sizes and maxSets asked for are ignored; how many sets a pool holds comes from
// sets_per_pool.
VKAPI_ATTR VkResult VKAPI_CALL create_pool(VkDevice, const VkDescriptorPoolCreateInfo*,
                                           const VkAllocationCallbacks*, VkDescriptorPool* out) {
    // Each call uses up one queued result, and an empty queue means success. With VK_SUCCESS then
    // an error queued, the first pool is created and the second call fails without taking an id.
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
VKAPI_ATTR void VKAPI_CALL destroy_pool(VkDevice, VkDescriptorPool pool,
                                        const VkAllocationCallbacks*) {
    vk().record("vkDestroyDescriptorPool", pool);
}
VKAPI_ATTR VkResult VKAPI_CALL reset_pool(VkDevice, VkDescriptorPool pool,
                                          VkDescriptorPoolResetFlags) {
    vk().record("vkResetDescriptorPool", pool);
    // A reset gives the pool its full room again; sets handed out earlier are not tracked.
    vk().pool_sets[fake_id(pool)] = 0;
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL allocate_sets(VkDevice, const VkDescriptorSetAllocateInfo* info,
                                             VkDescriptorSet* out) {
    const uint64_t pool = fake_id(info->descriptorPool);
    // Logged before the outcome is known, so the calls show which pools were tried, refused
    // attempts included.
    vk().calls.push_back("vkAllocateDescriptorSets " + std::to_string(pool));
    if (!vk().allocate_set_results.empty()) {
        const VkResult forced = vk().allocate_set_results.front();
        vk().allocate_set_results.pop_front();
        if (forced != VK_SUCCESS) {
            return forced;
        }
    }
    // A queued VK_SUCCESS does not bypass this limit. With sets_per_pool at 2, the third call on a
    // pool gets VK_ERROR_OUT_OF_POOL_MEMORY until the pool is reset, which lets a test drive the
    // move to another pool.
    if (vk().pool_sets[pool] >= vk().sets_per_pool) {
        return VK_ERROR_OUT_OF_POOL_MEMORY;
    }
    // One call counts as one set and writes one handle, so callers must ask for a single set at a
    // time.
    ++vk().pool_sets[pool];
    *out = fake_handle<VkDescriptorSet>(vk().next_id++);
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL update_sets(VkDevice, uint32_t count, const VkWriteDescriptorSet* writes,
                                       uint32_t, const VkCopyDescriptorSet*) {
    for (uint32_t i = 0; i < count; ++i) {
        vk().writes.push_back(writes[i]);
        // The copied write still points at the caller's array, so the buffer infos are copied out
        // into one flat list. Writes of one and then two buffers add three entries, the second
        // write's starting at index 1. Image infos are not copied.
        if (writes[i].pBufferInfo != nullptr) {
            for (uint32_t k = 0; k < writes[i].descriptorCount; ++k) {
                vk().buffer_infos.push_back(writes[i].pBufferInfo[k]);
            }
        }
    }
}
VKAPI_ATTR VkResult VKAPI_CALL create_command_pool(VkDevice, const VkCommandPoolCreateInfo*,
                                                   const VkAllocationCallbacks*,
                                                   VkCommandPool* out) {
    *out = fake_handle<VkCommandPool>(vk().make("vkCreateCommandPool"));
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL destroy_command_pool(VkDevice, VkCommandPool pool,
                                                const VkAllocationCallbacks*) {
    vk().record("vkDestroyCommandPool", pool);
}

VKAPI_ATTR VkResult VKAPI_CALL allocate_commands(VkDevice, const VkCommandBufferAllocateInfo* info,
                                                 VkCommandBuffer* out) {
    // A fixed result rather than a queue: every call fails until the test sets it back, and no
    // handle is written.
    if (vk().allocate_commands_result != VK_SUCCESS) {
        return vk().allocate_commands_result;
    }
    for (uint32_t i = 0; i < info->commandBufferCount; ++i) {
        // Each buffer gets its own id, and free_commands records each one too, so a test can pair
        // them up.
        out[i] = fake_handle<VkCommandBuffer>(vk().make("vkAllocateCommandBuffers"));
    }
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL free_commands(VkDevice, VkCommandPool, uint32_t count,
                                         const VkCommandBuffer* buffers) {
    for (uint32_t i = 0; i < count; ++i) {
        vk().record("vkFreeCommandBuffers", buffers[i]);
    }
}
VKAPI_ATTR VkResult VKAPI_CALL begin_commands(VkCommandBuffer buffer,
                                              const VkCommandBufferBeginInfo*) {
    // Recorded even when begin_result is an error, so the calls show the attempt.
    vk().record("vkBeginCommandBuffer", buffer);
    return vk().begin_result;
}
VKAPI_ATTR VkResult VKAPI_CALL end_commands(VkCommandBuffer buffer) {
    vk().record("vkEndCommandBuffer", buffer);
    return vk().end_result;
}
VKAPI_ATTR VkResult VKAPI_CALL queue_submit(VkQueue, uint32_t count, const VkSubmitInfo* submits,
                                            VkFence) {
    for (uint32_t i = 0; i < count; ++i) {
        // One entry per command buffer, not per submit: two submits with one and two buffers give
        // three entries in order. The fence is ignored, and the entries are made even when
        // submit_result is an error.
        for (uint32_t k = 0; k < submits[i].commandBufferCount; ++k) {
            vk().record("vkQueueSubmit", submits[i].pCommandBuffers[k]);
        }
    }
    return vk().submit_result;
}
VKAPI_ATTR VkResult VKAPI_CALL queue_wait_idle(VkQueue queue) {
    vk().record("vkQueueWaitIdle", queue);
    return vk().queue_wait_result;
}

VKAPI_ATTR VkResult VKAPI_CALL create_fence(VkDevice, const VkFenceCreateInfo*,
                                            const VkAllocationCallbacks*, VkFence* out) {
    if (vk().create_fence_result != VK_SUCCESS) {
        return vk().create_fence_result;
    }
    *out = fake_handle<VkFence>(vk().make("vkCreateFence"));
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL destroy_fence(VkDevice, VkFence fence, const VkAllocationCallbacks*) {
    vk().record("vkDestroyFence", fence);
}
VKAPI_ATTR VkResult VKAPI_CALL wait_for_fences(VkDevice, uint32_t count, const VkFence* fences,
                                               VkBool32, uint64_t) {
    // Returns at once: the wait-all flag and the timeout have no effect, and each fence gets its
    // own entry.
    for (uint32_t i = 0; i < count; ++i) {
        vk().record("vkWaitForFences", fences[i]);
    }
    // Each wait uses up one queued result whatever its number of fences. With only VK_TIMEOUT
    // queued, the first wait times out and the next succeeds.
    if (vk().fence_wait_results.empty()) {
        return VK_SUCCESS;
    }
    const VkResult result = vk().fence_wait_results.front();
    vk().fence_wait_results.pop_front();
    return result;
}

}  // namespace

// A function defined above is reached only once it is assigned here; entries not listed keep the
// value DeviceFunctions starts with. The caps are passed on as given, so a test chooses the
// features and limits the device claims.
std::shared_ptr<core::vulkan::Device> FakeVulkan::make_device(
    const core::vulkan::DeviceCaps& caps) {
    core::vulkan::DeviceFunctions fns;
    fns.vkDestroyDevice = destroy_device;
    fns.vkDeviceWaitIdle = wait_idle;
    fns.vkCreateBuffer = create_buffer;
    fns.vkDestroyBuffer = destroy_buffer;
    fns.vkGetBufferMemoryRequirements = buffer_requirements;
    fns.vkAllocateMemory = allocate_memory;
    fns.vkFreeMemory = free_memory;
    fns.vkBindBufferMemory = bind_buffer;
    fns.vkMapMemory = map_memory;
    fns.vkUnmapMemory = unmap_memory;
    fns.vkGetMemoryHostPointerPropertiesEXT = host_pointer_properties;
    fns.vkCreateImage = create_image;
    fns.vkDestroyImage = destroy_image;
    fns.vkGetImageMemoryRequirements = image_requirements;
    fns.vkBindImageMemory = bind_image;
    fns.vkCreateImageView = create_view;
    fns.vkDestroyImageView = destroy_view;
    fns.vkCreateSampler = create_sampler;
    fns.vkDestroySampler = destroy_sampler;
    fns.vkCreateDescriptorPool = create_pool;
    fns.vkDestroyDescriptorPool = destroy_pool;
    fns.vkResetDescriptorPool = reset_pool;
    fns.vkAllocateDescriptorSets = allocate_sets;
    fns.vkUpdateDescriptorSets = update_sets;
    fns.vkCreateCommandPool = create_command_pool;
    fns.vkDestroyCommandPool = destroy_command_pool;
    fns.vkAllocateCommandBuffers = allocate_commands;
    fns.vkFreeCommandBuffers = free_commands;
    fns.vkBeginCommandBuffer = begin_commands;
    fns.vkEndCommandBuffer = end_commands;
    fns.vkQueueSubmit = queue_submit;
    fns.vkQueueWaitIdle = queue_wait_idle;
    fns.vkCreateFence = create_fence;
    fns.vkDestroyFence = destroy_fence;
    fns.vkWaitForFences = wait_for_fences;
    // The device handle is the fixed number 1 and does not come from make(), so creating the
    // device adds no call of its own here.
    return std::make_shared<core::vulkan::Device>(nullptr, VK_NULL_HANDLE, fake_handle<VkDevice>(1),
                                                  fns, caps);
}

}  // namespace korvel_test
