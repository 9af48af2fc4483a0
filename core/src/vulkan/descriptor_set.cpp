/*
 * Creates descriptor set layouts and fills descriptor sets with images, samplers and buffers. The
 * single-item and whole-buffer writers wrap their argument in a span of one and pass it to the
 * array writers, which build one write record and submit it at once. Nothing is batched or kept
 * between calls, so each descriptor takes effect before its function returns. Vulkan requires that
 * no other thread uses the target set meanwhile.
 */
#include "vulkan/descriptor_set.h"

#include "util/panic.h"

#include <fmt/format.h>

#include <vector>

namespace core::vulkan {

namespace {

VkWriteDescriptorSet write_record(VkDescriptorSet set, uint32_t binding, VkDescriptorType type,
                                  uint32_t count) {
    // Zeroing leaves the image, buffer and texel view pointers null; the caller must set the one
    // that matches `type` before submitting.
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.dstBinding = binding;
    write.dstArrayElement = 0;
    write.descriptorType = type;
    write.descriptorCount = count;
    return write;
}

void update(const Device& device, const VkWriteDescriptorSet& write) {
    // Vulkan reads the record and the arrays it points to during this call, so callers can build
    // them in local variables.
    device.fns().vkUpdateDescriptorSets(device.handle(), 1, &write, 0, nullptr);
}

void write_whole_buffer(VkDescriptorSet set, const Device& device, uint32_t binding,
                        VkDescriptorType type, const Buffer& buffer) {
    const VkDescriptorBufferInfo info{buffer.handle(), 0, buffer.size()};
    write_buffer_descriptor(set, device, binding, type, {&info, 1});
}

}  // namespace

util::Result<DescriptorSetLayout> DescriptorSetLayout::create(
    std::shared_ptr<Device> device, std::span<const VkDescriptorSetLayoutBinding> bindings) {
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = static_cast<uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    VkResult result =
        device->fns().vkCreateDescriptorSetLayout(device->handle(), &info, nullptr, &layout);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    // The device is moved into the handle only here, after its last use for the create call.
    return DescriptorSetLayout({std::move(device), layout});
}

void write_combined_image_sampler(VkDescriptorSet set, const Device& device, uint32_t binding,
                                  VkImageView view, VkSampler sampler) {
    // The spans point at this function's own parameters, which live until the call returns.
    write_combined_image_sampler_array(set, device, binding, {&view, 1}, {&sampler, 1});
}

void write_combined_image_sampler_array(VkDescriptorSet set, const Device& device, uint32_t binding,
                                        std::span<const VkImageView> views,
                                        std::span<const VkSampler> samplers) {
    // Checked before the empty test, so 0 views with 2 samplers also panics rather than being
    // skipped.
    if (views.size() != samplers.size()) {
        util::panic(fmt::format("write_combined_image_sampler_array: {} views but {} samplers",
                                views.size(), samplers.size()));
    }
    if (views.empty()) {
        // Vulkan does not allow a write with a descriptor count of zero.
        return;
    }
    std::vector<VkDescriptorImageInfo> infos;
    infos.reserve(views.size());
    for (std::size_t i = 0; i < views.size(); ++i) {
        // The images must be in this layout by the time a shader samples them; writing the
        // descriptor does not transition them.
        infos.push_back({samplers[i], views[i], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
    }
    VkWriteDescriptorSet write =
        write_record(set, binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                     static_cast<uint32_t>(infos.size()));
    write.pImageInfo = infos.data();
    update(device, write);
}

void write_uniform_buffer(VkDescriptorSet set, const Device& device, uint32_t binding,
                          const Buffer& buffer) {
    write_whole_buffer(set, device, binding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, buffer);
}

void write_storage_buffer(VkDescriptorSet set, const Device& device, uint32_t binding,
                          const Buffer& buffer) {
    write_whole_buffer(set, device, binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, buffer);
}

void write_storage_image(VkDescriptorSet set, const Device& device, uint32_t binding,
                         VkImageView view) {
    // Storage images use no sampler, and GENERAL is the layout that allows shader loads and
    // stores.
    const VkDescriptorImageInfo info{VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_GENERAL};
    VkWriteDescriptorSet write = write_record(set, binding, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1);
    write.pImageInfo = &info;
    update(device, write);
}

void write_buffer_descriptor(VkDescriptorSet set, const Device& device, uint32_t binding,
                             VkDescriptorType type, std::span<const VkDescriptorBufferInfo> infos) {
    // As with images, an empty list must not become a write with a count of zero.
    if (infos.empty()) {
        return;
    }
    VkWriteDescriptorSet write =
        write_record(set, binding, type, static_cast<uint32_t>(infos.size()));
    // Only `pBufferInfo` is set, so `type` must be a uniform or storage buffer type, plain or
    // dynamic; texel buffers are described through another field.
    write.pBufferInfo = infos.data();
    update(device, write);
}

void copy_descriptor(VkDescriptorSet source, VkDescriptorSet target, const Device& device,
                     uint32_t binding) {
    // Both array element fields stay zero, so with a count of 1 only the first element is copied;
    // later elements of an array binding keep what the target had.
    VkCopyDescriptorSet copy{};
    copy.sType = VK_STRUCTURE_TYPE_COPY_DESCRIPTOR_SET;
    copy.srcSet = source;
    copy.srcBinding = binding;
    copy.dstSet = target;
    copy.dstBinding = binding;
    copy.descriptorCount = 1;
    device.fns().vkUpdateDescriptorSets(device.handle(), 0, nullptr, 1, &copy);
}

}  // namespace core::vulkan
