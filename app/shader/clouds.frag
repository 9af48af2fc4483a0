#version 450
#extension GL_GOOGLE_include_directive : require

// Flying through a grey cloud deck: planes of 3D value noise marched front to back, lit from a
// sun whose place and palette the widget's seeds choose; lightning now and then, at once after
// a release, and an unlock pushes the flight on.
#include "drelvane.glsl"

layout(set = 1, binding = 1) uniform sampler2D noise_tex;

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

const float TAU = 6.28318530718;
const float kCruise = -1.22;
const float kPlaneStep = 0.25;
const float kDensityScale = 1.0 / 0.13;

float hash31(vec3 p) {
    p = fract(0.1031 * p);
    p += dot(p, p.yzx + 33.33);
    return fract((p.x + p.y) * p.z);
}

// 3D value noise from one fetch: R is slice z, G (R moved by (37, 17)) the slice below it.
float tex_noise3(vec3 x) {
    vec3 i = mod(floor(x), 256.0);
    vec3 f = fract(x);
    f = f * f * (3.0 - 2.0 * f);
    vec2 c = mod(i.xy + vec2(37.0, 17.0) * i.z, 256.0) + f.xy + 0.5;
    // Kept inside the texture: the same texels as reading across the repeating edge.
    c -= 256.0 * step(256.0, c);
    vec2 ab = textureLod(noise_tex, c / 256.0, 0.0).yx;
    return mix(ab.x, ab.y, f.z);
}

// 0 at the floor of the deck, 1 at its top.
float height_of(vec3 p) {
    return smoothstep(-2.6, 0.4, p.y);
}

// Large-scale gaps and banks, the slow weather, and the clear layer the camera flies in.
float coverage_lift(vec3 p, vec3 seed, float weather) {
    float layer = p.y - kCruise;
    return 0.3 * (tex_noise3(0.11 * p + seed) - 0.5) + weather - 0.16 * exp(-layer * layer / 0.3);
}

// The deck drifts with the wind and sways in slow sines.
vec3 warp_point(vec3 p, float t) {
    p += vec3(0.13, -0.045, 0.03) * t;
    p.x += 0.18 * sin(0.45 * p.y + 0.07 * t);
    p.y += 0.12 * sin(0.38 * p.x + 0.6 * p.z);
    return p;
}

// Turns the noise cells so that no grid shows.
vec3 cell_bend(vec3 p, vec3 seed) {
    vec2 bend = vec2(tex_noise3(0.35 * p + seed), tex_noise3(0.35 * p + seed + 17.3)) - 0.5;
    return p + vec3(0.6 * bend, 0.0);
}

// Fractal noise with each octave turned; the last of `octaves` is added in part.
float cloud_field(vec3 p, float octaves) {
    const mat3 turn = mat3(0.00, 0.80, 0.60, -0.80, 0.36, -0.48, -0.60, -0.48, 0.64);
    float v = 0.0;
    float a = 0.5;
    float total = 0.0;
    for (int i = 0; i < 6; ++i) {
        float part = clamp(octaves - float(i), 0.0, 1.0);
        if (part <= 0.0) {
            break;
        }
        v += a * part * tex_noise3(p);
        total += a * part;
        p = turn * p * 2.03;
        a *= 0.56;
    }
    return v / total;
}

// The smooth density curve of a field value, scaled so 0.13 of field spans it.
float density_curve(float x) {
    float c = clamp(x, 0.0, 1.0);
    return c * c * (3.0 - 2.0 * c);
}

// The integral of the density curve from 0 to x.
float density_integral(float x) {
    float c = clamp(x, 0.0, 1.0);
    return c * c * c - 0.5 * c * c * c * c + max(x - 1.0, 0.0);
}

// The exact mean of the curve over a step along which the field runs from a to b.
float mean_density(float a, float b) {
    float x0 = (a - 0.5) * kDensityScale;
    float x1 = (b - 0.5) * kDensityScale;
    if (abs(x1 - x0) < 1e-3) {
        return density_curve(0.5 * (x0 + x1));
    }
    return (density_integral(x1) - density_integral(x0)) / (x1 - x0);
}

// The field value of the deck at p, before the density curve.
float cloud_value(vec3 p, float octaves, vec3 seed, float weather, float t) {
    vec3 w = cell_bend(warp_point(p, t), seed);
    return cloud_field(w + seed, octaves) + coverage_lift(p, seed, weather);
}

// How much cloud lies at p, cheaply, for the light reaching it: the light needs only the broad
// shape, so three octaves of cells left unbent.
float cloud_shape(vec3 p, vec3 seed, float weather, float t) {
    float value = cloud_field(warp_point(p, t) + seed, 3.0) + coverage_lift(p, seed, weather);
    return density_curve((value - 0.5) * kDensityScale);
}

