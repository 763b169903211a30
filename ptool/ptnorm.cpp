// Vertex normals with break-away vertices.
#include "ptool/ptnorm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "pfile/pfmodel.h"
#include "ptool/ptlistahead.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptprompt.h"
#include "ptool/ptunload.h"
#include "util/pgeneral.h"

bool qptPlainNormalGroups = false;
bool qptPlainNormalReconnect = false;

namespace {

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float length(const float a[3]) { return std::sqrt(dot(a, a)); }

bool layoutHasNormals() { return (qpfGetVertexLayout()->flags & kqpfVertexNormal) != 0; }

// The groups of one vertex: passes over the entries until a pass adds
// nothing; an entry joins when the group is empty or its face normal lies
// within the cosine of any member's.
void formGroupPlain(const std::vector<QptNormalEntry>& entries, std::vector<char>& taken, float cosine,
                    std::vector<std::int32_t>& group) {
  group.clear();
  bool added = true;
  while (added) {
    added = false;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (taken[i] != 0) continue;
      bool joins = group.empty();
      for (size_t k = 0; k < group.size() && !joins; ++k)
        joins = dot(qptTriangleFaceNormal(entries[i].triangle), qptTriangleFaceNormal(entries[static_cast<size_t>(group[k])].triangle)) > cosine;
      if (!joins) continue;
      taken[i] = 1;
      group.push_back(static_cast<std::int32_t>(i));
      added = true;
    }
  }
}

// Normals filed in cells of the chord length the cosine allows: every unit
// normal within the angle of another lies in the 27 cells around it.
class NormalCells {
 public:
  explicit NormalCells(float cosine)
      : size_(std::sqrt(std::max(2.0 - 2.0 * static_cast<double>(cosine), 0.0) + 1e-4)) {}
  void add(const float n[3], std::int32_t i) { cells_[keyOf(n)].push_back(i); }
  // Calls each(i) for the entries filed near n until it gives true.
  template <class Each>
  bool any(const float n[3], Each each) const {
    const Key centre = keyOf(n);
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dz = -1; dz <= 1; ++dz) {
          const auto found = cells_.find(Key{centre.x + dx, centre.y + dy, centre.z + dz});
          if (found == cells_.end()) continue;
          for (const std::int32_t i : found->second)
            if (each(i)) return true;
        }
    return false;
  }
  // Walks the entries filed near n; those for which keep(i) is false leave
  // their cell for good.
  template <class Keep>
  void sweep(const float n[3], Keep keep) {
    const Key centre = keyOf(n);
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dz = -1; dz <= 1; ++dz) {
          const auto found = cells_.find(Key{centre.x + dx, centre.y + dy, centre.z + dz});
          if (found == cells_.end()) continue;
          std::vector<std::int32_t>& list = found->second;
          size_t kept = 0;
          for (const std::int32_t i : list)
            if (keep(i)) list[kept++] = i;
          list.resize(kept);
        }
  }

 private:
  struct Key {
    std::int32_t x, y, z;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return (static_cast<size_t>(static_cast<uint32_t>(k.x)) * 73856093u) ^
             (static_cast<size_t>(static_cast<uint32_t>(k.y)) * 19349663u) ^
             (static_cast<size_t>(static_cast<uint32_t>(k.z)) * 83492791u);
    }
  };
  Key keyOf(const float n[3]) const {
    auto cell = [&](float x) { return static_cast<std::int32_t>(std::floor(static_cast<double>(x) / size_)); };
    return Key{cell(n[0]), cell(n[1]), cell(n[2])};
  }
  double size_;
  std::unordered_map<Key, std::vector<std::int32_t>, KeyHash> cells_;
};

constexpr size_t kIndexedValence = 32;

bool unitNormals(const std::vector<QptNormalEntry>& entries) {
  for (const QptNormalEntry& e : entries) {
    const float* n = qptTriangleFaceNormal(e.triangle);
    if (!(std::fabs(dot(n, n) - 1.0f) <= 1e-5f)) return false;
  }
  return true;
}

