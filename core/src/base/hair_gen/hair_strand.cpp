/*
 * Grows single hair strands out of a head surface. sample_hair_root turns an index into a
 * direction and a seed for place_hair_strand, which rejects roots by hairline and density before
 * it queries the body, then steps a point along a direction steered by hair_flow, curl and
 * gravity. Two chains of pseudo-random draws run side by side, one from the strand's seed and one
 * from a hash of its direction cell, so neighbours share some traits. Inserting or reordering
 * draws changes the hair produced.
 */
#include "base/hair_gen/hair_strand.h"

#include <glm/geometric.hpp>

#include <cmath>
#include <numbers>
#include <span>
#include <utility>

#include "base/hair_gen/hair_random.h"
#include "util/saturating.h"

namespace core::base {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kDegreesPerRadian = 57.29578f;

using Profile = std::span<const std::pair<float, float>>;

// Hairline height (direction y) by angle from the front, in degrees.
constexpr std::pair<float, float> kShortHairline[] = {
    {0.0f, 0.58f},    {25.0f, 0.58f},   {48.0f, 0.54f},   {58.0f, 0.38f},  {66.0f, 0.08f},
    {73.0f, -0.02f},  {80.0f, 0.2f},    {92.0f, 0.14f},   {104.0f, 0.12f}, {112.0f, 0.02f},
    {120.0f, -0.28f}, {135.0f, -0.46f}, {155.0f, -0.56f}, {180.0f, -0.6f}};
constexpr std::pair<float, float> kLongHairline[] = {
    {0.0f, 0.5f},  {30.0f, 0.5f},    {55.0f, 0.44f},  {75.0f, 0.24f},
    {95.0f, 0.1f}, {120.0f, -0.05f}, {150.0f, -0.2f}, {180.0f, -0.3f}};

// The constants that differ between short and long hair. In both styles step_base + step_lift is
// 1, so a root with full lift uses its whole length.
struct Style {
    Profile hairline;
    // Height above the hairline, in units of direction y, over which the hair thickens to full
    // density.
    float density_band;
    float lift_band;
    float step_base, step_lift;      // c1, c2
    float start_normal, start_flow;  // c3, c4
    float gravity;                   // k_g
    float collision_margin;          // k_c
};

constexpr Style kShort{kShortHairline, 0.075f, 0.1f, 0.4f, 0.6f, 0.26f, 0.74f, 0.22f, 0.003f};
constexpr Style kLong{kLongHairline, 0.1f, 0.14f, 0.35f, 0.65f, 0.22f, 0.78f, 0.8f, 0.0048f};

// The zero vector when v has no usable length.
glm::vec3 normalise_or_zero(glm::vec3 v) {
    // A zero vector makes the inverse infinite and an overflowing dot product makes it 0, so both
    // tests below are needed.
    const float inverse = 1.0f / std::sqrt(glm::dot(v, v));
    if (!std::isfinite(inverse) || !(inverse > 0.0f)) {
        return glm::vec3(0.0f);
    }
    return v * inverse;
}

glm::vec3 normalise_or(glm::vec3 v, glm::vec3 fallback) {
    const glm::vec3 n = normalise_or_zero(v);
    return n == glm::vec3(0.0f) ? fallback : n;
}

float hairline_height(Profile profile, float angle) {
    // Takes the first segment ending at or after the angle, so the table's angles must ascend. For
    // short hair, 62 degrees lies halfway from 58 to 66 and blends 0.38 with 0.08.
    for (std::size_t i = 0; i + 1 < profile.size(); ++i) {
        const auto [a0, h0] = profile[i];
        const auto [a1, h1] = profile[i + 1];
        if (angle <= a1) {
            return h0 + (h1 - h0) * smooth01(clamp01((angle - a0) / (a1 - a0)));
        }
    }
    return profile.back().second;
}

std::uint32_t wrap(std::int32_t v) {
    // Unsigned products wrap by definition, so hashing negative cells cannot overflow a signed
    // integer.
    return static_cast<std::uint32_t>(v);
}

}  // namespace

