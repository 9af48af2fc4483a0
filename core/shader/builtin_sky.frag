#version 450

// Procedural sky: a horizon-to-zenith gradient, a sun with its glow, drifting clouds, weather,
// night and horizon fog.
//   params:  x time in seconds, y cloud cover (0..1), z night (0..1), w horizon haze
//   weather: x overcast (0..1), y wind speed, z rain (0..1)
//   fog_color: rgb the fog, a its amount near the horizon
layout(set = 0, binding = 0) uniform FrameUBO {
    mat4 view;
    mat4 proj;
    vec4 light_dir_intensity;
} frame;

layout(set = 1, binding = 0) uniform SkyUBO {
    mat4 model;
    vec4 sun_direction;
    vec4 sun_color;
    vec4 horizon_color;
    vec4 zenith_color;
    vec4 params;
    vec4 weather;
    vec4 fog_color;
} sky;

layout(location = 0) in vec2 uv;

layout(location = 0) out vec4 out_color;

float hash(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

float value_noise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), u.x),
               mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), u.x), u.y);
}

float fbm(vec2 p) {
    float sum = 0.0;
    float amplitude = 0.5;
    for (int octave = 0; octave < 5; ++octave) {
        sum += amplitude * value_noise(p);
        p = p * 2.03 + vec2(17.1, 9.2);
        amplitude *= 0.5;
    }
    return sum;
}

// World-space direction through this pixel. A perspective camera gives its own rays; an
// orthographic one has none, so the screen is looked through as a 90-degree lens along -z
// with the horizon across the middle.
vec3 view_ray() {
    vec2 ndc = uv * 2.0 - 1.0;
    vec3 ray;
    if (abs(frame.proj[2][3]) > 1e-6) {
        vec4 p = inverse(frame.proj) * vec4(ndc, 1.0, 1.0);
        ray = p.xyz / p.w;
    } else {
        ray = vec3(ndc.x, -ndc.y, -1.0);
    }
    return normalize(transpose(mat3(frame.view)) * ray);
}

void main() {
    vec3 dir = view_ray();
    float h = dir.y;
    float up = clamp(h, 0.0, 1.0);

    vec3 color = mix(sky.horizon_color.rgb, sky.zenith_color.rgb, 1.0 - pow(1.0 - up, 3.0));
    if (h < 0.0) {
        color = sky.horizon_color.rgb * mix(1.0, 0.4, clamp(-h * 4.0, 0.0, 1.0));
    }
    color = mix(color, sky.horizon_color.rgb, clamp(sky.params.w, 0.0, 1.0) * exp(-abs(h) * 10.0));

    float sun_length = length(sky.sun_direction.xyz);
    vec3 sun_dir = sun_length > 1e-6 ? sky.sun_direction.xyz / sun_length : vec3(0.0, 1.0, 0.0);
    float daylight = mix(0.15, 1.0, smoothstep(-0.1, 0.25, sun_dir.y));
    color *= daylight;

    float overcast = clamp(sky.weather.x, 0.0, 1.0);
    float s = max(dot(dir, sun_dir), 0.0);
    vec3 sun = sky.sun_color.rgb * (pow(s, 1200.0) * 6.0 + pow(s, 32.0) * 0.35 + pow(s, 4.0) * 0.08);
    color += sun * (1.0 - 0.85 * overcast);

    if (h > 0.0) {
        vec2 plane = dir.xz / (h + 0.08);
        vec2 drift = vec2(1.0, 0.3) * sky.params.x * 0.02 * sky.weather.y;
        float n = fbm(plane * 0.6 + drift);
        float cover = clamp(sky.params.y + 0.4 * overcast, 0.0, 1.0);
        float cloud = smoothstep(1.0 - cover, 1.35 - cover, n) * smoothstep(0.0, 0.2, h);
        vec3 cloud_color = mix(vec3(1.0), vec3(0.55), overcast) *
                           mix(vec3(1.0), sky.sun_color.rgb, 0.4) * daylight;
        color = mix(color, cloud_color, cloud * 0.85);
    }

    float rain = clamp(sky.weather.z, 0.0, 1.0);
    color = mix(color, vec3(dot(color, vec3(0.3, 0.59, 0.11))) * 0.6, rain);
    color *= mix(1.0, 0.08, clamp(sky.params.z, 0.0, 1.0));

    float fog = clamp(sky.fog_color.a, 0.0, 1.0) * (1.0 - smoothstep(0.0, 0.35, abs(h)));
    color = mix(color, sky.fog_color.rgb, fog);

    out_color = vec4(color, 1.0);
}
