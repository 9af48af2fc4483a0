/*
 * Creates a Vulkan instance, loads its function table and ties the lifetime of both to one shared
 * object. The order matters: the table can be loaded only with a live handle, and the hook changes
 * it before it is copied into the object, so even the destructor calls the changed functions.
 */
#include "vulkan/instance.h"

#include <algorithm>

namespace core::vulkan {

util::Result<std::shared_ptr<const Instance>> Instance::create(
    std::shared_ptr<const VulkanLibrary> library, const InstanceConfig& config,
    const InstanceFunctionsHook& hook) {
    // These pointers borrow from config.extensions, which must stay unchanged until
    // vkCreateInstance returns.
    std::vector<const char*> names;
    names.reserve(config.extensions.size());
    for (const std::string& name : config.extensions) {
        names.push_back(name.c_str());
    }

    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = config.application_name.c_str();
    app.applicationVersion = 0;
    app.pEngineName = nullptr;
    app.engineVersion = 0;
    app.apiVersion = config.api_version;

    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pNext = config.next;
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = static_cast<uint32_t>(names.size());
    info.ppEnabledExtensionNames = names.data();

    VkInstance handle = VK_NULL_HANDLE;
    VkResult created = library->fns().vkCreateInstance(&info, nullptr, &handle);
    if (created != VK_SUCCESS) {
        return util::Error::vk(created);
    }
    util::Result<InstanceFunctions> fns =
        load_instance_functions(library->get_instance_proc_addr(), handle);
    // No Instance owns the handle yet, so it has to be destroyed by hand here.
    if (!fns.ok()) {
        // vkDestroyInstance itself may be what is missing.
        auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(
            library->get_instance_proc_addr()(handle, "vkDestroyInstance"));
        if (destroy != nullptr) {
            destroy(handle, nullptr);
        }
        return std::move(fns).error();
    }
    if (hook) {
        hook(*fns);
    }
    // The constructor is private, which rules out std::make_shared.
    return std::shared_ptr<const Instance>(
        new Instance(std::move(library), handle, *fns, config.extensions));
}

Instance::~Instance() {
    if (handle_ != VK_NULL_HANDLE) {
        fns_.vkDestroyInstance(handle_, nullptr);
    }
}

bool Instance::has_extension(std::string_view name) const {
    // Searches the extensions requested at creation, so one that the driver supports but config
    // did not name gives false.
    return std::find(extensions_.begin(), extensions_.end(), name) != extensions_.end();
}

}  // namespace core::vulkan
