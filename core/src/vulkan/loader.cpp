/*
 * Opens the Vulkan loader at run time and fetches the functions that can be called before an
 * instance exists. vkGetInstanceProcAddr is the only symbol looked up in the library itself; the
 * global functions are loaded through it.
 */
#include "vulkan/loader.h"

#include <fmt/format.h>

namespace core::vulkan {

const char* VulkanLibrary::default_name() {
#if defined(_WIN32)
    return "vulkan-1.dll";
#else
    return "libvulkan.so.1";
#endif
}

util::Result<std::shared_ptr<const VulkanLibrary>> VulkanLibrary::load(
    const GlobalFunctionsHook& hook) {
    return load(default_name(), hook);
}

util::Result<std::shared_ptr<const VulkanLibrary>> VulkanLibrary::load(
    const char* name, const GlobalFunctionsHook& hook) {
    KTRY_ASSIGN(auto library, platform::SharedLibrary::open(name));
    auto get_proc = library.symbol<PFN_vkGetInstanceProcAddr>("vkGetInstanceProcAddr");
    if (get_proc == nullptr) {
        return util::Error::text(fmt::format("{} does not export vkGetInstanceProcAddr", name));
    }
    KTRY_ASSIGN(auto fns, load_global_functions(get_proc));
    // Works on the local table, since the finished object is const and holds its own copy.
    if (hook) {
        hook(fns);
    }
    return std::shared_ptr<const VulkanLibrary>(
        new VulkanLibrary(std::move(library), get_proc, fns));
}

}  // namespace core::vulkan
