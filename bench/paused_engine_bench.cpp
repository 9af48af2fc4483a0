// Wake-ups of a paused engine: the update and render threads, without a window, after a
// Pause, counted by their voluntary context switches (/proc/self/task/*/status) over some
// seconds; beside them, in the same run, two threads that go on stepping and pacing while
// paused, each sleeping one period (a 64 Hz step, a 60 Hz frame) and looking at its messages in
// between, as paused threads once did. Linux only; any build (nothing is drawn).

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/engine_shared.h"
#include "engine/message_hub.h"
#include "engine/render_thread.h"
#include "engine/scene_registry.h"
#include "engine/update_thread.h"

namespace {

using namespace std::chrono_literals;
namespace engine = core::engine;
namespace msg = core::engine::msg;

constexpr auto kMeasured = 5s;
constexpr auto kSettle = 1s;

long this_thread_id() {
    return static_cast<long>(::syscall(SYS_gettid));
}

// The voluntary context switches of the process's threads but `skip`, summed.
long long voluntary_switches(long skip) {
    long long sum = 0;
    const std::string self = "/proc/self/task/";
    for (const auto& entry : std::filesystem::directory_iterator(self)) {
        if (entry.path().filename() == std::to_string(skip)) {
            continue;
        }
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                sum += std::stoll(line.substr(line.find(':') + 1));
            }
        }
    }
    return sum;
}

double per_second(long long switches) {
    return static_cast<double>(switches) / std::chrono::duration<double>(kMeasured).count();
}

struct Hub {
    Hub() {
        auto [update_tx, update_rx] = core::util::make_channel<engine::SharedMessage>();
        auto [render_tx, render_rx] = core::util::make_channel<engine::SharedMessage>();
        auto [main_tx, main_rx] = core::util::make_channel<engine::SharedMessage>();
        update = update_rx;
        render = render_rx;
        main = main_rx;
        hub = std::make_shared<engine::MessageHub>(
            engine::MessageHub{update_tx, render_tx, main_tx, nullptr});
    }
    void to_workers(const engine::EngineMessage& message) const {
        hub->send(engine::MessageTarget::Update, message.clone());
        hub->send(engine::MessageTarget::Render, message.clone());
    }

    engine::MessageReceiver update;
    engine::MessageReceiver render;
    engine::MessageReceiver main;
    std::shared_ptr<engine::MessageHub> hub;
};

// Wake-ups a second of the engine's own worker threads, paused.
double engine_paused() {
    const Hub hubs;
    const engine::SharedEngineState shared = engine::make_engine_shared();
    std::thread update([&] {
        engine::update_thread_main(hubs.update, hubs.hub, shared, engine::make_scene_registry());
    });
    std::thread render([&] {
        engine::render_thread_main(hubs.render, hubs.hub, shared,
                                   std::make_shared<std::atomic<std::size_t>>(0));
    });
    hubs.to_workers(msg::Pause{});
    while (hubs.update.blocked_receivers() == 0 || hubs.render.blocked_receivers() == 0) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(kSettle);
    const long self = this_thread_id();
    const long long before = voluntary_switches(self);
    std::this_thread::sleep_for(kMeasured);
    const long long after = voluntary_switches(self);
    hubs.to_workers(msg::Shutdown{});
    update.join();
    render.join();
    return per_second(after - before);
}

// The same two threads as they were: each drains its messages and sleeps one period.
double polling_paused() {
    const Hub hubs;
    const auto loop = [](const engine::MessageReceiver& receiver, std::chrono::nanoseconds period) {
        for (;;) {
            for (auto next = receiver.try_recv(); next.ok(); next = receiver.try_recv()) {
                if ((*next.value)->is<msg::Shutdown>()) {
                    return;
                }
            }
            std::this_thread::sleep_for(period);
        }
    };
    std::thread update([&] { loop(hubs.update, engine::fixed_step_length(64.0f)); });
    std::thread render(
        [&] { loop(hubs.render, std::chrono::duration_cast<std::chrono::nanoseconds>(1s) / 60); });
    hubs.to_workers(msg::Pause{});
    std::this_thread::sleep_for(kSettle);
    const long self = this_thread_id();
    const long long before = voluntary_switches(self);
    std::this_thread::sleep_for(kMeasured);
    const long long after = voluntary_switches(self);
    hubs.to_workers(msg::Shutdown{});
    update.join();
    render.join();
    return per_second(after - before);
}

}  // namespace

int main() {
    const double baseline = polling_paused();
    const double paused = engine_paused();
    std::printf("paused worker threads, voluntary context switches a second:\n");
    std::printf("  polling each period (baseline): %8.1f\n", baseline);
    std::printf("  engine, waiting for messages:   %8.1f\n", paused);
    return 0;
}
