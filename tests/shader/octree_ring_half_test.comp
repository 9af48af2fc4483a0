#version 450
#extension GL_GOOGLE_include_directive : require

// The test ring pass over the left half of the grid only, as other SPIR-V for "octree_ring".
#define OCTREE_TEST_HALF_GRID
#include "octree_ring_test.glsl"
