/*
 * Evaluates a signed distance to a body that is mirrored in x, and builds ray hits and normals on
 * top of it. The constructor passes the features through build_feature_grid and keeps the
 * resulting section, plus a description of its grid if that holds together. distance rejects
 * points outside the padded bounds, folds x onto one side, and then evaluates either one cell's
 * features or all of them. raymarch and normal sample the field only through distance, so they
 * follow whichever path it takes.
 */
#include "base/body_cpu/body_sdf.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ranges>

#include "base/body_builder/body_feature.h"
#include "base/body_builder/body_feature_grid.h"
#include "base/body_cpu/body_sdf_features.h"
#include "util/saturating.h"

namespace core::base {

namespace {

constexpr float kBoundsPadding = 0.02f;
// Keeps the mirrored x away from 0 so the field stays smooth across the symmetry plane.
constexpr float kMirrorSoftening = 0.000001f;

constexpr float kFarStep = 0.004f;
constexpr float kNearStep = 0.0008f;
constexpr float kNearBand = 0.02f;
// Twelve halvings shrink a far step of 0.004 by 4096, to about 0.000001.
constexpr int kBisections = 12;
constexpr float kNormalStep = 0.0006f;

std::int64_t rounded(float value) {
    return util::saturating_cast<std::int64_t>(std::round(value));
}

}  // namespace

// Each early return leaves grid_ unset, and distance then scans all features. The bounds and n_
// are set before the first return, so they hold in either case.
BodySdf::BodySdf(std::span<const float> features)
    : section_(build_feature_grid(std::vector<float>(features.begin(), features.end()),
                                  kBodySdfGridCell)) {
    if (section_.size() < 6) {
        // No bounds: every point lies outside.
        lo_ = glm::vec3(std::numeric_limits<float>::infinity());
        hi_ = -lo_;
    } else {
        lo_ = glm::vec3(section_[0], section_[1], section_[2]) - kBoundsPadding;
        hi_ = glm::vec3(section_[3], section_[4], section_[5]) + kBoundsPadding;
    }
    n_ = body_feature_count(section_);
    // The grid header is expected directly behind the last feature record, where
    // build_feature_grid puts it.
    const std::size_t g = body_feature_offset(n_);
    if (n_ < kFeatureGridMinFeatures || section_.size() < g + kFeatureGridHeaderFloats) {
        return;
    }
    Grid grid;
    grid.min = glm::vec3(section_[g], section_[g + 1], section_[g + 2]);
    grid.cell = section_[g + 3];
    // The clamp makes the value fit before it is narrowed. A negative count becomes 0 and then
    // fails the product check below, as the cell total must be positive.
    grid.nx =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(rounded(section_[g + 4]), 0, INT32_MAX));
    grid.ny =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(rounded(section_[g + 5]), 0, INT32_MAX));
    grid.nz =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(rounded(section_[g + 6]), 0, INT32_MAX));
    const std::int64_t cells = rounded(section_[g + 7]);
    grid.records = g + kFeatureGridHeaderFloats;
    // A grid whose cell records would run past the section is not used.
    const std::size_t available = (section_.size() - grid.records) / 3;
    if (cells <= 0 || static_cast<std::uint64_t>(cells) > available ||
        static_cast<std::int64_t>(grid.nx) * grid.ny * grid.nz != cells || !(grid.cell > 0.0f)) {
        return;
    }
    grid.cells = static_cast<std::size_t>(cells);
    // Start offsets in the cell records count from here, not from the start of the section.
    grid.index_area = grid.records + 3 * grid.cells;
    grid_ = grid;
}

float BodySdf::evaluate_all(glm::vec3 q) const {
    return evaluate_features(section_, q, std::views::iota(std::size_t{0}, n_));
}

// Needs grid_ to be set and q to be folded in x already; distance sees to both.
float BodySdf::grid_distance(glm::vec3 q) const {
    const Grid& grid = *grid_;
    const glm::vec3 cell = (q - grid.min) / grid.cell;
    const std::int32_t ix = util::saturating_cast<std::int32_t>(std::floor(cell.x));
    const std::int32_t iy = util::saturating_cast<std::int32_t>(std::floor(cell.y));
    const std::int32_t iz = util::saturating_cast<std::int32_t>(std::floor(cell.z));
    // The bounds tested in distance are padded, so a point can pass there and still lie below the
    // grid's minimum. It gets the clamp value.
    if (ix < 0 || iy < 0 || iz < 0 || ix >= grid.nx || iy >= grid.ny || iz >= grid.nz) {
        return kBodySdfClamp;
    }
    const std::size_t index = (static_cast<std::size_t>(ix) * static_cast<std::size_t>(grid.ny) +
                               static_cast<std::size_t>(iy)) *
                                  static_cast<std::size_t>(grid.nz) +
                              static_cast<std::size_t>(iz);
    const float* record = section_.data() + grid.records + 3 * index;
    // Joins the two parts of the start again; the factor must equal kFeatureGridStartSplit.
    const std::int64_t start = rounded(record[0]) * 4096 + rounded(record[1]);
    const std::int64_t count = rounded(record[2]);
    // A cell list that runs past the section is cut where the section ends.
    const std::int64_t stored = static_cast<std::int64_t>(section_.size() - grid.index_area);
    // With 100 stored indices, a start of 95 and a count of 10 give the range 95 to 100, so five
    // are read. Using first as the lower limit for last keeps the length from going negative.
    const std::int64_t first = std::clamp<std::int64_t>(start, 0, stored);
    const std::int64_t last =
        std::clamp<std::int64_t>(start + std::max<std::int64_t>(count, 0), first, stored);
    const std::span<const float> indices = std::span<const float>(section_).subspan(
        grid.index_area + static_cast<std::size_t>(first), static_cast<std::size_t>(last - first));
    // The stored floats become indices as the evaluator walks them, so no list is allocated per
    // query.
    return evaluate_features(
        section_, q, indices | std::views::transform([](float v) {
                         return static_cast<std::size_t>(std::max<std::int64_t>(rounded(v), 0));
                     }));
}

