// Vertex layout and vertex lists: attribute sizes and places, the shared
// normal/colour storage, refusal while vertices exist, the flag check, list
// mechanics and zero-filled vertices.
#include "pfile/pfvertex.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pfile/pfgeom.h"
#include "pfile/support/modelfixture.h"
#include "support/addrlimit.h"
#include "util/pgeneral.h"
#include "util/qu.h"

namespace {

using kqtmodel::Log;
using kqtmodel::ModelTest;
using kqtmodel::vertexAt;
using kqtmodel::withVertices;

class Vertices : public ModelTest {};

// A vertex's marks, point and attribute words, as bytes.
std::string contentOf(const qpfVertex* v) {
  std::string bytes(reinterpret_cast<const char*>(&v->marks), sizeof v->marks + sizeof v->point);
  return bytes.append(reinterpret_cast<const char*>(qpfVertexAttributes(v)), qpfGetVertexLayout()->attributeSize);
}

TEST_F(Vertices, LayoutSizesAndPlaces) {
  struct Case {
    int flags;
    int shared;
    int bytes;
    int normal;
    int colour;
    int texture;
  } cases[] = {
      {0x0b, 1, 24, 3, 3, 7}, {0x0b, 0, 36, 7, 3, 10}, {1, 1, 12, 3, 0, 0}, {1, 0, 12, 3, 0, 0},
      {0, 0, 0, 0, 0, 0},     {2, 0, 16, 0, 3, 0},     {3, 0, 28, 7, 3, 0}, {3, 1, 16, 3, 3, 0},
      {8, 0, 8, 0, 0, 3},     {9, 1, 20, 3, 0, 6},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(qpfSetVertexFlag(c.flags, c.shared, 0), 0);
    const qpfVertexLayout* l = qpfGetVertexLayout();
    EXPECT_EQ(l->attributeSize, c.bytes) << c.flags << "/" << c.shared;
    EXPECT_EQ(l->normalIndex, c.normal) << c.flags << "/" << c.shared;
    EXPECT_EQ(l->colourIndex, c.colour) << c.flags << "/" << c.shared;
    EXPECT_EQ(l->textureIndex, c.texture) << c.flags << "/" << c.shared;
  }
}

TEST_F(Vertices, SharedStorageAndSeparateStorage) {
  const float normal[3] = {0, 0, 1};
  const float colour[4] = {0.5f, 0.25f, 0.125f, 1};
  const float uv[2] = {3, 4};
  float got[4] = {};
  {
    qpfVertex* v = vertexAt(1, 2, 3);  // default: the normal is the colour's first three floats
    qpfSetVertexColour(v, colour);
    qpfSetVertexNormal(v, normal);
    qpfSetVertexTexture(v, uv);
    qpfGetVertexColour(v, got);
    EXPECT_EQ(got[2], 1.0f);
    EXPECT_EQ(got[3], 1.0f);
    qpfGetVertexPoint(v, got);
    EXPECT_EQ(got[0], 1.0f);
    EXPECT_EQ(qpfVertexAttributes(v)[7 - 3], 3.0f);
    qpfFreeVertex(v);
  }
  qpfFreeAllVertices();
  ASSERT_EQ(qpfSetVertexFlag(0x0b, 0, 0), 0);
  qpfVertex* v = vertexAt(1, 2, 3);
  qpfSetVertexColour(v, colour);
  qpfSetVertexNormal(v, normal);
  qpfSetVertexTexture(v, uv);
  qpfGetVertexColour(v, got);
  EXPECT_EQ(got[2], 0.125f);
  qpfGetVertexNormal(v, got);
  EXPECT_EQ(got[2], 1.0f);
  qpfGetVertexTexture(v, got);
  EXPECT_EQ(got[1], 4.0f);
  EXPECT_EQ(qpfVertexAttributes(v)[10 - 3], 3.0f);
  qpfFreeVertex(v);
}

TEST_F(Vertices, AbsentAttributesNeverTouchThePoint) {
  qpfFreeAllVertices();
  ASSERT_EQ(qpfSetVertexFlag(0, 0, 0), 0);
  qpfVertex* v = vertexAt(1, 2, 3);
  const float n[4] = {9, 9, 9, 9};
  EXPECT_EQ(qpfSetVertexNormal(v, n), -1);
  EXPECT_EQ(qpfSetVertexColour(v, n), -1);
  EXPECT_EQ(qpfSetVertexTexture(v, n), -1);
  float p[3] = {};
  qpfGetVertexPoint(v, p);
  EXPECT_EQ(p[0], 1.0f);
  EXPECT_EQ(p[2], 3.0f);
  qpfFreeVertex(v);
}

TEST_F(Vertices, LayoutIsFrozenWhileVerticesExist) {
  Log log;
  qpfVertex* v = qpfCreateVertex();
  EXPECT_EQ(qpfSetVertexFlag(1, 0, 1), -1);
  EXPECT_EQ(qpgLogState.lastError, kErrWrongState);
  EXPECT_EQ(log.text(), "prog Error: Illegal call to qpfSetVertexFlag! flag already set to 11\n");
  EXPECT_EQ(qpfGetVertexLayout()->flags, 0x0b);
  EXPECT_EQ(qpfGetVertexLayout()->override, 1);  // only the override is stored
  qpfFreeVertex(v);
  qpfFreeAllVertices();
  EXPECT_EQ(qpfSetVertexFlag(1, 0, 0), 0);
  EXPECT_EQ(qpfGetVertexLayout()->flags, 1);
}

TEST_F(Vertices, CheckFlagsGivesWhatTheLayoutCarries) {
  EXPECT_EQ(qpfCheckVertexFlags(9, 0), 9);
  EXPECT_EQ(qpfCheckVertexFlags(0, 0), 0);
  qpfFreeAllVertices();
  ASSERT_EQ(qpfSetVertexFlag(1, 0, 1), 0);
  EXPECT_EQ(qpfCheckVertexFlags(9, 1), 1);
  Log log;
  kqtmodel::FatalThrows fatal;
  EXPECT_THROW(qpfCheckVertexFlags(9, 0), kqtmodel::Fatal);
  EXPECT_NE(log.text().find("pfile Fatal Error! Vertex load flags set wrong (1 9)\n"), std::string::npos);
  qpfFreeAllVertices();
  ASSERT_EQ(qpfSetVertexFlag(1, 0, 0), 0);
  EXPECT_THROW(qpfCheckVertexFlags(9, 1), kqtmodel::Fatal);  // no override in the layout
}

TEST_F(Vertices, NewVerticesAreZeroFilled) {
  // A freed item comes back first; its old contents must not show.
  qpfVertex* v = qpfCreateVertex();
  const float c[4] = {7, 7, 7, 7};
  qpfSetVertexColour(v, c);
  v->marks = 0xff;
  qpfFreeVertex(v);
  qpfVertex* w = qpfCreateVertex();
  EXPECT_EQ(w, v);
  float got[4] = {1, 1, 1, 1};
  qpfGetVertexColour(w, got);
  for (float x : got) EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(w->marks, 0u);
  EXPECT_EQ(qpfVertexNext(w), nullptr);
  EXPECT_EQ(qpfVertexParent(w), nullptr);
  qpfFreeVertex(w);
}

// A relocated vertex is a whole copy apart from the read records, without
// links; the original goes back to the pool, the copy to the compact part
// when freed, and either part serves the next vertex of its own.
TEST_F(Vertices, RelocatedVertexIsAWholeCopy) {
  qpfGeometry* g = withVertices(qpfCreatePolygon(), 3);
  qpfVertex* middle = qpfGetNthVERTEX(g, 1);
  const float colour[4] = {0.5f, 0.25f, -0.0f, 1e-30f};
  const float uv[2] = {3, -4};
  qpfSetVertexColour(middle, colour);
  qpfSetVertexTexture(middle, uv);
  middle->marks = 0x1234u;
  const std::string content = contentOf(middle);
  const int64_t live = qpfLiveVertexCount();
  qpfVertex* first = qpfGetFrstVERTEX(g);
  qpfVertex* last = qpfGetNthVERTEX(g, 2);
  // note: the list is the caller's; it is taken apart first, as a load does.
  qpfVertexEnd* head = qpfGetVertexHead(g, nullptr);
  *head = nullptr;
  qpfVertex* copy = qpfRelocateVertex(middle);
  ASSERT_NE(copy, middle);
  EXPECT_EQ(qpfVertexNext(copy), nullptr);
  EXPECT_EQ(qpfVertexPrev(copy), nullptr);
  EXPECT_EQ(qpfVertexParent(copy), g);
  EXPECT_EQ(contentOf(copy), content);
  EXPECT_EQ(qpfLiveVertexCount(), live);
  EXPECT_EQ(qpfCreateVertex(), middle) << "the read record went back to the pool";
  qpfFreeVertex(middle);
  qpfFreeVertex(copy);
  EXPECT_EQ(qpfRelocateVertex(last), copy) << "a freed copy serves the next one";
  EXPECT_EQ(qpfLiveVertexCount(), live - 1);
  EXPECT_EQ(qpfRelocateVertex(nullptr), nullptr);
  qpfFreeVertex(copy);
  qpfSetVertexNext(first, nullptr);
  qpfFreeVertexList(first);
  qpfFreeGeometry(g);
}

TEST_F(Vertices, ListMechanics) {
  qpfGeometry* g = qpfCreateLine();
  qpfVertex* v[3];
  for (int i = 0; i < 3; ++i) {
    v[i] = vertexAt(static_cast<float>(i), 0, 0);
    ASSERT_EQ(qpfAddVERTEX(g, v[i]), 0);
  }
  qpfVertexEnd* tail = nullptr;
  qpfVertexEnd* head = qpfGetVertexHead(g, &tail);
  EXPECT_EQ(*head, v[0]);
  EXPECT_EQ(*tail, v[2]);
  EXPECT_EQ(qpfGetNthVERTEX(g, 2), v[2]);
  EXPECT_EQ(qpfGetNthVERTEX(g, 3), nullptr);
  EXPECT_EQ(qpfGetNthVERTEX(g, -1), nullptr);
  EXPECT_EQ(qpfGetPrevVERTEX(v[2]), v[1]);
  EXPECT_EQ(qpfGetPrevVERTEX(v[0]), nullptr);

  qpfUnlinkVertex(v[1]);
  EXPECT_EQ(qpfGetVertexCount(g), 2);
  EXPECT_EQ(*tail, v[2]);
  EXPECT_EQ(qpfGetNextVERTEX(v[0]), v[2]);
  EXPECT_EQ(qpfGetVertexParent(v[1]), nullptr);
  qpfUnlinkVertex(v[2]);
  EXPECT_EQ(*tail, v[0]);
  EXPECT_EQ(qpfGetVertexCount(g), 1);
  EXPECT_EQ(qpfUnlinkVertex(v[2]), 0);  // no parent: nothing happens
  EXPECT_EQ(qpfGetVertexCount(g), 1);

  // Adding a vertex of another geometry moves it.
  qpfGeometry* other = withVertices(qpfCreatePolygon(), 2);
  qpfVertex* moved = qpfGetFrstVERTEX(other);
  qpfAddVERTEX(g, moved);
  EXPECT_EQ(qpfGetVertexCount(other), 1);
  EXPECT_EQ(qpfGetVertexCount(g), 2);
  EXPECT_EQ(qpfGetVertexParent(moved), g);

  qpfVertex** table = nullptr;
  ASSERT_EQ(qpfCreateVertexTable(g, &table), 2);
  EXPECT_EQ(table[0], v[0]);
  EXPECT_EQ(table[1], moved);
  std::free(table);
  EXPECT_EQ(qpfIncVertexCount(g, 3), 5);
  qpfIncVertexCount(g, -3);
  qpfFreeVertex(v[1]);
  qpfFreeVertex(v[2]);
  qpfFreeGeometry(g);
  qpfFreeGeometry(other);
}

TEST_F(Vertices, ChainsBuiltThroughNextAloneStillUnlink) {
  // The triangle mesh chains vertices by `next` alone; an unlink that meets
  // stale back links must still find the vertex by walking.
  qpfGeometry* g = withVertices(qpfCreateTristrip(), 3);
  qpfVertex* first = qpfGetFrstVERTEX(g);
  qpfVertex* second = qpfVertexNext(first);
  qpfVertex* third = qpfVertexNext(second);
  qpfSetVertexPrev(third, first);  // stale
  EXPECT_EQ(qpfGetPrevVERTEX(third), second);
  qpfUnlinkVertex(third);
  EXPECT_EQ(qpfGetVertexCount(g), 2);
  EXPECT_EQ(qpfVertexNext(second), nullptr);
  qpfFreeVertex(third);
  qpfFreeGeometry(g);
}

// The bytes of every vertex record of g's list, in list order, with the
// links checked against the list and left out.
std::vector<std::string> recordsOf(qpfGeometry* g) {
  std::vector<std::string> out;
  qpfVertex* before = nullptr;
  for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfVertexNext(v)) {
    EXPECT_EQ(qpfVertexPrev(v), before);
    EXPECT_EQ(qpfVertexParent(v), g);
    EXPECT_EQ(v->marks, 0u);
    out.push_back(contentOf(v));
    before = v;
  }
  qpfVertexEnd* tail = nullptr;
  qpfGetVertexHead(g, &tail);
  EXPECT_EQ(*tail, before);
  return out;
}

