/*
 * Draws one quad over a whole X11 window with direct Vulkan calls, at little cost beyond the calls
 * themselves. The constructor builds instance, device, swapchain, pipeline and per-frame objects
 * in that order, since each step uses handles from the earlier ones, and keeps them in State. Each
 * call of frame() takes the next of three slots, waits for its fence, rewrites its uniform buffers
 * and command buffer, then submits and presents. Slot and swapchain image are separate indices:
 * fences, buffers and acquire semaphores go by slot, framebuffers and present semaphores by image.
 * One teardown routine serves both the destructor and a constructor that failed halfway.
 */
#include "thin_quad_loop.h"

#include <vulkan/vulkan.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vulkan/loader.h"

namespace bench {

namespace {

// The CPU can be this many frames ahead of the GPU before frame() blocks. Whatever the CPU
// rewrites per frame exists this many times.
constexpr std::uint32_t kFramesInFlight = 3;

// The list is expanded twice, once to declare the pointers in State and once to load them, so a
// new call needs just one entry. vkCreateInstance is absent because it has to be called before
// there is an instance to load from.
#define THIN_INSTANCE_FUNCTIONS(X)               \
    X(vkDestroyInstance)                         \
    X(vkEnumeratePhysicalDevices)                \
    X(vkGetPhysicalDeviceQueueFamilyProperties)  \
    X(vkGetPhysicalDeviceMemoryProperties)       \
    X(vkCreateDevice)                            \
    X(vkGetDeviceProcAddr)                       \
    X(vkCreateXlibSurfaceKHR)                    \
    X(vkDestroySurfaceKHR)                       \
    X(vkGetPhysicalDeviceSurfaceSupportKHR)      \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR)      \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR)

// These are loaded through vkGetDeviceProcAddr, which gives the device's own entry points and
// skips the loader's dispatch on each call. They stay null until create_device has made the
// device.
#define THIN_DEVICE_FUNCTIONS(X)     \
    X(vkDestroyDevice)               \
    X(vkGetDeviceQueue)              \
    X(vkDeviceWaitIdle)              \
    X(vkCreateSwapchainKHR)          \
    X(vkDestroySwapchainKHR)         \
    X(vkGetSwapchainImagesKHR)       \
    X(vkAcquireNextImageKHR)         \
    X(vkQueuePresentKHR)             \
    X(vkQueueSubmit)                 \
    X(vkCreateImageView)             \
    X(vkCreateImage)                 \
    X(vkDestroyImage)                \
    X(vkGetImageMemoryRequirements)  \
    X(vkBindImageMemory)             \
    X(vkCmdPipelineBarrier)          \
    X(vkCmdBlitImage)                \
    X(vkDestroyImageView)            \
    X(vkCreateRenderPass)            \
    X(vkDestroyRenderPass)           \
    X(vkCreateFramebuffer)           \
    X(vkDestroyFramebuffer)          \
    X(vkCreateShaderModule)          \
    X(vkDestroyShaderModule)         \
    X(vkCreateDescriptorSetLayout)   \
    X(vkDestroyDescriptorSetLayout)  \
    X(vkCreatePipelineLayout)        \
    X(vkDestroyPipelineLayout)       \
    X(vkCreateGraphicsPipelines)     \
    X(vkDestroyPipeline)             \
    X(vkCreateBuffer)                \
    X(vkDestroyBuffer)               \
    X(vkGetBufferMemoryRequirements) \
    X(vkAllocateMemory)              \
    X(vkFreeMemory)                  \
    X(vkBindBufferMemory)            \
    X(vkMapMemory)                   \
    X(vkCreateDescriptorPool)        \
    X(vkDestroyDescriptorPool)       \
    X(vkAllocateDescriptorSets)      \
    X(vkUpdateDescriptorSets)        \
    X(vkCreateCommandPool)           \
    X(vkDestroyCommandPool)          \
    X(vkAllocateCommandBuffers)      \
    X(vkResetCommandBuffer)          \
    X(vkBeginCommandBuffer)          \
    X(vkEndCommandBuffer)            \
    X(vkCmdBeginRenderPass)          \
    X(vkCmdEndRenderPass)            \
    X(vkCmdBindPipeline)             \
    X(vkCmdBindDescriptorSets)       \
    X(vkCmdBindVertexBuffers)        \
    X(vkCmdBindIndexBuffer)          \
    X(vkCmdDrawIndexed)              \
    X(vkCreateFence)                 \
    X(vkDestroyFence)                \
    X(vkWaitForFences)               \
    X(vkResetFences)                 \
    X(vkCreateSemaphore)             \
    X(vkDestroySemaphore)

#define THIN_DECLARE(name) PFN_##name name = nullptr;

// Turns a failed result into an exception naming the step. VK_SUBOPTIMAL_KHR passes because the
// acquire or present did succeed; an out-of-date swapchain throws.
void check(VkResult result, const char* step) {
    if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) {
        throw std::runtime_error(std::string(step) + " failed: " + std::to_string(result));
    }
}

