#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/chunk_manager/chunk_manager.h"
#include "embedded/test_shaders.h"
#include "embedded/test_shaders_uniform.h"
#include "engine/render_thread.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "support/context_fixture.h"
#include "support/engine_log_capture.h"
#include "support/render_test_hub.h"
#include "support/terrain_density.h"
#include "support/validation_log_file.h"
#include "vulkan/surfacenet.h"

namespace core::engine {
namespace {

using namespace std::chrono_literals;

util::SharedBytes blob(std::span<const std::uint8_t> bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
}

// The test variants in the form the render thread's device takes them (lavapipe's 128 bytes
// of push constants call for the uniform form).
struct Variants {
    util::SharedBytes hermite;
    util::SharedBytes sphere;
};
Variants variants_for_lavapipe() {
    return {blob(embedded::test_shaders_uniform::terrain_hermite_comp.bytes()),
            blob(embedded::test_shaders_uniform::terrain_sphere_density_comp.bytes())};
}

std::vector<std::uint8_t> sphere_job_params() {
    vulkan::ChunkParams p;
    p.config = {1, 1, 1, 19};  // 16 cells, margin 1
    std::vector<std::uint8_t> bytes(sizeof(p));
    std::memcpy(bytes.data(), &p, sizeof(p));
    return bytes;
}

template <class T>
std::vector<T> read_back(const vulkan::Buffer& buffer, std::size_t count) {
    std::vector<T> out(count);
    EXPECT_TRUE(buffer.read(0, out.data(), count * sizeof(T)).ok());
    return out;
}

// The render thread on the fixture's window, its validation messages going to a file that must
// stay empty.
class TerrainRenderThread : public korvel_test::ContextFixture {
  protected:
    TerrainRenderThread() : dir_(make_dir()), validation_(dir_) {}
    ~TerrainRenderThread() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    static std::filesystem::path make_dir() {
        auto dir =
            platform::temp_dir() / ("korvel_terrain_rt_" + std::to_string(platform::process_id()));
        std::filesystem::create_directories(dir);
        return dir;
    }

    void SetUp() override {
        ContextFixture::SetUp();
        auto state = write_shared(*shared);
        state->window_source = std::shared_ptr<const platform::WindowHandleSource>(
            &window(), [](const platform::WindowHandleSource*) {});
        state->viewport = {0, 0, 640, 480};
        state->render_rect = {0, 0, 640, 480};
    }
    void TearDown() override {
        if (thread.joinable()) {
            send(msg::Shutdown{});
            thread.join();
        }
        EXPECT_EQ(validation_.text(), "");
        ContextFixture::TearDown();
    }

    void start() {
        send(msg::Init{});
        thread = std::thread(
            [this] { render_thread_main(hubs.render, hubs.hub, shared, captures_in_flight); });
        ASSERT_TRUE(log.wait_for("Vulkan Context created successfully on Render state."));
    }
    void send(EngineMessage message) { hubs.hub->send(MessageTarget::Render, std::move(message)); }

    void register_sphere(std::uint64_t key) {
        const Variants v = variants_for_lavapipe();
        send(msg::RegisterHermiteVariant{v.hermite, key});
        send(msg::RegisterDensityVariant{v.sphere, key});
    }

    // The messages of kind M that reach the main thread until `count` arrived (a minute at most:
    // lavapipe builds the terrain pipelines slowly on a busy machine), then whatever else of
    // that kind comes within `linger`.
    template <class M>
    std::vector<M> collect(std::size_t count, std::chrono::milliseconds linger = 0ms) {
        std::vector<M> out;
        auto deadline = std::chrono::steady_clock::now() + 60s;
        bool lingering = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!lingering && out.size() >= count) {
                lingering = true;
                deadline = std::chrono::steady_clock::now() + linger;
            }
            auto next = hubs.main.recv_timeout(20ms);
            if (next.ok()) {
                if (const M* m = (*next.value)->get_if<M>()) {
                    out.push_back(*m);
                }
            }
        }
        return out;
    }

    std::filesystem::path dir_;
    korvel_test::ValidationLogFile validation_;
    korvel_test::LogCapture log;
    korvel_test::TargetLogCapture renderer_log{"core::terrain", "core::vulkan::mesh_jobs"};
    korvel_test::RenderTestHub hubs;
    SharedEngineState shared = make_engine_shared();
    CaptureCounter captures_in_flight = std::make_shared<std::atomic<std::size_t>>(0);
    std::thread thread;
};