// A run of vertices appended from packed values holds exactly what the
// one-by-one path (create, set what is kept, add) makes, in every layout and
// for every combination of attributes present and kept; the freed items it
// takes first show none of their old contents.
TEST_F(Vertices, AppendedRunsMatchVerticesMadeOneByOne) {
  struct Case {
    int32_t layoutFlags;
    int32_t shared;
    unsigned present;
    unsigned keep;
  };
  const Case cases[] = {
      {0x0b, 1, 0, 0},    {0x0b, 1, 0x0b, 0x0b}, {0x0b, 1, 0x0b, 0x02}, {0x0b, 0, 0x0b, 0x0b},
      {0x0b, 0, 0x09, 0x08}, {0, 0, 0x0b, 0},   {0x01, 0, 0x03, 0x01}, {0x08, 0, 0x0a, 0x08},
      {0x03, 1, 0x01, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layoutFlags << " shared " << c.shared << " present "
                                    << c.present << " keep " << c.keep);
    qpfFreeAllVertices();
    ASSERT_EQ(qpfSetVertexFlag(c.layoutFlags, c.shared, 1), 0);
    const int per = 3 + ((c.present & 1) ? 3 : 0) + ((c.present & 2) ? 4 : 0) + ((c.present & 8) ? 2 : 0);
    const int count = 5;
    std::vector<float> values(static_cast<size_t>(per * count));
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) + 0.5f;
    // Dirty freed items, which the run takes first.
    qpfGeometry* scratch = withVertices(qpfCreatePolygon(), count);
    for (qpfVertex* v = qpfGetFrstVERTEX(scratch); v != nullptr; v = qpfVertexNext(v)) {
      std::memset(v->point, 0x5a, sizeof v->point);
      std::memset(qpfVertexAttributesToWrite(v), 0x5a, qpfGetVertexLayout()->attributeSize);
      v->marks = 0xff;
    }
    qpfFreeGeometry(scratch);
    qpfGeometry* run = qpfCreatePolygon();
    ASSERT_EQ(qpfAppendVertexValues(run, values.data(), 2, c.present, c.keep), 0);
    ASSERT_EQ(qpfAppendVertexValues(run, values.data() + 2 * per, count - 2, c.present, c.keep), 0);
    qpfGeometry* single = qpfCreatePolygon();
    for (int i = 0; i < count; ++i) {
      const float* p = values.data() + i * per;
      qpfVertex* v = qpfCreateVertex();
      qpfSetVertexPoint(v, p);
      p += 3;
      if (c.present & kqpfVertexNormal) {
        if (c.keep & kqpfVertexNormal) qpfSetVertexNormal(v, p);
        p += 3;
      }
      if (c.present & kqpfVertexColour) {
        if (c.keep & kqpfVertexColour) qpfSetVertexColour(v, p);
        p += 4;
      }
      if ((c.present & kqpfVertexTexture) && (c.keep & kqpfVertexTexture)) qpfSetVertexTexture(v, p);
      qpfAddVERTEX(single, v);
    }
    EXPECT_EQ(qpfGetVertexCount(run), count);
    EXPECT_EQ(recordsOf(run), recordsOf(single));
    qpfFreeGeometry(run);
    qpfFreeGeometry(single);
  }
  qpfFreeAllVertices();
  ASSERT_EQ(qpfSetVertexFlag(0x0b, 1, 0), 0);
}

