/*
 * Checks shader replacement lists made of (old, new) byte pairs: one test applies hand-built
 * lists, the other grows a list by recording and then applies it. Pairs match on contents and not
 * on pointers, since each array is copied into a fresh shared buffer. Recording also updates
 * earlier pairs, so older originals lead to the newest bytes.
 */
#include "vulkan/pipeline_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using core::vulkan::ShaderOverrides;
using core::vulkan::SharedSpirv;
using Bytes = std::vector<std::uint8_t>;

// Shaders named by a letter; D is a prefix of A, so a length check alone does not decide.
const Bytes A{1, 2, 3, 4, 5, 6, 7, 8};
const Bytes B{9, 9, 9, 9};
const Bytes C{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
const Bytes D{1, 2, 3, 4};
// E has A's length and differs only in its last byte, so equal length must not count as a match.
const Bytes E{1, 2, 3, 4, 5, 6, 7, 9};

SharedSpirv shared(const Bytes& bytes) {
    return std::make_shared<const Bytes>(bytes);
}

TEST(ApplyShaderOverrides, PairsApplyInOrderToTheBytesSoFar) {
    struct Case {
        const char* name;
        std::vector<std::pair<Bytes, Bytes>> pairs;
        Bytes input;
        Bytes expected;
    };
    const Case cases[] = {
        {"no overrides", {}, A, A},
        {"matching pair", {{A, B}}, A, B},
        {"same length, other contents", {{A, B}}, E, E},
        {"prefix of the old bytes", {{A, B}}, D, D},
        {"empty bytes match nothing but empty", {{A, B}}, {}, {}},
        {"a later pair sees the replaced bytes", {{A, B}, {B, C}}, A, C},
        {"an earlier pair does not", {{B, C}, {A, B}}, A, B},
        {"replaced back and forth", {{A, B}, {B, A}}, A, A},
    };
    // With A to B followed by B to C, input A becomes B and then C. In the opposite order, B to C
    // is tried against A first and misses, so the result stays B.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShaderOverrides overrides;
        for (const auto& [from, to] : c.pairs) {
            overrides.emplace_back(shared(from), shared(to));
        }
        EXPECT_EQ(core::vulkan::apply_shader_overrides(overrides, c.input), c.expected);
    }
}

TEST(RecordShaderOverride, EarlierOriginalsMapStraightToTheNewestBytes) {
    struct Case {
        const char* name;
        std::vector<std::pair<Bytes, Bytes>> replacements;  // in order of arrival
        std::vector<std::pair<Bytes, Bytes>> recorded;
        // What a description added afterwards with each shader is built with.
        std::vector<std::pair<Bytes, Bytes>> applied;
    };
    // In the chain, recording B to C turns the stored A to B into A to C and then appends B to C.
    // After a revert, the pair A to A remains in the list.
    const Case cases[] = {
        {"one replacement", {{A, B}}, {{A, B}}, {{A, B}, {B, B}, {C, C}}},
        {"chain A, B, C", {{A, B}, {B, C}}, {{A, C}, {B, C}}, {{A, C}, {B, C}, {C, C}}},
        {"reverted", {{A, B}, {B, A}}, {{A, A}, {B, A}}, {{A, A}, {B, A}}},
        {"unrelated replacements stay apart",
         {{A, B}, {C, D}},
         {{A, B}, {C, D}},
         {{A, B}, {C, D}, {D, D}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShaderOverrides overrides;
        for (const auto& [from, to] : c.replacements) {
            core::vulkan::record_shader_override(overrides, shared(from), shared(to));
        }
        ASSERT_EQ(overrides.size(), c.recorded.size());
        for (std::size_t i = 0; i < overrides.size(); ++i) {
            EXPECT_EQ(*overrides[i].first, c.recorded[i].first) << "pair " << i;
            EXPECT_EQ(*overrides[i].second, c.recorded[i].second) << "pair " << i;
        }
        for (const auto& [input, expected] : c.applied) {
            EXPECT_EQ(core::vulkan::apply_shader_overrides(overrides, input), expected);
        }
    }
}

}  // namespace