// Every vertex on the sphere, every index in range, every edge in two faces of opposite
// direction, Euler characteristic 2, faces along their vertex normals.
void expect_closed_sphere(const msg::OctreeMeshReady& mesh) {
    ASSERT_TRUE(mesh.counts_valid);
    ASSERT_GT(mesh.index_count, 0);
    const auto vertices =
        read_back<vulkan::SurfaceNetVertex>(*mesh.vertex_buffer, std::size_t(mesh.vertex_count));
    const auto indices =
        read_back<std::uint32_t>(*mesh.index_buffer, std::size_t(mesh.index_count));
    const std::array<float, 3> centre{9.13f, 8.79f, 9.07f};
    for (const vulkan::SurfaceNetVertex& v : vertices) {
        const float r =
            std::hypot(v.vertex[0] - centre[0], v.vertex[1] - centre[1], v.vertex[2] - centre[2]);
        ASSERT_NEAR(r, 5.3f, 0.05f);
    }
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
    std::set<std::uint32_t> used;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const std::uint32_t* tri = &indices[t];
        std::array<std::array<float, 3>, 3> p{};
        float along = 0;
        for (int k = 0; k < 3; ++k) {
            ASSERT_LT(tri[k], vertices.size());
            used.insert(tri[k]);
            ++directed[{tri[k], tri[(k + 1) % 3]}];
            p[k] = {vertices[tri[k]].vertex[0], vertices[tri[k]].vertex[1],
                    vertices[tri[k]].vertex[2]};
        }
        const std::array<float, 3> e1{p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const std::array<float, 3> e2{p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        const std::array<float, 3> n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                     e1[0] * e2[1] - e1[1] * e2[0]};
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < 3; ++j) {
                along += n[j] * vertices[tri[k]].normal[j];
            }
        }
        EXPECT_GT(along, 0.0f);
    }
    std::size_t edges = 0;
    for (const auto& [e, uses] : directed) {
        EXPECT_EQ(uses, 1);
        EXPECT_EQ(directed.count({e.second, e.first}), 1u);
        edges += e.first < e.second;
    }
    EXPECT_EQ(int(used.size()) - int(edges) + int(indices.size() / 3), 2);
}

TEST_F(TerrainRenderThread, DensityVariantJobArrivesAsAClosedSphere) {
    start();
    register_sphere(7);
    send(msg::DispatchSurfaceNet{sphere_job_params(), 42, 7, false});
    const auto meshes = collect<msg::OctreeMeshReady>(1);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0].object_id, 42u);
    expect_closed_sphere(meshes[0]);
    EXPECT_TRUE(renderer_log.wait_for("maxPushConstantsSize is 128"))
        << "the one warning per limit";
}

TEST_F(TerrainRenderThread, RefusedJobsAreLoggedAndTheThreadGoesOn) {
    start();
    register_sphere(7);
    std::vector<std::uint8_t> too_big = sphere_job_params();
    const float samples = 34;  // above the 16-cell slot's 33
    std::memcpy(too_big.data() + 12, &samples, 4);
    send(msg::DispatchSurfaceNet{too_big, 1, 7, false});
    send(msg::DispatchSurfaceNet{sphere_job_params(), 2, 99, false});  // no such variant
    send(msg::DispatchSurfaceNet{sphere_job_params(), 3, 7, false});
    const auto meshes = collect<msg::OctreeMeshReady>(1, 300ms);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0].object_id, 3u);
    EXPECT_TRUE(
        renderer_log.wait_for("dispatch_surfacenet failed: \"a grid of 34 samples per axis"));
    EXPECT_TRUE(
        renderer_log.wait_for("dispatch_surfacenet failed: \"Hermite key not registered (missing "
                              "RegisterHermiteVariant)\""));
}

TEST_F(TerrainRenderThread, CancelReachesOnlyQueuedJobs) {
    start();
    register_sphere(7);
    // One batch: nothing is retired while it is handled, so eight jobs start and two wait.
    msg::Batch batch;
    for (std::uint64_t id = 0; id < 10; ++id) {
        batch.messages.emplace_back(msg::DispatchSurfaceNet{sphere_job_params(), id, 7, false});
    }
    batch.messages.emplace_back(msg::CancelMeshJobs{{0, 8}});
    send(std::move(batch));
    const auto meshes = collect<msg::OctreeMeshReady>(8, 500ms);
    std::set<std::uint64_t> ids;
    for (const auto& m : meshes) {
        ids.insert(m.object_id);
        EXPECT_TRUE(m.counts_valid);
    }
    EXPECT_EQ(ids, (std::set<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 9}))
        << "job 0 was in flight and still reports; job 8 was waiting and is gone";
    EXPECT_EQ(meshes.size(), 9u);
}

TEST_F(TerrainRenderThread, VariantsSurviveAContextReset) {
    start();
    register_sphere(7);
    send(msg::Init{});
    ASSERT_TRUE(log.wait_for("Render thread: Old context dropped during Init"));
    send(msg::DispatchSurfaceNet{sphere_job_params(), 5, 7, false});
    const auto meshes = collect<msg::OctreeMeshReady>(1);
    ASSERT_EQ(meshes.size(), 1u);
    expect_closed_sphere(meshes[0]);
}

