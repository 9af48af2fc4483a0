/*
 * Picks an H.264 level by counting the 16x16 macroblocks in a frame and per second, then taking
 * the first table row that holds both.
 */
#include "capture/h264_level.h"

#include <array>
#include <cmath>

namespace drelvane::capture {

namespace {

struct Level {
    std::string_view name;
    std::uint64_t max_macroblocks_per_second;
    std::uint64_t max_frame_macroblocks;
};

// The level limits of the H.264 standard's table A-1 (level 1b left out).
constexpr std::array<Level, 19> kLevels = {{
    {"1", 1485, 99},           {"1.1", 3000, 396},     {"1.2", 6000, 396},
    {"1.3", 11880, 396},       {"2", 11880, 396},      {"2.1", 19800, 792},
    {"2.2", 20250, 1620},      {"3", 40500, 1620},     {"3.1", 108000, 3600},
    {"3.2", 216000, 5120},     {"4", 245760, 8192},    {"4.1", 245760, 8192},
    {"4.2", 522240, 8704},     {"5", 589824, 22080},   {"5.1", 983040, 36864},
    {"5.2", 2073600, 36864},   {"6", 4177920, 139264}, {"6.1", 8355840, 139264},
    {"6.2", 16711680, 139264},
}};

}  // namespace

std::string_view h264_level(std::uint32_t width, std::uint32_t height, std::uint32_t fps) {
    // Partial macroblocks count as whole ones: 1920x1080 is 120 by 68, or 8160 a frame. Widening
    // to 64 bits first keeps the added 15 from wrapping.
    const std::uint64_t columns = (std::uint64_t{width} + 15) / 16;
    const std::uint64_t rows = (std::uint64_t{height} + 15) / 16;
    const std::uint64_t frame = columns * rows;
    const double rate = static_cast<double>(frame) * static_cast<double>(fps);
    // The rows must stay in ascending order, as the first fit wins. 1920x1080 at 30 frames a
    // second needs 244800 macroblocks and gets "4"; at 60 it needs 489600 and gets "4.2". Level
    // 4.1 has the same limits as 4 here, so it is never returned.
    for (const Level& level : kLevels) {
        // Neither side of a frame may exceed sqrt(8 x the frame limit) macroblocks.
        const double side = std::sqrt(8.0 * static_cast<double>(level.max_frame_macroblocks));
        if (frame <= level.max_frame_macroblocks &&
            rate <= static_cast<double>(level.max_macroblocks_per_second) &&
            static_cast<double>(columns) <= side && static_cast<double>(rows) <= side) {
            return level.name;
        }
    }
    return kLevels.back().name;
}

}  // namespace drelvane::capture
