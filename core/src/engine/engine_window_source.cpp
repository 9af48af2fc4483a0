/*
 * Forwards handle and scale queries to the held window at each call, so nothing is cached here and
 * the pointer must not be null.
 */
#include "engine/engine_window_source.h"

#include <fmt/format.h>

#include <utility>

#include "platform/window.h"

namespace core::engine {

EngineWindowSource::EngineWindowSource(std::shared_ptr<platform::Window> window)
    : window_(std::move(window)) {}

platform::NativeHandle EngineWindowSource::window_handle() const {
    return window_->window_handle();
}

platform::NativeHandle EngineWindowSource::display_handle() const {
    return reinterpret_cast<platform::NativeHandle>(window_->display_handle());
}

std::string EngineWindowSource::debug_text() const {
    // The hex format needs integer handles, which is why display_handle converts the window's own
    // value to NativeHandle first.
    return fmt::format("EngineWindow {{ window: {:#x}, display: {:#x}, scale_factor: {} }}",
                       window_handle(), display_handle(), scale_factor());
}

double EngineWindowSource::scale_factor() const {
    return window_->scale_factor();
}

}  // namespace core::engine