// A list of many spans' worth of vertices, every third moved to the compact
// part and linked in its place, walks the same forwards and back in every
// layout (the links name records of both parts, far into the range), and
// one chain free gives every record back to its own part.
TEST_F(Vertices, ListsOverBothPartsKeepTheirLinksAndGoBackWhole) {
  for (const int32_t flags : {0x0b, 0}) {
    SCOPED_TRACE(testing::Message() << "layout " << flags);
    qpfFreeAllVertices();
    ASSERT_EQ(qpfSetVertexFlag(flags, 1, 0), 0);
    constexpr int kCount = 70000;  // more than two spans of the widest layout
    std::vector<float> values(3 * kCount);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i);
    qpfGeometry* g = qpfCreatePolygon();
    ASSERT_EQ(qpfAppendVertexValues(g, values.data(), kCount, 0, 0), 0);
    std::vector<qpfVertex*> order;
    for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfVertexNext(v)) order.push_back(v);
    ASSERT_EQ(order.size(), static_cast<size_t>(kCount));
    std::vector<qpfVertex*> moving;
    for (size_t i = 0; i < order.size(); i += 3) moving.push_back(order[i]);
    const std::vector<qpfVertex*> old = moving;
    ASSERT_TRUE(qpfRelocateVertices(moving.data(), static_cast<int64_t>(moving.size())));
    for (size_t k = 0; k < moving.size(); ++k) order[3 * k] = moving[k];
    for (qpfVertex* v : old) {
      qpfSetVertexNext(v, nullptr);
      qpfFreeVertexList(v);
    }
    qpfVertexEnd* tail = nullptr;
    qpfVertexEnd* head = qpfGetVertexHead(g, &tail);
    for (size_t i = 0; i < order.size(); ++i) {
      qpfSetVertexPrev(order[i], i > 0 ? order[i - 1] : nullptr);
      qpfSetVertexNext(order[i], i + 1 < order.size() ? order[i + 1] : nullptr);
    }
    *head = order.front();
    *tail = order.back();
    EXPECT_EQ(qpfLiveVertexCount(), kCount);
    size_t i = 0;
    for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfVertexNext(v), ++i) {
      ASSERT_LT(i, order.size());
      ASSERT_EQ(v, order[i]);
      ASSERT_EQ(v->point[0], static_cast<float>(3 * i));
      ASSERT_EQ(qpfVertexParent(v), g);
    }
    EXPECT_EQ(i, order.size());
    for (qpfVertex* v = *tail; v != nullptr; v = qpfVertexPrev(v)) --i;
    EXPECT_EQ(i, 0u);
    qpfFreeGeometry(g);
    EXPECT_EQ(qpfLiveVertexCount(), 0);
  }
  qpfFreeAllVertices();
  ASSERT_EQ(qpfSetVertexFlag(0x0b, 1, 0), 0);
}

