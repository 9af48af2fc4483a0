// The chunk manager's update with the default levels around a moving focus: the steady-state
// step (nothing left to create) and the step while the focus keeps moving.

#include <benchmark/benchmark.h>

#include <memory>

#include "base/chunk_manager/chunk_cache_key.h"
#include "base/chunk_manager/chunk_manager.h"
#include "engine/message_hub.h"
#include "util/channel.h"

namespace {

using namespace core;

// Holds the message hub the manager sends through and the render receiver, so that a benchmark can
// empty that channel between updates.
struct Hub {
    Hub() {
        auto [update_tx, update_rx] = util::make_channel<engine::SharedMessage>();
        auto [render_tx, render_rx] = util::make_channel<engine::SharedMessage>();
        render = render_rx;
        hub = engine::MessageHub{update_tx, render_tx, std::nullopt, nullptr};
    }
    // Without this, render messages not yet received would pile up from one iteration to the next.
    void drain() {
        while (render.try_recv().ok()) {
        }
    }
    engine::MessageReceiver render;
    engine::MessageHub hub;
};

// Plays the part of finished chunk work: every wanted chunk that has an entry becomes ready and no
// longer pending; keys without one are skipped.
void mark_ready(base::ChunkManager& manager) {
    for (const auto& key : manager.wanted()) {
        const auto id = base::chunk_cache_key({0, 0, 0}, {float(key.x), float(key.y), float(key.z)},
                                              float(key.size));
        if (auto job = manager.entry_by_id(id)) {
            auto w = job->write();
            w->ready = true;
            w->pending = false;
        }
    }
}

void BM_ChunkManagerSteadyUpdate(benchmark::State& state) {
    Hub hub;
    base::ChunkManager manager(1, std::make_shared<const std::vector<std::uint8_t>>(4, 0));
    // Untimed warm-up: 64 rounds of update and completion at the focus the timed loop uses, which
    // itself marks nothing ready.
    for (int i = 0; i < 64; ++i) {
        manager.update(hub.hub, {0, 0, 0});
        mark_ready(manager);
        hub.drain();
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.update(hub.hub, {0, 0, 0}));
        hub.drain();
    }
    state.counters["chunks"] = double(manager.chunk_count());
}
BENCHMARK(BM_ChunkManagerSteadyUpdate)->Unit(benchmark::kMicrosecond);

void BM_ChunkManagerMovingFocus(benchmark::State& state) {
    Hub hub;
    base::ChunkManager manager(1, std::make_shared<const std::vector<std::uint8_t>>(4, 0));
    float x = 0;
    // There is no warm-up here, and marking and draining are timed along with the update.
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.update(hub.hub, {x, 0, 0}));
        mark_ready(manager);
        hub.drain();
        // The focus is never reset within a run: after 100 iterations x is about 37.
        x += 0.37f;
    }
    state.counters["chunks"] = double(manager.chunk_count());
}
BENCHMARK(BM_ChunkManagerMovingFocus)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
