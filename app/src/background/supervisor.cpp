#include "background/supervisor.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <thread>

#include "background/supervisor_text.h"
#include "platform/child_process.h"
#include "util/log.h"

namespace drelvane::background {

namespace {

constexpr const char* kTarget = "drelvane::background";

using Clock = std::chrono::steady_clock;

bool has_ended(ChildSlot& slot) {
    if (!slot.child) {
        return false;
    }
    auto status = slot.child->try_wait();
    return status.ok() && status->has_value();  // a failed query waits for the next pass
}

// The process ids of the children that have ended.
std::vector<std::uint32_t> ended_children(std::vector<ChildSlot>& slots) {
    std::vector<std::uint32_t> ended;
    for (ChildSlot& slot : slots) {
        if (has_ended(slot)) {
            ended.push_back(slot.child->id());
        }
    }
    return ended;
}

// Kills and waits for the children of the slots covering `names`, then drops those slots.
void remove_output_children(std::vector<ChildSlot>& slots, const std::vector<std::string>& names) {
    std::erase_if(slots, [&](ChildSlot& slot) {
        if (!slot.output || std::find(names.begin(), names.end(), *slot.output) == names.end()) {
            return false;
        }
        if (slot.child) {
            slot.child->kill_and_wait();
        }
        return true;
    });
}

// A slot's child ended, or could not be started: the slot waits for its next start, or is
// given up when this end is one too many for a minute. `how` ends "Background on {} ...",
// `why` is the cause alone.
void note_child_end(ChildSlot& slot, const SupervisorConfig& config, const std::string& how,
                    const std::string& why) {
    const Clock::time_point now = Clock::now();
    RestartPlan plan = plan_restart(slot.exits, now, config.first_restart_delay);
    slot.exits = std::move(plan.exits);
    if (plan.delay) {
        KLOG_ERROR(kTarget, "Background on {} {}, restarting", debug_output(slot.output), how);
        slot.restart_at = now + *plan.delay;
    } else {
        KLOG_ERROR(kTarget, "Background on {} keeps failing ({}), giving up on it",
                   debug_output(slot.output), why);
    }
}

// A start that fails (the user's process limit reached for a moment) is an end like any other:
// the same waits give whatever made it fail time to pass.
void start_slot_child(ChildSlot& slot, const SupervisorConfig& config) {
    auto started = spawn_output_child(slot, config.program, config.start_child);
    if (!started.ok()) {
        note_child_end(slot, config, "could not start", started.error().description());
    }
}

void scan_monitors(std::vector<ChildSlot>& slots, const std::vector<std::string>& current,
                   const SupervisorConfig& config) {
    // Started without a monitor: the one unnamed child covers whatever there is.
    std::vector<std::string> covered;
    for (const ChildSlot& slot : slots) {
        if (!slot.output) {
            return;
        }
        covered.push_back(*slot.output);
    }
    const ScreenChanges changes = screen_changes(covered, current);
    if (changes.empty()) {
        return;
    }
    KLOG_INFO(kTarget, "Screens changed: added {}, removed {}", name_list(changes.added),
              name_list(changes.removed));
    remove_output_children(slots, changes.removed);
    for (const std::string& name : changes.added) {
        ChildSlot slot;
        slot.output = name;
        start_slot_child(slot, config);
        slots.push_back(std::move(slot));
    }
}

// Handles the ends in `ended` only: a child that ended since waits for the next pass. (A
// child started by the scan in between may have been given an id from the list.)
void handle_exits(std::vector<ChildSlot>& slots, const SupervisorConfig& config,
                  const std::vector<std::uint32_t>& ended) {
    for (ChildSlot& slot : slots) {
        if (!slot.child || std::find(ended.begin(), ended.end(), slot.child->id()) == ended.end()) {
            continue;
        }
        auto ended_with = slot.child->try_wait();
        if (!ended_with.ok() || !ended_with->has_value()) {
            continue;
        }
        const std::string status = core::platform::exit_status_text(**ended_with);
        slot.child.reset();
        note_child_end(slot, config, "exited (" + status + ")", status);
    }
}

// Starts the children whose wait after their predecessor's end is over.
void start_due_children(std::vector<ChildSlot>& slots, const SupervisorConfig& config) {
    const Clock::time_point now = Clock::now();
    for (ChildSlot& slot : slots) {
        if (slot.restart_at && *slot.restart_at <= now) {
            slot.restart_at.reset();
            start_slot_child(slot, config);
        }
    }
}

// The children end by themselves once their input closes, running their own shutdown (the
// host window's repaint among it); whoever has not after the time-out is killed.
void end_children(std::vector<ChildSlot>& slots, std::chrono::milliseconds timeout) {
    for (ChildSlot& slot : slots) {
        if (slot.child) {
            slot.child->close_input();
        }
    }
    const Clock::time_point deadline = Clock::now() + timeout;
    for (ChildSlot& slot : slots) {
        if (!slot.child) {
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(deadline - Clock::now(), Clock::duration::zero()));
        if (!slot.child->wait_for(left)) {
            slot.child->kill_and_wait();
        }
        slot.child.reset();
    }
}

}  // namespace

core::util::Result<void> spawn_output_child(ChildSlot& slot, const std::filesystem::path& program,
                                            const ChildStarter& start) {
    std::vector<std::string> args{"--background", "--child"};
    if (slot.output) {
        args.push_back("--output");
        args.push_back(*slot.output);
    }
    auto started =
        start ? start(program, args) : core::platform::ChildProcess::spawn(program, args);
    if (!started.ok()) {
        KLOG_ERROR(kTarget, "Failed to start background on {}: {}", debug_output(slot.output),
                   started.error().description());
        slot.child.reset();
        return started.error();
    }
    slot.child = std::move(started).value();
    return core::util::Ok();
}

void write_child_line(ChildSlot& slot, const std::string& line) {
    if (!slot.child || !slot.child->has_input()) {
        return;
    }
    // A failed write closes the pipe; later lines skip this slot until a new child.
    (void)slot.child->write_input(line + "\n");
}

void handle_supervisor_event(std::vector<ChildSlot>& slots, const SupervisorEvent& event) {
    if (const auto* session = std::get_if<SessionEvent>(&event)) {
        KLOG_INFO(kTarget, "Session {}", session->state);
        for (ChildSlot& slot : slots) {
            write_child_line(slot, "presence " + session->state);
        }
        return;
    }
    const auto& click = std::get<ClickEvent>(event);
    if (slots.size() == 1) {
        write_child_line(slots.front(), click.line);
        return;
    }
    bool delivered = false;
    if (click.output) {
        for (ChildSlot& slot : slots) {
            if (slot.output == click.output) {
                write_child_line(slot, click.line);
                delivered = true;
            }
        }
    }
    if (!delivered) {
        KLOG_WARN(kTarget, "Click on unknown screen {} dropped", debug_output(click.output));
    }
}

SupervisionEnd supervise(const SupervisorConfig& config,
                         const core::util::Receiver<SupervisorEvent>& events) {
    std::vector<ChildSlot> slots;
    const std::vector<std::string> names = config.outputs();
    if (names.empty()) {
        slots.emplace_back();
    }
    for (const std::string& name : names) {
        ChildSlot& slot = slots.emplace_back();
        slot.output = name;
    }
    for (ChildSlot& slot : slots) {
        start_slot_child(slot, config);
    }
    KLOG_INFO(kTarget, "Supervising {} background outputs", slots.size());

    Clock::time_point last_scan = Clock::now();
    SupervisionEnd end = SupervisionEnd::Stopped;
    while (!config.stop_requested()) {
        // Events are taken until the end of the pass, so a pass lasts its whole length.
        const Clock::time_point deadline = Clock::now() + config.pass;
        for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
            auto received = events.recv_timeout(deadline - now);
            if (received.value) {
                handle_supervisor_event(slots, *received.value);
            } else if (received.status == core::util::RecvStatus::Disconnected) {
                std::this_thread::sleep_until(deadline);
            }
        }
        if (config.stop_requested()) {
            break;  // a child that ended with the same request is not started again
        }
        // The children and the monitors first, then the display: a child that ended for want
        // of its display saw it go, and so did a monitor list that came back empty, so by now
        // this process sees that too, and neither is acted on.
        const std::vector<std::uint32_t> ended = ended_children(slots);
        std::optional<std::vector<std::string>> monitors;
        if (!ended.empty() || Clock::now() - last_scan >= config.scan_interval) {
            last_scan = Clock::now();
            monitors = config.outputs();
        }
        if (config.display_lost && config.display_lost()) {
            KLOG_ERROR(kTarget, "The display connection was lost");
            end = SupervisionEnd::DisplayLost;
            break;
        }
        if (monitors) {
            scan_monitors(slots, *monitors, config);
        }
        handle_exits(slots, config, ended);
        start_due_children(slots, config);
        // A slot waiting for its restart is not given up: whatever failed may pass by then.
        const bool none_running = std::none_of(slots.begin(), slots.end(), [](const ChildSlot& s) {
            return s.child.has_value() || s.restart_at.has_value();
        });
        if (!slots.empty() && none_running) {
            KLOG_ERROR(kTarget, "No background output is running any more");
            end = SupervisionEnd::GaveUp;
            break;
        }
    }
    end_children(slots, config.child_end_timeout);
    return end;
}

}  // namespace drelvane::background
