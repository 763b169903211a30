// Fitting the texture ranges of a whole geometry. Polygons and lines are one
// face; strips and pmeshes are ranged triangle by triangle through a working
// mesh: a triangle that needs fitting gets vertices of its own with the
// fitted co-ordinates, the others share the mesh vertices, and the mesh is
// unloaded back into the patch.
#include <algorithm>
#include <vector>

#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfplist.h"
#include "pfile/pfvertex.h"
#include "ptool/ptmesh.h"
#include "ptool/pttexfit.h"
#include "ptool/pttexint.h"
#include "ptool/ptunload.h"
#include "util/pgeneral.h"

namespace {

constexpr int32_t kWrapHashSize = 511;
constexpr uint32_t kUnloadTristrips = 0;
constexpr uint32_t kUnloadPmesh = 0x30000;

struct Fit {
  float offset[2] = {0, 0};
  float scale[2] = {1, 1};
};

// Ranges the u and v of `count` texture pairs; true when the face needs
// fitting.
// `uv` holds the pairs one after the other.
bool fitFace(const float* uv, int count, int32_t wraps, Fit* fit, int32_t* distortions) {
  bool needed = false;
  for (int axis = 0; axis < 2; ++axis) {
    float lo = uv[axis];
    float hi = lo;
    for (int i = 1; i < count; ++i) {
      float value = uv[2 * i + axis];
      if (value < lo) lo = value;
      if (value > hi) hi = value;
    }
    if (qptTextureFitRange(wraps, lo, hi, &fit->offset[axis], &fit->scale[axis], distortions) != 0) {
      needed = true;
    }
  }
  return needed;
}

void wrapWholeFace(qpfGeometry* g, int32_t wraps, int32_t* distortions) {
  std::vector<float> uv;
  for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) {
    float t[2];
    qpfGetVertexTexture(v, t);
    uv.push_back(t[0]);
    uv.push_back(t[1]);
  }
  if (uv.empty()) return;
  Fit fit;
  if (!fitFace(uv.data(), static_cast<int>(uv.size() / 2), wraps, &fit, distortions)) return;
  for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) {
    float t[2];
    qpfGetVertexTexture(v, t);
    for (int axis = 0; axis < 2; ++axis) t[axis] = qptTextureApplyFit(t[axis], fit.offset[axis], fit.scale[axis]);
    qpfSetVertexTexture(v, t);
  }
}

// One source corner: its data as the mesh vertex standing for it holds it.
struct Corner {
  float point[3];
  float normal[3];
  float colour[4];
  float uv[2];
};

Corner cornerOf(const qpfVertex* v) {
  Corner c{};
  qpfGetVertexPoint(v, c.point);
  qpfGetVertexNormal(v, c.normal);
  qpfGetVertexColour(v, c.colour);
  qpfGetVertexTexture(v, c.uv);
  return c;
}

class TriangleFitter {
 public:
  TriangleFitter(qpfPatch* patch, int32_t wraps, int32_t* distortions)
      : patch_(patch), wraps_(wraps), distortions_(distortions), mesh_(qptCreateMesh(kWrapHashSize, 0)) {}

  // Enters a source vertex; gives the mesh vertex standing for it.
  qpfVertex* enter(const qpfVertex* source) {
    Corner c = cornerOf(source);
    return qptMeshAddPoint(mesh_, patch_, c.point, c.normal, c.colour, c.uv);
  }

  // Ranges one triangle of mesh vertices and adds it.
  void add(qpfVertex* a, qpfVertex* b, qpfVertex* c) {
    qptTextureAddTriangle(mesh_, patch_, a, b, c, wraps_, distortions_);
  }

  // Unloads the triangles into the patch and frees the mesh.
  void finish(uint32_t mode) {
    (void)qptMeshUnloadPatch(patch_, mesh_, mode);
    qptFreeMesh(mesh_);
    mesh_ = nullptr;
  }

  ~TriangleFitter() {
    if (mesh_ != nullptr) qptFreeMesh(mesh_);
  }
  TriangleFitter(const TriangleFitter&) = delete;
  TriangleFitter& operator=(const TriangleFitter&) = delete;

 private:
  qpfPatch* patch_;
  int32_t wraps_;
  int32_t* distortions_;
  qptMesh* mesh_;
};

// The triangles of a strip of `count` entries: alternating winding.
template <class At>
void addStrip(TriangleFitter& fitter, int32_t count, At at) {
  for (int32_t i = 0; i + 2 < count; ++i) {
    qpfVertex* a = at(i);
    qpfVertex* b = at(i + 1);
    qpfVertex* c = at(i + 2);
    if (a == nullptr || b == nullptr || c == nullptr) continue;
    if (i % 2 == 0) {
      fitter.add(a, b, c);
    } else {
      fitter.add(a, c, b);
    }
  }
}

