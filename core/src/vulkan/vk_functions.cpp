/*
 * Fills the three function tables by expanding the lists in the header, one lookup for each name.
 * The order is global, instance, device: the instance table supplies the vkGetDeviceProcAddr that
 * the device loader takes. A missing required function ends the load, and the partly filled table
 * is dropped.
 */
#include "vulkan/vk_functions.h"

#include <fmt/format.h>

namespace core::vulkan {

namespace {

util::Error missing(const char* name) {
    return util::Error::text(fmt::format("Missing Vulkan function {}", name));
}

}  // namespace

// The two expansions differ only in whether a null pointer ends the load.
#define KORVEL_VK_LOAD_REQUIRED(name)                         \
    table.name = reinterpret_cast<PFN_##name>(LOOKUP(#name)); \
    if (table.name == nullptr) {                              \
        return missing(#name);                                \
    }
#define KORVEL_VK_LOAD_OPTIONAL(name) table.name = reinterpret_cast<PFN_##name>(LOOKUP(#name));

util::Result<GlobalFunctions> load_global_functions(PFN_vkGetInstanceProcAddr get_proc) {
    GlobalFunctions table;
// Global functions resolve only with a null instance. X(vkCreateInstance) becomes a lookup of
// "vkCreateInstance" stored in table.vkCreateInstance. LOOKUP is expanded at the list, so each
// loader defines its own.
#define LOOKUP(name) get_proc(VK_NULL_HANDLE, name)
    KORVEL_VK_GLOBAL_FUNCTIONS(KORVEL_VK_LOAD_REQUIRED, KORVEL_VK_LOAD_OPTIONAL)
#undef LOOKUP
    return table;
}

util::Result<InstanceFunctions> load_instance_functions(PFN_vkGetInstanceProcAddr get_proc,
                                                        VkInstance instance) {
    InstanceFunctions table;
#define LOOKUP(name) get_proc(instance, name)
    KORVEL_VK_INSTANCE_FUNCTIONS(KORVEL_VK_LOAD_REQUIRED, KORVEL_VK_LOAD_OPTIONAL)
#undef LOOKUP
    return table;
}

util::Result<DeviceFunctions> load_device_functions(PFN_vkGetDeviceProcAddr get_proc,
                                                    VkDevice device) {
    DeviceFunctions table;
#define LOOKUP(name) get_proc(device, name)
    KORVEL_VK_DEVICE_FUNCTIONS(KORVEL_VK_LOAD_REQUIRED, KORVEL_VK_LOAD_OPTIONAL)
#undef LOOKUP
    return table;
}

#undef KORVEL_VK_LOAD_REQUIRED
#undef KORVEL_VK_LOAD_OPTIONAL

}  // namespace core::vulkan
