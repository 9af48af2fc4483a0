#version 450
#extension GL_GOOGLE_include_directive : require

// A slowly churning nebula of blue, magenta and rose gas with two star layers; a held press
// swirls the gas and gives birth to a star, taps flash into novae, an unlock sends a bright wave.
#include "drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;
layout(set = 1, binding = 1) uniform sampler2D noise_tex;

const float PI = 3.14159265359;

float sq(float x) {
    return x * x;
}

float hash21(vec2 p) {
    vec3 p3 = fract(vec3(p.x, p.y, p.x) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}

float tex_noise2(vec2 x) {
    vec2 i = mod(floor(x), 256.0);
    vec2 f = fract(x);
    f = f * f * (3.0 - 2.0 * f);
    return textureLod(noise_tex, (i + f + 0.5) / 256.0, 0.0).r;
}

float noise(vec2 p) {
    return tex_noise2(p);
}

float fbm(vec2 p) {
    float v = 0.0;
    float a = 0.5;
    for (int i = 0; i < 6; ++i) {
        v += a * noise(p);
        p = p * 2.02 + vec2(1.7, 9.2);
        a *= 0.5;
    }
    return v;
}

// A four-pointed glint: thin bright spikes along both axes.
float cross_flare(vec2 d) {
    vec2 a = abs(d);
    return exp(-90.0 * a.x) * exp(-7.0 * a.y) + exp(-90.0 * a.y) * exp(-7.0 * a.x);
}

vec3 stars(vec2 uv, float aspect, float t) {
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 2; ++i) {
        float fi = float(i);
        vec2 p = uv * vec2(aspect, 1.0) * (9.0 + 10.0 * fi);
        vec2 cell = floor(p);
        float h = hash21(cell + 17.0 * fi);
        if (h < 0.965 - 0.01 * fi) {
            continue;
        }
        float d = length(fract(p) - 0.5);
        float disc = 1.0 - smoothstep(0.0, 0.05, d);
        float twinkle = 0.6 + 0.4 * sin(t * (1.0 + fi) + 40.0 * h);
        sum += mix(vec3(0.7, 0.8, 1.0), vec3(1.0, 0.85, 0.7), h) * disc * twinkle;
    }
    return sum;
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    float aspect = dim.x / max(dim.y, 1.0);
    float t = 0.065 * dim.w;

    vec2 tp = drelvane_touch_uv();
    vec2 tv = uv - tp;
    float td = length(tv);
    vec2 s = vec2(-tv.y, tv.x) * exp(-2.0 * td * td) * drelvane_touch_energy() *
             smoothstep(0.0, 0.18, extra.w) * 0.7;
    float u = clamp(event.z / 1.6, 0.0, 1.0);
    float boost = sin(u * PI);

    vec2 shove = vec2(0.0);
    float shell = 0.0;
    float core = 0.0;
    float flare = 0.0;
    int slots = drelvane_ripple_slots();
    for (int i = 0; i < slots; ++i) {
        vec4 r = ripples[i];
        if (!drelvane_is_tap(r)) {
            continue;
        }
        vec2 delta = uv - drelvane_norm_to_uv(r.xy);
        float d = length(delta);
        float age = r.z;
        float x = d - 0.65 * (1.0 - exp(-1.3 * age));
        float sh = exp(-38.0 * x * x) * (1.0 - smoothstep(0.4, 3.0, age));
        shove -= (delta / max(d, 0.001)) * sh * 0.12;
        shell += sh;
        core += exp(-60.0 * d * d) * exp(-5.0 * age);
        flare += cross_flare(delta) * exp(-6.0 * age);
    }

    vec2 p = uv * 1.35 * (1.0 - 0.1 * boost) + s + shove;
    vec2 q = vec2(fbm(p + vec2(0.4 * t, 0.1 * t)), fbm(p + vec2(5.2, 1.3) - 0.3 * t));
    vec2 r = vec2(fbm(p + 2.0 * q + vec2(1.7, 9.2) + 0.25 * t),
                  fbm(p + 2.0 * q + vec2(8.3, 2.8) - 0.35 * t));
    float cloud = fbm(p + 2.6 * r + vec2(-0.1 * t, 0.15 * t));
    float detail = fbm(2.2 * p - 1.8 * r + vec2(0.2 * t, -0.2 * t));
    float density = smoothstep(0.3, 0.85, 0.8 * cloud + 0.55 * detail);

    const vec3 rose = vec3(1.0, 0.3, 0.55);
    vec3 col = vec3(0.004, 0.006, 0.022);
    col = mix(col, vec3(0.03, 0.18, 0.55), 0.8 * smoothstep(0.35, 0.95, detail));
    col = mix(col, vec3(0.65, 0.08, 0.55), 0.7 * smoothstep(0.5, 0.95, cloud));
    col = mix(col, rose, 0.45 * pow(smoothstep(0.6, 1.0, detail), 3.0));
    col += vec3(0.6, 0.85, 1.0) * pow(density, 4.0) * 0.18;
    col *= 1.0 - 0.45 * smoothstep(0.55, 0.9, fbm(2.5 * p + 2.0 * r));

    float w = exp(-sq((length(uv) - 3.2 * u) * 1.5));
    col *= 1.0 + boost * (0.35 + 1.4 * w);
    col += vec3(1.0, 0.3, 0.6) * boost * w * 0.1;

    col += stars(uv, aspect, 0.18 * dim.w) * 0.95;

    col *= 0.62 + 0.38 * (1.0 - smoothstep(0.1, 1.8, length(uv)));
    col += mix(rose, vec3(0.5, 0.75, 1.0), detail) * shell * (0.3 + 1.1 * cloud) +
           vec3(0.95, 0.97, 1.0) * core * 1.6 + vec3(0.85, 0.92, 1.0) * flare * 0.8;

    float b = exp(-16.0 * td * td) * drelvane_touch_energy() * smoothstep(0.1, 0.5, extra.w);
    col += vec3(0.85, 0.92, 1.0) * (b + 0.6 * cross_flare(tv) * b);

    col *= mix(0.6, 1.0, clamp(event.w, 0.0, 1.0));
    col += (hash21(gl_FragCoord.xy) - 0.5) / 255.0;
    out_col = vec4(col, 1.0);
}