// The unit quad of the scenes: position and texture coordinate.
struct Vertex {
    // Three floats take 12 bytes and the two below 8, so the stride is 20. The attribute offsets
    // in create_pipeline repeat these numbers and must change with them.
    float position[3];
    float tex[2];
};
constexpr std::array<Vertex, 4> kQuad = {{
    {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f}},
    {{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f}},
    {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f}},
    {{1.0f, 1.0f, 0.0f}, {1.0f, 1.0f}},
}};
// Two triangles share the edge between corners 1 and 2. The second is listed as 2, 1, 3 so that it
// winds the same way as the first.
constexpr std::array<std::uint32_t, 6> kIndices = {0, 1, 2, 2, 1, 3};

// Copied as it stands into a uniform buffer. Two matrices of 64 bytes and a vector of 16 make 144
// bytes with no padding, which also fits the std140 rules.
struct FrameBlock {
    glm::mat4 view;
    glm::mat4 proj;
    glm::vec4 light_dir_intensity;
};

// An image with memory of its own. destroy() releases the view first, then the image, then the
// memory behind it.
struct Attachment {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
};

constexpr VkFormat kDepthFormat = VK_FORMAT_D32_SFLOAT;

// Covers the single mip level and layer that the images here have. Queue ownership is not
// transferred, because one queue draws, blits and presents.
VkImageMemoryBarrier colour_barrier(VkImage image, VkAccessFlags from, VkAccessFlags to,
                                    VkImageLayout old_layout, VkImageLayout new_layout) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = from;
    b.dstAccessMask = to;
    b.oldLayout = old_layout;
    b.newLayout = new_layout;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return b;
}

// The memory stays mapped for as long as the buffer lives, so bytes can be written at any time the
// GPU is not reading them. Freeing the memory also unmaps it.
struct MappedBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::uint8_t* bytes = nullptr;
};

}  // namespace

// Handles start out null and are filled in step by step, which lets destroy() run on a State that
// is only partly built.
struct ThinQuadLoop::State {
    // Keeps the Vulkan library loaded while the function pointers below are in use. Being declared
    // first, it is released last.
    std::shared_ptr<const core::vulkan::VulkanLibrary> library;
    THIN_INSTANCE_FUNCTIONS(THIN_DECLARE)
    THIN_DEVICE_FUNCTIONS(THIN_DECLARE)

    VkInstance instance = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkPhysicalDevice gpu = VK_NULL_HANDLE;
    // One family that can both draw and present, so a single queue is enough.
    std::uint32_t family = 0;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent2D extent{};
    // These belong to the swapchain and go away with it; the views made on them are destroyed one
    // by one.
    std::vector<VkImage> images;
    std::vector<VkImageView> views;
    std::vector<Attachment> depths;   // with options.depth, one per swapchain image
    std::vector<Attachment> targets;  // with options.offscreen, one per swapchain image
    ThinLoopOptions options;
    VkRenderPass render_pass = VK_NULL_HANDLE;
    std::vector<VkFramebuffer> framebuffers;
    VkDescriptorSetLayout frame_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout object_layout = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    // The indices start at byte sizeof(kQuad), which is 4 * 20 = 80.
    MappedBuffer geometry;  // vertices, then indices
    std::array<MappedBuffer, kFramesInFlight> frame_blocks;
    std::array<MappedBuffer, kFramesInFlight> object_blocks;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    // The first index is the slot, the second the set number in the shaders: 0 for the frame
    // block, 1 for the object block. The sets are freed with their pool.
    std::array<std::array<VkDescriptorSet, 2>, kFramesInFlight> sets{};
    VkCommandPool command_pool = VK_NULL_HANDLE;
    std::array<VkCommandBuffer, kFramesInFlight> commands{};
    std::array<VkFence, kFramesInFlight> in_flight{};
    std::array<VkSemaphore, kFramesInFlight> acquired{};
    std::vector<VkSemaphore> rendered;  // one per swapchain image
    std::uint32_t next = 0;
    // The caller's function for the bytes that follow the model matrix in an object block;
    // block_size below is the room it gets.
    ObjectBlockWriter write_block = nullptr;
    std::uint32_t block_size = 0;

    void create_instance();
    void create_device(void* display, unsigned long window);
    void create_swapchain(std::uint32_t width, std::uint32_t height);
    void create_pipeline(const ThinLoopShaders& shaders);
    MappedBuffer mapped_buffer(VkDeviceSize size, VkBufferUsageFlags usage);
    Attachment attachment(VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect);
    void create_frames();
    void destroy();
};

