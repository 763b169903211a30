// Test fixtures for the triangle mesh; see meshfixture.h.
#include "ptool/support/meshfixture.h"

#include <algorithm>
#include <cstring>

#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfplist.h"
#include "pfile/pfvertex.h"

namespace meshfix {

// Patches are built here from plain point lists, and the geometry on a patch is turned back into a
// sorted list of oriented triangles for comparison. The builders create each vertex under the
// vertex layout current at that moment, and the keys are read through the layout current later, so
// the layout must not change between the two. Triangles are compared by the bytes of their
// corners, not by vertex identity, so the same surface matches whether it is stored as polygons,
// strips or pmeshes.
qpfPatch* makePatch(uint8_t vertexFlags) {
  qpfPatch* patch = qpfCreatePatch();
  patch->vertexFlags = vertexFlags;
  return patch;
}

qpfVertex* makeVertex(const Pt& p) {
  qpfVertex* v = qpfCreateVertex();
  const float point[3] = {p.x, p.y, p.z};
  qpfSetVertexPoint(v, point);
  const qpfVertexLayout* layout = qpfGetVertexLayout();
  // A layout index of 0 means the attribute is absent, since words 0 to 2 hold the point; the
  // colour or texture given in the test is then dropped.
  if (layout->colourIndex != 0) {
    const float rgba[4] = {p.r, p.g, p.b, p.a};
    qpfSetVertexColour(v, rgba);
  }
  if (layout->textureIndex != 0) {
    const float uv[2] = {p.u, p.v};
    qpfSetVertexTexture(v, uv);
  }
  return v;
}

namespace {
qpfGeometry* fill(qpfPatch* patch, qpfGeometry* g, const std::vector<Pt>& pts) {
  for (const Pt& p : pts) qpfAddVERTEX(g, makeVertex(p));
  qpfAddGeometry(patch, g);
  return g;
}
}  // namespace

qpfGeometry* addPolygon(qpfPatch* patch, const std::vector<Pt>& pts) { return fill(patch, qpfCreatePolygon(), pts); }
qpfGeometry* addTristrip(qpfPatch* patch, const std::vector<Pt>& pts) {
  return fill(patch, qpfCreateTristrip(), pts);
}

qpfGeometry* addPmesh(qpfPatch* patch, const std::vector<Pt>& pool, const std::vector<std::vector<int32_t>>& stripLists,
                      const std::vector<std::vector<int32_t>>& faces3) {
  qpfGeometry* g = fill(patch, qpfCreatePmesh(), pool);
  for (const auto& s : stripLists) {
    qpfSList* sl = qpfCreateSList(3, 0);
    // The list starts with no entries and grows by one per index; indices are positions in the
    // pool.
    for (int32_t i : s) qpfCreateSListVertex(sl, i);
    qpfAddSList(g, sl);
  }
  // With no faces the pmesh gets no connection list at all, rather than an empty one.
  if (!faces3.empty()) {
    qpfCList* cl = qpfCreateCList(3, static_cast<int32_t>(faces3.size()));
    for (size_t f = 0; f < faces3.size(); ++f) qpfSetCListFace(cl, static_cast<int32_t>(f), faces3[f].data());
    qpfAddCList(g, cl);
  }
  return g;
}

// The list has no nodes; its kind shows in kinds(), but it adds nothing to patchTriangles().
qpfGeometry* addSphereList(qpfPatch* patch) {
  qpfGeometry* g = qpfCreateSphere();
  qpfAddGeometry(patch, g);
  return g;
}

// Keys are raw float bytes, so equality is exact: 0.0 and -0.0 give different keys. An attribute
// that is flagged but absent from the layout is skipped.
std::string vertexKey(const qpfVertex* v, uint8_t flags) {
  const qpfVertexLayout* layout = qpfGetVertexLayout();
  // note: the layout's word i is attribute word i - 3.
  const auto* words = reinterpret_cast<const char*>(qpfVertexAttributes(v)) - 12;
  std::string key(reinterpret_cast<const char*>(v->point), 12);
  if (flags == 0xff) return key.append(words + 12, layout->attributeSize);
  if ((flags & kqpfVertexNormal) != 0 && layout->normalIndex != 0) key.append(words + 4 * layout->normalIndex, 12);
  if ((flags & kqpfVertexColour) != 0 && layout->colourIndex != 0) key.append(words + 4 * layout->colourIndex, 16);
  if ((flags & kqpfVertexTexture) != 0 && layout->textureIndex != 0) key.append(words + 4 * layout->textureIndex, 8);
  return key;
}

// Rotation keeps the winding: (c, a, b) becomes (a, b, c), but the reversed (c, b, a) becomes (a,
// c, b), so a flipped triangle does not match.
Tri orient(std::string a, std::string b, std::string c) {
  Tri t{std::move(a), std::move(b), std::move(c)};
  while (t[0] > t[1] || t[0] > t[2]) std::rotate(t.begin(), t.begin() + 1, t.end());
  return t;
}

std::vector<Tri> patchTriangles(qpfPatch* patch) {
  std::vector<Tri> out;
  for (qpfGeometry* g = patch->firstGeometry; g != nullptr; g = g->next) {
    std::vector<std::string> keys;
    // Other kinds leave the key list empty and yield no triangles.
    if (g->kind == kqpfPolygon || g->kind == kqpfTristrip || g->kind == kqpfPolystrip || g->kind == kqpfPmesh) {
      for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) {
        keys.push_back(vertexKey(v, patch->vertexFlags));
      }
    }
    const auto n = static_cast<int64_t>(keys.size());
    if (g->kind == kqpfPolygon || g->kind == kqpfPolystrip) {
      // A fan round the first vertex: four vertices give (0, 1, 2) and (0, 2, 3), and fewer than
      // three give none.
      for (int64_t i = 2; i < n; ++i) out.push_back(orient(keys[0], keys[i - 1], keys[i]));
    } else if (g->kind == kqpfTristrip) {
      for (int64_t i = 2; i < n; ++i) {
        if (i % 2 == 0) {
          out.push_back(orient(keys[i - 2], keys[i - 1], keys[i]));
        } else {
          // Every second strip triangle runs backwards, so its last two corners are swapped: i = 3
          // gives (1, 3, 2).
          out.push_back(orient(keys[i - 2], keys[i], keys[i - 1]));
        }
      }
    } else if (g->kind == kqpfPmesh) {
      for (qpfSList* sl = qpfGetFrstSList(g); sl != nullptr; sl = qpfGetNextSList(sl)) {
        const int32_t* s = qpfGetSListVertex(sl, 0);
        // Here i is the first corner, not the last as in the tristrip loop, but the two differ by
        // 2, so the parity test is the same.
        for (int32_t i = 0; i + 2 < sl->vertexCount; ++i) {
          if (i % 2 == 0) {
            out.push_back(orient(keys[s[i]], keys[s[i + 1]], keys[s[i + 2]]));
          } else {
            out.push_back(orient(keys[s[i]], keys[s[i + 2]], keys[s[i + 1]]));
          }
        }
      }
      for (qpfCList* cl = qpfGetFrstCList(g); cl != nullptr; cl = qpfGetNextCList(cl)) {
        for (int32_t f = 0; f < cl->faceCount; ++f) {
          const int32_t* face = qpfGetCListFace(cl, f);
          // Faces with more than three corners are fanned from their first corner.
          for (int32_t j = 2; j < cl->pcount; ++j) out.push_back(orient(keys[face[0]], keys[face[j - 1]], keys[face[j]]));
        }
      }
    }
  }
  // Sorting removes the dependence on geometry order; duplicates stay, so a doubled triangle still
  // shows.
  std::sort(out.begin(), out.end());
  return out;
}

std::string kinds(const qpfPatch* patch) {
  std::string out;
  for (const qpfGeometry* g = patch->firstGeometry; g != nullptr; g = g->next) out.push_back(static_cast<char>(g->kind));
  return out;
}

}  // namespace meshfix
