/*
 * Chooses a GPU and builds the logical device, its capabilities and its queues. The steps depend
 * on one another: queue families decide the GPU, the GPU decides extensions and features, and
 * these go into vkCreateDevice. The device functions are then loaded from the new handle, and the
 * Device is built from them before its queues are fetched. Failures are returned as errors, and
 * those after vkCreateDevice must also dispose of the raw handle.
 */
#include "vulkan/gpu_device.h"

#include "util/log.h"
#include "vulkan/device_selection.h"

#include <vector>

namespace core::vulkan {

namespace {

constexpr const char* kTarget = "core::vulkan::device";

// Vulkan's two-call pattern: the first query asks for the count, the second fills the array. If
// the list grows from 3 to 4 entries in between, the second call returns VK_INCOMPLETE and both
// are repeated with a fresh count.
template <class T, class Query>
util::Result<std::vector<T>> enumerate(Query&& query) {
    uint32_t count = 0;
    VkResult result = VK_SUCCESS;
    std::vector<T> items;
    do {
        result = query(&count, nullptr);
        if (result != VK_SUCCESS) {
            return util::Error::vk(result);
        }
        items.resize(count);
        result = query(&count, items.data());
    } while (result == VK_INCOMPLETE);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    // The second call writes back how many entries it filled; if the list shrank, the unused tail
    // is dropped here.
    items.resize(count);
    return items;
}

std::vector<QueueFamilyCandidate> queue_families(const Instance& instance, VkPhysicalDevice gpu,
                                                 const PresentSupport& present) {
    uint32_t count = 0;
    instance.fns().vkGetPhysicalDeviceQueueFamilyProperties(gpu, &count, nullptr);
    std::vector<VkQueueFamilyProperties> props(count);
    instance.fns().vkGetPhysicalDeviceQueueFamilyProperties(gpu, &count, props.data());
    std::vector<QueueFamilyCandidate> out;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const bool graphics = (props[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0;
        // The presentation question is asked only for graphics families; a family without graphics
        // is recorded as unable to present, whatever it could do.
        out.push_back({props[i].queueFlags, graphics && present(gpu, i)});
    }
    return out;
}

// The driver fills the chained struct through pNext. The value has meaning only where
// VK_EXT_external_memory_host is supported, so the caller asks after checking that.
VkDeviceSize host_pointer_alignment(const Instance& instance, VkPhysicalDevice gpu) {
    VkPhysicalDeviceExternalMemoryHostPropertiesEXT host{};
    host.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_MEMORY_HOST_PROPERTIES_EXT;
    VkPhysicalDeviceProperties2 props{};
    props.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    props.pNext = &host;
    instance.fns().vkGetPhysicalDeviceProperties2(gpu, &props);
    return host.minImportedHostPointerAlignment;
}

}  // namespace

util::Result<GpuDevice> create_device(const std::shared_ptr<const Instance>& instance,
                                      const Surface& surface, const DeviceFunctionsHook& hook) {
    // Capturing the surface by reference is enough, as the callback is used only during this call.
    return create_device(
        instance,
        [&surface](VkPhysicalDevice gpu, uint32_t family) {
            return surface.supports_present(gpu, family);
        },
        hook);
}

util::Result<GpuDevice> create_device(const std::shared_ptr<const Instance>& instance,
                                      const PresentSupport& present,
                                      const DeviceFunctionsHook& hook) {
    const InstanceFunctions& fns = instance->fns();
    auto gpus = enumerate<VkPhysicalDevice>([&](uint32_t* count, VkPhysicalDevice* out) {
        return fns.vkEnumeratePhysicalDevices(instance->handle(), count, out);
    });
    if (!gpus.ok()) {
        return std::move(gpus).error();
    }
    // Entry i describes (*gpus)[i], which is why the chosen device_index can be used on both
    // lists. The walk may leave this list shorter than gpus: if the second of three GPUs is
    // usable, it holds two entries.
    std::vector<std::vector<QueueFamilyCandidate>> candidates;
    for (VkPhysicalDevice gpu : *gpus) {
        candidates.push_back(queue_families(*instance, gpu, present));
        if (choose_queue_families(candidates.back())) {
            break;  // the walk stops at the first usable GPU
        }
    }
    std::optional<PhysicalDeviceChoice> choice = choose_physical_device(candidates);
    if (!choice) {
        return util::Error::text("Failed to find a suitable GPU with graphics and surface support");
    }
    VkPhysicalDevice gpu = (*gpus)[choice->device_index];
    const QueueFamilyChoice& families = choice->families;

    DeviceCaps caps;
    fns.vkGetPhysicalDeviceProperties(gpu, &caps.properties);
    KLOG_INFO(kTarget, "Selected GPU: {}", device_name_text(caps.properties.deviceName));
    KLOG_INFO(kTarget, "Graphics Queue Family: {}", families.graphics);

    // Must stay in scope until vkCreateDevice returns, because the queue infos hold its address.
    const float priority = 1.0f;
    std::vector<VkDeviceQueueCreateInfo> queue_infos;
    for (uint32_t family : families.queue_families_to_create()) {
        VkDeviceQueueCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        info.queueFamilyIndex = family;
        info.queueCount = 1;
        info.pQueuePriorities = &priority;
        queue_infos.push_back(info);
    }

    // The null layer name asks for the extensions of the implementation itself and of implicitly
    // enabled layers.
    auto available =
        enumerate<VkExtensionProperties>([&](uint32_t* count, VkExtensionProperties* out) {
            return fns.vkEnumerateDeviceExtensionProperties(gpu, nullptr, count, out);
        });
    if (!available.ok()) {
        return std::move(available).error();
    }
    DeviceExtensionChoice extensions = choose_device_extensions(*available);
    if (extensions.external_memory_host) {
        KLOG_INFO(kTarget, "VK_EXT_external_memory_host enabled");
    }

    VkPhysicalDeviceFeatures supported{};
    fns.vkGetPhysicalDeviceFeatures(gpu, &supported);
    // The chosen set is stored in caps and passed to vkCreateDevice from there, so what the Device
    // later reports is what was enabled.
    caps.enabled_features = choose_device_features(supported);
    if (caps.enabled_features.samplerAnisotropy != VK_TRUE) {
        KLOG_INFO(kTarget,
                  "samplerAnisotropy unsupported, textures will use trilinear filtering only");
    }

    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.queueCreateInfoCount = static_cast<uint32_t>(queue_infos.size());
    info.pQueueCreateInfos = queue_infos.data();
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.names.size());
    info.ppEnabledExtensionNames = extensions.names.data();
    info.pEnabledFeatures = &caps.enabled_features;
    VkDevice handle = VK_NULL_HANDLE;
    VkResult created = fns.vkCreateDevice(gpu, &info, nullptr, &handle);
    if (created != VK_SUCCESS) {
        return util::Error::vk(created);
    }
    util::Result<DeviceFunctions> device_fns =
        load_device_functions(fns.vkGetDeviceProcAddr, handle);
    if (!device_fns.ok()) {
        // No Device object owns the handle yet, so it is destroyed by hand. The function table
        // failed to load, hence the separate lookup of vkDestroyDevice.
        auto destroy = reinterpret_cast<PFN_vkDestroyDevice>(
            fns.vkGetDeviceProcAddr(handle, "vkDestroyDevice"));
        if (destroy != nullptr) {
            destroy(handle, nullptr);
        }
        return std::move(device_fns).error();
    }

