// Test fixtures for the triangle mesh: patches built from point lists, and
// the oriented triangles a patch's geometry stands for.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct qpfPatch;
struct qpfGeometry;
struct qpfVertex;

namespace meshfix {

// One vertex as a test writes it: point, colour (RGBA) and texture (u, v).
struct Pt {
  float x, y, z;
  float r = 0, g = 0, b = 0, a = 0;
  float u = 0, v = 0;
};

// A patch with the given surface vertex flags (owned by the caller; free
// with qpfFreePatch).
qpfPatch* makePatch(uint8_t vertexFlags = 0);
qpfVertex* makeVertex(const Pt& p);
// Geometry appended to the patch.
qpfGeometry* addPolygon(qpfPatch* patch, const std::vector<Pt>& pts);
qpfGeometry* addTristrip(qpfPatch* patch, const std::vector<Pt>& pts);
qpfGeometry* addPmesh(qpfPatch* patch, const std::vector<Pt>& pool,
                      const std::vector<std::vector<int32_t>>& stripLists,
                      const std::vector<std::vector<int32_t>>& faces3);
qpfGeometry* addSphereList(qpfPatch* patch);

// The bytes of a vertex as a string key: the point and the attributes that
// `flags` names (all the layout's attribute words for 0xff).
std::string vertexKey(const qpfVertex* v, uint8_t flags = 0xff);
// An oriented triangle: three vertex keys, rotated so the smallest comes first.
using Tri = std::array<std::string, 3>;
Tri orient(std::string a, std::string b, std::string c);
// Every triangle the patch's polygons, strips and pmeshes stand for, sorted;
// vertices keyed on what the patch's vertex flags carry.
std::vector<Tri> patchTriangles(qpfPatch* patch);
// Geometry kinds of the patch in order, as letters ("FH").
std::string kinds(const qpfPatch* patch);

}  // namespace meshfix
