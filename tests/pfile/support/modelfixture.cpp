// Shared helpers of the model tests.
#include "pfile/support/modelfixture.h"

#include <cstdlib>

#include "util/edition.h"
#include "util/pgeneral.h"

namespace kqtmodel {

// The pool is emptied before the vertex layout is set, so no vertex left by an earlier test
// carries over.
void ModelTest::SetUp() {
  kqt::qSetEdition(kqt::kEditionHqm);
  qpfFreeAllVertices();
  ASSERT_EQ(qpfSetVertexFlag(0x0b, 1, 0), 0);
}

void ModelTest::TearDown() {
  // The count is taken before the pool is freed and reports vertices a test never gave back.
  EXPECT_EQ(qpfLiveVertexCount(), 0) << "vertices left outside the pool";
  qpfFreeAllVertices();
  // Undoes any edition switch made by the test body.
  kqt::qSetEdition(kqt::kEditionHqm);
}

qpfVertex* vertexAt(float x, float y, float z) {
  qpfVertex* v = qpfCreateVertex();
  const float p[3] = {x, y, z};
  qpfSetVertexPoint(v, p);
  return v;
}

qpfGeometry* withVertices(qpfGeometry* g, int count) {
  for (int i = 0; i < count; ++i) qpfAddVERTEX(g, vertexAt(static_cast<float>(i), 0, 0));
  return g;
}

qpfPatch* onePatchFile(qpfFile* file) {
  qpfObject* object = qpfCreateObject();
  qpfLOD* lod = qpfCreateLOD();
  qpfPatch* patch = qpfCreatePatch();
  qpfAddObject(file, object);
  qpfAddLOD(object, lod);
  qpfAddPatch(lod, patch);
  return patch;
}

qpfCList* clistOf(int pcount, std::initializer_list<int32_t> indices) {
  // The division gives the face count, so six indices with pcount 3 make two faces. The loop below
  // writes every index, so their number must be a multiple of a nonzero pcount.
  auto faces = static_cast<int32_t>(indices.size()) / pcount;
  qpfCList* cl = qpfCreateCList(pcount, faces);
  int32_t* out = qpfGetCListIndices(cl);
  for (int32_t index : indices) *out++ = index;
  return cl;
}

std::vector<int32_t> facesOf(qpfCList* cl) {
  const int32_t* all = qpfGetCListIndices(cl);
  // Both factors are widened first so that the product is not formed in 32 bits.
  return std::vector<int32_t>(all, all + static_cast<size_t>(cl->faceCount) * static_cast<size_t>(cl->pcount));
}

char* heapText(const char* text) { return qpfDupName(text); }

}  // namespace kqtmodel