// The same groups in the same order at a vertex of many triangles: the group
// is the set of remaining entries linked to the first one through normals
// within the angle, found through the cells; the passes then run over its
// members alone, whose joining depends only on the members before them.
void formGroupIndexed(const std::vector<QptNormalEntry>& entries, std::vector<char>& taken, float cosine,
                      NormalCells& remaining, std::vector<std::int32_t>& group) {
  group.clear();
  auto normal = [&](std::int32_t i) { return qptTriangleFaceNormal(entries[static_cast<size_t>(i)].triangle); };
  std::int32_t first = 0;
  while (taken[static_cast<size_t>(first)] != 0) ++first;
  std::vector<std::int32_t> members{first};
  std::vector<char> inSet(entries.size(), 0);
  inSet[static_cast<size_t>(first)] = 1;
  for (size_t at = 0; at < members.size(); ++at) {
    const float* n = normal(members[at]);
    remaining.sweep(n, [&](std::int32_t j) {
      if (taken[static_cast<size_t>(j)] != 0 || inSet[static_cast<size_t>(j)] != 0) return false;
      if (!(dot(normal(j), n) > cosine)) return true;
      inSet[static_cast<size_t>(j)] = 1;
      members.push_back(j);
      return false;
    });
  }
  std::sort(members.begin(), members.end());
  NormalCells joined(cosine);
  bool added = true;
  while (added) {
    added = false;
    for (const std::int32_t i : members) {
      if (taken[static_cast<size_t>(i)] != 0) continue;
      const float* n = normal(i);
      const bool joins =
          group.empty() || joined.any(n, [&](std::int32_t g) { return dot(n, normal(g)) > cosine; });
      if (!joins) continue;
      taken[static_cast<size_t>(i)] = 1;
      group.push_back(i);
      joined.add(n, i);
      added = true;
    }
  }
}

// The triangles of the vertex's list from `list` on, in list order, each
// with the slot that holds the vertex.
void collectEntries(const qptTriList* list, const qpfVertex* vertex, std::vector<QptNormalEntry>* entries) {
  entries->clear();
  for (const qptTriList* e = list; e != nullptr; e = qptTriListNext(e)) {
    qptTriangle* t = qptTriListTriangle(e);
    std::int32_t slot = 0;
    while (slot < 2 && t->vertex[slot] != vertex) ++slot;
    entries->push_back({t, slot});
  }
}

}  // namespace

std::int32_t qptNcreateTriList(qptMesh* mesh, qpfVertex* vertex, std::vector<QptNormalEntry>* entries) {
  collectEntries(qptVertexTriList(mesh, vertex), vertex, entries);
  for (const QptNormalEntry& entry : *entries) qptMeshDetachTriangle(mesh, entry.triangle);
  return static_cast<std::int32_t>(entries->size());
}

