// Loading geometry into a mesh: a large triangle soup leaves the mesh one
// copy of every distinct vertex, whole, and gives the read's blocks back.
#include "ptool/ptmload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfvertex.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmindex.h"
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
  // note: the spans the read vertices fill, and those the kept ones need
  // (records of 32 bytes).
  const int64_t readSpans = qpfLiveVertexCount() * 32 / static_cast<int64_t>(kQuSpanBytes);
  const int64_t keptSpans = int64_t{kGrid} * kGrid * 32 / static_cast<int64_t>(kQuSpanBytes) + 1;
  qptMesh* mesh = qptCreateMesh(65521, 0);
  ASSERT_EQ(qptMeshLoadPatch(mesh, patch), 0);
  EXPECT_EQ(MeshNoVertices(mesh), kGrid * kGrid);
  EXPECT_EQ(qpfLiveVertexCount(), static_cast<int64_t>(kGrid) * kGrid) << "every read vertex was freed or moved";
  EXPECT_LE(quMappedSpanCount(), spansRead - readSpans + keptSpans + 1) << "the read's blocks went back";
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

// A soup loads into the same mesh whatever the order of its polygons: in
// grid order the vertex cache answers nearly every search, in a shuffled
// order it misses, and the searches but for a sample read the table alone,
// the load's memory requests ahead going through the table, the standing
// vertices and their lists. Either way the mesh has one vertex of each
// point and the polygons' triangles in order.
TEST(PtMeshLoad, SoupInAnyOrderGivesOneVertexEachAndItsTriangles) {
  constexpr int kGrid = 300;  // more points than the cache has entries
  for (const bool shuffled : {false, true}) {
    SCOPED_TRACE(shuffled ? "shuffled" : "grid order");
    std::vector<std::array<Pt, 3>> polygons;
    for (int i = 0; i + 1 < kGrid; ++i) {
      for (int j = 0; j + 1 < kGrid; ++j) {
        polygons.push_back({gridPoint(i, j), gridPoint(i + 1, j), gridPoint(i + 1, j + 1)});
        polygons.push_back({gridPoint(i, j), gridPoint(i + 1, j + 1), gridPoint(i, j + 1)});
      }
    }
    if (shuffled) std::shuffle(polygons.begin(), polygons.end(), std::mt19937(7));
    qpfPatch* patch = meshfix::makePatch(0x08);
    for (const std::array<Pt, 3>& p : polygons) meshfix::addPolygon(patch, {p[0], p[1], p[2]});
    qptMesh* mesh = qptCreateMesh(65521, 0);
    ASSERT_EQ(qptMeshLoadPatch(mesh, patch), 0);
    EXPECT_EQ(MeshNoVertices(mesh), kGrid * kGrid);
    // note: while the cache misses, only a sample of the searches reads it.
    const QptVertexTable::RecentCounts counts = mesh->index->table.recentCounts();
    if (shuffled) {
      EXPECT_LT(counts.searches, polygons.size());
      EXPECT_GT(2 * counts.missed, counts.searches);
    } else {
      EXPECT_EQ(counts.searches, 3 * polygons.size());
      EXPECT_LT(4 * counts.missed, counts.searches);
    }
    ASSERT_EQ(MeshNoTriangles(mesh), static_cast<int32_t>(polygons.size()));
    size_t k = 0;
    for (const qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next, ++k) {
      for (int s = 0; s < 3; ++s) {
        const Pt& want = polygons[k][static_cast<size_t>(s)];
        ASSERT_EQ(t->vertex[s]->point[0], want.x) << k;
        ASSERT_EQ(t->vertex[s]->point[1], want.y) << k;
        ASSERT_EQ(t->vertex[s]->point[2], want.z) << k;
      }
    }
    qptMeshUnloadMesh(mesh, 0);
    qptFreeMesh(mesh);
    qpfFreePatch(patch);
    EXPECT_EQ(qpfLiveVertexCount(), 0);
  }
}

