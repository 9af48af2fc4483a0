#pragma once

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

#include "engine/engine_message.h"

namespace core::engine {

class Engine;

// The application's handler of main-thread messages: an owned callable taking the message by
// value and the engine for change. Move-only, so the application may keep move-only state in
// it; empty when default-constructed or moved from.
class MessageHandler {
  public:
    MessageHandler() = default;

    template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, MessageHandler> &&
             std::invocable<std::decay_t<F>&, EngineMessage, Engine&>)
        MessageHandler(F&& callable)  // NOLINT(google-explicit-constructor)
        : impl_(std::make_unique<Model<std::decay_t<F>>>(std::forward<F>(callable))) {}

    MessageHandler(MessageHandler&&) noexcept = default;
    MessageHandler& operator=(MessageHandler&&) noexcept = default;

    explicit operator bool() const { return impl_ != nullptr; }

    // Calls the callable; calling an empty handler is a programming error.
    void operator()(EngineMessage message, Engine& engine) {
        impl_->call(std::move(message), engine);
    }

  private:
    struct Concept {
        virtual ~Concept() = default;
        virtual void call(EngineMessage message, Engine& engine) = 0;
    };
    template <class F>
    struct Model final : Concept {
        template <class G>
        explicit Model(G&& g) : fn(std::forward<G>(g)) {}
        void call(EngineMessage message, Engine& engine) override {
            fn(std::move(message), engine);
        }
        F fn;
    };

    std::unique_ptr<Concept> impl_;
};

}  // namespace core::engine
