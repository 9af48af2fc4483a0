#pragma once

#include <cstdint>
#include <memory>

#include "base/widget.h"

namespace core::engine {
class Scene;
}  // namespace core::engine

namespace drelvane {

// The product logo's node. For now it draws nothing: the scene shows its black panel alone
// until the logo's glyph layers are built.
class LogoWidget final : public core::base::Widget {
  public:
    std::uint64_t entity_id() const override { return 0; }
    void update(core::engine::Scene&, const core::base::UiNode&) override {}
    std::unique_ptr<core::base::Widget> box_clone() const override {
        return std::make_unique<LogoWidget>(*this);
    }
    bool is_animating() const override { return true; }
    bool is_interactive() const override { return true; }
};

LogoWidget build_logo(core::engine::Scene& scene);

}  // namespace drelvane