// A pool that is the patch's last geometry and most of the mesh lets the
// vertex table go before its triangles are made; a vertex hashed after
// that still finds its equal (the table is built again). A pool followed
// by other geometry, or a small share of the mesh, keeps the table.
TEST(PtMeshLoad, LastLargePoolLetsTheVertexTableGo) {
  constexpr int kGrid = 20;
  struct Case {
    const char* name;
    bool polygonAfter;  // a polygon of the grid's points follows the pool
    int soupBefore;     // triangles of other points loaded first
    bool dropped;
  };
  for (const Case& c : {Case{"last", false, 0, true}, Case{"followed", true, 0, false},
                        Case{"small share", false, 2 * kGrid * kGrid, false}}) {
    SCOPED_TRACE(c.name);
    qpfPatch* patch = meshfix::makePatch(0x08);
    for (int i = 0; i < c.soupBefore; ++i) {
      const float x = 100.0f + static_cast<float>(i);
      meshfix::addPolygon(patch, {Pt{x, 0, 0}, Pt{x, 1, 0}, Pt{x, 0, 1}});
    }
    std::vector<Pt> pool;
    for (int j = 0; j < kGrid; ++j) {
      for (int i = 0; i < kGrid; ++i) pool.push_back(gridPoint(i, j));
    }
    std::vector<std::vector<int32_t>> faces;
    for (int j = 0; j + 1 < kGrid; ++j) {
      for (int i = 0; i + 1 < kGrid; ++i) faces.push_back({j * kGrid + i, j * kGrid + i + 1, (j + 1) * kGrid + i});
    }
    meshfix::addPmesh(patch, pool, {}, faces);
    if (c.polygonAfter) meshfix::addPolygon(patch, {gridPoint(0, 0), gridPoint(1, 1), gridPoint(0, 1)});
    qptMesh* mesh = qptCreateMesh(511, 0);
    ASSERT_EQ(qptMeshLoadPatch(mesh, patch), 0);
    EXPECT_EQ(mesh->index->tableDropped, c.dropped);
    const int32_t vertices = MeshNoVertices(mesh);
    EXPECT_EQ(vertices, kGrid * kGrid + 3 * c.soupBefore);
    // The standing vertex of a grid point, from a triangle that uses it.
    const Pt want = gridPoint(3, 4);
    qpfVertex* standing = nullptr;
    for (const qptTriangle* t = mesh->firstTriangle; t != nullptr && standing == nullptr; t = t->next) {
      for (qpfVertex* v : t->vertex) {
        if (v->point[0] == want.x && v->point[1] == want.y) standing = v;
      }
    }
    ASSERT_NE(standing, nullptr);
    const float point[3] = {want.x, want.y, want.z};
    const float uv[2] = {want.u, want.v};
    EXPECT_EQ(qptMeshAddPoint(mesh, patch, point, nullptr, nullptr, uv), standing);
    const float fresh[3] = {-5, -5, -5};
    EXPECT_NE(qptMeshAddPoint(mesh, patch, fresh, nullptr, nullptr, uv), nullptr);
    EXPECT_EQ(MeshNoVertices(mesh), vertices + 1);
    qptMeshUnloadMesh(mesh, 0x10000);
    qptFreeMesh(mesh);
    qpfFreePatch(patch);
  }
}

