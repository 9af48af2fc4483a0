/*
 * Grows one strand per root in parallel, then gathers and meshes the strands on the calling
 * thread. The parameters are fixed before the workers start and are only read by them, and each
 * root index writes its own slot, so growing needs no lock. Gathering in slot order makes the
 * chunks independent of thread timing.
 */
#include "base/hair_gen/hair_gen.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>

#include "base/hair_gen/hair_params.h"
#include "base/hair_gen/hair_strand.h"
#include "util/log.h"

namespace core::base {

namespace {

constexpr const char* kTarget = "core::base::hair_gen";

}  // namespace

std::vector<HairChunk> generate_hair(const BodySdf& body, glm::vec3 head, bool long_style) {
    const HairParams params = make_hair_params(head, long_style);
    // One slot per root keeps the root order whatever thread grows which strand.
    const auto count = static_cast<std::int64_t>(params.strand_count);
    std::vector<std::optional<HairStrand>> grown(params.strand_count);
    const auto grow = [&](std::int64_t i) {
        grown[static_cast<std::size_t>(i)] =
            sample_hair_root(params, kHairGoldenAngle, body, static_cast<std::uint64_t>(i));
    };
#ifdef _OPENMP
#pragma omp parallel for schedule(dynamic, 512)
    for (std::int64_t i = 0; i < count; ++i) {
        grow(i);
    }
#else
    // Without OpenMP (the Windows build) the workers take blocks of roots from a counter.
    constexpr std::int64_t kBlock = 512;
    std::atomic<std::int64_t> next{0};
    const auto work = [&] {
        // Each fetch_add claims a block no other worker gets. With 70000 roots the last block
        // starts at 69632 and is cut to 368 roots; later claims start past the count and end the
        // loop.
        for (std::int64_t first = next.fetch_add(kBlock); first < count;
             first = next.fetch_add(kBlock)) {
            for (std::int64_t i = first; i < std::min(first + kBlock, count); ++i) {
                grow(i);
            }
        }
    };
    std::vector<std::thread> workers;
    // hardware_concurrency may return 0, and the max keeps the subtraction from wrapping. The
    // calling thread works too, so 8 hardware threads need 7 helpers.
    const unsigned helpers = std::max(1u, std::thread::hardware_concurrency()) - 1;
    for (unsigned t = 0; t < helpers; ++t) {
        workers.emplace_back(work);
    }
    work();
    // The workers hold references to locals and write into grown, so all must finish before it is
    // read.
    for (std::thread& worker : workers) {
        worker.join();
    }
#endif

    std::vector<HairStrand> strands;
    for (std::optional<HairStrand>& strand : grown) {
        // A root that yielded no strand left its slot empty and is dropped here.
        if (strand) {
            strands.push_back(std::move(*strand));
        }
    }
    std::vector<HairChunk> chunks = build_hair_chunks(strands, params.head_centre);
    KLOG_INFO(kTarget, "hair strands {} chunks {}", strands.size(), chunks.size());
    return chunks;
}

}  // namespace core::base