    // Runs before the table is handed to the Device, so the queue fetches below already go through
    // the changed functions.
    if (hook) {
        hook(*device_fns);
    }

    fns.vkGetPhysicalDeviceMemoryProperties(gpu, &caps.memory_properties);
    // Enabling the extension is not enough: its entry point must also have loaded, and a hook can
    // turn the feature off by clearing that pointer.
    caps.external_memory_host = extensions.external_memory_host &&
                                device_fns->vkGetMemoryHostPointerPropertiesEXT != nullptr;
    if (caps.external_memory_host) {
        caps.min_imported_host_pointer_alignment = host_pointer_alignment(*instance, gpu);
    }

    GpuDevice out;
    out.physical_device = gpu;
    out.device = std::make_shared<Device>(instance, gpu, handle, *device_fns, caps);
    out.graphics = get_queue(*out.device, families.graphics, 0);
    out.compute = get_queue(*out.device, families.compute(), 0);
    // Without a dedicated family, out.transfer stays empty, and callers must check it before use.
    if (families.transfer) {
        out.transfer = get_queue(*out.device, *families.transfer, 0);
        KLOG_INFO(kTarget, "Dedicated Transfer Queue: Family {}", *families.transfer);
    }
    return out;
}

// Vulkan requires a family and index that were requested at device creation. create_device
// requests one queue per family, so for its devices index 0 is the only valid one.
Queue get_queue(const Device& device, uint32_t family, uint32_t index) {
    Queue queue;
    queue.family_index = family;
    device.fns().vkGetDeviceQueue(device.handle(), family, index, &queue.handle);
    return queue;
}

}  // namespace core::vulkan
