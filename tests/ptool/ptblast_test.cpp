// The per-patch blast and box blasting: thin closed boxes become one
// two-sided quadrilateral through their middle in a new patch.
#include "ptool/ptblast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfsurface.h"
#include "pfile/pfvertex.h"
#include "ptool/support/checkmodel.h"
#include "ptool/support/meshfixture.h"
#include "ptool/support/shapes.h"

namespace {

using checkmodel::V;
using shapes::Tris;

class PtBlast : public checkmodel::ModelTest {
 protected:
  // A patch of the triangles (one polygon each) in a fresh LOD.
  qpfPatch* patchOf(const Tris& tris, int32_t flags = 0) {
    lod_ = checkmodel::addLOD(checkmodel::addObject(file_.get()));
    qpfPatch* p = checkmodel::addPatch(lod_, flags);
    for (const shapes::Tri& t : tris) {
      std::vector<V> vs;
      for (const shapes::P& q : t) vs.push_back(V{{q[0], q[1], q[2]}});
      checkmodel::addVertices(p, kqpfPolygon, vs);
    }
    return p;
  }
  int blast(qpfPatch* p, int32_t box, int32_t cylinders) {
    state_.boxBlast = box;
    state_.cylinderBlast = cylinders;
    int32_t dropped = -1;
    const int result = qptBlastPatch(p, 511, &state_, 0x10000, &dropped, 0);
    EXPECT_EQ(dropped, 0);
    return result;
  }
  static size_t triangles(qpfPatch* p) { return meshfix::patchTriangles(p).size(); }
  // The points of the patch's vertices.
  static std::vector<shapes::P> points(qpfPatch* p) {
    std::vector<shapes::P> out;
    for (qpfGeometry* g = qpfGetFrstGeometry(p); g != nullptr; g = qpfGetNextGeometry(g)) {
      for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) {
        out.push_back({v->point[0], v->point[1], v->point[2]});
      }
    }
    return out;
  }
  qpfLOD* lod_ = nullptr;
  qptCylBlastState state_;
};

Tris withoutEnds(Tris box) {
  box.erase(box.begin(), box.begin() + 4);  // the faces at z = 0 and z = dz
  return box;
}

TEST_F(PtBlast, ThinBoxBecomesOneMidQuad) {
  struct Case {
    const char* name;
    Tris model;
    size_t left;       // triangles left in the blasted patch
    bool quad;         // a box patch with one quadrilateral
  };
  // Side faces meeting at 80 degrees (at the other two long edges at 100):
  // the section is a parallelogram, and the ends are sheared too, so no
  // walk round the box in another direction meets right angles either.
  const float c80 = static_cast<float>(std::cos(80 * shapes::kPi / 180));
  const float s80 = static_cast<float>(std::sin(80 * shapes::kPi / 180));
  shapes::Place slanted;
  slanted.y = {c80, s80, 0};
  slanted.z = {c80, 0, s80};
  std::vector<Case> cases = {
      {"0.5 x 4 x 20", shapes::box(0.5, 4, 20), 0, true},
      {"2 thick", shapes::box(2, 4, 20), 12, false},
      {"open ends", withoutEnds(shapes::box(0.5, 4, 20)), 0, true},
      {"80 degrees", shapes::box(0.5, 4, 20, slanted), 12, false},
      {"too short for its side", shapes::box(0.5, 0.8, 20), 12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qpfPatch* p = patchOf(c.model);
    ASSERT_EQ(blast(p, 1, 0), 0);
    EXPECT_EQ(triangles(p), c.left);
    qpfPatch* box = qpfGetNextPatch(p);
    ASSERT_EQ(box != nullptr, c.quad);
    if (!c.quad) continue;
    EXPECT_EQ(triangles(box), 2u);
    char* name = nullptr;
    EXPECT_EQ(qpfGetSurfaceB_Material(box, &name), 3);  // back the same as the front
    std::set<std::array<float, 3>> corners;
    for (const shapes::P& q : points(box)) corners.insert(q);
    const std::set<std::array<float, 3>> expected = {{0.25f, 0, 0}, {0.25f, 4, 0}, {0.25f, 0, 20}, {0.25f, 4, 20}};
    EXPECT_EQ(corners, expected);
  }
}

TEST_F(PtBlast, BlastingClearsNormalColourAndTextureFlags) {
  for (bool thin : {true, false}) {
    qpfPatch* p = patchOf(shapes::box(thin ? 0.5 : 2, 4, 20), 1 | 2 | 8);
    ASSERT_EQ(blast(p, 1, 1), 0);
    EXPECT_EQ(qpfGetSurfaceVertex(p) & (1 | 2 | 8), 0);
  }
}

TEST_F(PtBlast, TwoSidedPanelIsNoBoxAndNothingIsRemovedTwice) {
  // Front and back of a thin strip share their corners: the walk runs from
  // front to back and meets the same triangles and corners again.
  Tris panel;
  const shapes::P a{0, 0, 0}, b{0.5f, 0, 0}, c{0.5f, 20, 0}, d{0, 20, 0};
  panel.push_back({a, b, c});
  panel.push_back({a, c, d});
  panel.push_back({a, c, b});
  panel.push_back({a, d, c});
  qpfPatch* p = patchOf(panel);
  ASSERT_EQ(blast(p, 1, 1), 0);
  EXPECT_EQ(triangles(p), 4u);
  EXPECT_EQ(qpfGetNextPatch(p), nullptr);
}

TEST_F(PtBlast, BoxAndCylinderInOnePatch) {
  Tris model = shapes::box(0.5, 4, 20);
  shapes::append(model, shapes::tube(24, 4, 1.0, 8.0, shapes::along({0, 0, 1}, {10, 10, 0})));
  qpfPatch* p = patchOf(model);
  ASSERT_EQ(blast(p, 1, 1), 0);
  EXPECT_EQ(triangles(p), 0u);
  qpfPatch* box = qpfGetNextPatch(p);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(triangles(box), 2u);
  qpfPatch* cylinders = qpfGetNextPatch(box);
  ASSERT_NE(cylinders, nullptr);
  EXPECT_EQ(triangles(cylinders), 12u);
  EXPECT_EQ(qpfGetNextPatch(cylinders), nullptr);
}

TEST_F(PtBlast, TrianglesTriedWithoutSuccessUnloadInAGroupOfTheirOwn) {
  Tris model = shapes::tube(6, 2, 1.0, 4.0);
  model.push_back({shapes::P{50, 50, 0}, shapes::P{51, 50, 0}, shapes::P{50, 51, 0}});  // never tried
  qpfPatch* p = patchOf(model);
  state_.maxRadius = {0.5f};  // no range holds the tube: its bands fail
  ASSERT_EQ(blast(p, 0, 1), 0);
  EXPECT_EQ(triangles(p), model.size());
  EXPECT_EQ(checkmodel::countGeometries(p), 2);  // one pmesh per key
  EXPECT_EQ(qpfGetNextPatch(p), nullptr);
}

TEST_F(PtBlast, EmptyPatchGivesNoNewPatches) {
  qpfPatch* p = patchOf({});
  ASSERT_EQ(blast(p, 1, 1), 0);
  EXPECT_EQ(qpfGetNextPatch(p), nullptr);
  EXPECT_EQ(triangles(p), 0u);
}

}  // namespace