TEST_F(Vertices, KindsWithoutVerticesAreReported) {
  Log log;
  qpfGeometry* s = qpfCreateSphere();
  EXPECT_EQ(qpfGetVertexHead(s, nullptr), nullptr);
  EXPECT_EQ(qpfGetVertexCount(s), -1);
  EXPECT_EQ(qpfIncVertexCount(s, 1), -1);
  EXPECT_EQ(qpgLogState.lastError, kErrWrongState);
  EXPECT_EQ(log.text(),
            "prog Error: Invalid geometry type given to qpfGetVertexHead (72)\n"
            "prog Error: Invalid geometry type given to qpfGetVertexCount (72)\n"
            "prog Error: Invalid geometry type given to qpfIncVertexCount (72)\n");
  qpfFreeGeometry(s);
}

// --- Attribute words kept apart from the records --------------------------

// The attribute words of v.
std::vector<float> attributesOf(const qpfVertex* v) {
  const float* words = qpfVertexAttributes(v);
  return {words, words + qpfGetVertexLayout()->attributeSize / 4};
}

// Writes distinct non-zero words over every attribute of v.
void writeAttributes(qpfVertex* v, float seed) {
  float* words = qpfVertexAttributesToWrite(v);
  for (int i = 0; i < qpfGetVertexLayout()->attributeSize / 4; ++i) words[i] = seed + static_cast<float>(i) + 1;
}

