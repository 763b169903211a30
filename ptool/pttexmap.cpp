// Texture co-ordinate mapping: completing the settings from the file's box,
// the three projections of a vertex and of a triangle, and the walk over a
// geometry, patch, level of detail, object and file. Strips and pmeshes
// mapped per triangle go through a working mesh so that corners that got
// different co-ordinates are split; the range fitting is pttexfit's.
#include "ptool/pttexmap.h"

#include <cmath>
#include <vector>

#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfplist.h"
#include "pfile/pfsurface.h"
#include "pfile/pfvertex.h"
#include "ptool/ptbbox.h"
#include "ptool/ptmesh.h"
#include "ptool/pttexfit.h"
#include "ptool/pttexint.h"
#include "ptool/ptunload.h"
#include "ptool/ptver.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

constexpr int32_t kTriangleHashSize = 251;
constexpr uint32_t kUnloadTristrips = 0;
constexpr uint32_t kUnloadAxialPmesh = 0x30000;
constexpr uint32_t kUnloadCylinderPmesh = 1;
constexpr float kDegrees = 0.017453293f;

int32_t wrapsOf(const qptTextureMapping* m) { return m->wraps > 0 ? m->wraps : 1; }

// delta / size, where a size of 0 (or a non-finite one, or a non-finite
// result) gives 0. note: a flat model's zero extent makes the size 0, and
// 0 / 0 must not reach a vertex.
float scaled(float delta, float size) {
  if (size == 0.0f || !std::isfinite(size)) return 0.0f;
  const float value = delta / size;
  return std::isfinite(value) ? value : 0.0f;
}

bool validAxis(int32_t axis) { return axis >= 0 && axis <= 2; }

// The planar axes left at -1 become d (the largest extent) unless the other
// one is d, then c.
void chooseAxes(qptTextureMapping* m, int32_t d, int32_t c) {
  if (m->uAxis == -1) m->uAxis = m->vAxis == d ? c : d;
  if (m->vAxis == -1) m->vAxis = m->uAxis == d ? c : d;
}

void defaultRepeats(qptTextureMapping* m, float value) {
  if (m->uRepeats <= 0.0f) {
    m->uRepeats = value;
    m->vRepeats = value;
  }
}

int badAxes() { return qpgFail(kErrBadArgument, "Bad texture axis given to qptTextureFileInit\n"); }

// --- vertices ------------------------------------------------------------

struct UV {
  float u, v;
};

UV planarOf(const float p[3], const qptTextureMapping* m) {
  return {scaled(p[m->uAxis] - m->reference[m->uAxis], m->uSize),
          scaled(p[m->vAxis] - m->reference[m->vAxis], m->vSize)};
}

// The dominant axis of a normal (x on ties with y and z, y on ties with z)
// and whether it points the positive way; a triangle without a normal counts
// as x, not positive.
struct Dominant {
  int32_t axis = 0;
  bool positive = false;
};

Dominant dominantOf(const qpfVertex* a, const qpfVertex* b, const qpfVertex* c) {
  Dominant d;
  float n[3];
  if (a == nullptr || b == nullptr || c == nullptr || qptVertexTriangleNormal(a, b, c, n) == 0) return d;
  const float x = std::fabs(n[0]), y = std::fabs(n[1]), z = std::fabs(n[2]);
  d.axis = (x >= y && x >= z) ? 0 : (y >= z ? 1 : 2);
  d.positive = n[d.axis] > 0.0f;
  return d;
}

UV axialOf(const float p[3], const qptTextureMapping* m, Dominant k) {
  const int32_t ua = m->uAxisByDominant[k.axis];
  const int32_t va = 3 - k.axis - ua;
  UV t{scaled(p[ua] - m->reference[ua], m->uSize), scaled(p[va] - m->reference[va], m->vSize)};
  if (k.positive) t.u = -t.u;
  return t;
}

UV cylindricalOf(const float p[3], const qptTextureMapping* m) {
  const int32_t ua = m->uAxis, va = m->vAxis;
  UV t{0.0f, scaled(p[va] - m->reference[va], m->vSize)};
  float q[3] = {p[0] - m->reference[0], p[1] - m->reference[1], p[2] - m->reference[2]};
  q[va] = 0.0f;
  const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
  if (length == 0.0f || !std::isfinite(length)) return t;
  for (float& x : q) x /= length;
  const int32_t third = 3 - ua - va;
  float cosine = q[third];
  if (cosine > 1.0f) cosine = 1.0f;
  if (cosine < -1.0f) cosine = -1.0f;
  t.u = std::acos(cosine) / std::acos(-1.0f) * m->uSize / 2.0f;
  if (q[ua] < 0.0f) t.u = m->uSize - t.u;
  t.u += m->uOffset;
  if (t.u > m->uSize) t.u -= m->uSize;
  return t;
}