vec3 view_ray(vec2 at) {
    return normalize(vec3(at.x, -at.y - 0.2, 1.5));
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    float t = dim.w;
    vec3 seed = bg.xyz;
    float sp = TAU * bg.w;
    float mood = fract(7.3 * bg.w);
    float weather = 0.045 * sin(0.021 * t + sp) + 0.03 * sin(0.0087 * t + 2.0 * sp);

    float window = floor(t / 3.2);
    float strike = 0.0;
    if (hash31(vec3(window, seed.x, 1.7)) >= 0.5) {
        float moment = 3.2 * (window + hash31(vec3(window, 2.9, seed.y)));
        float dt = t - moment;
        strike = exp(-50.0 * dt * dt) + 0.5 * exp(-70.0 * (dt - 0.12) * (dt - 0.12));
    }
    strike *= smoothstep(0.9, 1.0, clamp(event.z / 1.6, 0.0, 1.0));
    float release = exp(-26.0 * event.y * event.y);
    float flash = strike + release;
    float bolt_seed = release > strike ? floor(8.0 * (t - event.y)) + 101.0 : window;

    vec3 ro = vec3(0.0, kCruise + 0.1 * sin(0.09 * t), 0.55 * t + 9.0 * dim.z);
    vec3 rd = view_ray(uv);
    vec2 sun_at = vec2(0.45 * sin(sp) + 0.05 * sin(0.013 * t + sp), -0.7 + 0.12 * cos(3.0 * sp));
    vec3 sun_dir = view_ray(sun_at);
    float mu = max(dot(rd, sun_dir), 0.0);

    vec3 sun = mix(vec3(0.42, 0.45, 0.5), vec3(0.34, 0.37, 0.42), mood);
    vec3 horizon = mix(vec3(0.19, 0.21, 0.25), vec3(0.14, 0.17, 0.2), mood);
    vec3 depths = mix(vec3(0.07, 0.08, 0.1), vec3(0.055, 0.065, 0.08), mood);
    vec3 shadow = mix(vec3(0.028, 0.032, 0.04), vec3(0.032, 0.036, 0.044), mood);
    vec3 bright = mix(vec3(0.3, 0.33, 0.38), vec3(0.24, 0.27, 0.32), mood);
    vec3 sky = mix(depths, horizon, 0.3 + 0.2 * mu);

    vec3 bolt = ro + vec3(1.5 * (2.0 * hash31(vec3(bolt_seed, 4.1, 7.3)) - 1.0),
                          hash31(vec3(bolt_seed, 8.7, 1.1)) >= 0.5 ? 0.45 : -0.45,
                          3.2 + 2.0 * hash31(vec3(bolt_seed, 2.3, 5.9)));

    // Planes fixed in the world, so the clouds do not swim as the camera moves.
    float first = (floor(ro.z / kPlaneStep) + 1.0) * kPlaneStep;
    float step_length = kPlaneStep / rd.z;
    float transmittance = 1.0;
    vec3 accumulated = vec3(0.0);
    float previous = -1.0;
    for (int k = 0; k < 26; ++k) {
        float ahead = first + kPlaneStep * float(k) - ro.z;
        if (ahead > 6.0) {
            break;
        }
        float distance = ahead / rd.z;
        vec3 pos = ro + rd * distance;
        float octaves = clamp(6.75 - 0.75 * ahead, 4.0, 6.0);
        float value = cloud_value(pos, octaves, seed, weather, t);
        float density = mean_density(previous < 0.0 ? value : previous, value);
        previous = value;
        density *= smoothstep(0.25, 0.75, ahead) * (1.0 - smoothstep(2.4, 6.0, ahead));
        if (density <= 0.001) {
            continue;
        }

        float light = exp(-1.7 * (0.65 * cloud_shape(pos + 0.25 * sun_dir, seed, weather, t) +
                                  0.5 * cloud_shape(pos + 0.9 * sun_dir, seed, weather, t)));
        float ambient = mix(0.32, 1.0, smoothstep(0.15, 0.8, height_of(pos)));
        vec3 colour = mix(shadow, bright, light) * ambient;
        colour += sun * pow(mu, 4.0) * light * 0.7;
        colour += sun * (1.0 - exp(-7.0 * density)) * mu * mu * 0.22;
        colour = mix(colour, horizon, 1.0 - exp(-0.1 * distance));
        vec3 to_bolt = pos - bolt;
        colour += vec3(0.75, 0.82, 1.0) * flash * exp(-dot(to_bolt, to_bolt) / 0.9) * 1.8;

        float alpha = 1.0 - exp(-5.0 * density * step_length);
        accumulated += transmittance * alpha * colour;
        transmittance *= 1.0 - alpha;
        if (transmittance < 0.02) {
            break;
        }
    }

    vec3 col = (sky * transmittance + accumulated) * 1.25;
    col = col / (1.0 + 0.18 * col);
    col *= 0.86 + 0.14 * (1.0 - smoothstep(0.15, 2.2, length(uv)));
    col *= mix(0.7, 1.0, clamp(event.w, 0.0, 1.0));
    col += (hash31(vec3(gl_FragCoord.xy, 0.0)) - 0.5) / 255.0;
    out_col = vec4(col, 1.0);
}
