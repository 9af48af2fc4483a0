/*
 * Wraps the dynamic loader: open() yields an owned handle or the loader's error text, raw_symbol()
 * looks names up in it, and close() releases it.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace core::platform {

util::Result<SharedLibrary> SharedLibrary::open(std::string_view name) {
    // A string_view need not end in a null byte, which dlopen requires.
    const std::string file(name);
    // RTLD_NOW makes unresolved functions fail here rather than at their first call.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        return util::Error::text(error != nullptr ? std::string(error)
                                                  : "dlopen failed for " + file);
    }
    return SharedLibrary(handle);
}

SharedLibrary::RawSymbol SharedLibrary::raw_symbol(const char* name) const {
    if (handle_ == nullptr) {
        return nullptr;
    }
    void* address = ::dlsym(handle_, name);
    // dlsym hands out functions as object pointers; copy the bits rather than cast them.
    RawSymbol function = nullptr;
    static_assert(sizeof(function) == sizeof(address));
    std::memcpy(&function, &address, sizeof(function));
    return function;
}

void SharedLibrary::close() noexcept {
    if (handle_ != nullptr) {
        ::dlclose(handle_);
        // Clearing the handle makes a second close() do nothing.
        handle_ = nullptr;
    }
}

}  // namespace core::platform
