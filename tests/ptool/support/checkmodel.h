// Small models built in code for the check, coalescing, rounding and range
// fitting tests (and the check and merge tool tests, which write them to
// disk). Header-only so that test folders other than this one can use it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "pfile/pfmodel.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace checkmodel {

// One vertex's values; the ones a patch's flags do not name are ignored.
struct V {
  float p[3];
  float n[3] = {0, 0, 1};
  float c[4] = {0.5f, 0.5f, 0.5f, 1};
  float t[2] = {0, 0};
};

struct FileDeleter {
  void operator()(qpfFile* f) const { qpfKillFile(f); }
};
using FilePtr = std::unique_ptr<qpfFile, FileDeleter>;

// Separate storage for normals and colours, so tests can set both. Call
// before any vertex of the test exists.
inline void useSeparateLayout() {
  qpfFreeAllVertices();
  (void)qpfSetVertexFlag(0x0b, 0, 0);
}

inline FilePtr newFile(const char* name = "model") { return FilePtr(qpfNewFile(name)); }

inline qpfObject* addObject(qpfFile* f) {
  qpfObject* o = qpfCreateObject();
  qpfAddObject(f, o);
  return o;
}

inline qpfLOD* addLOD(qpfObject* o, float in = -1, float out = 0) {
  qpfLOD* l = qpfCreateLOD();
  qpfSetLODDistance(l, in, out);
  qpfAddLOD(o, l);
  return l;
}

inline qpfPatch* addPatch(qpfLOD* l, int32_t flags = 0) {
  qpfPatch* p = qpfCreatePatch();
  qpfSetSurfaceVertex(p, flags, 1);
  qpfAddPatch(l, p);
  return p;
}

inline qpfVertex* makeVertex(const V& v) {
  qpfVertex* x = qpfCreateVertex();
  qpfSetVertexPoint(x, v.p);
  qpfSetVertexNormal(x, v.n);
  qpfSetVertexColour(x, v.c);
  qpfSetVertexTexture(x, v.t);
  return x;
}

// A polygon, strip, line or point list (kind C, D, E, J, P) of the vertices.
inline qpfGeometry* addVertices(qpfPatch* p, int32_t kind, const std::vector<V>& vs) {
  qpfGeometry* g = nullptr;
  switch (kind) {
    case kqpfPolygon: g = qpfCreatePolygon(); break;
    case kqpfTristrip: g = qpfCreateTristrip(); break;
    case kqpfPolystrip: g = qpfCreatePolystrip(); break;
    case kqpfLine: g = qpfCreateLine(); break;
    default: g = qpfCreatePoint(); break;
  }
  for (const V& v : vs) qpfAddVERTEX(g, makeVertex(v));
  qpfAddGeometry(p, g);
  return g;
}

// A pmesh of the vertices with one connection list of faces of `pcount`.
inline qpfGeometry* addPmesh(qpfPatch* p, const std::vector<V>& vs, int32_t pcount,
                             const std::vector<int32_t>& indices) {
  qpfGeometry* g = qpfCreatePmesh();
  for (const V& v : vs) qpfAddVERTEX(g, makeVertex(v));
  if (!indices.empty()) {
    int32_t faces = static_cast<int32_t>(indices.size()) / pcount;
    qpfCList* cl = qpfCreateCList(pcount, faces);
    for (int32_t f = 0; f < faces; ++f) qpfSetCListFace(cl, f, &indices[static_cast<size_t>(f * pcount)]);
    qpfAddCList(g, cl);
  }
  qpfAddGeometry(p, g);
  return g;
}

inline void addStripList(qpfGeometry* pmesh, int32_t pcount, const std::vector<int32_t>& indices) {
  qpfSList* sl = qpfCreateSList(pcount, static_cast<int32_t>(indices.size()));
  for (size_t i = 0; i < indices.size(); ++i) qpfSetSListVertex(sl, static_cast<int32_t>(i), indices[i]);
  qpfAddSList(pmesh, sl);
}

// A sphere list of (centre, radius) nodes.
inline qpfGeometry* addSpheres(qpfPatch* p, std::initializer_list<std::vector<float>> nodes) {
  qpfGeometry* g = qpfCreateSphere();
  for (const std::vector<float>& n : nodes) {
    qpfSphereNode* s = qpfCreateSphereNode();
    qpfSetSphereNodeData(s, n[3], n.data());
    qpfAddSphere(g, s);
  }
  qpfAddGeometry(p, g);
  return g;
}

// A unit triangle at height z.
inline std::vector<V> triangle(float z = 0) {
  return {V{{0, 0, z}}, V{{1, 0, z}}, V{{0, 1, z}}};
}

inline int32_t countGeometries(const qpfPatch* p) {
  int32_t n = 0;
  for (qpfGeometry* g = qpfGetFrstGeometry(p); g != nullptr; g = qpfGetNextGeometry(g)) ++n;
  return n;
}

inline int32_t countPatches(const qpfLOD* l) {
  int32_t n = 0;
  for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p)) ++n;
  return n;
}

inline int32_t countLODs(const qpfObject* o) {
  int32_t n = 0;
  for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) ++n;
  return n;
}

// A test with a fresh reporting state, the separate vertex layout and one
// empty file record; the hqm line is restored afterwards.
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qpgResetLogState();
    useSeparateLayout();
    file_ = newFile();
  }
  void TearDown() override {
    file_.reset();
    kqt::qSetEdition(kqt::kEditionHqm);
    qpfFreeAllVertices();
  }
  FilePtr file_;
};

}  // namespace checkmodel
