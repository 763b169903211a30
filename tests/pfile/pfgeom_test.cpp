// Geometry nodes: kind defaults, freeing by kind, the conversion of
// polygons, strips and strip lists into connection lists of triangles, and
// the node's 32-bit links and in-place list read and assigned as pointers.
#include "pfile/pfgeom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "pfile/support/modelfixture.h"
#include "util/edition.h"
#include "util/pgeneral.h"
#include "util/qu.h"

namespace {

using kqtmodel::clistOf;
using kqtmodel::facesOf;
using kqtmodel::ModelTest;
using kqtmodel::withVertices;

class Geometry : public ModelTest {};

TEST_F(Geometry, KindsComeWithTheirDefaults) {
  struct Case {
    qpfGeometry* (*create)();
    int32_t kind;
  } cases[] = {{qpfCreatePolygon, 'C'}, {qpfCreateTristrip, 'D'}, {qpfCreatePolystrip, 'E'},
               {qpfCreatePmesh, 'F'},   {qpfCreateSphere, 'H'},   {qpfCreateLine, 'J'},
               {qpfCreateText, 'K'},    {qpfCreatePoint, 'P'}};
  for (const Case& c : cases) {
    qpfGeometry* g = c.create();
    EXPECT_EQ(qpfGetGeometryType(g), c.kind);
    EXPECT_EQ(g->scratch, 0);
    EXPECT_EQ(g->patch, nullptr);
    qpfFreeGeometry(g);
  }
  qpfGeometry* line = qpfCreateLine();
  EXPECT_EQ(qpfGeometryVertexList(line)->thickness, 1);
  qpfGeometry* point = qpfCreatePoint();
  EXPECT_EQ(qpfGeometryVertexList(point)->pointSize, 1.0f);
  qpfGeometry* text = qpfCreateText();
  float scale[3] = {};
  qpfGetTextScale(text, scale);
  EXPECT_EQ(scale[0], 1.0f);
  EXPECT_EQ(scale[2], 1.0f);
  qpfGeometry* bare = qpfCreateGeometry();
  EXPECT_EQ(qpfGetGeometryType(bare), 0);
  EXPECT_EQ(qpfGeometryPmesh(line), nullptr);  // typed views check the kind
  for (qpfGeometry* g : {line, point, text, bare}) qpfFreeGeometry(g);
  kqtmodel::Log log;
  EXPECT_EQ(qpfGetGeometryType(nullptr), -1);
}

TEST_F(Geometry, MakePmeshFromStripsAndPolygons) {
  struct Case {
    qpfGeometry* (*create)();
    int vertices;
    std::vector<int32_t> faces;
  } cases[] = {
      {qpfCreateTristrip, 5, {0, 1, 2, 1, 3, 2, 2, 3, 4}},
      {qpfCreatePolygon, 5, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
      {qpfCreatePolystrip, 4, {0, 1, 2, 0, 2, 3}},
      {qpfCreateTristrip, 2, {}},
  };
  for (const Case& c : cases) {
    qpfGeometry* g = withVertices(c.create(), c.vertices);
    qpfVertex* first = qpfGetFrstVERTEX(g);
    ASSERT_EQ(qpfMakePmesh(g), 0);
    ASSERT_EQ(qpfGetGeometryType(g), kqpfPmesh);
    EXPECT_EQ(qpfGetVertexCount(g), c.vertices);
    EXPECT_EQ(qpfGetFrstVERTEX(g), first);  // the vertices moved, not copied
    ASSERT_EQ(qpfGetCListCount(g), 1);
    qpfCList* cl = qpfGetFrstCList(g);
    EXPECT_EQ(qpfGetCListPCount(cl), 3);
    EXPECT_EQ(facesOf(cl), c.faces) << c.vertices;
    qpfFreeGeometry(g);
  }
}

TEST_F(Geometry, MakePmeshTurnsStripListsIntoConnectionLists) {
  qpfGeometry* g = withVertices(qpfCreatePmesh(), 6);
  qpfCList* kept = clistOf(3, {0, 1, 2});
  qpfAddCList(g, kept);
  for (int n : {5, 4}) {
    qpfSList* sl = qpfCreateSList(3, 0);
    for (int i = 0; i < n; ++i) qpfCreateSListVertex(sl, i + 1);
    qpfAddSList(g, sl);
  }
  ASSERT_EQ(qpfMakePmesh(g), 0);
  EXPECT_EQ(qpfGetSListCount(g), 0);
  ASSERT_EQ(qpfGetCListCount(g), 3);
  qpfCList* cl = qpfGetFrstCList(g);
  EXPECT_EQ(cl, kept);  // existing lists stay first
  cl = qpfGetNextCList(cl);
  EXPECT_EQ(facesOf(cl), (std::vector<int32_t>{1, 2, 3, 2, 4, 3, 3, 4, 5}));
  cl = qpfGetNextCList(cl);
  EXPECT_EQ(facesOf(cl), (std::vector<int32_t>{1, 2, 3, 2, 4, 3}));
  qpfFreeGeometry(g);
}

TEST_F(Geometry, MakePmeshRefusesOtherKinds) {
  for (auto create : {qpfCreateSphere, qpfCreateLine, qpfCreateText, qpfCreatePoint}) {
    qpfGeometry* g = create();
    int32_t kind = g->kind;
    EXPECT_EQ(qpfMakePmesh(g), -1);
    EXPECT_EQ(g->kind, kind);
    qpfFreeGeometry(g);
  }
}

TEST_F(Geometry, KwlLineLeavesAPmeshAsItIs) {
  kqt::qSetEdition(kqt::kEditionKwl);
  qpfGeometry* g = withVertices(qpfCreatePmesh(), 3);
  qpfAddSList(g, qpfCreateSList(3, 3));
  EXPECT_EQ(qpfMakePmesh(g), 0);
  EXPECT_EQ(qpfGetSListCount(g), 1);
  EXPECT_EQ(qpfGetCListCount(g), 0);
  qpfGeometry* strip = withVertices(qpfCreateTristrip(), 3);
  EXPECT_EQ(qpfMakePmesh(strip), 0);  // strips still convert
  EXPECT_EQ(qpfGetCListCount(strip), 1);
  qpfFreeGeometry(g);
  qpfFreeGeometry(strip);
}

TEST_F(Geometry, FreeingAPmeshFreesAllItsLists) {
  // Leak checker: strip lists go with connection lists in both free forms.
  qpfGeometry* a = withVertices(qpfCreatePmesh(), 3);
  qpfGeometry* b = withVertices(qpfCreatePmesh(), 3);
  for (qpfGeometry* g : {a, b}) {
    qpfAddCList(g, clistOf(3, {0, 1, 2}));
    qpfAddSList(g, qpfCreateSList(3, 3));
  }
  qpfFreeGeometry(a);
  qpfFreeGeometryList(b);
}

TEST_F(Geometry, PatchListAndFileGeometry) {
  qpfFilePtr file(qpfNewFile("f"));
  qpfPatch* patch = kqtmodel::onePatchFile(file.get());
  qpfGeometry* g[3];
  for (auto*& x : g) {
    x = withVertices(qpfCreatePolygon(), 3);
    qpfAddGeometry(patch, x);
  }
  EXPECT_EQ(qpfGetPrevGeometry(g[2]), g[1]);
  EXPECT_EQ(qpfGetPrevGeometry(g[0]), nullptr);
  qpfFreeGeometry(g[1]);
  EXPECT_EQ(qpfGetNextGeometry(g[0]), g[2]);
  qpfUnlinkGeometry(g[2]);
  EXPECT_EQ(qpfGetPrevGeometry(g[2]), nullptr);
  EXPECT_EQ(patch->lastGeometry, g[0]);
  qpfFreeGeometry(g[2]);
  qpfAddGeometry(patch, withVertices(qpfCreateLine(), 2));
  EXPECT_EQ(qpfFreeFileGeometry(file.get()), 0);
  EXPECT_EQ(qpfGetFrstGeometry(patch), nullptr);
  EXPECT_EQ(patch->lastGeometry, nullptr);
  EXPECT_EQ(qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(file.get()))), patch);  // patches stay
}

