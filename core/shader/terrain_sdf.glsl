// The procedural terrain's signed distance, in normalised coordinates (world / scale):
// negative inside the ground. Set TERRAIN_SEED before the first evaluation.
float TERRAIN_SEED = 0.0;

float hash31(vec3 p) {
    p = fract(p * 0.1031 + p.yzx * 0.103 + p.zxy * 0.0973 + sin(TERRAIN_SEED) * 100.317);
    return fract((p.x + p.y) * p.z) * 2.0 - 1.0;
}

float noise3(vec3 p) {
    vec3 i = floor(p);
    vec3 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float c000 = hash31(i);
    float c100 = hash31(i + vec3(1.0, 0.0, 0.0));
    float c010 = hash31(i + vec3(0.0, 1.0, 0.0));
    float c110 = hash31(i + vec3(1.0, 1.0, 0.0));
    float c001 = hash31(i + vec3(0.0, 0.0, 1.0));
    float c101 = hash31(i + vec3(1.0, 0.0, 1.0));
    float c011 = hash31(i + vec3(0.0, 1.0, 1.0));
    float c111 = hash31(i + vec3(1.0, 1.0, 1.0));
    float x00 = mix(c000, c100, f.x);
    float x10 = mix(c010, c110, f.x);
    float x01 = mix(c001, c101, f.x);
    float x11 = mix(c011, c111, f.x);
    return mix(mix(x00, x10, f.y), mix(x01, x11, f.y), f.z);
}

float fbm3(vec3 p) {
    float v = 0.0;
    float a = 0.5;
    float norm = 0.0;
    for (int i = 0; i < 3; ++i) {
        v += a * noise3(p);
        norm += a;
        p *= 2.1;
        a *= 0.5;
    }
    return v / norm;
}

float ridged3(vec3 p) {
    float v = 0.0;
    float a = 0.5;
    float norm = 0.0;
    for (int i = 0; i < 4; ++i) {
        float r = 1.0 - abs(noise3(p));
        r = r * r;
        v += r * a;
        norm += a;
        p *= 2.03;
        a *= 0.5;
    }
    return v / norm;
}

float fbm2(vec2 p) {
    return fbm3(vec3(p, 0.0));
}

float ridged2(vec2 p) {
    return ridged3(vec3(p, 0.0));
}

float terrain_height(vec2 q) {
    vec2 warp = vec2(fbm2(q * 2.7), fbm2(q * 2.7 + vec2(19.1, -7.7)));
    vec2 p = q + warp * 0.035;

    float base = fbm2(p * 7.0) * 0.007;
    float hills = fbm2(p * 24.0) * 0.0018;
    float detail = fbm2(p * 92.0) * 0.0006;
    float micro = fbm2(p * 260.0) * 0.00018;

    float mountain_mask = smoothstep(-0.5, 0.12, fbm2(p * 2.6 + vec2(4.0, 9.0)));
    float mountains = ridged2(p * 9.0) * mountain_mask * 0.09;

    float massif_mask = smoothstep(-0.1, 0.42, fbm2(p * 4.2 + vec2(-8.0, 5.0)));
    float massif = ridged2(p * 5.5 + vec2(11.0, -3.0)) * massif_mask * 0.035;

    vec2 peak_delta = p - vec2(0.02, -0.14);
    float landmark = exp(-dot(peak_delta, peak_delta) / 0.009025);
    float landmark_range = landmark * ridged2(p * 14.0 + vec2(0.0, 7.0)) * 0.045;

    float h = base + hills + detail + micro + mountains + massif + landmark_range + 0.001;
    h -= smoothstep(0.16, 0.52, fbm2(p * 5.0 + vec2(13.0, -7.0))) * 0.0032;

    float river = 1.0 - smoothstep(0.012, 0.06, abs(fbm2(p * 15.0 + vec2(3.0, -5.0))));
    float river_center = 0.014 + 0.01 * sin(p.y * 42.0) + 0.004 * sin(p.y * 113.0);
    float near_river = 1.0 - smoothstep(0.0014, 0.0048, abs(p.x - river_center));
    river = max(river, near_river);

    const float river_bed = -0.006693;
    return mix(h, min(h, river_bed), river);
}

float surface3d(vec3 n) {
    return n.y - terrain_height(n.xz);
}

float cave3d(vec3 n) {
    return fbm3(n * 260.0) - 0.72;
}

// Caves open only below the surface.
float sdf3d(vec3 n) {
    float ground = surface3d(n);
    float c = cave3d(n);
    return (ground < 0.0 && c > 0.0) ? c : ground;
}