glm::vec3 hair_flow(glm::vec3 q, bool long_style, float parting_x, float side) {
    glm::vec3 v;
    if (long_style) {
        // w grows with height and towards the front; it blends from hair falling almost straight
        // down to hair combed sideways, away from the parting.
        const float w = smooth01(clamp01(q.y / 0.45f)) * smooth01(clamp01(q.z / 0.55f));
        v = glm::vec3(side * (0.95f * w + 0.12f * (1.0f - w)), -0.22f * w - (1.0f - w),
                      -0.25f * w - 0.1f * (1.0f - w));
    } else {
        const float a = smooth01(clamp01((q.z - 0.15f) / 0.35f));
        const float b = smooth01(clamp01((std::fabs(q.x) - 0.3f) / 0.32f));
        const float c = smooth01(clamp01(2.0f * (q.y - 0.35f)));
        const float e = smooth01(clamp01((q.y - 0.3f) / 0.2f));
        // Weight of the swept-back direction: it takes over high on the crown, or at the front
        // centre where the x, y and z ramps all agree.
        const float back = std::fmax(c, (1.0f - b) * a * e);
        // The sideways part fades out at the parting, reaches its full size 0.14 away from it, and
        // is cut by up to 60% towards the very front.
        const float s = smooth01(std::fmin(std::fabs(q.x - parting_x) / 0.14f, 1.0f)) *
                        (1.0f - 0.6f * smooth01(clamp01((q.z - 0.55f) / 0.3f))) * side * 0.3f;
        const glm::vec3 front = normalise_or_zero(glm::vec3(q.x / 2.0f, -1.0f, -0.15f));
        const glm::vec3 rear = normalise_or_zero(glm::vec3(s, 0.12f, -0.6f));
        v = (1.0f - back) * front + back * rear;
    }
    return normalise_or(v, glm::vec3(0.0f, -1.0f, 0.0f));
}

std::vector<float> hair_widths(float root_width, std::uint64_t segments) {
    std::vector<float> widths;
    widths.reserve(segments + 1);
    for (std::uint64_t k = 0; k <= segments; ++k) {
        // The guard avoids 0 / 0 when a strand has no segments and gets one width. With 4
        // segments, k = 2 gives f = 0.5 and a factor of 0.82.
        const float f = segments == 0 ? 0.0f : static_cast<float>(k) / static_cast<float>(segments);
        widths.push_back(root_width * (1.0f - 0.72f * f * f));
    }
    return widths;
}

std::optional<HairStrand> sample_hair_root(const HairParams& params, float golden_angle,
                                           const BodySdf& body, std::uint64_t index) {
    // Even steps in height give each root an equal share of the sphere's area. Index 0 of 100
    // strands sits at 1 - 2 * 0.5 / 100 = 0.99.
    const float t =
        1.0f - 2.0f * (static_cast<float>(index) + 0.5f) / static_cast<float>(params.strand_count);
    // Drops the lowest tenth of the sphere before any trigonometry or body query.
    if (t < -0.8f) {
        return std::nullopt;
    }
    const float r = std::sqrt(std::fmax(1.0f - t * t, 0.0f));
    const float theta = static_cast<float>(index) * golden_angle;
    const std::uint32_t i32 = static_cast<std::uint32_t>(index);
    // The low bit keeps the state odd, because an xorshift generator never leaves zero.
    const std::uint32_t s0 = (i32 * 0x85EBCA77u + 0x165667B1u) | 1u;
    const std::uint32_t s1 = xorshift_step(s0);
    const std::uint32_t s2 = xorshift_step(s1);
    const std::uint32_t s3 = xorshift_step(s2);
    const auto jitter = [](std::uint32_t s) { return unit_from_bits(s) * 0.024f - 0.012f; };
    const glm::vec3 d(r * std::cos(theta) + jitter(s1), t + jitter(s2),
                      r * std::sin(theta) + jitter(s3));
    return place_hair_strand(body, params, normalise_or(d, glm::vec3(0.0f, 1.0f, 0.0f)),
                             i32 * 0x9E3779B1u);
}

