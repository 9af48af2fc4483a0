#pragma once

// The engine's process-wide settings, taken before a test and put back after it: the handler
// and settings code under test pushes the application's choices into them (scene scaling off
// outside service mode, automatic resolution on by default), and a test that follows in the
// same process must still find the engine's own defaults.

#include "engine/engine_settings.h"

#include <gtest/gtest.h>

namespace korvel_test {

struct EngineSettingsSnapshot {
    bool touch_animation = core::engine::touch_animation_enabled();
    bool unlock_animation = core::engine::unlock_animation_enabled();
    float time_scale = core::engine::time_scale();
    bool scene_scaling = core::engine::scene_scaling_enabled();
    float resolution_divider = core::engine::resolution_divider();
    float auto_divider = core::engine::auto_divider();
    bool resolution_auto = core::engine::resolution_auto_enabled();

    void restore() const {
        core::engine::set_touch_animation(touch_animation);
        core::engine::set_unlock_animation(unlock_animation);
        core::engine::set_time_scale(time_scale);
        core::engine::set_scene_scaling(scene_scaling);
        core::engine::set_resolution_divider(resolution_divider);
        core::engine::set_auto_divider(auto_divider);
        core::engine::set_resolution_auto(resolution_auto);
    }
};

// Puts the settings of the program's start back after every test.
class RestoreEngineSettings : public testing::EmptyTestEventListener {
  public:
    void OnTestEnd(const testing::TestInfo&) override { start_.restore(); }

  private:
    EngineSettingsSnapshot start_;
};

}  // namespace korvel_test
