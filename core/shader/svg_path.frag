#version 450

// Evaluates a path of up to 40 commands per pixel: the distance to its outline and, by the
// non-zero winding rule, whether the pixel is inside. Distance mode (config.x != 1) writes the
// signed distance for the font atlas; the coloured modes fill the path solid or with a glow.
layout(set = 0, binding = 0) uniform FrameUBO {
    mat4 view;
    mat4 proj;
    vec4 light_dir_intensity;
} frame;

layout(set = 1, binding = 0) uniform ObjectUBO {
    mat4 model;
    vec4 dim;     // xy: window offset in path space; zw: drawn size in pixels
    vec4 col;
    vec4 config;  // x: coloured mode, y: glow, zw: window size in path space
    vec4 svgf[10];
    vec4 svgd[60];
} object;

layout(location = 0) in vec2 in_tex;

layout(location = 0) out vec4 out_color;

const int kMaxCodes = 40;
const int kMaxValues = 240;

int winding = 0;

float code_at(int i) {
    return object.svgf[i / 4][i % 4];
}

vec2 point_at(int k) {
    return vec2(object.svgd[k / 4][k % 4], object.svgd[(k + 1) / 4][(k + 1) % 4]);
}

// Squared distance from p to the segment a-b; counts the crossing of a ray from p towards +x.
float segment(vec2 p, vec2 a, vec2 b) {
    vec2 ab = b - a;
    vec2 ap = p - a;
    float len2 = dot(ab, ab);
    float h = len2 > 0.0 ? clamp(dot(ap, ab) / len2, 0.0, 1.0) : 0.0;
    vec2 d = ap - ab * h;
    if ((a.y > p.y) != (b.y > p.y)) {
        float cross_x = a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y);
        if (p.x < cross_x) {
            winding += b.y > a.y ? 1 : -1;
        }
    }
    return dot(d, d);
}

// The cubic as ten straight pieces, so that its crossings count as well.
float curve(vec2 p, vec2 p0, vec2 p1, vec2 p2, vec2 p3) {
    vec2 ca = p3 - p0 + 3.0 * (p1 - p2);
    vec2 cb = 3.0 * (p0 - 2.0 * p1 + p2);
    vec2 cc = 3.0 * (p1 - p0);
    float d = 1e38;
    vec2 prev = p0;
    for (int i = 1; i <= 10; ++i) {
        float t = float(i) / 10.0;
        vec2 q = ((ca * t + cb) * t + cc) * t + p0;
        d = min(d, segment(p, prev, q));
        prev = q;
    }
    return d;
}

void main() {
    vec2 uv = object.config.z > 0.0 ? object.dim.xy + in_tex * object.config.zw : in_tex;

    float d = 1e38;
    vec2 at = vec2(0.0);
    vec2 start = vec2(0.0);
    int k = 0;
    for (int i = 0; i < kMaxCodes; ++i) {
        float code = code_at(i);
        if (code == 1.0 && k + 2 <= kMaxValues) {
            at = point_at(k);
            start = at;
            k += 2;
        } else if (code == 2.0 && k + 2 <= kMaxValues) {
            vec2 to = point_at(k);
            d = min(d, segment(uv, at, to));
            at = to;
            k += 2;
        } else if (code == 3.0 && k + 6 <= kMaxValues) {
            vec2 p3 = point_at(k + 4);
            d = min(d, curve(uv, at, point_at(k), point_at(k + 2), p3));
            at = p3;
            k += 6;
        } else if (code == 4.0) {
            d = min(d, segment(uv, at, start));
        } else {
            break;
        }
    }

    float s = min(sqrt(d), 1.0) * 2.0;
    if (winding == 0) {
        s = -s;
    }

    if (object.config.x != 1.0) {
        float g = clamp(0.5 + 0.5 * s, 0.0, 1.0);
        out_color = vec4(g, g, g, smoothstep(-1.0, 1.0, s));
    } else if (object.config.y == 1.0) {
        float o = min(s, 0.0) * 0.5;
        float glow = s >= 0.0 ? 1.0 : 0.5 * exp(-(o * o) / (0.024 * 0.024));
        out_color = vec4(object.col.rgb, object.col.a * glow);
    } else {
        float pixel = 2.0 / max(min(object.dim.z, object.dim.w), 1.0);
        float aa = clamp(pixel, 0.004, 0.05);
        out_color = vec4(object.col.rgb, object.col.a * smoothstep(-aa, aa, s));
    }
}
