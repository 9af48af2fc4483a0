#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"

// Every Vulkan function the engine calls, listed once. The build defines VK_NO_PROTOTYPES and
// never links the loader: the tables below are filled at run time from the library that
// VulkanLibrary opens. Add a function here before calling it.
//
// X(name) is a function that must exist; O(name) one that belongs to an extension the
// engine uses only when it is offered (it stays null otherwise).

// The window-system surface function takes a structure of the platform's Vulkan header, which
// brings Xlib or windows.h along; only surface.cpp includes that header and fills the
// structure. Everywhere else the structure stays incomplete, which is all the table needs.
#if defined(_WIN32)
struct VkWin32SurfaceCreateInfoKHR;
typedef VkResult(VKAPI_PTR* PFN_vkCreateWin32SurfaceKHR)(
    VkInstance instance, const VkWin32SurfaceCreateInfoKHR* pCreateInfo,
    const VkAllocationCallbacks* pAllocator, VkSurfaceKHR* pSurface);
#define KORVEL_VK_WINDOW_SURFACE_FUNCTION(O) O(vkCreateWin32SurfaceKHR)
#else
struct VkXlibSurfaceCreateInfoKHR;
typedef VkResult(VKAPI_PTR* PFN_vkCreateXlibSurfaceKHR)(
    VkInstance instance, const VkXlibSurfaceCreateInfoKHR* pCreateInfo,
    const VkAllocationCallbacks* pAllocator, VkSurfaceKHR* pSurface);
#define KORVEL_VK_WINDOW_SURFACE_FUNCTION(O) O(vkCreateXlibSurfaceKHR)
#endif

#define KORVEL_VK_GLOBAL_FUNCTIONS(X, O)      \
    X(vkCreateInstance)                       \
    X(vkEnumerateInstanceExtensionProperties) \
    O(vkEnumerateInstanceVersion)

#define KORVEL_VK_INSTANCE_FUNCTIONS(X, O)         \
    X(vkDestroyInstance)                           \
    X(vkEnumeratePhysicalDevices)                  \
    X(vkGetPhysicalDeviceProperties)               \
    X(vkGetPhysicalDeviceProperties2)              \
    X(vkGetPhysicalDeviceFeatures)                 \
    X(vkGetPhysicalDeviceQueueFamilyProperties)    \
    X(vkGetPhysicalDeviceMemoryProperties)         \
    X(vkGetPhysicalDeviceFormatProperties)         \
    X(vkGetPhysicalDeviceExternalBufferProperties) \
    X(vkEnumerateDeviceExtensionProperties)        \
    X(vkCreateDevice)                              \
    X(vkGetDeviceProcAddr)                         \
    O(vkDestroySurfaceKHR)                         \
    O(vkGetPhysicalDeviceSurfaceSupportKHR)        \
    O(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)   \
    O(vkGetPhysicalDeviceSurfaceFormatsKHR)        \
    O(vkGetPhysicalDeviceSurfacePresentModesKHR)   \
    O(vkCreateHeadlessSurfaceEXT)                  \
    KORVEL_VK_WINDOW_SURFACE_FUNCTION(O)