void store(qpfVertex* v, UV t) {
  const float uv[2] = {t.u, t.v};
  (void)qpfSetVertexTexture(v, uv);
}

UV cylindricalStored(const float p[3], const qptTextureMapping* m) {
  UV t = cylindricalOf(p, m);
  if (m->swap != 0) t = {t.v, t.u};
  return t;
}

// --- whole-vertex geometries ---------------------------------------------

void mapEveryVertex(qpfGeometry* g, const qptTextureMapping* m, int32_t method, Dominant k) {
  for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) {
    switch (method) {
      case kqptMapAxial: store(v, axialOf(v->point, m, k)); break;
      case kqptMapCylindrical: store(v, cylindricalStored(v->point, m)); break;
      default: store(v, planarOf(v->point, m)); break;
    }
  }
}

// --- per-triangle geometries -----------------------------------------------

// Maps triangles of one strip or pmesh into a working mesh and, at the end,
// replaces the geometry by what the mesh unloads.
class TriangleMapper {
 public:
  TriangleMapper(qpfGeometry* g, qptTextureMapping* m)
      : geometry_(g), patch_(qpfGetGeometryParent(g)), mapping_(m), mesh_(qptCreateMesh(kTriangleHashSize, 0)) {
    for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) table_.push_back(v);
  }
  ~TriangleMapper() {
    if (mesh_ != nullptr) {
      (void)qptMeshUnloadPatch(patch_, mesh_, kUnloadTristrips);
      qptFreeMesh(mesh_);
    }
  }
  TriangleMapper(const TriangleMapper&) = delete;
  TriangleMapper& operator=(const TriangleMapper&) = delete;

  int32_t count() const { return static_cast<int32_t>(table_.size()); }
  // The vertex at a position, none outside the table (pmesh indexes come from
  // the file).
  qpfVertex* at(int32_t i) const {
    return i >= 0 && i < count() ? table_[static_cast<size_t>(i)] : nullptr;
  }

  void add(qpfVertex* a, qpfVertex* b, qpfVertex* c) {
    if (a == nullptr || b == nullptr || c == nullptr) return;
    if (mapping_->method == kqptMapAxial) {
      const Dominant k = dominantOf(a, b, c);
      for (qpfVertex* v : {a, b, c}) store(v, axialOf(v->point, mapping_, k));
    } else {
      mapCylinderTriangle(a, b, c);
    }
    qptTextureAddTriangle(mesh_, patch_, a, b, c, wrapsOf(mapping_), &mapping_->distortions);
  }

  // Alternating winding.
  template <class At>
  void addStrip(int32_t n, At vertexAt) {
    for (int32_t i = 0; i + 2 < n; ++i) {
      if (i % 2 == 0) {
        add(vertexAt(i), vertexAt(i + 1), vertexAt(i + 2));
      } else {
        add(vertexAt(i), vertexAt(i + 2), vertexAt(i + 1));
      }
    }
  }

  // Frees the geometry and unloads the mesh into the patch; the new
  // geometries go to the front when the old one had a successor.
  void finish(uint32_t mode) {
    const bool hadSuccessor = qpfGetNextGeometry(geometry_) != nullptr;
    qpfFreeGeometry(geometry_);
    qpfGeometry* oldLast = patch_->lastGeometry;
    (void)qptMeshUnloadPatch(patch_, mesh_, mode);
    qptFreeMesh(mesh_);
    mesh_ = nullptr;
    if (hadSuccessor) qptTextureMoveToFront(patch_, oldLast);
  }

 private:
  void mapCylinderTriangle(qpfVertex* a, qpfVertex* b, qpfVertex* c) {
    qpfVertex* corners[3] = {a, b, c};
    UV t[3];
    const float half = mapping_->uSize / 2.0f;
    bool low = false, high = false;
    for (int i = 0; i < 3; ++i) {
      t[i] = cylindricalOf(corners[i]->point, mapping_);
      if (t[i].u < half) {
        low = true;
      } else {
        high = true;
      }
    }
    if (low && high) {
      float centroid[3];
      for (int axis = 0; axis < 3; ++axis) {
        centroid[axis] = (a->point[axis] + b->point[axis] + c->point[axis]) / 3.0f;
      }
      const float u = cylindricalOf(centroid, mapping_).u;
      if (u < 0.25f * mapping_->uSize || u > 0.75f * mapping_->uSize) {
        for (UV& x : t) {
          if (x.u < half) x.u += mapping_->uSize;
        }
      }
    }
    for (int i = 0; i < 3; ++i) {
      if (mapping_->swap != 0) t[i] = {t[i].v, t[i].u};
      store(corners[i], t[i]);
    }
  }

  qpfGeometry* geometry_;
  qpfPatch* patch_;
  qptTextureMapping* mapping_;
  qptMesh* mesh_;
  std::vector<qpfVertex*> table_;
};

