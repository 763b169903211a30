// Content counts: the refusal before the first count, the worked examples
// and the clamp of strips too short to hold a face.
#include "pfile/pfcount.h"

#include <gtest/gtest.h>

#include "pfile/support/modelfixture.h"
#include "util/pgeneral.h"

namespace {

using kqtmodel::clistOf;
using kqtmodel::Log;
using kqtmodel::ModelTest;
using kqtmodel::withVertices;

// The tests build small model records in memory, run the content count over them and compare the
// getters with hand-worked numbers. The counts live in slots on the record: they start at -1, the
// counting pass fills them, and the getters read them without counting again. A test that changes
// the model must therefore count again before it reads.
class Counts : public ModelTest {};

TEST_F(Counts, GettersRefuseBeforeTheFirstCount) {
  qpfFilePtr file(qpfNewFile("f"));
  {
    // Log sits in its own block so that its text holds just the two refusals checked below.
    Log log;
    EXPECT_EQ(qpfGetFileNoPolygons(file.get()), -1);
    EXPECT_EQ(qpgLogState.lastError, kErrWrongState);
    EXPECT_EQ(qpfGetFileTotNoTriangles(file.get()), -1);
    EXPECT_EQ(log.text(),
              "prog Error: Attempt to qpfGetFileNoPolygons before call to qpfCountFileContent.\n"
              "prog Error: Attempt to qpfGetFileTotNoTriangles before call to qpfCountFileContent.\n");
  }
  // Counting materials alone does not open the getters. The refusal below shows that a full
  // content count must come first.
  qpfCountMaterials(file.get());  // the objects slot is still -1
  Log log;
  EXPECT_EQ(qpfGetFileNoMaterials(file.get()), -1);
  qpfCountFileContent(file.get());
  // After a full count an empty record gives 0, which callers can tell from the -1 of a record not
  // yet counted.
  EXPECT_EQ(qpfGetFileNoMaterials(file.get()), 0);
  EXPECT_EQ(qpfGetFileNoObjects(file.get()), 0);
}

TEST_F(Counts, WorkedExamples) {
  qpfFilePtr file(qpfNewFile("f"));
  qpfPatch* patch = kqtmodel::onePatchFile(file.get());  // its LOD is implicit
  qpfAddGeometry(patch, withVertices(qpfCreateTristrip(), 5));
  qpfGeometry* pmesh = withVertices(qpfCreatePmesh(), 4);
  qpfCList* triangles = qpfCreateCList(3, 10);
  qpfAddCList(pmesh, triangles);
  qpfAddGeometry(patch, pmesh);
  ASSERT_EQ(qpfCountFileContent(file.get()), 0);
  EXPECT_EQ(qpfGetFileNoObjects(file.get()), 1);
  EXPECT_EQ(qpfGetFileNoLODs(file.get()), 0);
  EXPECT_EQ(qpfGetFileNoPatches(file.get()), 1);
  EXPECT_EQ(qpfGetFileNoTristrips(file.get()), 1);
  // A strip of n vertices holds n - 2 triangles, so 5 vertices give 3.
  EXPECT_EQ(qpfGetFileNoTriangles(file.get()), 3);
  EXPECT_EQ(qpfGetFileNoVertices(file.get()), 9);  // strip 5 + pool 4
  EXPECT_EQ(qpfGetFileNoCFaces(file.get()), 10);
  // The product is faces times vertices per face: 10 * 3 = 30.
  EXPECT_EQ(qpfGetFileCFtimesP(file.get()), 30);
  // The total adds strip triangles and connection list faces: 3 + 10 = 13.
  EXPECT_EQ(qpfGetFileTotNoTriangles(file.get()), 13);
  EXPECT_EQ(qpfGetFileNoGeometries(file.get()), 2);
  EXPECT_EQ(qpfGetFileNoPmeshes(file.get()), 1);
  EXPECT_EQ(qpfGetFileNoCLists(file.get()), 1);
  EXPECT_EQ(file->counts[kqpfCountReserved], 0);

  // Freeing the list also has to take it off its pmesh, or the next count would still walk it.
  qpfFreeCList(triangles);
  qpfAddCList(pmesh, qpfCreateCList(4, 10));
  qpfGetFrstLOD(qpfGetFrstObject(file.get()))->inDistance = 0;  // now explicit
  qpfCountFileContent(file.get());
  // Faces are counted as triangles. A face of 4 vertices makes two, so 10 faces give 10 * (4 - 2)
  // = 20. The earlier 10 is not added in, so a recount starts from zero.
  EXPECT_EQ(qpfGetFileNoCFaces(file.get()), 20);
  // The product uses the triangle count, not the 10 stored faces: 20 * 4 = 80.
  EXPECT_EQ(qpfGetFileCFtimesP(file.get()), 80);
  EXPECT_EQ(qpfGetFileNoLODs(file.get()), 1);
}

TEST_F(Counts, EveryKindHasItsSlots) {
  qpfFilePtr file(qpfNewFile("f"));
  qpfPatch* patch = kqtmodel::onePatchFile(file.get());
  qpfAddGeometry(patch, withVertices(qpfCreatePolygon(), 4));
  qpfAddGeometry(patch, withVertices(qpfCreatePolystrip(), 6));
  qpfAddGeometry(patch, withVertices(qpfCreateLine(), 2));
  qpfAddGeometry(patch, withVertices(qpfCreatePoint(), 7));
  qpfGeometry* spheres = qpfCreateSphere();
  qpfAddSphere(spheres, qpfCreateSphereNode());
  qpfAddGeometry(patch, spheres);
  qpfGeometry* text = qpfCreateText();
  qpfAddText(text, qpfCreateTextNode());
  qpfAddText(text, qpfCreateTextNode());
  qpfAddGeometry(patch, text);
  qpfGeometry* pmesh = withVertices(qpfCreatePmesh(), 3);
  qpfSList* strip = qpfCreateSList(3, 6);
  qpfAddSList(pmesh, strip);
  qpfAddGeometry(patch, pmesh);
  {
    Log log;
    qpfMaterial* nameless = qpfCreateMaterial();
    EXPECT_EQ(qpfAddMaterial(file.get(), nameless), nullptr);  // refused; still the caller's
    qpfFreeMaterial(nameless);
  }
  qpfMaterial* m = qpfCreateMaterial();
  qpfSetMaterialName(m, kqtmodel::heapText("m"));
  qpfAddMaterial(file.get(), m);
  qpfCountFileContent(file.get());
  EXPECT_EQ(qpfGetFileNoMaterials(file.get()), 1);
  EXPECT_EQ(qpfGetFileNoPolygons(file.get()), 1);
  EXPECT_EQ(qpfGetFileNoPolygonVertices(file.get()), 4);
  EXPECT_EQ(qpfGetFileNoPolystrips(file.get()), 1);
  // These come from the polystrip alone, 6 - 2 = 4. The polygon has its own slots and adds nothing
  // here.
  EXPECT_EQ(qpfGetFileNoTriangles(file.get()), 4);
  EXPECT_EQ(qpfGetFileNoLines(file.get()), 1);
  EXPECT_EQ(qpfGetFileNoLineNodes(file.get()), 2);
  EXPECT_EQ(qpfGetFileNoPointLists(file.get()), 1);
  EXPECT_EQ(qpfGetFileNoPoints(file.get()), 7);
  EXPECT_EQ(qpfGetFileNoSphereLists(file.get()), 1);
  EXPECT_EQ(qpfGetFileNoSpheres(file.get()), 1);
  EXPECT_EQ(qpfGetFileNoTexts(file.get()), 1);
  EXPECT_EQ(qpfGetFileNoTextStrings(file.get()), 2);
  EXPECT_EQ(qpfGetFileNoSLists(file.get()), 1);
  // A strip list follows the strip rule: 6 entries give 6 - 2 = 4 faces, and 4 * 3 = 12 for the
  // product below.
  EXPECT_EQ(qpfGetFileNoSFaces(file.get()), 4);
  EXPECT_EQ(qpfGetFileSFtimesP(file.get()), 12);
  EXPECT_EQ(qpfGetFileNoVertices(file.get()), 9);  // polystrip 6 + pool 3; not polygon, line, points
}

TEST_F(Counts, StripsTooShortForAFaceCountZero) {
  qpfFilePtr file(qpfNewFile("f"));
  qpfPatch* patch = kqtmodel::onePatchFile(file.get());
  // One vertex would give 1 - 2 = -1 triangles without the clamp.
  qpfAddGeometry(patch, withVertices(qpfCreateTristrip(), 1));
  qpfGeometry* pmesh = withVertices(qpfCreatePmesh(), 3);
  qpfAddSList(pmesh, qpfCreateSList(3, 0));
  // The clamp has to work on each list before summing. Unclamped, lengths 0 and 1 would add -2 and
  // -1, and the product would become -9.
  qpfAddSList(pmesh, qpfCreateSList(3, 1));
  qpfAddGeometry(patch, pmesh);
  qpfCountFileContent(file.get());
  EXPECT_EQ(qpfGetFileNoTriangles(file.get()), 0);
  EXPECT_EQ(qpfGetFileNoSFaces(file.get()), 0);
  EXPECT_EQ(qpfGetFileSFtimesP(file.get()), 0);
  EXPECT_EQ(qpfGetFileTotNoTriangles(file.get()), 0);
}

}  // namespace
