#version 450
#extension GL_GOOGLE_include_directive : require

// Triangles for tests: two per quad of the build's grid, every other one wound against its
// normals, and one per stray, wound against its normals. Indices past the capacity (w2) are
// counted but not written.
#include "octree_ring_test.glsl"