TEST_F(TerrainRenderThread, HeightProbesAnswerEveryRequest) {
    start();
    struct Case {
        std::array<float, 4> config;  // x, z, top, scale
        float seed;
    };
    const Case cases[] = {
        {{1200, -800, 3000, 46656}, 0},
        {{-500, 2500, 3000, 46656}, 1.5f},
        {{0, 0, 10, 46656}, 0},
    };
    for (std::uint64_t id = 0; id < std::size(cases); ++id) {
        vulkan::HeightProbeRequest request;
        request.request_id = 100 + id;
        std::memcpy(request.config.data(), cases[id].config.data(), 16);
        request.seed = cases[id].seed;
        send(msg::EnsureHeightProbes{request});
    }
    const auto results = collect<msg::HeightProbeResult>(std::size(cases));
    ASSERT_EQ(results.size(), std::size(cases));
    std::set<std::uint64_t> answered;
    for (const msg::HeightProbeResult& r : results) {
        ASSERT_GE(r.request_id, 100u);
        ASSERT_LT(r.request_id, 100 + std::size(cases));
        answered.insert(r.request_id);
        const Case& c = cases[r.request_id - 100];
        ASSERT_EQ(r.heights->size(), 1024u);
        const auto cpu = korvel_test::height_march(c.config, c.seed);
        EXPECT_EQ((*r.heights)[1], cpu[1]);
        EXPECT_NEAR((*r.heights)[0], cpu[0], c.config[2] / 128.0f);
    }
    EXPECT_EQ(answered.size(), std::size(cases));
}

TEST_F(TerrainRenderThread, ChunkManagerDispatchesArriveAsMeshes) {
    start();
    base::ChunkManager manager(7, variants_for_lavapipe().hermite);
    ASSERT_TRUE(manager.update(*hubs.hub, {0, 0, 0}).empty());
    const std::size_t dispatched = manager.chunk_count() - manager.queue().size();
    ASSERT_GT(dispatched, 0u);
    const auto meshes = collect<msg::OctreeMeshReady>(dispatched, 300ms);
    std::set<std::uint64_t> ids;
    for (const msg::OctreeMeshReady& m : meshes) {
        EXPECT_TRUE(manager.entry_by_id(m.object_id)) << m.object_id;
        ids.insert(m.object_id);
    }
    EXPECT_EQ(meshes.size(), dispatched);
    EXPECT_EQ(ids.size(), dispatched) << "one mesh per dispatched chunk";
}

std::vector<std::uint32_t> read_words(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

TEST_F(TerrainRenderThread, BodyProbeWritesItsResultFile) {
    start();
    const auto spirv = blob(embedded::test_shaders::body_probe_test_comp.bytes());
    const auto point = [](std::uint32_t i) {
        return std::array<float, 3>{float(i % 7), float((i / 7) % 11), float(i % 13)};
    };
    const auto expected = [&](std::uint32_t i, std::uint32_t k) {
        const auto p = point(i);
        return 1000.0f * float(k) + 100.0f * p[0] + 10.0f * p[1] + p[2];
    };
    struct Case {
        std::uint32_t points;
        std::uint32_t extra_floats;  // trailing floats that make no whole point
        std::uint32_t flags;
        std::uint32_t per_point;
    };
    // 200,000 points at 64 values take two batches: 115,148 and 84,852.
    const Case cases[] = {
        {5, 1, 0, 64}, {5, 2, 0x40000000u, 1}, {0, 2, 0, 64}, {200'000, 0, 0, 64}};
    for (const Case& c : cases) {
        std::vector<float> floats;
        for (std::uint32_t i = 0; i < c.points; ++i) {
            const auto p = point(i);
            floats.insert(floats.end(), p.begin(), p.end());
        }
        floats.insert(floats.end(), c.extra_floats, 0.5f);
        const auto path = dir_ / fmt::format("probe_{}_{}.bin", c.points, c.per_point);
        send(msg::BodyProbe{path.string(), spirv,
                            std::make_shared<const std::vector<float>>(std::move(floats)),
                            c.flags});
        const std::string done = fmt::format("BodyProbe: {} points -> {}", c.points, path.string());
        bool written = false;
        for (int tries = 0; tries < 6 && !written; ++tries) {  // a minute on a busy machine
            written = renderer_log.wait_for(done);
        }
        ASSERT_TRUE(written);
        const auto words = read_words(path);
        ASSERT_EQ(words.size(), 2 + std::size_t(c.points) * c.per_point) << c.points;
        EXPECT_EQ(words[0], c.points);
        EXPECT_EQ(words[1], c.per_point);
        for (std::uint32_t i : {0u, 4u, 115'147u, 115'148u, 199'999u}) {
            if (i >= c.points) {
                continue;
            }
            for (std::uint32_t k : {0u, c.per_point - 1}) {
                float got = 0;
                std::memcpy(&got, &words[2 + std::size_t(i) * c.per_point + k], 4);
                EXPECT_EQ(got, expected(i, k)) << c.points << " point " << i << " value " << k;
            }
        }
    }
}

}  // namespace
}  // namespace core::engine