float BodySdf::distance(glm::vec3 p) const {
    // Written as a negated conjunction so that a point with a NaN coordinate counts as outside.
    if (!(p.x >= lo_.x && p.y >= lo_.y && p.z >= lo_.z && p.x <= hi_.x && p.y <= hi_.y &&
          p.z <= hi_.z)) {
        return kBodySdfClamp;
    }
    // Points at x and -x give the same q. At x = 0 the folded value is 0.001, not 0.
    const glm::vec3 q(std::sqrt(p.x * p.x + kMirrorSoftening), p.y, p.z);
    const float d = grid_ ? grid_distance(q) : evaluate_all(q);
    return std::clamp(d, -kBodySdfClamp, kBodySdfClamp);
}

// Applies the same bounds test, folding and clamp as distance, so a difference between the two
// results comes from the grid path.
float BodySdf::distance_without_grid(glm::vec3 p) const {
    if (!(p.x >= lo_.x && p.y >= lo_.y && p.z >= lo_.z && p.x <= hi_.x && p.y <= hi_.y &&
          p.z <= hi_.z)) {
        return kBodySdfClamp;
    }
    const glm::vec3 q(std::sqrt(p.x * p.x + kMirrorSoftening), p.y, p.z);
    return std::clamp(evaluate_all(q), -kBodySdfClamp, kBodySdfClamp);
}

// Walks along the ray until the sign of the distance changes, then narrows the crossing by
// bisection. An origin inside the body therefore yields the exit point. Steps are multiples of
// dir, so they match the distance constants only for a unit vector.
std::optional<glm::vec3> BodySdf::raymarch(glm::vec3 origin, glm::vec3 dir,
                                           float max_distance) const {
    float d = distance(origin);
    float t = 0.0f;
    float t_next = 0.0f;
    bool crossed = false;
    while (t < max_distance) {
        // Far from the surface a step is five times as long as within the near band, so a body
        // part thinner than a step can be passed over.
        const float step = std::fabs(d) > kNearBand ? kFarStep : kNearStep;
        t_next = t + step;
        const float d_next = distance(origin + dir * t_next);
        // A distance of exactly 0 counts as inside, here and in the bisection.
        if ((d_next > 0.0f) != (d > 0.0f)) {
            crossed = true;
            break;
        }
        t = t_next;
        d = d_next;
    }
    if (!crossed) {
        return std::nullopt;
    }
    // The break leaves before t and d advance, so d still belongs to t, and the crossing lies
    // between t and t_next.
    const bool outside = d > 0.0f;
    float lo = t;
    float hi = t_next;
    for (int i = 0; i < kBisections; ++i) {
        const float mid = 0.5f * (lo + hi);
        if ((distance(origin + dir * mid) > 0.0f) == outside) {
            // lo stays on the side where the ray came from and hi on the far side, so the crossing
            // remains between them.
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return origin + dir * (0.5f * (lo + hi));
}

// Takes central differences along each axis. The division by twice the step is left out because
// normalising cancels it.
glm::vec3 BodySdf::normal(glm::vec3 p) const {
    const float e = kNormalStep;
    const glm::vec3 n(distance(p + glm::vec3(e, 0, 0)) - distance(p - glm::vec3(e, 0, 0)),
                      distance(p + glm::vec3(0, e, 0)) - distance(p - glm::vec3(0, e, 0)),
                      distance(p + glm::vec3(0, 0, e)) - distance(p - glm::vec3(0, 0, e)));
    const float inverse = 1.0f / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // Where the samples cancel on all axes, as where the field is clamped all around, the length
    // is 0 and its inverse infinite. The zero vector then means that there is no normal.
    if (!std::isfinite(inverse) || !(inverse > 0.0f)) {
        return glm::vec3(0.0f);
    }
    return n * inverse;
}

}  // namespace core::base
