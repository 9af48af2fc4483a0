#version 450
#extension GL_GOOGLE_include_directive : require

// A lava lamp: fourteen wax blobs rising and sinking between a pool at the bottom and one at
// the top, over the widget's colour; a held press draws the blobs into orbits around the
// pointer and ripples their surface, and an unlock sends a wobble up the lamp.
#include "drelvane.glsl"

layout(set = 1, binding = 1) uniform sampler2D noise_tex;

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

const float TAU = 6.28318530718;

const vec3 kPalette[12] = vec3[12](
    vec3(1.0, 0.06, 0.02), vec3(1.0, 0.35, 0.0), vec3(1.0, 0.8, 0.0), vec3(0.6, 1.0, 0.0),
    vec3(0.0, 0.9, 0.35), vec3(0.0, 0.9, 0.8), vec3(0.0, 0.6, 1.0), vec3(0.15, 0.25, 1.0),
    vec3(0.55, 0.1, 1.0), vec3(0.92, 0.05, 0.9), vec3(1.0, 0.1, 0.45), vec3(0.9, 0.5, 1.0));

float hash11(float n) {
    return fract(sin(127.1 * n) * 43758.547);
}

float hash21(vec2 p) {
    p = fract(p * vec2(123.34, 345.45));
    p += dot(p, p + 34.345);
    return fract(p.x * p.y);
}

float tex_noise2(vec2 x) {
    vec2 i = mod(floor(x), 256.0);
    vec2 f = fract(x);
    f = f * f * (3.0 - 2.0 * f);
    // The lookup is kept inside the texture: the same texels as reading across the repeating
    // edge, without a seam where a driver's wrap-around filtering is not exact.
    vec2 c = i + f + 0.5;
    c -= 256.0 * step(256.0, c);
    return textureLod(noise_tex, c / 256.0, 0.0).r;
}

float noise(vec2 p) {
    return tex_noise2(p);
}

float fbm(vec2 p) {
    return 0.65 * noise(p) + 0.35 * noise(2.03 * p + 7.3);
}

// The twelve colours walked with a smooth blend between neighbours.
vec3 palette_cycle(float x) {
    float i = floor(x);
    float f = smoothstep(0.0, 1.0, fract(x));
    int a = int(mod(i, 12.0));
    int b = int(mod(i + 1.0, 12.0));
    return mix(kPalette[a], kPalette[b], f);
}

// The wobble an unlock sends up the lamp from `base`, at height y: envelope and swing.
vec2 wobble_at(float y, float base) {
    float local_age = event.z - 0.45 * (base - y);
    float u = clamp(local_age / 1.6, 0.0, 1.0);
    float e = (1.0 - u) * (1.0 - u) * smoothstep(0.0, 0.1, local_age);
    return vec2(e, cos(18.0 * u) * e);
}

struct Field {
    float value;
    vec2 gradient;
    vec3 colour;
    float weight;
};