std::optional<HairStrand> place_hair_strand(const BodySdf& body, const HairParams& params,
                                            glm::vec3 d, std::uint32_t seed) {
    const Style& style = params.long_style ? kLong : kShort;
    const glm::vec3 centre = params.head_centre;

    // Values shared by neighbouring roots: a 22-per-unit cell of directions.
    const std::int32_t ix = util::saturating_cast<std::int32_t>(std::floor(22.0f * d.x));
    const std::int32_t iy = util::saturating_cast<std::int32_t>(std::floor(22.0f * d.y));
    const std::int32_t iz = util::saturating_cast<std::int32_t>(std::floor(22.0f * d.z));
    const std::uint32_t hash =
        ((wrap(ix) * 73856093u) ^ (wrap(iy) * 19349663u) ^ (wrap(iz) * 83492791u)) * 0x9E3779B1u |
        1u;
    const std::uint32_t h0 = xorshift_step(hash);
    // The s values belong to this strand alone, while the h values repeat for each root in the
    // same cell.
    const std::uint32_t s = seed | 1u;
    const std::uint32_t s1 = xorshift_step(s);
    const std::uint32_t h1 = xorshift_step(h0);
    const float r_cell = unit_from_bits(h1);

    // The absolute x makes the hairline symmetric: 0 degrees faces +z and 180 faces -z. The cell's
    // draw then moves the line by up to about 0.025.
    const float angle = std::atan2(std::fabs(d.x), d.z) * kDegreesPerRadian;
    const float hairline = hairline_height(style.hairline, angle) + (r_cell - 0.5f) * 0.05f;
    if (d.y < hairline) {
        return std::nullopt;
    }

    const std::uint32_t s2 = xorshift_step(s1);
    const std::uint32_t h2 = xorshift_step(h1);
    const std::uint32_t s3 = xorshift_step(s2);
    const std::uint32_t s4 = xorshift_step(s3);
    const float r_dens = unit_from_bits(s4);
    const float e = clamp01((d.y - hairline) / ((hairline + style.density_band) - hairline));
    // Sparse near the hairline, where only draws up to about 0.12 survive, and full at the top of
    // the band. The surviving r_dens also scales gravity below.
    if (r_dens > std::sqrt(smooth01(e)) * 0.88f + 0.12f) {
        return std::nullopt;
    }

    // The body is queried only for directions that passed the cheaper tests above.
    const std::optional<glm::vec3> root = body.raymarch(centre + 0.02f * d, d, 0.26f);
    if (!root) {
        return std::nullopt;
    }
    const glm::vec3 p = *root;
    const glm::vec3 n = body.normal(p);

    const float r_a = unit_from_bits(s2);
    const float r_b = unit_from_bits(h2);
    // Chosen once at the root, so a strand that drifts across the parting keeps its combing side.
    const float side = d.x < params.parting_x ? -1.0f : 1.0f;

    float length = 0.0f;
    if (!params.long_style) {
        const float base = 0.004f + (0.03f - 0.004f) * smooth01(clamp01(d.y / 0.72f));
        length =
            (0.8f + 0.4f * r_b) * (base + (0.052f - base) * smooth01(clamp01((d.z - 0.3f) / 0.5f)) *
                                              smooth01(clamp01((d.y - 0.45f) / (0.85f - 0.45f))));
    } else {
        // The negative divisor reverses the ramp: it starts at z = 0.5 with 0.17 and reaches 0.31
        // at z = -0.8, so back hair is longest.
        const float la = 0.17f + 0.14f * smooth01(clamp01((d.z - 0.5f) / -1.3f));
        const float lb = 0.055f + 0.02f * r_cell;
        const float sb = smooth01(clamp01((d.z - 0.12f) / 0.28f));
        const float sc = smooth01(clamp01((std::fabs(d.x) - 0.5f) / 0.3f));
        // The short length lb takes over only at the front and near the middle, where sb is high
        // and sc is low.
        length =
            (0.84f + 0.32f * r_b) * (la + (lb - la) * (1.0f - sc) * sb) * (0.92f + 0.16f * r_a);
    }

    glm::vec3 flow = hair_flow(d, params.long_style, params.parting_x, side);
    // Removes the part along the normal so that the flow runs along the scalp.
    flow = normalise_or_zero(flow - glm::dot(flow, n) * n);
    // Without a normal or a flow the strand starts straight out along its root direction.
    glm::vec3 dir = normalise_or(style.start_normal * n + style.start_flow * flow, d);

    const float lift =
        smooth01(clamp01((d.y - hairline) / ((hairline + style.lift_band) - hairline)));
    const float segments = static_cast<float>(params.segment_count);
    // A length of 0.03 over 10 segments with no lift gives short hair steps of 0.03 * 0.4 / 10 =
    // 0.0012.
    const float step = length * (style.step_base + style.step_lift * lift) / segments;

    HairStrand strand;
    strand.points.reserve(params.segment_count + 1);
    // Sinks the root slightly against the normal so that the strand does not start with a gap.
    glm::vec3 q = p - 0.0012f * n;
    strand.points.push_back(q);

    const std::uint32_t h3 = xorshift_step(h2);
    const float phase = unit_from_bits(h3) * kTwoPi;
    const float phase2 = r_cell * kTwoPi;
    const float omega = 1.0f + 1.4f * r_cell;
    const float r3 = unit_from_bits(s3);
    const float gamma = 0.9f + 0.2f * r_dens;
    const float curl = params.long_style ? 0.16f + 0.22f * r_b : 0.0f;
    std::uint32_t z = s4;

    for (std::uint64_t j = 1; j <= params.segment_count; ++j) {
        const float t = static_cast<float>(j) / segments;
        const glm::vec3 radial = normalise_or_zero(q - centre);
        // Directly above or below the centre there is no horizontal direction, so the inverse is
        // infinite and the sideways curl is dropped instead of becoming NaN.
        const float inverse_ring = 1.0f / std::sqrt(radial.x * radial.x + radial.z * radial.z);
        const glm::vec3 around = std::isfinite(inverse_ring) && inverse_ring > 0.0f
                                     ? glm::vec3(-radial.z, 0.0f, radial.x) * inverse_ring
                                     : glm::vec3(0.0f);
        const glm::vec3 flow2 = hair_flow(radial, params.long_style, params.parting_x, side);
        const float gravity = (0.1f + style.gravity * std::pow(t, 0.9f)) * gamma;
        // The curl fades in over the first quarter of the strand. Its phases and frequency come
        // from the cell, so neighbouring strands wave together.
        const glm::vec3 curl_term = smooth01(std::fmin(4.0f * t, 1.0f)) * curl *
                                    (std::cos(kTwoPi * omega * t + phase) * around +
                                     0.6f * std::sin(kTwoPi * 1.3f * omega * t + phase2) * radial);
        const float lift_term =
            params.long_style ? 0.55f * std::fmax(0.0f, 1.0f - t / 0.18f) : 0.3f * (1.0f - t);
        // Keeping 0.82 of the old direction smooths the bend; normalising makes each advance
        // exactly one step long before any push.
        dir = normalise_or(
            0.82f * dir + 0.55f * (curl_term + 0.12f * (1.0f - t) * flow2 +
                                   glm::vec3(0.0f, -gravity, 0.0f) + 0.1f * lift_term * n),
            glm::vec3(0.0f, -1.0f, 0.0f));
        q += step * dir;

        z = xorshift_step(z);
        // The wanted clearance grows over the first 30% of the strand, and the draw for each point
        // roughens it.
        const float margin =
            0.002f + smooth01(std::fmin(t / 0.3f, 1.0f)) * style.collision_margin * r3 * r3 +
            0.0012f * unit_from_bits(z);
        const float inside = body.distance(q);
        if (inside < margin) {
            // Slide along the body and push back out of it.
            const glm::vec3 n2 = body.normal(q);
            dir = normalise_or(dir - 0.75f * glm::dot(dir, n2) * n2, glm::vec3(0.0f, -1.0f, 0.0f));
            // The push is capped at 0.02, so a deep point may need several steps to come out.
            q += std::fmin(margin - inside, 0.02f) * n2;
        }
        strand.points.push_back(q);
    }

    for (const glm::vec3& point : strand.points) {
        // The y limits follow the head centre, but the x and z limits are absolute coordinates.
        if (point.z > 0.095f && std::fabs(point.x) < 0.075f && point.y > centre.y - 0.075f &&
            point.y < centre.y + 0.022f) {
            return std::nullopt;  // over the face
        }
    }

    const float width = (0.55f + 0.45f * lift) * params.root_width * (0.85f + 0.3f * r_a);
    strand.widths = hair_widths(width, params.segment_count);
    // z has advanced once per segment, so changing segment_count changes this tint too.
    z = xorshift_step(z);
    // r3 also widens the clearance above, so strands standing further off the body are brighter.
    strand.colour = params.base_colour * (0.62f + 0.75f * r3 * r3 + 0.22f * r_cell) *
                    (0.94f + (1.06f - 0.94f) * unit_from_bits(z));
    return strand;
}

}  // namespace core::base