// A record taken again makes a vertex whose attributes are zero (or exactly
// the values kept) after its last vertex and its neighbours, on the same
// pages, had every attribute written: in every layout, whichever way the
// vertex is made, in the read part and in the compact one.
TEST_F(Vertices, AVertexOnATakenRecordShowsNothingOfItsLastOne) {
  enum Maker { kCreate, kAppendPoints, kAppendTexture, kRelocate, kRelocateRun };
  struct Layout {
    int32_t flags;
    int32_t shared;
  };
  for (const Layout layoutCase : {Layout{0x0b, 1}, Layout{0x0b, 0}, Layout{0x08, 0}, Layout{0x03, 0}}) {
    for (const Maker maker : {kCreate, kAppendPoints, kAppendTexture, kRelocate, kRelocateRun}) {
      SCOPED_TRACE(testing::Message() << "layout " << layoutCase.flags << "/" << layoutCase.shared << " maker "
                                      << maker);
      qpfFreeAllVertices();
      ASSERT_EQ(qpfSetVertexFlag(layoutCase.flags, layoutCase.shared, 0), 0);
      const bool compact = maker == kRelocate || maker == kRelocateRun;
      // Three neighbours (in the compact part when the maker relocates),
      // every attribute written; the middle one goes back to its part.
      qpfVertex* row[3];
      for (int i = 0; i < 3; ++i) {
        row[i] = vertexAt(static_cast<float>(i), 1, 2);
        if (compact) row[i] = qpfRelocateVertex(row[i]);
        writeAttributes(row[i], 10.0f * static_cast<float>(i));
      }
      const std::vector<float> before = attributesOf(row[0]);
      qpfVertex* freed = row[1];
      qpfFreeVertex(freed);
      std::vector<float> want(before.size(), 0.0f);
      qpfVertex* made = nullptr;
      qpfGeometry* g = qpfCreatePolygon();
      const float values[5] = {7, 8, 9, 0.5f, 0.25f};
      switch (maker) {
        case kCreate:
          made = qpfCreateVertex();
          break;
        case kAppendPoints:
          ASSERT_EQ(qpfAppendVertexValues(g, values, 1, 0, 0), 0);
          made = qpfGetFrstVERTEX(g);
          break;
        case kAppendTexture: {
          const unsigned keep = layoutCase.flags & kqpfVertexTexture;
          ASSERT_EQ(qpfAppendVertexValues(g, values, 1, kqpfVertexTexture, keep), 0);
          made = qpfGetFrstVERTEX(g);
          if (keep != 0) {
            want[static_cast<size_t>(qpfGetVertexLayout()->textureIndex - 3)] = 0.5f;
            want[static_cast<size_t>(qpfGetVertexLayout()->textureIndex - 2)] = 0.25f;
          }
          break;
        }
        case kRelocate:
          made = qpfRelocateVertex(vertexAt(7, 8, 9));
          break;
        case kRelocateRun: {
          qpfVertex* read = vertexAt(7, 8, 9);
          made = read;
          ASSERT_TRUE(qpfRelocateVertices(&made, 1));
          qpfFreeVertex(read);
          break;
        }
      }
      ASSERT_EQ(made, freed) << "the record was taken again";
      EXPECT_EQ(attributesOf(made), want);
      EXPECT_EQ(attributesOf(row[0]), before) << "a neighbour keeps its words";
      float rgba[4] = {1, 1, 1, 1};
      qpfGetVertexColour(made, rgba);
      for (const float c : rgba) EXPECT_EQ(c, 0.0f);
      if (qpfVertexParent(made) == nullptr) qpfFreeVertex(made);
      qpfFreeGeometry(g);
      qpfFreeVertex(row[0]);
      qpfFreeVertex(row[2]);
    }
  }
  qpfFreeAllVertices();
  ASSERT_EQ(qpfSetVertexFlag(0x0b, 1, 0), 0);
}

