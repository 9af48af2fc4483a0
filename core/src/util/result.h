#pragma once

// The rule for errors. A stop (util::panic) is only for a broken invariant: a programming
// error such as an unsupported layout pair, a description without its shaders or a Result
// read on the wrong side. Everything that can fail at run time (a Vulkan call, a full pool, a
// surface that reports nothing usable, a missing file) returns a Result, which the caller
// passes up with KTRY / KTRY_ASSIGN or logs with the operation's name before carrying on
// without the object.

// vulkan_core.h, not vulkan.h: the platform part would bring Xlib or windows.h macros
// (None, Bool, ...) into every file that handles a Result.
#include <vulkan/vulkan_core.h>

#include <fmt/format.h>

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace core::util {

// The failure side of a Result: a Vulkan result code or a text.
class Error {
  public:
    static Error vk(VkResult code) { return Error(code, {}, true); }
    static Error text(std::string message) {
        return Error(VK_ERROR_UNKNOWN, std::move(message), false);
    }

    bool is_vk() const { return is_vk_; }
    // VK_ERROR_UNKNOWN for a text error.
    VkResult vk_code() const { return code_; }
    // The text of a text error; empty for a Vulkan code.
    const std::string& message() const { return message_; }

    // Name form: a code by its name without VK_ ("ERROR_OUT_OF_DATE_KHR", an unregistered code
    // as its number), a text in double quotes with \" \\ \n \r \t escaped and other control
    // characters as \u{hex}.
    std::string name() const;
    // Description form: the registry description for the codes -13..5, the name for every
    // other code, a text as it is.
    std::string description() const;

    bool operator==(const Error&) const = default;

  private:
    Error(VkResult code, std::string message, bool is_vk)
        : code_(code), message_(std::move(message)), is_vk_(is_vk) {}

    VkResult code_;
    std::string message_;
    bool is_vk_;
};

// The name form of a bare code, for logging a VkResult that is not wrapped in an Error.
std::string vk_result_text(VkResult code);

namespace detail {
[[noreturn]] void bad_result_access(const char* what, const Error* error);
}

// A value or an Error. Implicitly built from either, so a function returns `value` or
// `Error::vk(code)` directly.
template <class T>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<std::remove_cv_t<T>, Error>, "Result<Error> is ambiguous");
    static_assert(!std::is_reference_v<T>, "Result holds values only");

  public:
    using value_type = T;

    template <class U = T>
    requires std::constructible_from<T, U&&> &&(!std::is_same_v<std::remove_cvref_t<U>, Result>)&&(
        !std::is_same_v<std::remove_cvref_t<U>, Error>)Result(U&& value)
        : state_(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }

    // Reading the value of a failed Result (or the error of a good one) is a programming
    // error and throws Panic.
    T& value() & {
        check_value();
        return std::get<0>(state_);
    }
    const T& value() const& {
        check_value();
        return std::get<0>(state_);
    }
    T&& value() && {
        check_value();
        return std::get<0>(std::move(state_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    template <class U>
    T value_or(U&& fallback) const& {
        return ok() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
    }
    template <class U>
    T value_or(U&& fallback) && {
        return ok() ? std::get<0>(std::move(state_)) : static_cast<T>(std::forward<U>(fallback));
    }

    const Error& error() const& {
        check_error();
        return std::get<1>(state_);
    }
    Error&& error() && {
        check_error();
        return std::get<1>(std::move(state_));
    }

  private:
    void check_value() const {
        if (!ok()) {
            detail::bad_result_access("value() of a failed Result", &std::get<1>(state_));
        }
    }
    void check_error() const {
        if (ok()) {
            detail::bad_result_access("error() of a good Result", nullptr);
        }
    }

    std::variant<T, Error> state_;
};

// Success without a value, or an Error. `Ok()` spells the success.
template <>
class [[nodiscard]] Result<void> {
  public:
    using value_type = void;

    Result() = default;
    Result(Error error) : error_(std::move(error)), ok_(false) {}

    bool ok() const { return ok_; }
    // Throws Panic on a failed Result, like Result<T>::value.
    void value() const {
        if (!ok_) {
            detail::bad_result_access("value() of a failed Result", &error_);
        }
    }
    const Error& error() const& {
        check_error();
        return error_;
    }
    Error&& error() && {
        check_error();
        return std::move(error_);
    }

  private:
    void check_error() const {
        if (ok_) {
            detail::bad_result_access("error() of a good Result", nullptr);
        }
    }

    Error error_ = Error::vk(VK_SUCCESS);
    bool ok_ = true;
};

inline Result<void> Ok() {
    return {};
}

// VK_SUCCESS is success; every other code (VK_SUBOPTIMAL_KHR too) becomes an Error.
inline Result<void> vk_check(VkResult code) {
    if (code == VK_SUCCESS) {
        return Ok();
    }
    return Error::vk(code);
}

}  // namespace core::util

// Returns the error of a failed Result from the enclosing function, whose Result type may hold
// any value: KTRY(buffer.write(0, data, size));
#define KTRY(...)                                                    \
    do {                                                             \
        if (auto ktry_result_ = (__VA_ARGS__); !ktry_result_.ok()) { \
            return std::move(ktry_result_).error();                  \
        }                                                            \
    } while (false)

#define KTRY_CONCAT_INNER(a, b) a##b
#define KTRY_CONCAT(a, b) KTRY_CONCAT_INNER(a, b)
// Declares (or assigns) `target` with the value of a good Result and returns the error of a
// failed one: KTRY_ASSIGN(auto buffer, Buffer::create(...));
#define KTRY_ASSIGN(target, ...) \
    KTRY_ASSIGN_IMPL(KTRY_CONCAT(ktry_value_, __LINE__), target, __VA_ARGS__)
#define KTRY_ASSIGN_IMPL(temporary, target, ...) \
    auto temporary = (__VA_ARGS__);              \
    if (!temporary.ok()) {                       \
        return std::move(temporary).error();     \
    }                                            \
    target = std::move(temporary).value()

// Formats an Error in its name form.
template <>
struct fmt::formatter<core::util::Error> : fmt::formatter<std::string_view> {
    template <class FormatContext>
    auto format(const core::util::Error& error, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(error.name(), ctx);
    }
};
