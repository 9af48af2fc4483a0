/*
 * Each override appends a line of text to one list, so a test can compare a whole run of calls as
 * strings.
 */
#pragma once

// A video host that records what the recorder asked for, in order.

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "capture/video_host.h"

namespace korvel_test {

class FakeVideoHost final : public drelvane::capture::VideoHost {
  public:
    void set_frame_capture(bool enabled) override {
        calls.push_back(enabled ? "capture on" : "capture off");
    }
    std::uint64_t show_scene(drelvane::SceneKind kind) override {
        // The text carries the id about to be returned: the first call records 7, returns 7 and
        // leaves next_id at 8.
        calls.push_back(fmt::format("show {} as {}", kind, next_id));
        return next_id++;
    }
    void pulse_unlock(std::uint64_t scene_id) override {
        calls.push_back(fmt::format("pulse {}", scene_id));
    }
    void shut_down() override { calls.push_back("shut down"); }

    std::vector<std::string> calls;
    std::uint64_t next_id = 7;
};

}  // namespace korvel_test
