#pragma once

#include "util/result.h"

#include <string_view>
#include <type_traits>
#include <utility>

namespace core::platform {

// A loaded shared library ("libvulkan.so.1", "vulkan-1.dll"), unloaded when released.
class SharedLibrary {
  public:
    // Loads a library by file name (searched the platform's usual way) or path, in UTF-8.
    static util::Result<SharedLibrary> open(std::string_view name);

    SharedLibrary(SharedLibrary&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)) {}
    SharedLibrary& operator=(SharedLibrary&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    ~SharedLibrary() { close(); }

    // The exported function `name` as a pointer of type Fn, or nullptr when it is missing.
    template <class Fn>
    requires std::is_pointer_v<Fn> && std::is_function_v<std::remove_pointer_t<Fn>> Fn
    symbol(const char* name)
    const { return reinterpret_cast<Fn>(raw_symbol(name)); }

  private:
    using RawSymbol = void (*)();

    explicit SharedLibrary(void* handle) : handle_(handle) {}
    RawSymbol raw_symbol(const char* name) const;
    void close() noexcept;

    void* handle_ = nullptr;
};

}  // namespace core::platform