// A pmesh's load makes room in the vertex table for its whole pool at
// once: a table given its room first, or part-way, finds for every vertex
// the same standing vertex as the table that grows by doubling, pools with
// many repeats included.
TEST(PtMeshLoad, ReservedVertexTableFindsWhatTheGrowingTableFinds) {
  std::vector<qpfVertex*> vertices;
  uint32_t state = 7;
  for (int i = 0; i < 20000; ++i) {
    state = state * 1664525u + 1013904223u;
    const auto k = static_cast<int>((state >> 8) % 3000);
    const float point[3] = {static_cast<float>(k % 97), static_cast<float>(k / 97), 0.25f};
    qpfVertex* v = qpfCreateVertex();
    qpfSetVertexPoint(v, point);
    vertices.push_back(v);
  }
  struct Table {
    size_t reserveAt;  // vertices inserted before the room is made
    size_t more;
    QptVertexTable table;
  };
  Table tables[] = {{0, 0, {}}, {0, 20000, {}}, {5000, 15000, {}}, {19999, 100000, {}}};
  for (size_t i = 0; i < vertices.size(); ++i) {
    qpfVertex* v = vertices[i];
    const auto flags = static_cast<uint8_t>(v->marks & 0xff);
    QptKeyPlan plan;
    const uint64_t hash = qptMeshKeyHash(v, flags, &plan);
    std::vector<qpfVertex*> found;
    for (Table& t : tables) {
      if (t.more != 0 && i == t.reserveAt) t.table.reserve(t.more);
      qpfVertex* standing = t.table.findLike(v, flags, hash, plan);
      if (standing == nullptr) t.table.insert(hash, v);
      found.push_back(standing);
    }
    for (size_t t = 1; t < found.size(); ++t) ASSERT_EQ(found[t], found[0]) << "vertex " << i << " table " << t;
  }
  for (qpfVertex* v : vertices) qpfFreeVertex(v);
}

// Tables of 2 MiB of slots or more have a mapping of their own: a table
// growing from the C heap's slots into mapped ones and on to larger mapped
// ones, then cleared and filled again, finds every key it holds and no
// other (a mapping given back to the heap, or a slot lost in a move
// between the two kinds, fails it; the sanitizer build checks the frees).
TEST(PtMeshLoad, VertexTablesPastTwoMebibytesGrowAndClear) {
  constexpr uint32_t kKeys = 140000;  // 2^19 slots (4 MiB) at the end
  std::vector<qpfVertex*> held;
  for (uint32_t i = 0; i < kKeys + 1; ++i) {
    const float point[3] = {static_cast<float>(i % 1000), static_cast<float>(i / 1000), 2.0f};
    qpfVertex* v = qpfCreateVertex();
    qpfSetVertexPoint(v, point);
    held.push_back(v);
  }
  qpfVertex* absent = held.back();
  held.pop_back();
  QptVertexTable table;
  QptKeyPlan plan;
  const uint8_t flags = 0;
  for (const uint32_t count : {kKeys, 5000u}) {
    SCOPED_TRACE(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t hash = qptMeshKeyHash(held[i], flags, &plan);
      const QptVertexTable::Probe miss = table.probe(held[i], flags, hash, plan);
      ASSERT_EQ(miss.found, nullptr) << "key " << i;
      table.insertAfter(miss, hash, held[i]);
    }
    for (uint32_t i = 0; i < count; ++i) {
      ASSERT_EQ(table.findLike(held[i], flags, qptMeshKeyHash(held[i], flags, &plan), plan), held[i]) << "key " << i;
    }
    EXPECT_EQ(table.findLike(absent, flags, qptMeshKeyHash(absent, flags, &plan), plan), nullptr);
    table.clear();
  }
  for (qpfVertex* v : held) qpfFreeVertex(v);
  qpfFreeVertex(absent);
}