namespace {

// The corner's angle-weighted normal added to *sum / *weight (the slot
// already holds the group's vertex).
void addCornerNormal(const QptNormalEntry& entry, float sum[3], float* weight) {
  const qptTriangle* t = entry.triangle;
  const int j = entry.slot;
  const float* p = t->vertex[j]->point;
  const float* q = t->vertex[(j + 1) % 3]->point;
  const float* r = t->vertex[(j + 2) % 3]->point;
  const float e1[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
  const float e2[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
  const float l1 = length(e1), l2 = length(e2);
  const float c = dot(e1, e2) / (l2 * l1);
  if (std::fabs(c) >= 1.0f) return;
  const float a = std::acos(c);
  if (std::isnan(a)) {
    // note: the corner is reported and left out: added, it would make the
    // whole group's normal not a number. The report keeps off a model
    // written to standard output.
    std::fprintf(qptPromptStream(), "SERIOUS ! (%g %g %g), (%g %g %g), %g %g\n", e1[0], e1[1], e1[2], e2[0], e2[1],
                 e2[2], l1, l2);
    return;
  }
  for (int k = 0; k < 3; ++k) sum[k] += a * qptTriangleFaceNormal(t)[k];
  *weight += a;
}

}  // namespace

void qptNaddTriNormal(qptMesh* mesh, qpfVertex* target, const QptNormalEntry& entry, float sum[3], float* weight) {
  qptTriangle* t = entry.triangle;
  t->vertex[entry.slot] = target;
  qptMeshConnectTriangle(mesh, t);
  addCornerNormal(entry, sum, weight);
}

qpfVertex* qptNewBreakAwayVertex(qptMesh* mesh, qpfVertex* vertex) {
  qpfVertex* added = qpfCreateVertex();
  added->marks = vertex->marks;
  std::memcpy(added->point, vertex->point, sizeof added->point);
  qpfCopyVertexAttributes(added, vertex);
  qptMeshInsertVertexAfter(mesh, vertex, added);
  return added;
}

namespace {

// Reconnecting a triangle of the vertex without walking triangle lists.
//
// note: every connection the mesh makes joins a pair that qualifies (same
// patch, both attached, an edge run both ways) and it makes one for every
// such pair, so before the vertex is taken apart a triangle's chain names,
// edge by edge, every triangle that qualifies there. While the vertex's
// triangles come back one by one only their slot at the vertex changes (to
// the vertex or a break-away), which can make a pair stop qualifying but
// never start: whatever qualifies on reconnection was named on that edge
// before. So when every edge of every triangle named at most one, the
// triangle list walk of the reconnection would find at most that one, and
// testing it alone makes the same connections in the same order. An edge
// that named more is left to the walk (its order is the list's).
struct Across {
  qptTriangle* triangle[3];  // by edge: the one named there, or none
};

// The triangles named across each edge of the vertex's triangles, taken
// before they are detached; false when an edge names more than one.
bool takeAcross(const std::vector<QptNormalEntry>& entries, std::vector<Across>& across) {
  across.resize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    Across& a = across[i];
    a = Across{{nullptr, nullptr, nullptr}};
    for (const qptConnection* c = qptFirstConnection(entries[i].triangle); c != nullptr; c = qptConnectionNext(c)) {
      qptTriangle*& named = a.triangle[qptConnectionEdge(c)];
      if (named != nullptr) return false;
      named = qptConnectionNeighbour(c);
    }
  }
  return true;
}

// The connection step of qptMeshConnectTriangle with the named triangles as
// the only candidates, then its triangle-list entries.
void reconnectAcross(qptMesh* mesh, qptTriangle* t, const Across& across) {
  for (int j = 0; j < 3; ++j) {
    qptTriangle* u = across.triangle[j];
    if (u == nullptr) continue;
    const int k = qptMeshConnectingEdge(t, j, u);
    if (k < 0) continue;
    qptCreateConnection(mesh, t, u, j);
    qptCreateConnection(mesh, u, t, k);
  }
  qptCreateTriLists(mesh, t);
}

// Asks for what taking the triangle apart and putting it back touches: its
// neighbours' records, the entries beside its own in the other vertices'
// lists, and those vertices. note: only a hint: nothing read depends on it.
void prefetchAround(const QptNormalEntry& entry) {
  const qptTriangle* t = entry.triangle;
  for (const qptConnection* c = qptFirstConnection(t); c != nullptr; c = qptConnectionNext(c)) {
    __builtin_prefetch(qptConnectionNeighbour(c));
  }
  for (int k = 0; k < 3; ++k) {
    if (k == entry.slot) continue;
    __builtin_prefetch(t->vertex[k]);
    const qptTriList* e = &t->entry[k];
    if (const qptTriList* next = qptTriListNext(e); next != nullptr) __builtin_prefetch(next);
  }
}

// Buffers kept from vertex to vertex.
struct VertexScratch {
  std::vector<QptNormalEntry> entries;
  std::vector<char> taken;
  std::vector<std::int32_t> group;
  std::vector<Across> across;
};

int normalVertex(qpfVertex* vertex, qptMesh* mesh, float cosine, VertexScratch& scratch) {
  const qptTriList* list = qptVertexTriList(mesh, vertex);
  if (list == nullptr) return 1;
  const qpfPatch* patch = qptTriListTriangle(list)->patch;
  if (patch != nullptr && (patch->vertexFlags & (kqpfVertexNormal | kqpfVertexColour)) != 0) return 1;
  std::vector<QptNormalEntry>& entries = scratch.entries;
  collectEntries(list, vertex, &entries);
  const bool across = !qptPlainNormalReconnect && takeAcross(entries, scratch.across);
  for (const QptNormalEntry& entry : entries) prefetchAround(entry);
  for (const QptNormalEntry& entry : entries) qptMeshDetachTriangle(mesh, entry.triangle);
  auto remaining = static_cast<std::int32_t>(entries.size());
  std::vector<char>& taken = scratch.taken;
  taken.assign(entries.size(), 0);
  std::vector<std::int32_t>& group = scratch.group;
  const bool indexed = !qptPlainNormalGroups && entries.size() >= kIndexedValence && unitNormals(entries);
  NormalCells cells(cosine);
  if (indexed)
    for (size_t i = 0; i < entries.size(); ++i) cells.add(qptTriangleFaceNormal(entries[i].triangle), static_cast<std::int32_t>(i));
  int made = 0;
  while (remaining > 0) {
    if (indexed) {
      formGroupIndexed(entries, taken, cosine, cells, group);
    } else {
      formGroupPlain(entries, taken, cosine, group);
    }
    const auto size = static_cast<std::int32_t>(group.size());
    qpfVertex* target = size == remaining ? vertex : qptNewBreakAwayVertex(mesh, vertex);
    float sum[3] = {0, 0, 0};
    float weight = 0;
    for (const std::int32_t i : group) {
      const QptNormalEntry& entry = entries[static_cast<size_t>(i)];
      if (across) {
        entry.triangle->vertex[entry.slot] = target;
        reconnectAcross(mesh, entry.triangle, scratch.across[static_cast<size_t>(i)]);
        addCornerNormal(entry, sum, &weight);
      } else {
        qptNaddTriNormal(mesh, target, entry, sum, &weight);
      }
    }
    float normal[3] = {0, 0, 1};
    const float len = length(sum);
    // note: weighted normals that cancel (a tolerance above 90 degrees) have
    // no direction either: they get the normal of a group without weight.
    if (weight != 0.0f && len > 0.0f && std::isfinite(len))
      for (int k = 0; k < 3; ++k) normal[k] = sum[k] / len;
    if (layoutHasNormals()) qpfSetVertexNormal(target, normal);
    ++made;
    remaining -= size;
  }
  return made;
}

}  // namespace

int qptNormalVertex(qpfVertex* vertex, qptMesh* mesh, float cosine) {
  VertexScratch scratch;
  return normalVertex(vertex, mesh, cosine, scratch);
}

int qptNormalMesh(qptMesh* mesh, float tolerance, std::int32_t progress) {
  const float cosine = static_cast<float>(std::cos(static_cast<double>(tolerance * 0.017453293f)));
  std::int64_t total = 0;
  VertexScratch scratch;
  QptListLookahead ahead(mesh);
  for (std::int32_t b = 0; b < mesh->hashSize; ++b) {
    qpfVertex* v = qptMeshBucketHead(mesh, b);
    while (v != nullptr) {
      qpfVertex* next = qpfVertexNext(v);
      ahead.step();
      if (progress != 0) qpgProgress(total, mesh->vertexCount);
      total += normalVertex(v, mesh, cosine, scratch);
      v = next;
    }
  }
  return 0;
}

int qptNormalPatch(qpfPatch* patch, std::int32_t hashSize, float tolerance, std::uint32_t unloadMode,
                   std::int32_t* dropped, std::int32_t verbose) {
  if (patch == nullptr) return qpgNullPointer("qptNormalPatch");
  qptMesh* mesh = qptCreateMesh(hashSize, 1);
  qpfSetSurfaceVertex(patch, kqpfVertexNormal | kqpfVertexColour, 0);
  if (qptMeshLoadPatch(mesh, patch) != 0) {
    qptFreeMesh(mesh);
    return -1;
  }
  const std::int32_t before = mesh->vertexCount;
  if (verbose != 0)
    qpgPrint("%d triangles, %d small, %d vertices, -     ", static_cast<int>(mesh->triangleCount + mesh->droppedCount),
             static_cast<int>(mesh->droppedCount), static_cast<int>(before));
  *dropped = mesh->droppedCount;
  (void)qptNormalMesh(mesh, tolerance, verbose);
  const std::int32_t after = mesh->vertexCount;
  qpfSetSurfaceVertex(patch, kqpfVertexNormal, 1);
  const int unloaded = qptMeshUnloadPatch(patch, mesh, unloadMode);
  qptFreeMesh(mesh);
  if (unloaded != 0) return -1;
  if (verbose != 0) qpgPrint("\b\b\b\b%d Break-aways\n", static_cast<int>(after - before));
  return 0;
}
