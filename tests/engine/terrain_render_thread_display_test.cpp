/*
 * Drives a real render thread through its message hub and checks what comes back: meshes in GPU
 * buffers, height probes, result files and log lines. A test calls start(), registers the shaders
 * its jobs name, sends the jobs, then gathers one kind of reply from the main end of the hub with
 * collect(). Messages and awaited log lines keep the two threads in step. The mesh job limit, the
 * terrain edit store and an environment variable belong to the whole process, so tests that touch
 * them must restore them or stay clear of each other. TearDown stops the thread before it reads
 * the validation messages.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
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
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "support/context_fixture.h"
#include "support/engine_log_capture.h"
#include "support/render_test_hub.h"
#include "support/terrain_density.h"
#include "support/validation_log_file.h"
#include "vulkan/mesh_job_queue.h"
#include "vulkan/octree_mesher.h"
#include "vulkan/surfacenet.h"
#include "vulkan/terrain_edits.h"

namespace core::engine {
namespace {

using namespace std::chrono_literals;

// Copies the embedded bytes into a shared vector that nobody can change, so several messages can
// hold the same shader across threads and the last holder frees it.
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

// Packs the job's parameters as the raw bytes that DispatchSurfaceNet carries. The samples per
// axis are the 16 cells plus 1 closing sample plus a margin of 1 on both sides: 16 + 1 + 2 = 19.
// They are the fourth float, at byte 12, which RefusedJobsAreLoggedAndTheThreadGoesOn overwrites.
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
    // An ASSERT cannot be used in a function that returns a value, so a failed read is recorded
    // and the test goes on with the zeroed elements of out.
    EXPECT_TRUE(buffer.read(0, out.data(), count * sizeof(T)).ok());
    return out;
}

// The render thread on the fixture's window, its validation messages going to a file that must
// stay empty.
class TerrainRenderThread : public korvel_test::ContextFixture {
  protected:
    // Members are built in the order of their declaration, so dir_ must stay declared before
    // validation_, which takes the finished directory. make_dir is static because it runs before
    // any member exists.
    TerrainRenderThread() : dir_(make_dir()), validation_(dir_) {}
    ~TerrainRenderThread() override {
        // The overload with an error code reports a failure there instead of throwing, which would
        // end the process if it left a destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    static std::filesystem::path make_dir() {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        auto dir =
            platform::temp_dir() / ("korvel_terrain_rt_" + std::to_string(platform::process_id()));
        std::filesystem::create_directories(dir);
        return dir;
    }

    void SetUp() override {
        ContextFixture::SetUp();
        // The fixture owns the window, so the shared pointer gets a deleter that does nothing; the
        // default one would delete the window when the last reference goes.
        auto state = write_shared(*shared);
        state->window_source = std::shared_ptr<const platform::WindowHandleSource>(
            &window(), [](const platform::WindowHandleSource*) {});
        state->viewport = {0, 0, 640, 480};
        state->render_rect = {0, 0, 640, 480};
    }
    void TearDown() override {
        // The thread is not joinable when start() never ran. Otherwise Shutdown has to go out
        // before join, which would wait without end for a thread still serving messages. The
        // validation file is read after the join, so messages from the context's own teardown
        // count too, and the fixture's window goes last because the thread renders to it.
        if (thread.joinable()) {
            send(msg::Shutdown{});
            thread.join();
        }
        EXPECT_EQ(validation_.text(), "");
        ContextFixture::TearDown();
    }

    // Init is queued before the thread exists, so it is the first message from the test that the
    // thread handles. Waiting for the log line means that later messages meet a finished context.
    void start() {
        send(msg::Init{});
        thread = std::thread(
            [this] { render_thread_main(hubs.render, hubs.hub, shared, captures_in_flight); });
        ASSERT_TRUE(log.wait_for("Vulkan Context created successfully on Render state."));
    }
    void send(EngineMessage message) { hubs.hub->send(MessageTarget::Render, std::move(message)); }

    // Registers the Hermite and the density shader under one key. A job names only that key, so
    // both must be sent under the key its dispatch will use.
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
        // Returns fewer than count when the minute runs out, so callers check the size before they
        // index. Messages of other kinds are taken off the queue and dropped, which means that two
        // kinds cannot be gathered by two calls in a row unless the second kind arrives later.
        std::vector<M> out;
        auto deadline = std::chrono::steady_clock::now() + 60s;
        bool lingering = false;
        while (std::chrono::steady_clock::now() < deadline) {
            // Once enough have arrived the deadline is replaced, not extended: with a linger of
            // 300 ms the loop ends about 300 ms from now, even if most of the minute is left. With
            // a linger of 0 one last receive of up to 20 ms still follows, so a surplus message
            // that is already waiting can be returned.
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
    korvel_test::TargetLogCapture octree_log{"core::vulkan::octree", "core::engine::render_thread"};
    // The thread runs on references to hubs, shared and captures_in_flight, so these must outlive
    // it; TearDown joins it while they still exist.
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
    // The centre and radius the density shader's surface is held to. The sphere reaches from 3.49
    // (y: 8.79 - 5.3) to 14.43 (x: 9.13 + 5.3), so it fits within 16 cells of size 1 and no side
    // is cut open. Vertices may be off by a twentieth of a cell.
    const std::array<float, 3> centre{9.13f, 8.79f, 9.07f};
    for (const vulkan::SurfaceNetVertex& v : vertices) {
        const float r =
            std::hypot(v.vertex[0] - centre[0], v.vertex[1] - centre[1], v.vertex[2] - centre[2]);
        ASSERT_NEAR(r, 5.3f, 0.05f);
    }
    // Counts edges with their direction: triangle (0, 1, 2) adds 0-1, 1-2 and 2-0. In a closed
    // mesh wound one way throughout, the neighbour across an edge runs along it the other way, so
    // each directed edge occurs once and its reverse occurs too.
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
        // The cross product of two edges points to the side from which the triangle is seen
        // counter-clockwise. Its dot products with the three vertex normals are summed, so a
        // positive total means that winding and normals agree, even if a single normal leans away.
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
        // Both directions of an edge are in the map, and counting only the one that goes from the
        // lower to the higher index takes each edge once.
        edges += e.first < e.second;
    }
    // Vertices minus edges plus faces is 2 for one closed surface without holes; a tetrahedron
    // gives 4 - 6 + 4. Vertices are counted from the indices, so one that no triangle uses does
    // not spoil the sum.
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

// Both refused jobs are sent ahead of the good one, so the good one's mesh proves that the thread
// went on. The linger of 300 ms gives a mesh wrongly made for job 1 or 2 time to show up.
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
    // The set tells which jobs reported and the size below it that none reported twice. Eight
    // started at once, and of the two that waited only job 9 was left to run, which makes 8 + 1 =
    // 9.
    EXPECT_EQ(ids, (std::set<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 9}))
        << "job 0 was in flight and still reports; job 8 was waiting and is gone";
    EXPECT_EQ(meshes.size(), 9u);
}

TEST_F(TerrainRenderThread, TheProcessWideJobLimitHoldsTheRestInTheQueue) {
    start();
    register_sphere(7);
    // Set before the batch is sent, so the limit already holds when the first job is handled: jobs
    // 0 and 1 start, 2 and 3 wait, and the cancel at the end of the same batch finds them still
    // queued.
    vulkan::set_max_mesh_jobs(2);
    msg::Batch batch;
    for (std::uint64_t id = 0; id < 4; ++id) {
        batch.messages.emplace_back(msg::DispatchSurfaceNet{sphere_job_params(), id, 7, false});
    }
    batch.messages.emplace_back(msg::CancelMeshJobs{{2, 3}});
    send(std::move(batch));
    const auto meshes = collect<msg::OctreeMeshReady>(2, 500ms);
    // The limit outlives the test, so it is put back before the checks;
    // CancelReachesOnlyQueuedJobs depends on eight jobs starting at once.
    vulkan::set_max_mesh_jobs(vulkan::kMaxMeshJobs);
    std::set<std::uint64_t> ids;
    for (const auto& m : meshes) {
        ids.insert(m.object_id);
    }
    EXPECT_EQ(ids, (std::set<std::uint64_t>{0, 1})) << "two ran; the two queued were cancelled";
}

// A chunk of the procedural terrain across its surface, far from what the other tests mesh:
// the process's edit store outlives each test.
vulkan::ChunkParams carved_chunk_params() {
    vulkan::ChunkParams p;
    p.config = {20, 1, 1, 24};  // scale, margin, cell size, samples per axis
    // Sample i of an axis lies at offset + i - 1 because of the margin, so the 24 samples cover x
    // from 1593 to 1616, y from -13 to 10 and z from -7 to 16.
    p.offset = {1594, -12, -6, 1};
    return p;
}

// Runs the same job three times: before the edit, after its upload, and in a new context that was
// sent no upload. The CPU terrain decides where the second must differ from the first, and the
// third must equal the second exactly.
TEST_F(TerrainRenderThread, UploadedEditsCarveTheChunksDensityAndComeBackWithANewContext) {
    const vulkan::ChunkParams params = carved_chunk_params();
    std::vector<std::uint8_t> bytes(sizeof(params));
    std::memcpy(bytes.data(), &params, sizeof(params));
    constexpr int r = 24;
    constexpr std::uint64_t dump_key = 9;  // no density variant: the job runs density_fill
    const auto dump_variant = [&] {
        send(msg::RegisterHermiteVariant{
            blob(embedded::test_shaders_uniform::terrain_sample_dump_comp.bytes()), dump_key});
    };
    // The densities of one job, copied out of its slot before anything else runs there.
    const auto densities = [&](std::uint64_t id) {
        send(msg::DispatchSurfaceNet{bytes, id, dump_key, false});
        std::vector<float> out;
        const auto meshes = collect<msg::OctreeMeshReady>(1);
        // The dump shader stands in for the Hermite pass and leaves densities where vertices would
        // be, so the expected result is one whose counts are not valid. A result with valid
        // counts, or none at all, is a failure and returns an empty vector, which the callers'
        // size checks catch.
        if (meshes.size() != 1 || meshes[0].counts_valid) {
            ADD_FAILURE() << "job " << id << ": " << meshes.size() << " results";
            return out;
        }
        // One vertex for each sample, 24 x 24 x 24 = 13,824 of them, with the density in the x of
        // its position.
        for (const auto& v : read_back<vulkan::SurfaceNetVertex>(*meshes[0].vertex_buffer,
                                                                 std::size_t{r * r * r})) {
            out.push_back(v.vertex[0]);
        }
        return out;
    };

    start();
    dump_variant();
    const std::vector<float> plain = densities(1);
    ASSERT_EQ(plain.size(), std::size_t{r * r * r});

    vulkan::TerrainEdits& edits = vulkan::TerrainEdits::instance();
    // The centre falls on sample (12, 13, 12) of the chunk: 1605 - 1593, 0 + 13 and 5 + 7. With a
    // radius of 4 the whole sphere lies inside the sampled block.
    const std::vector<std::uint32_t> changed = edits.apply_sphere({1605, 0, 5}, 4);
    ASSERT_GE(changed.size(), 2u);
    send(msg::UploadTerrainEdits{changed});
    const std::vector<float> carved = densities(2);
    ASSERT_EQ(carved.size(), plain.size());

    // The CPU terrain tells which samples the carve must win; near a tie it may go either way.
    int differing = 0;
    for (int z = 0; z < r; ++z) {
        for (int y = 0; y < r; ++y) {
            for (int x = 0; x < r; ++x) {
                // x runs fastest, then y, then z: sample (12, 13, 12) is 12 + 24 * (13 + 24 * 12)
                // = 7236.
                const std::size_t i = x + r * (y + r * z);
                const float unedited =
                    korvel_test::density_sample(params.config, params.offset, nullptr, x, y, z);
                const std::array<float, 3> world{params.offset[0] + float(x - 1),
                                                 params.offset[1] + float(y - 1),
                                                 params.offset[2] + float(z - 1)};
                // Brings the carve into the density's terms: the sign is turned and the value
                // divided by the scale of 20, so a stored -2 becomes 0.1. The larger of this and
                // the unedited density is what the shader must give.
                const float carve = -edits.sample_carve(world) / params.config[0];
                if (carve > unedited + 1e-4f) {
                    ++differing;
                    ASSERT_NEAR(carved[i], carve, 1e-5f) << x << " " << y << " " << z;
                    ASSERT_NE(carved[i], plain[i]) << x << " " << y << " " << z;
                } else if (carve < unedited - 1e-4f) {
                    ASSERT_EQ(carved[i], plain[i]) << "untouched " << x << " " << y << " " << z;
                }
            }
        }
    }
    // Without this the loop could pass with no carved sample at all, for instance if the sphere
    // missed the ground.
    EXPECT_GT(differing, 100);

    // A new context's surface net is filled from the store without being asked.
    send(msg::Init{});
    ASSERT_TRUE(log.wait_for("Render thread: Old context dropped during Init"));
    dump_variant();
    EXPECT_EQ(densities(3), carved);
}

// The variants are sent once, before the second Init, so the job can only give a mesh if the
// thread keeps them past the context they were first used with.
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
        // Ids start at 100 so that a reply leads back to its case by subtraction, in whatever
        // order the replies come. The range is checked before the id is used as an index.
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
        // The second height must match the CPU march exactly, while the first may differ by a
        // 128th of the top: about 23.4 for a top of 3000 and 0.08 for a top of 10.
        EXPECT_EQ((*r.heights)[1], cpu[1]);
        EXPECT_NEAR((*r.heights)[0], cpu[0], c.config[2] / 128.0f);
    }
    EXPECT_EQ(answered.size(), std::size(cases));
}

TEST_F(TerrainRenderThread, ChunkManagerDispatchesArriveAsMeshes) {
    start();
    base::ChunkManager manager(7, variants_for_lavapipe().hermite);
    ASSERT_TRUE(manager.update(*hubs.hub, {0, 0, 0}).empty());
    // What update() took off its queue it has sent to the render thread, so the chunks that no
    // longer wait give the number of meshes to expect.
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

// Reads whole 32-bit words and drops up to three bytes left over at the end. A file that cannot be
// opened gives no words, so the callers' size checks fail on it.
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
    // The value the test shader must write for value k of point i, which makes a swapped axis,
    // point or value visible. Point 4 is (4, 0, 4), so its value 63 is 63000 + 400 + 0 + 4 =
    // 63404. All results are whole numbers small enough for a float to hold exactly, so they can
    // be compared for equality.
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
        // The path is part of the awaited line and differs from case to case, so an earlier case's
        // line cannot be taken for this one's. The file is read only after the line has appeared.
        const std::string done = fmt::format("BodyProbe: {} points -> {}", c.points, path.string());
        bool written = false;
        for (int tries = 0; tries < 6 && !written; ++tries) {  // a minute on a busy machine
            written = renderer_log.wait_for(done);
        }
        ASSERT_TRUE(written);
        const auto words = read_words(path);
        // The file holds the point count, the values per point, and then the values point by
        // point. Trailing floats that make no whole point add nothing, and no points at all still
        // give the two leading words.
        ASSERT_EQ(words.size(), 2 + std::size_t(c.points) * c.per_point) << c.points;
        EXPECT_EQ(words[0], c.points);
        EXPECT_EQ(words[1], c.per_point);
        // 115,147 and 115,148 are the last point of the first batch and the first of the second,
        // where a wrong offset between batches would show. Points a smaller case does not have are
        // skipped.
        for (std::uint32_t i : {0u, 4u, 115'147u, 115'148u, 199'999u}) {
            if (i >= c.points) {
                continue;
            }
            for (std::uint32_t k : {0u, c.per_point - 1}) {
                float got = 0;
                // Two leading words, then per_point words for each point: value 63 of point 4 is
                // word 2 + 4 * 64 + 63 = 321.
                std::memcpy(&got, &words[2 + std::size_t(i) * c.per_point + k], 4);
                EXPECT_EQ(got, expected(i, k)) << c.points << " point " << i << " value " << k;
            }
        }
    }
}

// The test octree: levels of eight-way splits, then a flat grid of 2^levels quads a side over
// the bottom leaves, every other triangle wound backwards, and `strays` lone triangles apart.
msg::RequestOctree octree_request(std::uint64_t id, std::int32_t strays, bool direct) {
    msg::RequestOctree m;
    m.object_id = id;
    m.vertex_spirv = blob(embedded::test_shaders::octree_vertex_test_comp.bytes());
    m.ring_spirv = blob(embedded::test_shaders::octree_ring_test_comp.bytes());
    vulkan::OctreeRequest& r = m.request;
    r.build_pipeline_name = "octree_build_test";
    r.vertex_pipeline = vulkan::kOctreeVertexPipeline;
    r.build_shader = blob(embedded::test_shaders::octree_build_test_comp.bytes());
    r.header_words.assign(600, 0xAB);  // cut to 512; the shader leaves word 7 alone
    r.levels = 2;
    r.root_extent = 8.0f;
    // The test's vertex shader takes the number of stray triangles from this constant; each adds
    // three vertices of its own, so 3 strays add 9.
    r.vertex_constant_b = strays;
    r.direct = direct ? 1 : 0;
    r.params = {0.5f, 2.0f};  // grid spacing, height
    return m;
}

// For a given number of levels the grid has (2^levels + 1)^2 vertices and 6 * 4^levels indices.
// Two levels give 5 x 5 = 25 and 6 * 16 = 96, one level 9 and 24, none 4 and 6.
constexpr std::int32_t kGridVertices = 25;  // 4 x 4 quads
constexpr std::int32_t kGridIndices = 96;

// Scoped LAB_DUMP_TREE.
struct DumpTreeTo {
    // Build it before start(), as both tests do, so that the variable is set while the render
    // thread is not yet running.
    explicit DumpTreeTo(const std::filesystem::path& path) {
        platform::set_env_var("LAB_DUMP_TREE", path.string());
    }
    ~DumpTreeTo() { platform::unset_env_var("LAB_DUMP_TREE"); }
    // A copy's destructor would unset the variable while the first object still counts on it.
    DumpTreeTo(const DumpTreeTo&) = delete;
    DumpTreeTo& operator=(const DumpTreeTo&) = delete;
};

TEST_F(TerrainRenderThread, OctreeMeshArrivesWoundAlongItsNormalsWithoutStrays) {
    const auto dump = dir_ / "tree.bin";
    const DumpTreeTo to(dump);
    start();
    msg::RequestOctree request = octree_request(11, 3, false);
    request.request.color_from_position = 1;
    send(request);
    const auto meshes = collect<msg::OctreeMeshReady>(1);
    ASSERT_EQ(meshes.size(), 1u);
    const msg::OctreeMeshReady& mesh = meshes[0];
    EXPECT_EQ(mesh.object_id, 11u);
    ASSERT_TRUE(mesh.counts_valid);
    // The strays' vertices stay (no compaction); their triangles are dropped.
    ASSERT_EQ(mesh.vertex_count, kGridVertices + 9);
    ASSERT_EQ(mesh.index_count, kGridIndices);
    const auto vertices =
        read_back<vulkan::OctreeVertex>(*mesh.vertex_buffer, std::size_t(mesh.vertex_count));
    const auto indices =
        read_back<std::uint32_t>(*mesh.index_buffer, std::size_t(mesh.index_count));
    for (std::size_t t = 0; t < indices.size(); t += 3) {
        const auto& a = vertices.at(indices[t]).position;
        const auto& b = vertices.at(indices[t + 1]).position;
        const auto& c = vertices.at(indices[t + 2]).position;
        // The z part of the triangle's cross product, positive when it is wound counter-clockwise
        // seen from +z. The shader winds every other triangle backwards, so this fails unless the
        // mesher turns those round.
        const float z = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        EXPECT_GT(z, 0.0f) << "triangle " << t / 3 << " faces along +z, its normals' side";
        EXPECT_LT(indices[t], std::uint32_t(kGridVertices)) << "no stray survives";
    }
    // Rows are five vertices wide, so vertex 6 is column 1 of row 1: 0.5 along x and y at height
    // 2. The colour equals the position because the request asked for that.
    EXPECT_EQ(vertices[6].position, (std::array<float, 4>{0.5f, 0.5f, 2.0f, 1.0f}));
    EXPECT_EQ(vertices[6].color, (std::array<float, 4>{0.5f, 0.5f, 2.0f, 1.0f}));
    EXPECT_EQ(vertices[kGridVertices].position[0], 1000.0f);
    EXPECT_TRUE(octree_log.wait_for("OCTREE params 2 floats, buffer 16 bytes"));
    EXPECT_TRUE(
        octree_log.wait_for("OCTREE gpu level counts [8, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]"));
    EXPECT_TRUE(octree_log.wait_for("OCTREE gpu: 64 leaves, 34 vertices, 32 triangles in"));
    EXPECT_TRUE(octree_log.wait_for("maxStorageBufferRange is 134217728, so its shaders see"));

    // The dump: n, 64 header words, 8 n node words, 16 n node-data words.
    ASSERT_TRUE(
        octree_log.wait_for(fmt::format("OCTREE tree dumped: 73 nodes to {}", dump.string())));
    const auto words = read_words(dump);
    // The root, its 8 children and their 64 children: 1 + 8 + 64 = 73 nodes, so the file has 1 +
    // 64 + 584 + 1168 = 1817 words.
    constexpr std::size_t n = 73;
    ASSERT_EQ(words.size(), 1 + 64 + 8 * n + 16 * n);
    EXPECT_EQ(words[0], n);
    const std::uint32_t* header = &words[1];
    EXPECT_EQ(header[7], 0xABu) << "the request's words reach the header";
    EXPECT_EQ(header[18], vulkan::kOctreeNodeCapacity);
    EXPECT_EQ(header[19], vulkan::kOctreeSlotCapacity);
    EXPECT_EQ(header[20], vulkan::kOctreeListCapacity);
    // The build shader traced every step it was given, in order.
    std::vector<std::uint32_t> expected;
    for (const vulkan::OctreeStep& step :
         vulkan::octree_build_steps(2, 8.0f, 0, 3, false, true, 27'000'000)) {
        if (step.pipeline == vulkan::OctreeStep::Pipeline::Build) {
            // The shader packs three of a step's push values into one word, at bits 0, 8 and 16:
            // values 1, 2 and 3 would give 1 + 512 + 196,608 = 197,121. Steps of other pipelines
            // leave no trace and are passed over.
            expected.push_back(step.push[0] | step.push[1] << 8 | step.push[3] << 16);
        }
    }
    ASSERT_EQ(header[21], expected.size());
    // The trace starts at header word 24 with its length in word 21. Only 64 header words are
    // dumped, so it has room for 40 steps; a deeper test tree would need that checked.
    EXPECT_EQ(std::vector<std::uint32_t>(header + 24, header + 24 + expected.size()), expected);
    // Node data: word 1 of each child is the extent of the level it was split at.
    const std::uint32_t* data = &words[1 + 64 + 8 * n];
    // Node 1 is the first child of the root, split at the full extent of 8, and node 9, after the
    // root and its 8 children, is the first of the next level, split at 4.
    EXPECT_EQ(data[16 * 1 + 1], std::bit_cast<std::uint32_t>(8.0f));
    EXPECT_EQ(data[16 * 9 + 1], std::bit_cast<std::uint32_t>(4.0f));
}

// Each request waits for the mesh of the one before, so its shaders come in a later message
// than those the mesher was made with.
TEST_F(TerrainRenderThread, LaterOctreeShadersRebuildTheMeshersPipelines) {
    start();
    const msg::RequestOctree plain = octree_request(0, 3, false);
    const auto lifted = blob(embedded::test_shaders::octree_vertex_lifted_test_comp.bytes());
    const auto half = blob(embedded::test_shaders::octree_ring_half_test_comp.bytes());
    struct Case {
        util::SharedBytes vertex;
        util::SharedBytes ring;
        float height;  // of the grid
        std::int32_t indices;
        float right_edge;  // the largest x any triangle reaches
    };
    // A null shader keeps the one from the request before, so the order of the cases matters: the
    // third still draws half the grid with the second's ring shader, and the fourth keeps the
    // third's vertex shader.
    const Case cases[] = {
        {plain.vertex_spirv, plain.ring_spirv, 2.0f, kGridIndices, 2.0f},
        {lifted, half, 3.0f, kGridIndices / 2, 1.0f},
        {plain.vertex_spirv, nullptr, 2.0f, kGridIndices / 2, 1.0f},  // the ring shader stays
        {nullptr, plain.ring_spirv, 2.0f, kGridIndices, 2.0f},
    };
    std::uint64_t id = 20;
    for (const Case& c : cases) {
        msg::RequestOctree request = octree_request(++id, 3, false);
        request.vertex_spirv = c.vertex;
        request.ring_spirv = c.ring;
        send(request);
        const auto meshes = collect<msg::OctreeMeshReady>(1);
        ASSERT_EQ(meshes.size(), 1u) << id;
        const msg::OctreeMeshReady& mesh = meshes[0];
        EXPECT_EQ(mesh.object_id, id);
        ASSERT_TRUE(mesh.counts_valid) << id;
        ASSERT_EQ(mesh.vertex_count, kGridVertices + 9) << id;
        ASSERT_EQ(mesh.index_count, c.indices) << id;
        const auto vertices =
            read_back<vulkan::OctreeVertex>(*mesh.vertex_buffer, std::size_t(mesh.vertex_count));
        const auto indices =
            read_back<std::uint32_t>(*mesh.index_buffer, std::size_t(mesh.index_count));
        EXPECT_EQ(vertices[6].position, (std::array<float, 4>{0.5f, 0.5f, c.height, 1.0f})) << id;
        float right = 0;
        for (std::uint32_t i : indices) {
            right = std::max(right, vertices.at(i).position[0]);
        }
        EXPECT_EQ(right, c.right_edge) << id;
    }
}

// Eight requests go out in one batch so that they queue behind each other, mixing filtered, direct
// and refused ones. Every request must be answered, a refused one with a result that has no valid
// counts, so that whoever asked is not left waiting.
TEST_F(TerrainRenderThread, OctreeRequestsQueueShareDirectPairsAndFailWithAnEmptyMesh) {
    // An unwritable dump path is skipped without a word.
    const DumpTreeTo to(dir_ / "missing" / "tree.bin");
    start();
    msg::RequestOctree overrun = octree_request(3, 3, true);
    overrun.request.vertex_constant_a = 4'000'000;  // the ring pass reports indices it never wrote
    msg::RequestOctree too_deep = octree_request(6, 0, false);
    too_deep.request.levels = 13;
    msg::RequestOctree unknown = octree_request(7, 0, false);
    unknown.request.build_pipeline_name = "no_such_build";
    unknown.request.build_shader = nullptr;
    // A smaller grid after the direct builds: indices read from anywhere but the mesher's own
    // buffer would not make its mesh.
    msg::RequestOctree restored = octree_request(5, 3, false);
    restored.request.levels = 1;
    msg::RequestOctree negative = octree_request(8, 3, false);
    negative.request.levels = -3;  // no refinement: one quad
    msg::Batch batch;
    batch.messages.emplace_back(octree_request(1, 3, false));
    batch.messages.emplace_back(octree_request(2, 3, true));
    batch.messages.emplace_back(overrun);
    batch.messages.emplace_back(octree_request(4, 3, true));  // both pairs still held
    batch.messages.emplace_back(restored);
    batch.messages.emplace_back(too_deep);
    batch.messages.emplace_back(unknown);
    batch.messages.emplace_back(negative);
    send(std::move(batch));
    const auto meshes = collect<msg::OctreeMeshReady>(8, 300ms);
    ASSERT_EQ(meshes.size(), 8u);
    // Replies are looked up by id because a refused request may answer ahead of one still being
    // built. The pointers lead into meshes, which must not change from here on.
    std::map<std::uint64_t, const msg::OctreeMeshReady*> by_id;
    for (const auto& m : meshes) {
        by_id[m.object_id] = &m;
    }
    ASSERT_EQ(by_id.size(), 8u);
    struct Expect {
        std::uint64_t id;
        bool valid;
        std::int32_t vertices;
        std::int32_t indices;
    };
    const Expect cases[] = {
        {1, true, kGridVertices + 9, kGridIndices},
        {2, true, kGridVertices + 9, kGridIndices + 9},  // direct: no filter
        {3, true, kGridVertices + 9, 3'600'000},         // cut to the direct index buffer
        {4, false, 0, 0},
        {5, true, 9 + 9, 24},
        {6, false, 0, 0},
        {7, false, 0, 0},
        {8, true, 4 + 9, 6},
    };
    for (const Expect& c : cases) {
        const msg::OctreeMeshReady& m = *by_id.at(c.id);
        EXPECT_EQ(m.counts_valid, c.valid) << c.id;
        EXPECT_EQ(m.vertex_count, c.vertices) << c.id;
        EXPECT_EQ(m.index_count, c.indices) << c.id;
        // Even a refused request's result carries both buffers, so a receiver can bind them
        // without a null check.
        ASSERT_TRUE(m.vertex_buffer && m.index_buffer) << c.id;
    }
    // The one-level grid has 3 x 3 vertices, 0 to 8. Index 9 or above would be a stray, and a
    // missing one would mean that the indices are another build's.
    const auto small = read_back<std::uint32_t>(*by_id[5]->index_buffer, 24);
    EXPECT_EQ(std::set<std::uint32_t>(small.begin(), small.end()),
              (std::set<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}))
        << "the 2 x 2 grid's own triangles";
    // The empty result is the mesher's own binding 2 and 5 buffers; direct meshes come in the
    // two pairs, 48-byte vertices, white.
    EXPECT_EQ(by_id[4]->vertex_buffer->size(), 48'000'000u);
    EXPECT_EQ(by_id[4]->index_buffer->size(), 108'000'000u);
    EXPECT_EQ(by_id[6]->vertex_buffer, by_id[4]->vertex_buffer);
    EXPECT_EQ(by_id[2]->vertex_buffer->size(), vulkan::kOctreeDirectVertexBytes);
    // Meshes 2 and 3 are both held here, so they must sit in different pairs; sharing one would
    // let the later build overwrite the earlier mesh.
    EXPECT_NE(by_id[2]->vertex_buffer, by_id[3]->vertex_buffer);
    const auto direct = read_back<vulkan::OctreeVertex>(*by_id[2]->vertex_buffer, 7);
    EXPECT_EQ(direct[6].position, (std::array<float, 4>{0.5f, 0.5f, 2.0f, 1.0f}));
    EXPECT_EQ(direct[6].normal, (std::array<float, 4>{0, 0, 1, 0}));
    EXPECT_EQ(direct[6].color, (std::array<float, 4>{1, 1, 1, 1}));
    // The reported count is the 4,000,000 the request added plus the real 96 + 9 = 105 indices,
    // while the mesh itself was cut to the 3,600,000 the direct buffer holds.
    EXPECT_TRUE(
        octree_log.wait_for("OCTREE gpu: 0 rings without a vertex, 4000105 indices of 3600000"));
    EXPECT_TRUE(
        octree_log.wait_for("queued octree request failed: \"no free direct mesh buffer\""));
    EXPECT_TRUE(octree_log.wait_for("octree request failed: \"13 octree levels asked for"));
    EXPECT_TRUE(octree_log.wait_for("octree request failed: \"octree_build pipeline missing\""));
    EXPECT_TRUE(octree_log.wait_for("OCTREE tree dumped: 73 nodes to"));
}

}  // namespace
}  // namespace core::engine