// A metaball of radius r (where it alone makes the field 1) reaching out to 2.3 r.
void add_blob(inout Field field, vec2 q, float r, vec3 colour) {
    float reach = 2.3 * r;
    float reach2 = reach * reach;
    float t = 1.0 - dot(q, q) / reach2;
    if (t <= 0.0) {
        return;
    }
    float norm = 1.0 - r * r / reach2;
    norm = norm * norm * norm;
    float f = t * t * t / norm;
    field.value += f;
    field.gradient += q * (-6.0 * t * t / norm) / reach2;
    field.colour += colour * f * f;
    field.weight += f * f;
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    float aspect = dim.x / max(dim.y, 1.0);
    float time = 0.1 * dim.w;
    float w0 = max(1.0, 1.0 / aspect);

    vec2 own = wobble_at(uv.y, w0);
    uv.x += 0.035 * own.y * sin(6.0 * uv.y);
    float e = own.x;

    float s = smoothstep(0.0, 1.0, drelvane_touch_energy());
    float pull = s * smoothstep(0.0, 0.9, extra.w);
    vec2 tp = drelvane_touch_uv();
    vec2 to_pointer = uv - tp;
    float td = length(to_pointer);
    float heat = exp(-5.0 * td * td) * s;

    Field field = Field(0.0, vec2(0.0), vec3(0.0), 0.0);
    for (int i = 0; i < 14; ++i) {
        float fi = float(i);
        float h1 = hash11(fi + 1.0);
        float h2 = hash11(fi + 17.0);
        float h3 = hash11(fi + 41.0);
        float h4 = hash11(fi + 73.0);
        float speed = 0.45 + 0.85 * h1;
        float phase = TAU * h2;
        float t = time * speed + phase;
        vec2 at = vec2(0.45 * (2.0 * h3 - 1.0) +
                           0.35 * (noise(vec2(0.9 * time * speed + 7.1 * fi, 3.3 * fi)) - 0.5) +
                           0.08 * sin(0.7 * t + fi),
                       1.05 * (0.82 * sin(t) + 0.18 * sin(2.17 * t + 1.7 * phase)));
        if (pull > 0.0) {
            float turn = 0.3 * (0.8 + 1.2 * h1) * dim.w * (h3 > 0.5 ? 1.0 : -1.0) + phase;
            vec2 orbit = tp + (0.12 + 0.5 * h4) * vec2(cos(turn), sin(turn));
            at = mix(at, orbit, pull * 0.88 * (0.8 + 0.2 * h2));
        }
        vec2 wob = wobble_at(at.y, w0);
        float r = (0.13 + 0.11 * h4) * (1.0 + 0.1 * sin(3.0 * time * speed + 2.0 * fi)) *
                  (1.0 + 0.22 * wob.x + 0.08 * wob.y) * (1.0 + 0.08 * pull);
        vec2 q = uv - at;
        q.y /= 1.0 - 0.18 * abs(cos(t));
        add_blob(field, q, r, kPalette[i % 12]);
    }
    add_blob(field, (uv - vec2(0.0, 1.33)) * vec2(0.42, 1.0),
             0.33 + 0.04 * sin(4.0 * time) + 0.06 * e, palette_cycle(0.7 * time));
    add_blob(field, (uv - vec2(0.0, -1.37)) * vec2(0.5, 1.0), 0.28 - 0.04 * sin(4.0 * time),
             palette_cycle(0.7 * time + 6.0));
    if (pull > 0.0) {
        add_blob(field, to_pointer, 0.15 * pull, palette_cycle(2.0 * time));
    }

    field.value += 0.25 * e;
    vec3 colour = vec3(0.6, 0.2, 0.1);
    if (field.weight > 0.0) {
        colour = field.colour / field.weight;
        float luminance = dot(colour, vec3(0.299, 0.587, 0.114));
        colour = clamp(mix(vec3(luminance), colour, 1.45), 0.0, 1.0);
    }
    float aa = max(fwidth(field.value), 0.0001);
    float body = smoothstep(1.0 - 1.5 * aa, 1.0 + 1.5 * aa, field.value);
    float sd = (1.0 - field.value) / max(length(field.gradient), 2.0);

    // At the pointer itself the ripple has no direction; it bends nothing there.
    vec2 ripple_dir = td > 0.0 ? to_pointer / td : vec2(0.0);
    float ripple = sin(26.0 * td - 2.5 * dim.w) * exp(-2.6 * td) * pull;
    vec3 normal = normalize(vec3(-0.22 * field.gradient + 0.3 * ripple * ripple_dir, 1.0));
    const vec3 light = vec3(-0.35220823, -0.5534701, 0.7547319);
    float diffuse = max(dot(normal, light), 0.0);
    float rim = 1.0 - normal.z;
    float specular = pow(max(dot(normal, normalize(light + vec3(0.0, 0.0, 1.0))), 0.0), 40.0);
    vec3 wax =
        colour * (0.45 + 0.85 * smoothstep(0.0, 2.5, field.value - 1.0)) * (0.72 + 0.55 * diffuse);
    wax += colour * (0.2 * rim + 0.14);
    wax += vec3(1.0, 0.95, 0.75) * specular * (0.12 + 0.2 * abs(ripple));
    wax *= 0.93 + 0.07 * fbm(4.0 * uv + vec2(0.5, -0.8) * time);
    wax *= 0.85 * (1.0 + 0.3 * e);

    vec3 background =
        mix(0.14 * bg.xyz, 0.9 * bg.xyz + vec3(0.08, 0.008, 0.0), smoothstep(-1.5, 1.5, uv.y));
    background += vec3(1.0, 0.18, 0.01) * exp(-1.6 * length(uv - vec2(0.0, w0))) * 0.2;

    float outside = max(sd, 0.0);
    float outline = 4.0 * body * (1.0 - body);
    vec3 col = mix(background, wax, body);
    col += colour * ((0.5 * exp(-34.0 * outside) + 0.07 * exp(-12.0 * outside)) * (1.0 - body) +
                     0.14 * outline);
    col += colour * heat * body * 0.4;

    col = col / (1.0 + 0.26 * col);
    col *= 0.82 + 0.18 * (1.0 - smoothstep(0.1, 2.2, length(uv)));
    col *= mix(0.62, 1.0, clamp(event.w, 0.0, 1.0));
    col += (hash21(gl_FragCoord.xy) - 0.5) / 255.0;
    out_col = vec4(col, 1.0);
}