void mapPmeshFaces(TriangleMapper& mapper, qpfGeometry* g) {
  for (qpfSList* sl = qpfGetFrstSList(g); sl != nullptr; sl = qpfGetNextSList(sl)) {
    mapper.addStrip(qpfGetSListVCount(sl), [&](int32_t i) {
      const int32_t* index = qpfGetSListVertex(sl, i);
      return index != nullptr ? mapper.at(*index) : nullptr;
    });
  }
  for (qpfCList* cl = qpfGetFrstCList(g); cl != nullptr; cl = qpfGetNextCList(cl)) {
    const int32_t p = qpfGetCListPCount(cl);
    if (p < 3) continue;
    for (int32_t f = 0; f < qpfGetCListFCount(cl); ++f) {
      const int32_t* face = qpfGetCListFace(cl, f);
      if (face == nullptr) continue;
      for (int32_t j = 2; j < p; ++j) mapper.add(mapper.at(face[0]), mapper.at(face[j - 1]), mapper.at(face[j]));
    }
  }
}

void mapPerTriangle(qpfGeometry* g, qptTextureMapping* m) {
  const int32_t kind = qpfGetGeometryType(g);
  if (kind == kqpfPmesh && m->method == kqptMapCylindrical && qpfMakePmesh(g) != 0) return;
  TriangleMapper mapper(g, m);
  const int32_t n = mapper.count();
  if (kind == kqpfTristrip) {
    mapper.addStrip(n, [&](int32_t i) { return mapper.at(i); });
  } else if (kind == kqpfPolystrip) {
    for (int32_t i = 2; i < n; ++i) mapper.add(mapper.at(0), mapper.at(i - 1), mapper.at(i));
  } else {
    mapPmeshFaces(mapper, g);
  }
  uint32_t mode = kUnloadTristrips;
  if (kind == kqpfPmesh) mode = m->method == kqptMapAxial ? kUnloadAxialPmesh : kUnloadCylinderPmesh;
  mapper.finish(mode);
}

const char* patchName() {
  return kqt::qEdition().converter == kqt::ConverterBuild::Newest ? "qptPlaneTextureGeogroup"
                                                                  : "qptPlaneTexturePatch";
}

}  // namespace

qptTextureMapping qptTextureMappingDefaults() {
  qptTextureMapping m{};
  m.method = kqptMapPlanar;
  m.wraps = 1;
  m.uRepeats = -1.0f;
  m.vRepeats = -1.0f;
  m.uAxis = -1;
  m.vAxis = -1;
  m.uAxisByDominant[0] = 2;
  m.uAxisByDominant[1] = 0;
  m.uAxisByDominant[2] = 0;
  return m;
}

int qptTextureFileInit(qpfFile* file, qptTextureMapping* m) {
  if (file == nullptr || m == nullptr) return qpgNullPointer("qptTextureFileInit");
  float maximum[3], minimum[3], size[3];
  if (qptGetBBoxFile(file, maximum, minimum, size) != 0) return -1;
  const int32_t d = (size[0] >= size[1] && size[0] >= size[2]) ? 0 : (size[1] >= size[2] ? 1 : 2);
  const int32_t o1 = d == 0 ? 1 : 0;
  const int32_t o2 = d == 2 ? 1 : 2;
  const int32_t c = size[o1] >= size[o2] ? o1 : o2;
  if (!(size[c] >= 0.0f)) return -1;  // the empty box (size -inf)
  const float wraps = static_cast<float>(wrapsOf(m));

  if (m->method == kqptMapCylindrical) {
    if (m->vAxis == -1) m->vAxis = 1;
    if (!validAxis(m->vAxis)) return badAxes();
    m->uAxis = (m->vAxis + 2) % 3;
  }
  if (m->referenceGiven == 0) {
    for (int axis = 0; axis < 3; ++axis) m->reference[axis] = minimum[axis];
    if (m->method == kqptMapCylindrical) {
      // note: the two axes across the cylinder axis are centred, so that the
      // cylinder axis runs through the middle of the box whichever axis it is.
      for (int axis = 0; axis < 3; ++axis) {
        if (axis != m->vAxis) m->reference[axis] = minimum[axis] + size[axis] / 2.0f;
      }
    }
  }

  switch (m->method) {
    case kqptMapAxial:
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t u = m->uAxisByDominant[k];
        if (!validAxis(u) || u == k) return badAxes();
      }
      if (m->sizesGiven == 0) {
        defaultRepeats(m, wraps);
        m->uSize = size[d] / m->uRepeats;
        m->vSize = size[d] / m->vRepeats;
        m->sizesGiven = 1;
      }
      chooseAxes(m, d, c);
      break;
    case kqptMapCylindrical: {
      if (m->sizesGiven == 0) {
        defaultRepeats(m, 1.0f);
        m->uSize = m->uRepeats;
        m->vSize = size[m->vAxis] / m->vRepeats;
      }
      const float a = m->startAngle * kDegrees;
      m->uOffset = std::acos(std::cos(a)) / std::acos(-1.0f) * m->uSize / 2.0f;
      if (std::sin(a) < 0.0f) m->uOffset = m->uSize - m->uOffset;
      return 0;
    }
    default:
      chooseAxes(m, d, c);
      if (m->sizesGiven == 0) {
        defaultRepeats(m, wraps);
        if (validAxis(m->uAxis)) m->uSize = size[m->uAxis] / m->uRepeats;
        if (validAxis(m->vAxis)) m->vSize = size[m->vAxis] / m->vRepeats;
      }
      break;
  }
  if (!validAxis(m->uAxis) || !validAxis(m->vAxis) || m->uAxis == m->vAxis) return badAxes();
  return 0;
}

