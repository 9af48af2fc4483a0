#version 450
#extension GL_GOOGLE_include_directive : require

// The test vertex pass with its grid one unit higher, as other SPIR-V for "octree_vertex".
#define OCTREE_TEST_LIFT 1.0
#include "octree_vertex_test.glsl"
