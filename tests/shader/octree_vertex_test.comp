#version 450
#extension GL_GOOGLE_include_directive : require

// Vertex placement for tests: the build's grid of g x g quads in the plane z = params[1],
// params[0] apart, with normals along +z, then w1 stray triangles of three vertices each far
// off to the side. w3 is added to the index count the ring pass reports, as a shader that
// overran its buffer would report it.
#include "octree_vertex_test.glsl"