// A slot keeps 32 bits of the hash, and a search starts where their low
// bits say: hashes that share many of those bits, or all 32, or that differ
// only in the bits the slot drops, still find each vertex by its key, through
// every growth and a reservation, and a vertex of a key not held finds none.
// A table filled by inserts after the searches that missed (the slot where
// each stopped) gives every search the same vertex and the same stopping
// slot as one filled by plain inserts, and so does one searched through its
// cache of recent vertices (keys whose hashes share the cache's entry, its
// tag, or both, turn each other out of it).
TEST(PtMeshLoad, VertexTableFindsEveryKeyWhateverItsHashesShare) {
  struct Case {
    const char* name;
    uint64_t (*hash)(uint64_t real, uint32_t i);
    size_t reserve;  // room made first (0: the table grows from empty)
  };
  const Case cases[] = {
      {"the key's own hash", [](uint64_t real, uint32_t) { return real; }, 0},
      {"one hash for every key", [](uint64_t, uint32_t) { return uint64_t{0x8000000000000000}; }, 0},
      {"only the dropped low bits differ", [](uint64_t, uint32_t i) { return uint64_t{0xfff0000000000000} | i; }, 0},
      {"the tags share all but six bits",
       [](uint64_t, uint32_t i) { return uint64_t{0xabc00000} << 32 | uint64_t{i % 64} << 32; }, 0},
      {"tags spread over all their bits", [](uint64_t, uint32_t i) { return uint64_t{i * 2654435761u} << 32; }, 3000},
      {"one cache entry, tags apart", [](uint64_t, uint32_t i) { return uint64_t{i * 2654435761u} << 32 | 0x1234; }, 0},
      {"tags and cache entries shared by eights",
       [](uint64_t, uint32_t i) { return uint64_t{i / 8} << 32 | (i / 8 * 40503u & 0xffffu); }, 0},
  };
  constexpr uint32_t kKeys = 2500;
  std::vector<qpfVertex*> held;
  std::vector<qpfVertex*> twins;  // another record of each held key
  for (uint32_t i = 0; i < 2 * kKeys; ++i) {
    const float point[3] = {static_cast<float>(i % kKeys), static_cast<float>(i % kKeys / 50), -1.0f};
    qpfVertex* v = qpfCreateVertex();
    qpfSetVertexPoint(v, point);
    (i < kKeys ? held : twins).push_back(v);
  }
  const float absentPoint[3] = {0.5f, 0.5f, 0.5f};
  qpfVertex* absent = qpfCreateVertex();
  qpfSetVertexPoint(absent, absentPoint);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QptVertexTable table;
    QptVertexTable probed;  // filled by insertAfter
    QptVertexTable cached;  // the same, searched through its cache
    if (c.reserve != 0) {
      table.reserve(c.reserve);
      probed.reserve(c.reserve);
      cached.reserve(c.reserve);
    }
    QptKeyPlan plan;
    const uint8_t flags = 0;
    // The tables' answers to one search, which must agree.
    auto search = [&](const qpfVertex* v, uint64_t hash) {
      const QptVertexTable::Probe p = table.probe(v, flags, hash, plan);
      const QptVertexTable::Probe q = probed.probe(v, flags, hash, plan);
      const QptVertexTable::Probe r = cached.probeRecent(v, flags, hash, plan);
      EXPECT_EQ(q.found, p.found);
      EXPECT_EQ(q.end, p.end);
      EXPECT_EQ(r.found, p.found);
      if (p.found == nullptr) {
        EXPECT_EQ(r.end, p.end);
      }
      EXPECT_EQ(table.findLike(v, flags, hash, plan), p.found);
      return q;
    };
    for (uint32_t i = 0; i < kKeys; ++i) {
      const uint64_t hash = c.hash(qptMeshKeyHash(held[i], flags, &plan), i);
      const QptVertexTable::Probe miss = search(held[i], hash);
      ASSERT_EQ(miss.found, nullptr) << "key " << i;
      table.insert(hash, held[i]);
      probed.insertAfter(miss, hash, held[i]);
      cached.insertAfter(miss, hash, held[i]);
      cached.remember(hash, held[i]);
      // note: the key just entered, and the one before, are found again at
      // once (through the cache, or past an entry another key took).
      ASSERT_EQ(search(twins[i], hash).found, held[i]) << "key " << i;
      if (i > 0) {
        const uint64_t before = c.hash(qptMeshKeyHash(twins[i - 1], flags, &plan), i - 1);
        ASSERT_EQ(search(twins[i - 1], before).found, held[i - 1]) << "key " << i - 1;
      }
    }
    for (uint32_t i = 0; i < kKeys; ++i) {
      const uint64_t hash = c.hash(qptMeshKeyHash(twins[i], flags, &plan), i);
      ASSERT_EQ(search(twins[i], hash).found, held[i]) << "key " << i;
    }
    const QptVertexTable::RecentCounts counts = cached.recentCounts();
    EXPECT_LE(counts.missed, counts.searches);
    EXPECT_GT(counts.searches, counts.missed) << "some searches end in the cache";
    for (uint32_t i : {0u, 1u, kKeys - 1}) {
      const uint64_t hash = c.hash(qptMeshKeyHash(absent, flags, &plan), i);
      EXPECT_EQ(search(absent, hash).found, nullptr);
    }
  }
  for (qpfVertex* v : held) qpfFreeVertex(v);
  for (qpfVertex* v : twins) qpfFreeVertex(v);
  qpfFreeVertex(absent);
}