qpfGeometry* qptTextureGeometry(qpfGeometry* g, qptTextureMapping* m) {
  if (g == nullptr || m == nullptr) {
    (void)qpgNullPointer("qptTextureGeometry");
    return nullptr;
  }
  qpfGeometry* next = qpfGetNextGeometry(g);
  const int32_t kind = qpfGetGeometryType(g);
  const int32_t wraps = wrapsOf(m);
  const bool strips = kind == kqpfTristrip || kind == kqpfPolystrip || kind == kqpfPmesh;
  const bool lines = kind == kqpfLine || kind == kqpfPointList;
  if (!strips && !lines && kind != kqpfPolygon) return next;  // sphere lists and text keep their data
  int32_t method = m->method;
  if (method == kqptMapAxial && lines) method = kqptMapPlanar;
  if (method == kqptMapPlanar) {
    mapEveryVertex(g, m, kqptMapPlanar, Dominant{});
    (void)qptTextureWrapGeometry(g, wraps, &m->distortions);
    return next;
  }
  if (strips) {
    if (qpfGetGeometryParent(g) != nullptr) mapPerTriangle(g, m);
    return next;
  }
  Dominant k;
  if (method == kqptMapAxial) k = dominantOf(qpfGetNthVERTEX(g, 0), qpfGetNthVERTEX(g, 1), qpfGetNthVERTEX(g, 2));
  mapEveryVertex(g, m, method, k);
  (void)qptTextureWrapGeometry(g, wraps, &m->distortions);
  return next;
}

int qptPlaneTexturePatch(qpfPatch* patch, qptTextureMapping* m) {
  if (patch == nullptr || m == nullptr) return qpgNullPointer(patchName());
  // note: the setters store nothing where the layout has no texture words;
  // setting the texture bit over absent data would make the writers read
  // co-ordinates that are not there.
  if ((qpfGetVertexLayout()->flags & kqpfVertexTexture) == 0 || qpfGetVertexLayout()->textureIndex == 0) {
    return qpgFail(kErrWrongState, "The vertex layout holds no texture co-ordinates\n");
  }
  qpfSetSurfaceVertex(patch, kqpfVertexTexture, 1);
  for (qpfGeometry* g = qpfGetFrstGeometry(patch); g != nullptr;) g = qptTextureGeometry(g, m);
  return 0;
}

int qptPlaneTextureGeogroup(qpfPatch* patch, qptTextureMapping* mapping) {
  return qptPlaneTexturePatch(patch, mapping);
}

int qptTextureLOD(qpfLOD* lod, qptTextureMapping* m) {
  if (lod == nullptr || m == nullptr) return qpgNullPointer("qptTextureLOD");
  for (qpfPatch* p = qpfGetFrstPatch(lod); p != nullptr; p = qpfGetNextPatch(p)) {
    if (qptPlaneTexturePatch(p, m) != 0) return -1;
  }
  return 0;
}

int qptTextureObject(qpfObject* object, qptTextureMapping* m) {
  if (object == nullptr || m == nullptr) return qpgNullPointer("qptTextureObject");
  for (qpfLOD* l = qpfGetFrstLOD(object); l != nullptr; l = qpfGetNextLOD(l)) {
    if (qptTextureLOD(l, m) != 0) return -1;
  }
  return 0;
}

int qptTextureFile(qpfFile* file, qptTextureMapping* m) {
  if (file == nullptr || m == nullptr) return qpgNullPointer("qptTextureFile");
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    if (qptTextureObject(o, m) != 0) return -1;
  }
  return 0;
}
