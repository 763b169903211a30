// Loading geometry into a mesh: a large triangle soup leaves the mesh one
// copy of every distinct vertex, whole, and gives the read's blocks back.
#include "ptool/ptmload.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfvertex.h"
#include "ptool/ptmesh.h"
#include "ptool/ptunload.h"
#include "ptool/support/meshfixture.h"
#include "util/qu.h"

namespace {

using meshfix::Pt;

// Grid point (i, j), its texture telling it apart from its neighbours.
Pt gridPoint(int i, int j) {
  Pt p{static_cast<float>(i), static_cast<float>(j), static_cast<float>((i * 7 + j * 3) % 5)};
  p.u = 0.5f * static_cast<float>(i);
  p.v = -0.25f * static_cast<float>(j);
  return p;
}

// The load walks the soup in file order: every read vertex is freed or
// moved, the mesh keeps one vertex of each grid point with its texture,
// the triangles are the polygons' and strips' in order, and the blocks the
// soup was read into go back (a span holds about 16000 vertices) while the
// load runs, and only then.
TEST(PtMeshLoad, SoupKeepsOneWholeCopyOfEachVertexAndGivesTheReadBack) {
  constexpr int kGrid = 256;
  qpfPatch* patch = meshfix::makePatch(0x08);
  std::vector<std::array<Pt, 3>> expected;
  for (int i = 0; i + 1 < kGrid; ++i) {
    for (int j = 0; j + 1 < kGrid; ++j) {
      const Pt a = gridPoint(i, j);
      const Pt b = gridPoint(i + 1, j);
      const Pt c = gridPoint(i + 1, j + 1);
      const Pt d = gridPoint(i, j + 1);
      if (j % 16 == 5) {
        // A strip of the two: (a, b, d) then (b, c, d) by the alternating rule.
        meshfix::addTristrip(patch, {a, b, d, c});
        expected.push_back({a, b, d});
        expected.push_back({b, c, d});
      } else {
        meshfix::addPolygon(patch, {a, b, c});
        meshfix::addPolygon(patch, {a, c, d});
        expected.push_back({a, b, c});
        expected.push_back({a, c, d});
      }
    }
  }
  const int64_t spansRead = quMappedSpanCount();
  qptMesh* mesh = qptCreateMesh(65521, 0);
  ASSERT_EQ(qptMeshLoadPatch(mesh, patch), 0);
  EXPECT_EQ(MeshNoVertices(mesh), kGrid * kGrid);
  EXPECT_EQ(qpfLiveVertexCount(), static_cast<int64_t>(kGrid) * kGrid) << "every read vertex was freed or moved";
  EXPECT_LE(quMappedSpanCount(), spansRead / 2) << "the read's blocks went back";
  ASSERT_EQ(MeshNoTriangles(mesh), static_cast<int32_t>(expected.size()));
  size_t k = 0;
  for (const qptTriangle* t = mesh->firstTriangle; t != nullptr && k < expected.size(); t = t->next, ++k) {
    for (int s = 0; s < 3; ++s) {
      float uv[2] = {};
      ASSERT_EQ(qpfGetVertexTexture(t->vertex[s], uv), 0);
      const Pt& want = expected[k][static_cast<size_t>(s)];
      EXPECT_EQ(t->vertex[s]->point[0], want.x) << k;
      EXPECT_EQ(t->vertex[s]->point[1], want.y) << k;
      EXPECT_EQ(t->vertex[s]->point[2], want.z) << k;
      EXPECT_EQ(uv[0], want.u) << k;
      EXPECT_EQ(uv[1], want.v) << k;
    }
  }
  qptMeshUnloadMesh(mesh, 0);
  qptFreeMesh(mesh);
  qpfFreePatch(patch);
  EXPECT_EQ(qpfLiveVertexCount(), 0);
  // The load closed its return: blocks freed after it keep their pages for
  // the next model.
  std::vector<qpfVertex*> made;
  for (int i = 0; i < 12 * 16384; ++i) made.push_back(qpfCreateVertex());
  const int64_t spansMade = quMappedSpanCount();
  for (qpfVertex* v : made) qpfFreeVertex(v);
  EXPECT_EQ(quMappedSpanCount(), spansMade);
  qpfFreeAllVertices();
}

}  // namespace