// The pages of a large index array go back to the system as the load reads
// past them: every face and strip triangle of arrays of a few MiB, their
// rows in an order that jumps all over the pool, still becomes its
// triangle.
TEST(PtMeshLoad, LargeIndexArraysGiveEveryTriangle) {
  constexpr int32_t kColumns = 1024;
  constexpr int32_t kRows = 300;
  std::vector<Pt> pool;
  for (int j = 0; j < kRows; ++j) {
    for (int i = 0; i < kColumns; ++i) pool.push_back(gridPoint(i, j));
  }
  std::vector<int32_t> rows(kRows - 1);
  for (size_t r = 0; r < rows.size(); ++r) rows[r] = static_cast<int32_t>(r * 131 % rows.size());
  std::vector<std::vector<int32_t>> faces;
  std::vector<int32_t> strip;
  for (const int32_t r : rows) {
    for (int32_t c = 0; c + 1 < kColumns; ++c) {
      const int32_t a = r * kColumns + c;
      faces.push_back({a, a + 1, a + kColumns + 1});
    }
    for (int32_t c = 0; c < kColumns; ++c) {
      strip.push_back(r * kColumns + c);
      strip.push_back((r + 1) * kColumns + c);
    }
  }
  struct Case {
    const char* name;
    bool strips;
  };
  for (const Case& c : {Case{"faces", false}, Case{"strip list", true}}) {
    SCOPED_TRACE(c.name);
    qpfPatch* patch = meshfix::makePatch(0x08);
    using Lists = std::vector<std::vector<int32_t>>;
    meshfix::addPmesh(patch, pool, c.strips ? Lists{strip} : Lists{}, c.strips ? Lists{} : faces);
    ASSERT_GT((c.strips ? strip.size() : 3 * faces.size()) * sizeof(int32_t), size_t{2} << 20);
    qptMesh* mesh = qptCreateMesh(511, 0);
    ASSERT_EQ(qptMeshLoadPatch(mesh, patch), 0);
    std::vector<std::array<int32_t, 3>> want;
    if (c.strips) {
      for (size_t i = 0; i + 2 < strip.size(); ++i) {
        if (strip[i] == strip[i + 1] || strip[i + 1] == strip[i + 2] || strip[i] == strip[i + 2]) continue;
        if (i % 2 == 0) {
          want.push_back({strip[i], strip[i + 1], strip[i + 2]});
        } else {
          want.push_back({strip[i], strip[i + 2], strip[i + 1]});
        }
      }
    } else {
      for (const auto& f : faces) want.push_back({f[0], f[1], f[2]});
    }
    ASSERT_EQ(mesh->triangleCount, static_cast<int32_t>(want.size()));
    auto number = [](const qpfVertex* v) {
      return static_cast<int32_t>(v->point[1]) * kColumns + static_cast<int32_t>(v->point[0]);
    };
    size_t at = 0;
    for (const qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next, ++at) {
      const std::array<int32_t, 3> got{number(t->vertex[0]), number(t->vertex[1]), number(t->vertex[2])};
      ASSERT_EQ(got, want[at]) << "triangle " << at;
    }
    qptFreeMesh(mesh);
    qpfFreePatch(patch);
  }
}