// Loads the library, creates the instance with the two extensions an Xlib surface needs, then
// fetches the instance-level functions. Nothing from that list can be called before this returns.
void ThinQuadLoop::State::create_instance() {
    auto loaded = core::vulkan::VulkanLibrary::load();
    if (!loaded.ok()) {
        throw std::runtime_error("no Vulkan loader");
    }
    library = std::move(loaded).value();
    const std::array<const char*, 2> extensions = {VK_KHR_SURFACE_EXTENSION_NAME,
                                                   VK_KHR_XLIB_SURFACE_EXTENSION_NAME};
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = std::uint32_t(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    check(library->fns().vkCreateInstance(&info, nullptr, &instance), "vkCreateInstance");
    const PFN_vkGetInstanceProcAddr get = library->get_instance_proc_addr();
// The macro uses the name three ways: as the member to set, as the pointer type and, turned into a
// string, as the name to look up.
#define THIN_LOAD_INSTANCE(name) name = reinterpret_cast<PFN_##name>(get(instance, #name));
    THIN_INSTANCE_FUNCTIONS(THIN_LOAD_INSTANCE)
#undef THIN_LOAD_INSTANCE
}

// The surface comes first because choosing a GPU depends on whether one of its queue families can
// present to this very window.
void ThinQuadLoop::State::create_device(void* display, unsigned long window) {
    VkXlibSurfaceCreateInfoKHR surface_info{VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR};
    surface_info.dpy = static_cast<Display*>(display);
    surface_info.window = static_cast<Window>(window);
    check(vkCreateXlibSurfaceKHR(instance, &surface_info, nullptr, &surface),
          "vkCreateXlibSurfaceKHR");

    std::uint32_t count = 0;
    // The first call asks for the count, the second fills the array. With no GPU the array is
    // empty, the loop does nothing and the check after it throws.
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> gpus(count);
    vkEnumeratePhysicalDevices(instance, &count, gpus.data());
    for (VkPhysicalDevice candidate : gpus) {
        std::uint32_t families = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, nullptr);
        std::vector<VkQueueFamilyProperties> props(families);
        vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, props.data());
        // The test on gpu ends the search at the first match, and it also makes the loop do
        // nothing for later devices. The order the driver reports decides; a discrete GPU gets no
        // preference.
        for (std::uint32_t f = 0; f < families && gpu == VK_NULL_HANDLE; ++f) {
            VkBool32 present = VK_FALSE;
            vkGetPhysicalDeviceSurfaceSupportKHR(candidate, f, surface, &present);
            if ((props[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0 && present == VK_TRUE) {
                gpu = candidate;
                family = f;
            }
        }
    }
    if (gpu == VK_NULL_HANDLE) {
        throw std::runtime_error("no device draws to the window");
    }

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue_info.queueFamilyIndex = family;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    const char* swapchain_extension = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue_info;
    info.enabledExtensionCount = 1;
    info.ppEnabledExtensionNames = &swapchain_extension;
    check(vkCreateDevice(gpu, &info, nullptr, &device), "vkCreateDevice");
#define THIN_LOAD_DEVICE(name) \
    name = reinterpret_cast<PFN_##name>(vkGetDeviceProcAddr(device, #name));
    // This has to follow vkCreateDevice, and to come before the queue is fetched, as
    // vkGetDeviceQueue is itself in the list.
    THIN_DEVICE_FUNCTIONS(THIN_LOAD_DEVICE)
#undef THIN_LOAD_DEVICE
    vkGetDeviceQueue(device, family, 0, &queue);
}

// Makes the swapchain and what depends on its format, size or image count: the render pass, then a
// view, a framebuffer and a semaphore for each image. The options decide whether the quad is drawn
// straight to the swapchain image or to a separate target.
void ThinQuadLoop::State::create_swapchain(std::uint32_t width, std::uint32_t height) {
    VkSurfaceCapabilitiesKHR caps{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu, surface, &caps);
    std::uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(gpu, surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(gpu, surface, &count, formats.data());
    // The first format reported is the fallback when the sRGB one is not offered. If that one
    // appears with several colour spaces, the last of them is taken.
    VkSurfaceFormatKHR chosen = formats.front();
    for (const VkSurfaceFormatKHR& f : formats) {
        if (f.format == VK_FORMAT_B8G8R8A8_SRGB) {
            chosen = f;
        }
    }
    format = chosen.format;
    vkGetPhysicalDeviceSurfacePresentModesKHR(gpu, surface, &count, nullptr);
    std::vector<VkPresentModeKHR> modes(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(gpu, surface, &count, modes.data());
    // The same choice as the engine's: never wait for a vertical blank when the surface allows.
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    // Tried in order of preference, so immediate wins over mailbox. FIFO remains when neither is
    // offered or options.fifo asks for it, and Vulkan guarantees its support.
    for (VkPresentModeKHR wanted : {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR}) {
        if (!options.fifo && std::find(modes.begin(), modes.end(), wanted) != modes.end()) {
            mode = wanted;
            break;
        }
    }
    // Swapchain images must lie within the surface's limits. For an Xlib surface both limits equal
    // the window's size, so the window decides and not the arguments.
    extent = {std::clamp(width, caps.minImageExtent.width, caps.maxImageExtent.width),
              std::clamp(height, caps.minImageExtent.height, caps.maxImageExtent.height)};

    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = surface;
    // One image above the minimum lets the next frame be acquired while others are held for
    // display. A maximum of 0 means no limit: minimum 2 with maximum 0 gives 3, while minimum 2
    // with maximum 2 stays at 2.
    info.minImageCount = caps.maxImageCount == 0
                             ? caps.minImageCount + 1
                             : std::min(caps.minImageCount + 1, caps.maxImageCount);
    info.imageFormat = format;
    info.imageColorSpace = chosen.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    // The transfer bit is for the offscreen option, where the image is filled by a blit instead of
    // by the render pass.
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = mode;
    info.clipped = VK_TRUE;
    check(vkCreateSwapchainKHR(device, &info, nullptr, &swapchain), "vkCreateSwapchainKHR");

    // The driver may create more images than were asked for, so the real count is read back and
    // the per-image arrays follow it.
    vkGetSwapchainImagesKHR(device, swapchain, &count, nullptr);
    images.resize(count);
    vkGetSwapchainImagesKHR(device, swapchain, &count, images.data());

    std::array<VkAttachmentDescription, 2> attachments{};
    VkAttachmentDescription& colour = attachments[0];
    colour.format = format;
    colour.samples = VK_SAMPLE_COUNT_1_BIT;
    // The quad covers every pixel; the engine's target is cleared all the same.
    colour.loadOp =
        options.offscreen ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // An undefined starting layout lets the driver drop the old contents, so no frame may rely on
    // what the last one drew.
    colour.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // Drawn directly, the image leaves the pass ready to present and needs no barrier. An
    // offscreen target stays in the attachment layout, which the first barrier in frame() names as
    // its old layout.
    colour.finalLayout = options.offscreen ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL
                                           : VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    VkAttachmentDescription& depth = attachments[1];
    depth.format = kDepthFormat;
    depth.samples = VK_SAMPLE_COUNT_1_BIT;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    // Depth values are not needed once the pass ends, so they need not be written back to memory.
    depth.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    depth.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    depth.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    depth.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    depth.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkAttachmentReference depth_ref{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &ref;
    subpass.pDepthStencilAttachment = options.depth ? &depth_ref : nullptr;
    // The image is written only once the acquire semaphore, waited at this stage, says so.
    constexpr VkPipelineStageFlags kStages = VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                                             VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
                                             VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubpassDependency dependency{};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    // The source stages include colour output, where the submit waits for the acquire semaphore.
    // That links the two: without it the pass could change the image's layout before the image is
    // released for drawing. The fragment test stages order the use of the depth image.
    dependency.srcStageMask = kStages;
    dependency.dstStageMask = kStages;
    dependency.dstAccessMask =
        VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    VkRenderPassCreateInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    // The depth description is filled in either way but is counted only with options.depth. The
    // framebuffers below must have the same number of views.
    pass.attachmentCount = options.depth ? 2 : 1;
    pass.pAttachments = attachments.data();
    pass.subpassCount = 1;
    pass.pSubpasses = &subpass;
    pass.dependencyCount = 1;
    pass.pDependencies = &dependency;
    check(vkCreateRenderPass(device, &pass, nullptr, &render_pass), "vkCreateRenderPass");

    for (VkImage image : images) {
        VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        view.image = image;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = format;
        view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView v = VK_NULL_HANDLE;
        check(vkCreateImageView(device, &view, nullptr, &v), "vkCreateImageView");
        views.push_back(v);
        // The order matches the render pass: colour at 0, depth at 1. The second stays null, and
        // uncounted, without options.depth.
        std::array<VkImageView, 2> fb_views = {v, VK_NULL_HANDLE};
        // The framebuffer then points at the separate target, and the swapchain image is touched
        // only by the blit in frame().
        if (options.offscreen) {
            targets.push_back(attachment(
                format, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                VK_IMAGE_ASPECT_COLOR_BIT));
            fb_views[0] = targets.back().view;
        }
        if (options.depth) {
            depths.push_back(attachment(kDepthFormat, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                                        VK_IMAGE_ASPECT_DEPTH_BIT));
            fb_views[1] = depths.back().view;
        }
        VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
        fb.renderPass = render_pass;
        fb.attachmentCount = options.depth ? 2 : 1;
        fb.pAttachments = fb_views.data();
        fb.width = extent.width;
        fb.height = extent.height;
        fb.layers = 1;
        VkFramebuffer f = VK_NULL_HANDLE;
        check(vkCreateFramebuffer(device, &fb, nullptr, &f), "vkCreateFramebuffer");
        framebuffers.push_back(f);
        // This semaphore goes by image because the slot's fence says nothing about when a present
        // has finished waiting on it. Once the same image is acquired again, its earlier present
        // is done with the semaphore.
        VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        VkSemaphore s = VK_NULL_HANDLE;
        check(vkCreateSemaphore(device, &semaphore, nullptr, &s), "vkCreateSemaphore");
        rendered.push_back(s);
    }
}

// Needs the render pass and extent from create_swapchain. The viewport and scissor are fixed in
// the pipeline, so it fits that one extent.
void ThinQuadLoop::State::create_pipeline(const ThinLoopShaders& shaders) {
    // Both sets have the same shape, one uniform buffer at binding 0 seen by both shader stages,
    // so a single description serves for the two layouts.
    const VkDescriptorSetLayoutBinding frame_binding{
        0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
        VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo layout{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    layout.bindingCount = 1;
    layout.pBindings = &frame_binding;
    check(vkCreateDescriptorSetLayout(device, &layout, nullptr, &frame_layout), "set layout");
    check(vkCreateDescriptorSetLayout(device, &layout, nullptr, &object_layout), "set layout");
    // The position in this array is the set number the shaders use.
    const std::array<VkDescriptorSetLayout, 2> layouts = {frame_layout, object_layout};
    VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pl.setLayoutCount = 2;
    pl.pSetLayouts = layouts.data();
    check(vkCreatePipelineLayout(device, &pl, nullptr, &pipeline_layout), "pipeline layout");

    // Vulkan reads the code as 32-bit words, and a span of bytes need not be aligned for that, so
    // it is copied into words first. The count rounds up: 10 bytes would take 3 words.
    const auto module = [&](std::span<const std::uint8_t> code) {
        std::vector<std::uint32_t> words((code.size() + 3) / 4);
        std::memcpy(words.data(), code.data(), code.size());
        VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        info.codeSize = code.size();
        info.pCode = words.data();
        VkShaderModule m = VK_NULL_HANDLE;
        check(vkCreateShaderModule(device, &info, nullptr, &m), "vkCreateShaderModule");
        return m;
    };
    const VkShaderModule vertex = module(shaders.vertex);
    const VkShaderModule fragment = module(shaders.fragment);
    std::array<VkPipelineShaderStageCreateInfo, 2> stages{};
    stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vertex;
    stages[0].pName = "main";
    stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fragment;
    stages[1].pName = "main";

    const VkVertexInputBindingDescription binding{0, sizeof(Vertex), VK_VERTEX_INPUT_RATE_VERTEX};
    // Location 0 reads the position at byte 0 and location 1 the texture coordinate at byte 12,
    // just past three floats.
    const std::array<VkVertexInputAttributeDescription, 2> attributes = {{
        {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
        {1, 0, VK_FORMAT_R32G32_SFLOAT, 12},
    }};
    VkPipelineVertexInputStateCreateInfo input{
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    input.vertexBindingDescriptionCount = 1;
    input.pVertexBindingDescriptions = &binding;
    input.vertexAttributeDescriptionCount = 2;
    input.pVertexAttributeDescriptions = attributes.data();
    VkPipelineInputAssemblyStateCreateInfo assembly{
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    const VkViewport viewport{0.0f, 0.0f, float(extent.width), float(extent.height), 0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, extent};
    VkPipelineViewportStateCreateInfo view{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    view.viewportCount = 1;
    view.pViewports = &viewport;
    view.scissorCount = 1;
    view.pScissors = &scissor;
    VkPipelineRasterizationStateCreateInfo raster{
        VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // With culling off, the quad shows whichever way the projection turns its winding.
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState blend{};
    // A mask left at zero would write no channel at all. Blending itself stays off, so the
    // fragment colour replaces what is there.
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                           VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blending{
        VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blending.attachmentCount = 1;
    blending.pAttachments = &blend;
    VkPipelineDepthStencilStateCreateInfo depth{
        VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    // The depth test and depth writes are left off by the zero initialiser, so every fragment
    // passes. The state must still be supplied when the subpass has a depth attachment.
    depth.depthCompareOp = VK_COMPARE_OP_ALWAYS;
    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.pDepthStencilState = options.depth ? &depth : nullptr;
    info.stageCount = 2;
    info.pStages = stages.data();
    info.pVertexInputState = &input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &view;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pColorBlendState = &blending;
    info.layout = pipeline_layout;
    info.renderPass = render_pass;
    check(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline),
          "vkCreateGraphicsPipelines");
    // The pipeline keeps what it needs from the modules, so they can go as soon as it exists.
    vkDestroyShaderModule(device, vertex, nullptr);
    vkDestroyShaderModule(device, fragment, nullptr);
}

// Creates a buffer, gives it memory the CPU can write and leaves it mapped. Each buffer has an
// allocation of its own, which is reasonable for the handful made here.
MappedBuffer ThinQuadLoop::State::mapped_buffer(VkDeviceSize size, VkBufferUsageFlags usage) {
    MappedBuffer out;
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = usage;
    check(vkCreateBuffer(device, &info, nullptr, &out.buffer), "vkCreateBuffer");
    VkMemoryRequirements needs{};
    vkGetBufferMemoryRequirements(device, out.buffer, &needs);
    VkPhysicalDeviceMemoryProperties memory{};
    vkGetPhysicalDeviceMemoryProperties(gpu, &memory);
    // Coherent memory makes CPU writes visible to the GPU at the next submit without a flush, and
    // frame() relies on that: it just copies into the buffers.
    const VkMemoryPropertyFlags wanted =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.allocationSize = needs.size;
    alloc.memoryTypeIndex = memory.memoryTypeCount;
    for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
        // Bit i of memoryTypeBits says whether type i can back this buffer: a value of 6 allows
        // types 1 and 2. The first allowed type with both wanted properties is taken.
        if ((needs.memoryTypeBits & (1u << i)) != 0 &&
            (memory.memoryTypes[i].propertyFlags & wanted) == wanted) {
            alloc.memoryTypeIndex = i;
            break;
        }
    }
    check(vkAllocateMemory(device, &alloc, nullptr, &out.memory), "vkAllocateMemory");
    check(vkBindBufferMemory(device, out.buffer, out.memory, 0), "vkBindBufferMemory");
    void* mapped = nullptr;
    check(vkMapMemory(device, out.memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory");
    out.bytes = static_cast<std::uint8_t*>(mapped);
    return out;
}

// Makes an image of the swapchain's size, so the extent must be set before this is called. The
// caller's usage and aspect make it a colour target or a depth buffer.
Attachment ThinQuadLoop::State::attachment(VkFormat image_format, VkImageUsageFlags usage,
                                           VkImageAspectFlags aspect) {
    Attachment out;
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = image_format;
    info.extent = {extent.width, extent.height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    check(vkCreateImage(device, &info, nullptr, &out.image), "vkCreateImage");
    VkMemoryRequirements needs{};
    vkGetImageMemoryRequirements(device, out.image, &needs);
    VkPhysicalDeviceMemoryProperties memory{};
    vkGetPhysicalDeviceMemoryProperties(gpu, &memory);
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.allocationSize = needs.size;
    for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
        // Device-local memory suits images that only the GPU touches, as rendering to them is then
        // fastest.
        if ((needs.memoryTypeBits & (1u << i)) != 0 &&
            (memory.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) != 0) {
            alloc.memoryTypeIndex = i;
            break;
        }
    }
    check(vkAllocateMemory(device, &alloc, nullptr, &out.memory), "vkAllocateMemory");
    check(vkBindImageMemory(device, out.image, out.memory, 0), "vkBindImageMemory");
    // The view can be made only after memory is bound to the image.
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = out.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = image_format;
    view.subresourceRange = {aspect, 0, 1, 0, 1};
    check(vkCreateImageView(device, &view, nullptr, &out.view), "vkCreateImageView");
    return out;
}

// Fills the geometry once, then makes each slot's buffers, descriptor sets, fence and semaphore.
// It needs the set layouts from create_pipeline, and block_size must already be set.
void ThinQuadLoop::State::create_frames() {
    // Vertices take 4 * 20 = 80 bytes and indices 6 * 4 = 24, so 104 in all. Nothing writes here
    // again, which is why the slots can share it.
    geometry = mapped_buffer(sizeof(kQuad) + sizeof(kIndices),
                             VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
    std::memcpy(geometry.bytes, kQuad.data(), sizeof(kQuad));
    std::memcpy(geometry.bytes + sizeof(kQuad), kIndices.data(), sizeof(kIndices));

    // Two sets per slot with one uniform buffer each, so 6 of both for three slots. Another set or
    // binding must be added here too, or allocation may fail.
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2 * kFramesInFlight};
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.maxSets = 2 * kFramesInFlight;
    pool_info.poolSizeCount = 1;
    pool_info.pPoolSizes = &size;
    check(vkCreateDescriptorPool(device, &pool_info, nullptr, &pool), "vkCreateDescriptorPool");

    VkCommandPoolCreateInfo command_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Lets frame() reset one slot's command buffer while those of other slots may still be
    // running.
    command_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    command_info.queueFamilyIndex = family;
    check(vkCreateCommandPool(device, &command_info, nullptr, &command_pool), "command pool");
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = command_pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = kFramesInFlight;
    check(vkAllocateCommandBuffers(device, &alloc, commands.data()), "command buffers");

    for (std::uint32_t i = 0; i < kFramesInFlight; ++i) {
        frame_blocks[i] = mapped_buffer(sizeof(FrameBlock), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
        // The model matrix takes the first 64 bytes and the caller's block the rest; frame()
        // writes at the same two offsets.
        object_blocks[i] =
            mapped_buffer(sizeof(glm::mat4) + block_size, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
        const std::array<VkDescriptorSetLayout, 2> layouts = {frame_layout, object_layout};
        VkDescriptorSetAllocateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        set_info.descriptorPool = pool;
        set_info.descriptorSetCount = 2;
        set_info.pSetLayouts = layouts.data();
        check(vkAllocateDescriptorSets(device, &set_info, sets[i].data()), "descriptor sets");
        const std::array<VkDescriptorBufferInfo, 2> buffers = {{
            {frame_blocks[i].buffer, 0, VK_WHOLE_SIZE},
            {object_blocks[i].buffer, 0, VK_WHOLE_SIZE},
        }};
        std::array<VkWriteDescriptorSet, 2> writes{};
        for (std::size_t k = 0; k < 2; ++k) {
            writes[k] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            // Set k is paired with buffer k, and the binding stays at the zero default that the
            // layouts use.
            writes[k].dstSet = sets[i][k];
            writes[k].descriptorCount = 1;
            writes[k].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
            writes[k].pBufferInfo = &buffers[k];
        }
        // The sets are written just this once. Later frames change the bytes in the buffers and
        // never which buffer a set points to.
        vkUpdateDescriptorSets(device, 2, writes.data(), 0, nullptr);

        VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        // Created signalled because the first use of a slot waits on its fence before anything has
        // been submitted. An unsignalled fence would block that wait forever.
        fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        check(vkCreateFence(device, &fence, nullptr, &in_flight[i]), "vkCreateFence");
        VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        check(vkCreateSemaphore(device, &semaphore, nullptr, &acquired[i]), "vkCreateSemaphore");
    }
}

// Releases everything in an order where users go before what they use. Vulkan ignores null handles
// in its destroy and free calls, so steps that were never reached need no test of their own.
void ThinQuadLoop::State::destroy() {
    if (device != VK_NULL_HANDLE) {
        // The GPU may still be running up to three frames that use these objects.
        vkDeviceWaitIdle(device);
        for (std::uint32_t i = 0; i < kFramesInFlight; ++i) {
            vkDestroyFence(device, in_flight[i], nullptr);
            vkDestroySemaphore(device, acquired[i], nullptr);
            for (MappedBuffer* b : {&frame_blocks[i], &object_blocks[i]}) {
                vkDestroyBuffer(device, b->buffer, nullptr);
                vkFreeMemory(device, b->memory, nullptr);
            }
        }
        for (VkSemaphore s : rendered) {
            vkDestroySemaphore(device, s, nullptr);
        }
        // Destroying the pool also frees the command buffers taken from it, just as the next call
        // frees the descriptor sets.
        vkDestroyCommandPool(device, command_pool, nullptr);
        vkDestroyDescriptorPool(device, pool, nullptr);
        vkDestroyBuffer(device, geometry.buffer, nullptr);
        vkFreeMemory(device, geometry.memory, nullptr);
        vkDestroyPipeline(device, pipeline, nullptr);
        vkDestroyPipelineLayout(device, pipeline_layout, nullptr);
        vkDestroyDescriptorSetLayout(device, object_layout, nullptr);
        vkDestroyDescriptorSetLayout(device, frame_layout, nullptr);
        for (VkFramebuffer f : framebuffers) {
            vkDestroyFramebuffer(device, f, nullptr);
        }
        for (VkImageView v : views) {
            vkDestroyImageView(device, v, nullptr);
        }
        // Either list is empty when its option is off.
        for (std::vector<Attachment>* list : {&depths, &targets}) {
            for (const Attachment& a : *list) {
                vkDestroyImageView(device, a.view, nullptr);
                vkDestroyImage(device, a.image, nullptr);
                vkFreeMemory(device, a.memory, nullptr);
            }
        }
        vkDestroyRenderPass(device, render_pass, nullptr);
        vkDestroySwapchainKHR(device, swapchain, nullptr);
        vkDestroyDevice(device, nullptr);
    }
    if (instance != VK_NULL_HANDLE) {
        // The surface belongs to the instance, not the device, and can exist even when no device
        // was created. The swapchain on it is already gone by now.
        if (surface != VK_NULL_HANDLE) {
            vkDestroySurfaceKHR(instance, surface, nullptr);
        }
        vkDestroyInstance(instance, nullptr);
    }
}

ThinQuadLoop::ThinQuadLoop(void* display, unsigned long window, std::uint32_t width,
                           std::uint32_t height, const ThinLoopShaders& shaders,
                           ObjectBlockWriter write_block, std::uint32_t block_size,
                           ThinLoopOptions options)
    : s_(std::make_unique<State>()) {
    // The options must be stored before the steps run: create_swapchain and create_pipeline read
    // them, and create_frames reads block_size.
    s_->options = options;
    s_->write_block = write_block;
    s_->block_size = block_size;
    try {
        s_->create_instance();
        s_->create_device(display, window);
        s_->create_swapchain(width, height);
        s_->create_pipeline(shaders);
        s_->create_frames();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the handles made
        // so far are released here before the error is passed on.
        s_->destroy();
        throw;
    }
}

ThinQuadLoop::~ThinQuadLoop() {
    s_->destroy();
}

// Draws and presents one frame, with time handed on to the caller's block writer. It blocks while
// the slot's last frame is still on the GPU or no swapchain image is free.
void ThinQuadLoop::frame(float time) {
    State& s = *s_;
    const std::uint32_t i = s.next;
    // Slots go 0, 1, 2, 0, so the one taken is the one that was submitted longest ago.
    s.next = (s.next + 1) % kFramesInFlight;
    // Once this returns, the GPU has finished with the slot's uniform buffers and command buffer,
    // and both can be rewritten.
    check(s.vkWaitForFences(s.device, 1, &s.in_flight[i], VK_TRUE, UINT64_MAX), "wait");
    std::uint32_t image = 0;
    // The driver picks the image, and its index need not match the slot or follow any order.
    check(s.vkAcquireNextImageKHR(s.device, s.swapchain, UINT64_MAX, s.acquired[i], VK_NULL_HANDLE,
                                  &image),
          "vkAcquireNextImageKHR");
    // Reset only after the acquire has succeeded. If the acquire throws, the fence stays signalled
    // and a later wait on this slot does not hang.
    check(s.vkResetFences(s.device, 1, &s.in_flight[i]), "vkResetFences");

    // The scene camera's mapping: window pixels, y down, onto the clip square.
    const float w = float(s.extent.width);
    const float h = float(s.extent.height);
    // Maps x from 0..w and y from 0..h onto -1..1. In Vulkan clip y = -1 is the top, so pixel row
    // 0 lands there; with h = 600, row 300 lands at 0.
    const FrameBlock frame{glm::mat4(1.0f), glm::ortho(0.0f, w, 0.0f, h, -1.0f, 1.0f),
                           glm::vec4(0.0f)};
    std::memcpy(s.frame_blocks[i].bytes, &frame, sizeof(frame));
    // Stretches the unit quad to the window: at 800 by 600 its far corner (1, 1) becomes (800,
    // 600).
    const glm::mat4 model = glm::scale(glm::mat4(1.0f), glm::vec3(w, h, 1.0f));
    std::memcpy(s.object_blocks[i].bytes, &model, sizeof(model));
    // The writer starts right after the matrix, at byte 64, and must stay within the block_size
    // given to the constructor.
    s.write_block(s.object_blocks[i].bytes + sizeof(model), w, h, time);

    VkCommandBuffer cmd = s.commands[i];
    check(s.vkResetCommandBuffer(cmd, 0), "vkResetCommandBuffer");
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    check(s.vkBeginCommandBuffer(cmd, &begin), "vkBeginCommandBuffer");
    // The position in this array is the attachment number. A value is ignored where its attachment
    // does not clear or does not exist, so a count of 2 fits all the options.
    std::array<VkClearValue, 2> clears{};
    clears[0].color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    clears[1].depthStencil = {1.0f, 0};
    VkRenderPassBeginInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    pass.renderPass = s.render_pass;
    // Taken by image and not by slot, as it must refer to the image just acquired.
    pass.framebuffer = s.framebuffers[image];
    pass.renderArea = {{0, 0}, s.extent};
    pass.clearValueCount = 2;
    pass.pClearValues = clears.data();
    s.vkCmdBeginRenderPass(cmd, &pass, VK_SUBPASS_CONTENTS_INLINE);
    s.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, s.pipeline);
    s.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, s.pipeline_layout, 0, 2,
                              s.sets[i].data(), 0, nullptr);
    const VkDeviceSize offset = 0;
    s.vkCmdBindVertexBuffers(cmd, 0, 1, &s.geometry.buffer, &offset);
    // The same buffer holds both kinds of data, so the indices are bound 80 bytes in, past the
    // vertices.
    s.vkCmdBindIndexBuffer(cmd, s.geometry.buffer, sizeof(kQuad), VK_INDEX_TYPE_UINT32);
    s.vkCmdDrawIndexed(cmd, std::uint32_t(kIndices.size()), 1, 0, 0, 0);
    s.vkCmdEndRenderPass(cmd);
    if (s.options.offscreen) {
        const VkImage target = s.targets[image].image;
        const VkImage shown = s.images[image];
        // The target keeps its contents as it becomes the blit's source. The swapchain image is
        // about to be overwritten in full, so its old layout is undefined and it has no earlier
        // writes to wait for.
        const std::array<VkImageMemoryBarrier, 2> to_transfer = {
            colour_barrier(target, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                           VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                           VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL),
            colour_barrier(shown, 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL),
        };
        // The transfer bit among the source stages ties the swapchain image's layout change to the
        // acquire semaphore, which the submit also waits for at that stage.
        s.vkCmdPipelineBarrier(
            cmd, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
            VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 2, to_transfer.data());
        VkImageBlit region{};
        region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        // The first corner stays at zero, so the region spans the whole image. Source and
        // destination have the same size and format, so the blit copies pixel for pixel.
        region.srcOffsets[1] = {std::int32_t(s.extent.width), std::int32_t(s.extent.height), 1};
        region.dstSubresource = region.srcSubresource;
        region.dstOffsets[1] = region.srcOffsets[1];
        s.vkCmdBlitImage(cmd, target, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, shown,
                         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, VK_FILTER_LINEAR);
        // The blit leaves the image in the transfer layout, and it can be presented only from the
        // present layout. The render pass makes that change when there is no offscreen target.
        const VkImageMemoryBarrier to_present =
            colour_barrier(shown, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
        s.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT,
                               VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0, nullptr, 1,
                               &to_present);
    }
    check(s.vkEndCommandBuffer(cmd), "vkEndCommandBuffer");

    // The swapchain image is first touched at colour output when drawn directly and at the
    // transfer stage when blitted to, so both wait. Earlier stages, such as vertex work, may start
    // before the image is free.
    const VkPipelineStageFlags wait_stage =
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &s.acquired[i];
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &s.rendered[image];
    // The fence signals when this work is done, which is what the next use of the slot waits for.
    // The semaphore goes by image and holds back the present below.
    check(s.vkQueueSubmit(s.queue, 1, &submit, s.in_flight[i]), "vkQueueSubmit");
    VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &s.rendered[image];
    present.swapchainCount = 1;
    present.pSwapchains = &s.swapchain;
    present.pImageIndices = &image;
    // Presenting waits for the drawing to finish on the GPU, while the CPU goes on to the next
    // frame.
    check(s.vkQueuePresentKHR(s.queue, &present), "vkQueuePresentKHR");
}

}  // namespace bench