#define KORVEL_VK_DEVICE_FUNCTIONS(X, O) \
    X(vkDestroyDevice)                   \
    X(vkDeviceWaitIdle)                  \
    X(vkGetDeviceQueue)                  \
    X(vkQueueSubmit)                     \
    X(vkQueueWaitIdle)                   \
    X(vkCreateBuffer)                    \
    X(vkDestroyBuffer)                   \
    X(vkGetBufferMemoryRequirements)     \
    X(vkBindBufferMemory)                \
    X(vkAllocateMemory)                  \
    X(vkFreeMemory)                      \
    X(vkMapMemory)                       \
    X(vkUnmapMemory)                     \
    X(vkInvalidateMappedMemoryRanges)    \
    X(vkCreateImage)                     \
    X(vkDestroyImage)                    \
    X(vkGetImageMemoryRequirements)      \
    X(vkBindImageMemory)                 \
    X(vkCreateImageView)                 \
    X(vkDestroyImageView)                \
    X(vkCreateSampler)                   \
    X(vkDestroySampler)                  \
    X(vkCreateRenderPass)                \
    X(vkDestroyRenderPass)               \
    X(vkCreateCommandPool)               \
    X(vkDestroyCommandPool)              \
    X(vkAllocateCommandBuffers)          \
    X(vkFreeCommandBuffers)              \
    X(vkBeginCommandBuffer)              \
    X(vkEndCommandBuffer)                \
    X(vkCmdPipelineBarrier)              \
    X(vkCmdCopyBuffer)                   \
    X(vkCmdCopyBufferToImage)            \
    X(vkCmdCopyImageToBuffer)            \
    X(vkCmdBlitImage)                    \
    X(vkCreateFence)                     \
    X(vkDestroyFence)                    \
    X(vkWaitForFences)                   \
    X(vkResetFences)                     \
    X(vkGetFenceStatus)                  \
    X(vkCreateSemaphore)                 \
    X(vkDestroySemaphore)                \
    X(vkCreateDescriptorPool)            \
    X(vkDestroyDescriptorPool)           \
    X(vkResetDescriptorPool)             \
    X(vkAllocateDescriptorSets)          \
    X(vkCreateDescriptorSetLayout)       \
    X(vkDestroyDescriptorSetLayout)      \
    X(vkUpdateDescriptorSets)            \
    X(vkCreateShaderModule)              \
    X(vkDestroyShaderModule)             \
    X(vkCreatePipelineLayout)            \
    X(vkDestroyPipelineLayout)           \
    X(vkCreateGraphicsPipelines)         \
    X(vkCreateComputePipelines)          \
    X(vkDestroyPipeline)                 \
    X(vkCreatePipelineCache)             \
    X(vkDestroyPipelineCache)            \
    X(vkGetPipelineCacheData)            \
    X(vkCreateFramebuffer)               \
    X(vkDestroyFramebuffer)              \
    X(vkCreateQueryPool)                 \
    X(vkDestroyQueryPool)                \
    X(vkCmdResetQueryPool)               \
    X(vkCmdWriteTimestamp)               \
    X(vkGetQueryPoolResults)             \
    X(vkFreeDescriptorSets)              \
    X(vkResetCommandBuffer)              \
    X(vkCmdBeginRenderPass)              \
    X(vkCmdEndRenderPass)                \
    X(vkCmdBindPipeline)                 \
    X(vkCmdBindDescriptorSets)           \
    X(vkCmdBindVertexBuffers)            \
    X(vkCmdBindIndexBuffer)              \
    X(vkCmdPushConstants)                \
    X(vkCmdSetViewport)                  \
    X(vkCmdSetScissor)                   \
    X(vkCmdDraw)                         \
    X(vkCmdDrawIndexed)                  \
    X(vkCmdDispatch)                     \
    X(vkCmdDispatchIndirect)             \
    X(vkCmdFillBuffer)                   \
    X(vkCmdCopyImage)                    \
    X(vkCmdClearColorImage)              \
    X(vkResetCommandPool)                \
    X(vkCreateEvent)                     \
    X(vkDestroyEvent)                    \
    X(vkSetEvent)                        \
    X(vkCmdWaitEvents)                   \
    O(vkCreateSwapchainKHR)              \
    O(vkDestroySwapchainKHR)             \
    O(vkGetSwapchainImagesKHR)           \
    O(vkAcquireNextImageKHR)             \
    O(vkQueuePresentKHR)                 \
    O(vkGetMemoryHostPointerPropertiesEXT)

namespace core::vulkan {

#define KORVEL_VK_MEMBER(name) PFN_##name name = nullptr;

// Functions that need no instance.
struct GlobalFunctions {
    KORVEL_VK_GLOBAL_FUNCTIONS(KORVEL_VK_MEMBER, KORVEL_VK_MEMBER)
};

// Functions of one instance (and of its physical devices).
struct InstanceFunctions {
    KORVEL_VK_INSTANCE_FUNCTIONS(KORVEL_VK_MEMBER, KORVEL_VK_MEMBER)
};

// Functions of one logical device, resolved through vkGetDeviceProcAddr so that calls skip
// the loader's dispatch.
struct DeviceFunctions {
    KORVEL_VK_DEVICE_FUNCTIONS(KORVEL_VK_MEMBER, KORVEL_VK_MEMBER)
};

#undef KORVEL_VK_MEMBER

// Each loader fills every member it can resolve and fails with the text
// "Missing Vulkan function {name}" when a required one is absent.
util::Result<GlobalFunctions> load_global_functions(PFN_vkGetInstanceProcAddr get_proc);
util::Result<InstanceFunctions> load_instance_functions(PFN_vkGetInstanceProcAddr get_proc,
                                                        VkInstance instance);
util::Result<DeviceFunctions> load_device_functions(PFN_vkGetDeviceProcAddr get_proc,
                                                    VkDevice device);

}  // namespace core::vulkan