// Pages of attribute words of the records of [first, first + bytes) that
// hold memory now.
int64_t residentPages(const void* first, size_t bytes) {
  const auto start = reinterpret_cast<uintptr_t>(first) & ~uintptr_t{4095};
  const size_t length = (reinterpret_cast<uintptr_t>(first) + bytes - start + 4095) / 4096 * 4096;
  std::vector<unsigned char> pages(length / 4096);
  if (mincore(reinterpret_cast<void*>(start), length, pages.data()) != 0) return -1;
  int64_t count = 0;
  for (const unsigned char page : pages) count += page & 1;
  return count;
}

// Vertices of a model without attributes take no memory for them, nor do
// their getters, relocations and key reads; the words a tool writes later
// take memory, survive relocation in runs and alone, and a span whose every
// vertex is freed gives its words' pages back with it, so its records serve
// zero-filled vertices again.
TEST_F(Vertices, AttributePagesHoldMemoryOnlyOnceWrittenAndGoBackWithTheirSpan) {
  constexpr int kCount = 3 * 32766 + 100;  // three spans and some of a fourth
  std::vector<float> values(3 * kCount);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i);
  qpfGeometry* g = qpfCreatePolygon();
  ASSERT_EQ(qpfAppendVertexValues(g, values.data(), kCount, 0, 0), 0);
  std::map<uintptr_t, std::vector<qpfVertex*>> bySpan;
  for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfVertexNext(v)) {
    bySpan[reinterpret_cast<uintptr_t>(v) / kQuSpanBytes].push_back(v);
  }
  ASSERT_GE(bySpan.size(), 3u);
  std::vector<qpfVertex*>& first = bySpan.begin()->second;
  std::vector<qpfVertex*>& second = std::next(bySpan.begin())->second;
  const size_t bytes = qpfGetVertexLayout()->attributeSize;
  const auto* shadow = reinterpret_cast<const unsigned char*>(qpfVertexAttributeShadow.words);
  const unsigned char* firstWords = shadow + qpfVertexAttributeOffset(first.front());
  const unsigned char* secondWords = shadow + qpfVertexAttributeOffset(second.front());
  const size_t spanWords = first.size() * bytes;
  for (qpfVertex* v : second) {
    float uv[2] = {1, 1};
    EXPECT_EQ(qpfGetVertexTexture(v, uv), 0);
    ASSERT_EQ(uv[0], 0.0f);
  }
  EXPECT_EQ(residentPages(secondWords, spanWords), 0) << "reading words never written takes no page";
  // A tool writes the first span's texture; every third vertex of the
  // model then moves to the compact part, and one more alone.
  for (size_t i = 0; i < first.size(); ++i) {
    const float uv[2] = {static_cast<float>(i), 0.5f};
    ASSERT_EQ(qpfSetVertexTexture(first[i], uv), 0);
  }
  EXPECT_GE(residentPages(firstWords, spanWords), static_cast<int64_t>(spanWords / 4096));
  std::vector<qpfVertex*> order;
  for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfVertexNext(v)) order.push_back(v);
  std::vector<qpfVertex*> moving;
  for (size_t i = 0; i < order.size(); i += 3) moving.push_back(order[i]);
  std::vector<qpfVertex*> old = moving;
  ASSERT_TRUE(qpfRelocateVertices(moving.data(), static_cast<int64_t>(moving.size())));
  old.push_back(order[1]);
  moving.push_back(qpfRelocateVertex(order[1]));
  for (size_t k = 0; k < moving.size(); ++k) {
    const size_t i = k + 1 < moving.size() ? 3 * k : 1;
    float uv[2] = {-1, -1};
    ASSERT_EQ(qpfGetVertexTexture(moving[k], uv), 0);
    const bool written = i < first.size();
    ASSERT_EQ(uv[0], written ? static_cast<float>(i) : 0.0f) << i;
    ASSERT_EQ(uv[1], written ? 0.5f : 0.0f) << i;
  }
  EXPECT_EQ(residentPages(secondWords, spanWords), 0) << "relocating vertices without words writes none";
  // The first span's records all go back (the relocated ones were given
  // back already, but one, the rest now): its words' pages go with it.
  qpfVertexEnd* tail = nullptr;
  qpfVertexEnd* head = qpfGetVertexHead(g, &tail);
  *head = nullptr;
  *tail = nullptr;
  qpfIncVertexCount(g, -kCount);
  const auto giveBack = [](qpfVertex* v) {
    qpfSetVertexNext(v, nullptr);
    qpfFreeVertexList(v);
  };
  old.pop_back();  // order[1], given back by its relocation
  for (qpfVertex* v : old) giveBack(v);
  for (size_t i = 0; i < order.size(); ++i) {
    if (i % 3 != 0 && i != 1) giveBack(order[i]);
  }
  EXPECT_EQ(residentPages(firstWords, spanWords), 0) << "the span's words went back with it";
  EXPECT_EQ(qpfLiveVertexCount(), static_cast<int64_t>(moving.size()));
  // New vertices on those records read zeros.
  std::vector<qpfVertex*> fresh;
  for (size_t i = 0; i < first.size() + 10; ++i) fresh.push_back(qpfCreateVertex());
  for (qpfVertex* v : fresh) {
    ASSERT_EQ(attributesOf(v), std::vector<float>(bytes / 4, 0.0f));
    qpfFreeVertex(v);
  }
  for (qpfVertex* v : moving) giveBack(v);
  qpfFreeGeometry(g);
}

