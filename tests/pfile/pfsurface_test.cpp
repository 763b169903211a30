// Surface record: defaults, material setters, the merge comparison and deep
// copies.
#include "pfile/pfsurface.h"

#include <gtest/gtest.h>

#include "pfile/pfobject.h"
#include "pfile/support/modelfixture.h"
#include "util/edition.h"

namespace {

using kqtmodel::heapText;

// Pairs the setup and release of a surface that lives on the stack. qpfFreeSurface therefore has
// to release what the surface holds and not the structure itself, and a test may end at any point
// without losing a text.
struct Surface {
  qpfSurface s{};
  Surface() { qpfInitSurface(&s); }
  ~Surface() { qpfFreeSurface(&s); }
};

TEST(Surface, NewObjectAndPatchHaveTheDefault) {
  qpfObject* object = qpfCreateObject();
  qpfPatch* patch = qpfCreatePatch();
  for (qpfSurface* s : {qpfGetObjectSurface(object), qpfGetPatchSurface(patch)}) {
    EXPECT_EQ(s->lineWidth, 1);
    EXPECT_EQ(s->name, nullptr);
    EXPECT_EQ(s->frontKind, 0);
    EXPECT_EQ(s->backKind, 0);
    EXPECT_EQ(s->drawMode, 0);
    EXPECT_EQ(s->vertexFlags, 0);
    EXPECT_EQ(s->special, nullptr);
  }
  // The surface sits at the very start of the object, so the address of one is the address of the
  // other.
  EXPECT_EQ(static_cast<void*>(qpfGetObjectSurface(object)), static_cast<void*>(object));
  qpfFreeObject(object);
  qpfFreePatch(patch);
}

// The setter takes the text over for either kind. With the default kind it releases the text at
// once and the getter reports null, so a caller must not use the pointer after the call.
TEST(Surface, MaterialKeepsANameOnlyForTheNamedKind) {
  Surface a;
  qpfSetSurfaceF_Material(&a.s, kqpfMaterialDefault, heapText("ignored"));  // released (leak checker)
  char* name = a.s.name;
  EXPECT_EQ(qpfGetSurfaceF_Material(&a.s, &name), kqpfMaterialDefault);
  EXPECT_EQ(name, nullptr);
  qpfSetSurfaceB_Material(&a.s, kqpfMaterialNamed, heapText("red"));
  EXPECT_EQ(qpfGetSurfaceB_Material(&a.s, &name), kqpfMaterialNamed);
  EXPECT_STREQ(name, "red");
  qpfSetSurfaceB_Material(&a.s, kqpfMaterialNamed, heapText("blue"));  // the old name is released
  EXPECT_EQ(qpfGetSurfaceB_Material(&a.s, &name), kqpfMaterialNamed);
  EXPECT_STREQ(name, "blue");
}

// A result of 0 means that the two surfaces may merge, 1 that they must stay apart. Line width
// counts in wireframe (mode 1) but not when filled (mode 0), so widths 1 and 3 give 1 and 0. Names
// do not count, and neither do locks in the edition in force here. A special block on one side is
// enough to differ, even an empty one.
TEST(Surface, CompareDecidesMerging) {
  struct Case {
    const char* what;
    void (*a)(qpfSurface*);
    void (*b)(qpfSurface*);
    int expected;
  } cases[] = {
      {"filled, widths 1 and 3", [](qpfSurface*) {}, [](qpfSurface* s) { qpfSetSurfaceDrawMode(s, 0, 3); }, 0},
      {"wireframe, widths 1 and 3", [](qpfSurface* s) { qpfSetSurfaceDrawMode(s, 1, 1); },
       [](qpfSurface* s) { qpfSetSurfaceDrawMode(s, 1, 3); }, 1},
      {"wireframe, same width", [](qpfSurface* s) { qpfSetSurfaceDrawMode(s, 1, 3); },
       [](qpfSurface* s) { qpfSetSurfaceDrawMode(s, 1, 3); }, 0},
      {"names differ", [](qpfSurface* s) { qpfSetSurfaceName(s, heapText("a")); },
       [](qpfSurface* s) { qpfSetSurfaceName(s, heapText("b")); }, 0},
      {"locks differ", [](qpfSurface* s) { qpfSetSurfaceLock(s, 1); }, [](qpfSurface*) {}, 0},
      {"front names differ", [](qpfSurface* s) { qpfSetSurfaceF_Material(s, 1, heapText("a")); },
       [](qpfSurface* s) { qpfSetSurfaceF_Material(s, 1, heapText("b")); }, 1},
      {"back kinds differ", [](qpfSurface* s) { qpfSetSurfaceB_Material(s, 3, nullptr); }, [](qpfSurface*) {}, 1},
      {"facet", [](qpfSurface* s) { qpfSetSurfaceFacet(s, 3); }, [](qpfSurface*) {}, 1},
      {"decal", [](qpfSurface* s) { qpfSetSurfaceDecal(s, 7); }, [](qpfSurface*) {}, 1},
      {"vertex flags", [](qpfSurface* s) { qpfSetSurfaceVertex(s, 8, 1); }, [](qpfSurface*) {}, 1},
      {"special", [](qpfSurface* s) { qpfSetSurfaceSpecial(s, qpfCreateString()); }, [](qpfSurface*) {}, 1},
  };
  for (const Case& c : cases) {
    // Fresh surfaces for each row keep one row's settings out of the next. Both orders are
    // compared because the answer must not depend on which surface comes first.
    Surface a;
    Surface b;
    c.a(&a.s);
    c.b(&b.s);
    EXPECT_EQ(qpfCmpSurface(&a.s, &b.s), c.expected) << c.what;
    EXPECT_EQ(qpfCmpSurface(&b.s, &a.s), c.expected) << c.what << " (reversed)";
  }
}

TEST(Surface, NewestConverterComparesTheLock) {
  Surface a;
  Surface b;
  qpfSetSurfaceLock(&a.s, 1);
  // The edition is a global setting and not part of the surface, so the same pair gives 1 and then
  // 0. The second call also leaves kEditionHqm in force, where locks are ignored as the table
  // above expects.
  kqt::qSetEdition(kqt::kEditionConverterNewest);
  EXPECT_EQ(qpfCmpSurface(&a.s, &b.s), 1);
  kqt::qSetEdition(kqt::kEditionHqm);
  EXPECT_EQ(qpfCmpSurface(&a.s, &b.s), 0);
}

// The second argument is a mask and may hold several bits: 2 | 9 = 11, and clearing 9 (8 + 1)
// leaves 2. In the last call 0x100 has a low byte of 0, so it clears bit 8, which is already
// clear, and the flags stay 2.
TEST(Surface, VertexBitsAreSetAndCleared) {
  Surface a;
  qpfSetSurfaceVertex(&a.s, 2, 1);
  qpfSetSurfaceVertex(&a.s, 9, 1);
  EXPECT_EQ(qpfGetSurfaceVertex(&a.s), 11);
  qpfSetSurfaceVertex(&a.s, 9, 0);
  EXPECT_EQ(qpfGetSurfaceVertex(&a.s), 2);
  qpfSetSurfaceVertex(&a.s, 8, 0x100);  // the set flag is tested as a byte: 0
  EXPECT_EQ(qpfGetSurfaceVertex(&a.s), 2);
}

TEST(Surface, CopiesAreDeep) {
  Surface a;
  Surface b;
  qpfSetSurfaceName(&a.s, heapText("hull"));
  qpfSetSurfaceF_Material(&a.s, 1, heapText("steel"));
  qpfSetSurfaceSpecial(&a.s, qpfCreateString());
  qpfCopySurface(&b.s, &a.s);
  a.s.name[0] = 'X';
  EXPECT_STREQ(b.s.name, "hull");
  EXPECT_NE(b.s.frontName, a.s.frontName);
  EXPECT_NE(b.s.special, a.s.special);
  // The names are now "Xull" and "hull", yet the result is 0 because names are not compared. The
  // front materials are separate copies of "steel", so they match by text and not by pointer.
  EXPECT_EQ(qpfCmpSurface(&a.s, &b.s), 0);
  // Setting over a surface releases its texts first (leak checker).
  qpfSetSurface(&b.s, &a.s);
  EXPECT_STREQ(b.s.name, "Xull");
  // Reset releases the texts and puts the defaults back, width 1 included, so the surface is ready
  // for use and its destructor can still run.
  qpfResetSurface(&a.s);
  EXPECT_EQ(a.s.name, nullptr);
  EXPECT_EQ(a.s.lineWidth, 1);
}

// The width is kept in one byte: 0x105 is 261, and 261 - 256 = 5.
TEST(Surface, DrawModeKeepsTheWidthsLowByte) {
  Surface a;
  qpfSetSurfaceDrawMode(&a.s, 2, 0x105);
  uint8_t width = 0;
  EXPECT_EQ(qpfGetSurfaceDrawMode(&a.s, &width), 2);
  EXPECT_EQ(width, 5);
}

}  // namespace
