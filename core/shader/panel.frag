#version 450

// A rounded rectangle with an optional border, from its signed distance so that the edges stay
// smooth at every size.
layout(set = 0, binding = 0) uniform FrameUBO {
    mat4 view;
    mat4 proj;
    vec4 light_dir_intensity;
} frame;

layout(set = 1, binding = 0) uniform ObjectUBO {
    mat4 model;
    vec4 dim;
    vec4 rect_render;  // x, y, width, height in pixels
    vec4 color;
    vec4 border_thickness;  // left, top, right, bottom
    vec4 border_color;
    vec4 corner_radius;  // x is read
} object;

layout(location = 0) in vec2 v_tex;

layout(location = 0) out vec4 out_color;

// Negative inside the rounded box of half size `half_size` around the origin.
float rounded_box(vec2 pos, vec2 half_size, float radius) {
    vec2 q = abs(pos) - (half_size - radius);
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
}

void main() {
    vec2 size = object.rect_render.zw;
    vec2 half_size = size * 0.5;
    vec2 center = object.rect_render.xy + half_size;
    vec2 pos = (v_tex * size + object.rect_render.xy) - center;

    float radius = min(max(object.corner_radius.x, 0.0), min(half_size.x, half_size.y));
    float dist = rounded_box(pos, half_size, radius);
    float aa = max(fwidth(dist), 0.0001);
    float coverage = 1.0 - smoothstep(-aa, aa, dist);

    vec4 t = object.border_thickness;
    float ring = max(max(t.x, t.y), max(t.z, t.w));
    float fill_coverage = coverage;
    float border_coverage = 0.0;
    if (ring > 0.0) {
        bool uniform_ring = abs(t.y - t.x) <= 0.0001 && abs(t.z - t.x) <= 0.0001 &&
                            abs(t.w - t.x) <= 0.0001;
        if (uniform_ring) {
            // The band between the outline and the outline moved t.x inwards.
            float band = max(dist, -(dist + t.x));
            float aa_band = max(fwidth(band), 0.0001);
            border_coverage = 1.0 - smoothstep(-aa_band, aa_band, band);
            fill_coverage = max(coverage - border_coverage, 0.0);
        } else {
            float th_x = pos.x < 0.0 ? t.x : t.z;
            float th_y = pos.y < 0.0 ? t.y : t.w;
            float th = max(th_x, th_y);
            vec2 inner_half = max(half_size - vec2(th_x, th_y), vec2(0.0));
            float inner_radius = max(radius - th, 0.0);
            float dist_inner = rounded_box(pos, inner_half, inner_radius);
            float inner_coverage = 1.0 - smoothstep(-aa, aa, dist_inner);
            fill_coverage = inner_coverage;
            border_coverage = max(coverage - inner_coverage, 0.0);
        }
    }

    float fill_alpha = object.color.a * fill_coverage;
    float border_alpha = object.border_color.a * border_coverage;
    float alpha = fill_alpha + border_alpha;
    vec3 rgb = alpha > 0.0001
        ? (object.color.rgb * fill_alpha + object.border_color.rgb * border_alpha) / alpha
        : vec3(0.0);
    out_color = vec4(rgb, alpha);
}