// A model read with attributes over several spans holds its words in
// memory while it lives, and gives every page of them back with its
// vertices, those the pool populated ahead included.
TEST_F(Vertices, AttributesOfAModelReadGoBackWithIt) {
  constexpr int kCount = 4 * 32766;  // a multiple of 3
  static_assert(kCount % 3 == 0);
  std::vector<float> values(5 * kCount);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 1000) + 0.5f;
  qpfGeometry* g = qpfCreatePolygon();
  for (int done = 0; done < kCount; done += 3) {
    ASSERT_EQ(qpfAppendVertexValues(g, values.data() + 5 * done, 3, kqpfVertexTexture, kqpfVertexTexture), 0);
  }
  const unsigned char* shadow = qpfVertexAttributeShadow.words;
  const size_t used = size_t{8} * 32768 * qpfGetVertexLayout()->attributeSize;  // the first eight spans' words
  EXPECT_GE(residentPages(shadow, used), int64_t{kCount} * 24 / 4096);
  int i = 0;
  for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfVertexNext(v), ++i) {
    float uv[2] = {};
    ASSERT_EQ(qpfGetVertexTexture(v, uv), 0);
    ASSERT_EQ(uv[0], values[static_cast<size_t>(5 * i + 3)]) << i;
  }
  EXPECT_EQ(i, kCount);
  qpfFreeGeometry(g);
  qpfFreeAllVertices();
  EXPECT_EQ(residentPages(shadow, used), 0);
}