// A pmesh's triangles take the pool's vertices by index, whether the pool
// loads into an empty index or finds standing vertices (first, part-way,
// its own repeats, a table let go by an earlier patch): every triangle
// has the points its indices name, and an index past the pool drops it.
TEST(PtMeshLoad, PoolIndexesNameThePoolsVertices) {
  constexpr int kGrid = 6;
  using Key = std::array<float, 6>;
  // A triangle's points, in an order of their own (the mesh may turn it).
  auto keyOf = [](const std::array<Pt, 3>& t) {
    std::array<std::array<float, 2>, 3> p{};
    for (int k = 0; k < 3; ++k) p[k] = {t[k].x, t[k].y};
    std::sort(p.begin(), p.end());
    return Key{p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1]};
  };
  struct Case {
    const char* name;
    int standingAt;    // pool index of a point a polygon loads first (-1: none)
    int repeatAt;      // pool index repeating pool point 3 (-1: none)
    bool patchBefore;  // another patch's pool loads first, its table let go
    bool pastPool;     // one face names an index past the pool
  };
  for (const Case& c : {Case{"empty index", -1, -1, false, false}, Case{"standing first", 0, -1, false, false},
                        Case{"standing part-way", 20, -1, false, false}, Case{"own repeat", -1, 25, false, false},
                        Case{"table let go", -1, -1, true, false}, Case{"index past the pool", -1, -1, false, true}}) {
    SCOPED_TRACE(c.name);
    std::vector<Key> want;
    qptMesh* mesh = qptCreateMesh(511, 0);
    qpfPatch* before = nullptr;
    if (c.patchBefore) {
      before = meshfix::makePatch(0x08);
      std::vector<Pt> other;
      for (int i = 0; i < 3 * kGrid; ++i) other.push_back(Pt{200.0f + static_cast<float>(i), 0, 0});
      meshfix::addPmesh(before, other, {}, {{0, 1, 2}, {3, 4, 5}});
      ASSERT_EQ(qptMeshLoadPatch(mesh, before), 0);
      ASSERT_TRUE(mesh->index->tableDropped);
      want.push_back(keyOf({other[0], other[1], other[2]}));
      want.push_back(keyOf({other[3], other[4], other[5]}));
    }
    qpfPatch* patch = meshfix::makePatch(0x08);
    std::vector<Pt> pool;
    for (int j = 0; j < kGrid; ++j) {
      for (int i = 0; i < kGrid; ++i) pool.push_back(gridPoint(i, j));
    }
    if (c.repeatAt >= 0) pool[static_cast<size_t>(c.repeatAt)] = pool[3];
    if (c.standingAt >= 0) {
      const Pt& p = pool[static_cast<size_t>(c.standingAt)];
      const std::array<Pt, 3> t{p, Pt{-1, -1, 0}, Pt{-2, -1, 0}};
      meshfix::addPolygon(patch, {t[0], t[1], t[2]});
      want.push_back(keyOf(t));
    }
    std::vector<std::vector<int32_t>> faces;
    for (int j = 0; j + 1 < kGrid; ++j) {
      for (int i = 0; i + 1 < kGrid; ++i) {
        const int32_t a = j * kGrid + i;
        faces.push_back({a, a + kGrid + 1, a + kGrid});
      }
    }
    for (const auto& f : faces) {
      want.push_back(keyOf({pool[static_cast<size_t>(f[0])], pool[static_cast<size_t>(f[1])],
                            pool[static_cast<size_t>(f[2])]}));
    }
    if (c.pastPool) faces.push_back({0, 1, kGrid * kGrid});
    meshfix::addPmesh(patch, pool, {}, faces);
    const int32_t droppedBefore = mesh->droppedCount;
    ASSERT_EQ(qptMeshLoadPatch(mesh, patch), 0);
    EXPECT_EQ(mesh->droppedCount - droppedBefore, c.pastPool ? 1 : 0);
    std::vector<Key> got;
    for (const qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) {
      std::array<Pt, 3> pts{};
      for (int k = 0; k < 3; ++k) pts[k] = Pt{t->vertex[k]->point[0], t->vertex[k]->point[1], 0};
      got.push_back(keyOf(pts));
    }
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    qptMeshUnloadMesh(mesh, 0x10000);
    qptFreeMesh(mesh);
    qpfFreePatch(patch);
    if (before != nullptr) qpfFreePatch(before);
  }
}

}  // namespace
