// Vertex attributes a tool adds to a model read without them (as hqmnorm
// adds normals): written on the mesh's vertices after the load, they come
// out of every unload mode on the right vertices, whether the pmesh pool's
// records are moved into pool order or kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfvertex.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptunload.h"
#include "util/edition.h"

namespace {

constexpr uint32_t kTristrips = 0;
constexpr uint32_t kStripLists = 0x30000;
constexpr uint32_t kTriFaces = 0x10000;
constexpr uint32_t kPolygons8 = 0x10008;

// The normal the tool gives the vertex at `point`.
void normalOf(const float point[3], float normal[3]) {
  normal[0] = point[0] * 0.25f + 1;
  normal[1] = -point[1];
  normal[2] = point[0] * point[1] + 0.5f;
}

// A soup of side x side cells, two triangles each, read without attributes.
qpfPatch* soup(int side) {
  qpfPatch* patch = qpfCreatePatch();
  patch->vertexFlags = 0;
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) {
      const auto x = static_cast<float>(i);
      const auto y = static_cast<float>(j);
      const float halves[2][9] = {{x, y, 0, x + 1, y, 0, x + 1, y + 1, 0}, {x, y, 0, x + 1, y + 1, 0, x, y + 1, 0}};
      for (const auto& corners : halves) {
        qpfGeometry* g = qpfCreatePolygon();
        EXPECT_EQ(qpfAppendVertexValues(g, corners, 3, 0, 0), 0);
        qpfAddGeometry(patch, g);
      }
    }
  }
  return patch;
}

TEST(PtMeshAttributes, NormalsWrittenAfterTheLoadComeOutOfEveryUnload) {
  kqt::qSetEdition(kqt::kEditionHqm);
  qpfFreeAllVertices();
  ASSERT_EQ(qpfSetVertexFlag(0x0b, 0, 0), 0);
  constexpr int kSide = 120;  // 28800 triangles, 14641 vertices: more than a span of records read
  for (const uint32_t mode : {kTristrips, kStripLists, kTriFaces, kPolygons8}) {
    for (const bool keep : {false, true}) {
      SCOPED_TRACE(testing::Message() << std::hex << mode << " keep " << keep);
      qptKeepPoolRecords = keep;
      qpfPatch* patch = soup(kSide);
      qptMesh* mesh = qptCreateMesh(4093, 0);
      ASSERT_EQ(qptMeshLoadPatch(mesh, patch), 0);
      // The tool's pass: every vertex of the mesh gets its normal.
      int64_t set = 0;
      for (qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) {
        for (int k = 0; k < 3; ++k) {
          qpfVertex* v = t->vertex[k];
          float normal[3];
          normalOf(v->point, normal);
          ASSERT_EQ(qpfSetVertexNormal(v, normal), 0);
          ++set;
        }
      }
      ASSERT_GT(set, 0);
      patch->vertexFlags = kqpfVertexNormal;
      ASSERT_EQ(qptMeshUnloadPatch(patch, mesh, mode), 0);
      EXPECT_EQ(MeshNoTriangles(mesh), 0);
      qptFreeMesh(mesh);
      int64_t checked = 0;
      for (qpfGeometry* g = patch->firstGeometry; g != nullptr; g = g->next) {
        for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfVertexNext(v), ++checked) {
          float want[3];
          float got[3] = {};
          normalOf(v->point, want);
          ASSERT_EQ(qpfGetVertexNormal(v, got), 0);
          ASSERT_EQ(got[0], want[0]) << checked;
          ASSERT_EQ(got[1], want[1]) << checked;
          ASSERT_EQ(got[2], want[2]) << checked;
          float rgba[4] = {1, 1, 1, 1};
          ASSERT_EQ(qpfGetVertexColour(v, rgba), 0);
          ASSERT_EQ(rgba[0], 0.0f) << "a word never written stays zero";
        }
      }
      EXPECT_GE(checked, int64_t{(kSide + 1) * (kSide + 1)});
      qpfFreePatch(patch);
      EXPECT_EQ(qpfLiveVertexCount(), 0);
    }
  }
  qptKeepPoolRecords = false;
  qpfFreeAllVertices();
}

}  // namespace