// Under a limit on address space far below the full ranges, the records and
// their attribute words get smaller ranges that still serve many spans of
// vertices with every attribute written.
TEST(VertexLimits, ALimitOnAddressSpaceStillServesVerticesWithAttributes) {
  if (quNearBase() != nullptr) GTEST_SKIP() << "the near range was reserved before the limit";
  std::string skip;
  const std::optional<int> status = kqttest::runUnderAddressLimit(
      size_t{3} << 30,
      [] {
        if (qpfSetVertexFlag(0x0b, 0, 0) != 0) return 4;
        if (quNearBytes() != 0) return 5;
        constexpr int kCount = 70 * 32766;  // past the first 64 spans opened
        std::vector<qpfVertex*> made;
        made.reserve(kCount);
        for (int i = 0; i < kCount; ++i) {
          qpfVertex* v = qpfCreateVertex();
          const float uv[2] = {static_cast<float>(i), 1};
          if (qpfSetVertexTexture(v, uv) != 0) return 6;
          made.push_back(v);
        }
        if (quNearBytes() >= kQuNearBytes) return 7;
        for (int i = 0; i < kCount; i += 997) {
          float uv[2] = {};
          if (qpfGetVertexTexture(made[static_cast<size_t>(i)], uv) != 0 || uv[0] != static_cast<float>(i)) return 8;
        }
        for (qpfVertex* v : made) qpfFreeVertex(v);
        qpfFreeAllVertices();
        return 0;
      },
      &skip);
  if (!status) GTEST_SKIP() << skip;
  EXPECT_EQ(*status, 0);
}

}  // namespace