void wrapThroughMesh(qpfGeometry* g, qpfPatch* patch, int32_t wraps, int32_t* distortions) {
  const bool hadSuccessor = qpfGetNextGeometry(g) != nullptr;
  const int32_t kind = qpfGetGeometryType(g);
  TriangleFitter fitter(patch, wraps, distortions);
  std::vector<qpfVertex*> table;
  for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) {
    table.push_back(fitter.enter(v));
  }
  const int32_t n = static_cast<int32_t>(table.size());
  auto vertexAt = [&](int32_t i) { return i >= 0 && i < n ? table[static_cast<size_t>(i)] : nullptr; };
  if (kind == kqpfTristrip) {
    addStrip(fitter, n, vertexAt);
  } else if (kind == kqpfPolystrip) {
    for (int32_t i = 2; i < n; ++i) fitter.add(table[0], table[static_cast<size_t>(i - 1)], table[static_cast<size_t>(i)]);
  } else {
    for (qpfSList* sl = qpfGetFrstSList(g); sl != nullptr; sl = qpfGetNextSList(sl)) {
      const int32_t c = qpfGetSListVCount(sl);
      addStrip(fitter, c, [&](int32_t i) {
        const int32_t* index = qpfGetSListVertex(sl, i);
        return index != nullptr ? vertexAt(*index) : nullptr;
      });
    }
    for (qpfCList* cl = qpfGetFrstCList(g); cl != nullptr; cl = qpfGetNextCList(cl)) {
      const int32_t p = qpfGetCListPCount(cl);
      for (int32_t f = 0; f < qpfGetCListFCount(cl); ++f) {
        const int32_t* face = qpfGetCListFace(cl, f);
        if (face == nullptr || p < 3) continue;
        qpfVertex* first = vertexAt(face[0]);
        for (int32_t j = 2; j < p; ++j) {
          qpfVertex* b = vertexAt(face[j - 1]);
          qpfVertex* c = vertexAt(face[j]);
          if (first != nullptr && b != nullptr && c != nullptr) fitter.add(first, b, c);
        }
      }
    }
  }
  qpfFreeGeometry(g);
  qpfGeometry* oldLast = patch->lastGeometry;
  fitter.finish(kind == kqpfPmesh ? kUnloadPmesh : kUnloadTristrips);
  if (hadSuccessor) qptTextureMoveToFront(patch, oldLast);
}

}  // namespace

void qptTextureAddTriangle(qptMesh* mesh, qpfPatch* patch, const qpfVertex* a, const qpfVertex* b,
                           const qpfVertex* c, int32_t wraps, int32_t* distortions) {
  if (mesh == nullptr || patch == nullptr || a == nullptr || b == nullptr || c == nullptr) {
    (void)qpgNullPointer("qptTextureAddTriangle");
    return;
  }
  const Corner data[3] = {cornerOf(a), cornerOf(b), cornerOf(c)};
  const float uv[6] = {data[0].uv[0], data[0].uv[1], data[1].uv[0],
                       data[1].uv[1], data[2].uv[0], data[2].uv[1]};
  Fit fit;
  const bool fitted = fitFace(uv, 3, wraps, &fit, distortions);
  qpfVertex* corners[3];
  for (int i = 0; i < 3; ++i) {
    float t[2] = {data[i].uv[0], data[i].uv[1]};
    if (fitted) {
      for (int axis = 0; axis < 2; ++axis) t[axis] = qptTextureApplyFit(t[axis], fit.offset[axis], fit.scale[axis]);
    }
    corners[i] = qptMeshAddPoint(mesh, patch, data[i].point, data[i].normal, data[i].colour, t);
  }
  (void)qptMeshAddTriangle(mesh, patch, corners[0], corners[1], corners[2]);
}

qpfGeometry* qptTextureWrapGeometry(qpfGeometry* geometry, int32_t wraps, int32_t* distortions) {
  if (geometry == nullptr) {
    (void)qpgNullPointer("qptTextureWrapGeometry");
    return nullptr;
  }
  qpfPatch* patch = qpfGetGeometryParent(geometry);
  if (patch == nullptr || (qpfGetSurfaceVertex(patch) & kqpfVertexTexture) == 0) return nullptr;
  qpfGeometry* next = qpfGetNextGeometry(geometry);
  switch (qpfGetGeometryType(geometry)) {
    case kqpfPolygon:
    case kqpfLine:
      wrapWholeFace(geometry, wraps, distortions);
      return next;
    case kqpfTristrip:
    case kqpfPolystrip:
    case kqpfPmesh:
      wrapThroughMesh(geometry, patch, wraps, distortions);
      return next;
    default:
      return next;
  }
}

// note: a splice of the patch's list in O(1), so that wrapping many
// geometries of one patch stays linear.
void qptTextureMoveToFront(qpfPatch* patch, qpfGeometry* oldLast) {
  if (oldLast == nullptr || oldLast->next == nullptr) return;
  qpfGeometry* newFirst = oldLast->next;
  qpfGeometry* newLast = patch->lastGeometry;
  oldLast->next = nullptr;
  patch->lastGeometry = oldLast;
  newFirst->prev = nullptr;
  newLast->next = patch->firstGeometry;
  patch->firstGeometry->prev = newLast;
  patch->firstGeometry = newFirst;
}