// Every node of a patch, walked by next and checked against the walk back
// by prev (and qpfGetPrevGeometry) and against each node's parent.
std::vector<qpfGeometry*> walk(qpfPatch* patch) {
  std::vector<qpfGeometry*> out;
  qpfGeometry* before = nullptr;
  for (qpfGeometry* g = patch->firstGeometry; g != nullptr; g = g->next) {
    EXPECT_EQ(g->prev, before);
    EXPECT_EQ(qpfGetPrevGeometry(g), before);
    EXPECT_EQ(g->patch, patch);
    out.push_back(g);
    before = g;
  }
  EXPECT_EQ(patch->lastGeometry, before);
  return out;
}

// Nodes of every kind, made, moved between patches, unlinked and freed one
// by one at random, keep each patch's list exactly as a plain list of
// pointers does; the nodes then go at once with the file. Enough nodes are
// alive at a time to fill more than one span of the pool.
TEST_F(Geometry, LinkedNodesMatchPlainListsThroughRandomSteps) {
  qpfGeometry* (*const creators[])() = {qpfCreatePolygon, qpfCreateTristrip, qpfCreatePolystrip, qpfCreatePmesh,
                                        qpfCreateSphere,  qpfCreateLine,     qpfCreateText,      qpfCreatePoint,
                                        qpfCreateGeometry};
  qpfFilePtr file(qpfNewFile("f"));
  qpfPatch* patches[3] = {kqtmodel::onePatchFile(file.get()), qpfCreatePatch(), qpfCreatePatch()};
  for (int i = 1; i < 3; ++i) qpfAddPatch(qpfGetFrstLOD(qpfGetFrstObject(file.get())), patches[i]);
  std::vector<qpfGeometry*> mirror[3];
  std::vector<qpfGeometry*> loose;  // made or unlinked, in no patch
  std::mt19937 random(13);
  const auto erase = [](std::vector<qpfGeometry*>& from, qpfGeometry* g) {
    from.erase(std::find(from.begin(), from.end(), g));
  };
  const auto patchOf = [&](qpfGeometry* g) { return static_cast<int>(std::find(patches, patches + 3, g->patch) - patches); };
  for (int step = 0; step < 100000; ++step) {
    const unsigned what = random() % 10;
    const int to = static_cast<int>(random() % 3);
    if (what < 6 || (mirror[0].empty() && mirror[1].empty() && mirror[2].empty())) {
      // note: many more made than freed, so the pool outgrows one span.
      qpfGeometry* g = creators[random() % std::size(creators)]();
      if (qpfKindHasVertices(g->kind) && random() % 8 == 0) withVertices(g, 2);
      ASSERT_EQ(qpfAddGeometry(patches[to], g), 0);
      mirror[to].push_back(g);
      continue;
    }
    const int from = static_cast<int>(random() % 3);
    if (mirror[from].empty()) continue;
    qpfGeometry* g = mirror[from][random() % mirror[from].size()];
    ASSERT_EQ(patchOf(g), from);
    erase(mirror[from], g);
    if (what == 6) {
      ASSERT_EQ(qpfAddGeometry(patches[to], g), 0);  // moved, to the end of its new patch
      mirror[to].push_back(g);
    } else if (what == 7) {
      ASSERT_EQ(qpfUnlinkGeometry(g), 0);
      EXPECT_EQ(g->next, nullptr);
      EXPECT_EQ(g->prev, nullptr);
      loose.push_back(g);
    } else {
      ASSERT_EQ(qpfFreeGeometry(g), 0);
    }
    if (step % 4096 == 0) {
      for (int i = 0; i < 3; ++i) ASSERT_EQ(walk(patches[i]), mirror[i]) << step;
    }
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(walk(patches[i]), mirror[i]);
  EXPECT_GT(mirror[0].size() + mirror[1].size() + mirror[2].size(), kQuSpanBytes / sizeof(qpfGeometry));
  for (qpfGeometry* g : loose) qpfFreeGeometry(g);
  EXPECT_EQ(qpfFreeFileGeometry(file.get()), 0);
}

// The body of a vertex-list kind is the list inside its node; the other
// kinds' bodies are what was made for them. A list's ends and a pmesh's read
// back as assigned, none included.
TEST_F(Geometry, BodiesAndListEndsReadAsAssigned) {
  for (auto create : {qpfCreatePolygon, qpfCreateTristrip, qpfCreatePolystrip, qpfCreateLine, qpfCreatePoint}) {
    qpfGeometry* g = withVertices(create(), 3);
    qpfVertexList* list = qpfGeometryVertexList(g);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(static_cast<qpfVertexList*>(g->body), list);
    EXPECT_TRUE(g->body == list);
    const void* body = g->body;
    EXPECT_EQ(body, list);
    g->body = list;  // its own list: no change
    EXPECT_EQ(list->vertexCount, 3);
    qpfVertex* first = list->first;
    qpfVertex* last = list->last;
    EXPECT_EQ(qpfGetFrstVERTEX(g), first);
    EXPECT_EQ(qpfGetNthVERTEX(g, 2), last);
    EXPECT_EQ(qpfVertexNext(first), qpfVertexPrev(last));
    EXPECT_EQ(list->first->point[0], 0.0f);
    EXPECT_EQ(list->last->point[0], 2.0f);
    qpfVertexEnd* tail = nullptr;
    qpfVertexEnd* head = qpfGetVertexHead(g, &tail);
    EXPECT_EQ(head, &list->first);
    EXPECT_EQ(tail, &list->last);
    // note: a copy of an end is a value, as a pointer is.
    qpfVertexEnd copy = list->last;
    list->last = first;
    EXPECT_EQ(copy, last);
    EXPECT_EQ(list->last, first);
    list->last = copy;
    const bool none = false;
    EXPECT_EQ(none ? list->first : nullptr, nullptr);
    qpfFreeGeometry(g);
  }
  qpfGeometry* pmesh = withVertices(qpfCreatePmesh(), 2);
  qpfPmesh* pool = qpfGeometryPmesh(pmesh);
  EXPECT_EQ(static_cast<qpfPmesh*>(pmesh->body), pool);
  EXPECT_EQ(pool->first, qpfGetFrstVERTEX(pmesh));
  EXPECT_EQ(qpfVertexNext(pool->first), pool->last);
  qpfVertexEnd* tail = nullptr;
  EXPECT_EQ(qpfGetVertexHead(pmesh, &tail), &pool->first);
  EXPECT_EQ(tail, &pool->last);
  qpfFreeGeometry(pmesh);
  qpfGeometry* bare = qpfCreateGeometry();
  EXPECT_FALSE(bare->body);
  EXPECT_TRUE(bare->body == nullptr);
  qpfFreeGeometry(bare);
  qpfGeometry* text = qpfCreateText();
  EXPECT_EQ(static_cast<qpfText*>(text->body), qpfGeometryText(text));
  EXPECT_TRUE(text->body);
  qpfFreeGeometry(text);
}

// A node made on the item of one just freed shows nothing of it: every
// creator's defaults, whatever the last node held.
TEST_F(Geometry, ANodeOnAFreedItemShowsNothingOfTheLastOne) {
  qpfGeometry* (*const creators[])() = {qpfCreatePolygon, qpfCreateTristrip, qpfCreatePolystrip, qpfCreateLine,
                                        qpfCreatePoint,   qpfCreatePmesh,    qpfCreateGeometry};
  qpfGeometry* keep = qpfCreatePolygon();  // note: the pool stays, so items are taken again
  for (auto create : creators) {
    qpfGeometry* old = withVertices(qpfCreateLine(), 2);
    qpfVertexList* list = qpfGeometryVertexList(old);
    list->thickness = 9;
    list->pointSize = 3.5f;
    list->blockLength = 77;
    old->scratch = -1;
    qpfFreeGeometry(old);
    qpfGeometry* g = create();
    ASSERT_EQ(g, old) << "the freed item is taken first";
    EXPECT_EQ(g->scratch, 0);
    EXPECT_EQ(g->next, nullptr);
    EXPECT_EQ(g->prev, nullptr);
    EXPECT_EQ(g->patch, nullptr);
    if (qpfVertexList* fresh = qpfGeometryVertexList(g)) {
      EXPECT_EQ(fresh->first, nullptr);
      EXPECT_EQ(fresh->last, nullptr);
      EXPECT_EQ(fresh->vertexCount, 0);
      EXPECT_EQ(fresh->blockLength, 0);
      EXPECT_EQ(fresh->thickness, 1);
      EXPECT_EQ(fresh->pointSize, 1.0f);
    } else if (qpfPmesh* pool = qpfGeometryPmesh(g)) {
      EXPECT_EQ(pool->first, nullptr);
      EXPECT_EQ(pool->vertexCount, 0);
    } else {
      EXPECT_FALSE(g->body);
    }
    qpfFreeGeometry(g);
  }
  qpfFreeGeometry(keep);
}

}  // namespace
