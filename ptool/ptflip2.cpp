// Orienting the sections of a triangle mesh: spreading a facing across shared
// edges, counting the two facings and turning the minority (or the facing the
// user names) over.
//
// The restart scan of a section ("the first visited, unprocessed triangle in
// list order") is served by a heap of list positions, and the search for the
// next section's first triangle by a cursor that only moves forward: both
// give the triangle the plain scans would find, without walking the list.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pfile/pfmodel.h"
#include "ptool/ptflip.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptprompt.h"
#include "ptool/ptunload.h"
#include "util/pgeneral.h"

namespace {

bool holds(const qptTriangle* u, const qpfVertex* v) {
  return u->vertex[0] == v || u->vertex[1] == v || u->vertex[2] == v;
}

// True when u runs the edge from `from` to `to` (slot k to slot k + 1).
bool runs(const qptTriangle* u, const qpfVertex* from, const qpfVertex* to) {
  for (int k = 0; k < 3; ++k)
    if (u->vertex[k] == from && u->vertex[(k + 1) % 3] == to) return true;
  return false;
}

// The answer of the section question: a line end left in a piped input
// stands for what a terminal's discard would have removed and is passed over.
int sectionAnswer() {
  int c = qptPromptReadChar();
  while (c == '\n' || c == '\r') c = qptPromptReadChar();
  return c;
}

// Prompt mode: the user may switch the proposed facing any number of times;
// the end of input accepts the proposal in force.
bool askTargetB(std::int32_t a, std::int32_t b, bool targetB) {
  std::FILE* out = qptPromptStream();
  std::fputs("\n", out);
  for (;;) {
    std::fprintf(out, "Section with %d A and %d B facing -> %c flip (y/n) ? ", static_cast<int>(a),
                 static_cast<int>(b), targetB ? 'B' : 'A');
    std::fflush(out);
    int c = sectionAnswer();
    if (c == EOF) break;
    if (c > 'Z') c -= 32;
    if (c != 'Y') break;
    targetB = !targetB;
  }
  std::fputs("\nContinuing -     ", out);
  std::fflush(out);
  return targetB;
}

}  // namespace

bool qptPlainFlipWalks = false;

int qptTriListHas(const qptTriangle* triangle, const qptTriList* list) {
  for (const qptTriList* e = list; e != nullptr; e = qptTriListNext(e))
    if (qptTriListTriangle(e) == triangle) return 1;
  return 0;
}

qptTriangle* qptFlipTriangle(qptMesh* mesh, qptTriangle* triangle, std::int32_t* count) {
  qpfPatch* patch = triangle->patch;
  qpfVertex* v0 = triangle->vertex[0];
  qpfVertex* v1 = triangle->vertex[1];
  qpfVertex* v2 = triangle->vertex[2];
  qptMeshRemoveTriangle(mesh, triangle);
  qptTriangle* made = qptMeshAddTriangle(mesh, patch, v0, v2, v1);
  ++*count;
  return made;
}

namespace {

// Beside the triangle lists, for vertices of many triangles: the triangles
// of every edge and the number of triangles on every vertex triple. Built
// when a walk first meets a long list; kept up to date across flips. Only
// counts are read from it, so it needs no order.
class FlipIndex {
 public:
  static constexpr int kLongList = 64;
  bool built() const { return built_; }
  void build(qptMesh* mesh) {
    built_ = true;
    for (qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) add(t);
  }
  void add(qptTriangle* t) {
    for (int k = 0; k < 3; ++k) edges_[edge(t->vertex[k], t->vertex[(k + 1) % 3])].push_back(t);
    ++triples_[triple(t)];
  }
  void remove(qptTriangle* t) {
    for (int k = 0; k < 3; ++k) {
      std::vector<qptTriangle*>& list = edges_[edge(t->vertex[k], t->vertex[(k + 1) % 3])];
      list.erase(std::find(list.begin(), list.end(), t));
    }
    --triples_[triple(t)];
  }
  bool duplicated(const qptTriangle* t) const {
    const auto found = triples_.find(triple(t));
    return found != triples_.end() && found->second > 1;
  }
  const std::vector<qptTriangle*>& onEdge(const qpfVertex* a, const qpfVertex* b) { return edges_[edge(a, b)]; }

 private:
  using Pair = std::pair<const qpfVertex*, const qpfVertex*>;
  struct Triple {
    const qpfVertex* v[3];
    bool operator==(const Triple& o) const { return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2]; }
  };
  struct PairHash {
    size_t operator()(const Pair& p) const {
      return std::hash<const void*>()(p.first) * 31u ^ std::hash<const void*>()(p.second);
    }
  };
  struct TripleHash {
    size_t operator()(const Triple& t) const {
      return (std::hash<const void*>()(t.v[0]) * 31u ^ std::hash<const void*>()(t.v[1])) * 31u ^
             std::hash<const void*>()(t.v[2]);
    }
  };
  static Pair edge(const qpfVertex* a, const qpfVertex* b) { return a < b ? Pair{a, b} : Pair{b, a}; }
  static Triple triple(const qptTriangle* t) {
    Triple k{{t->vertex[0], t->vertex[1], t->vertex[2]}};
    std::sort(k.v, k.v + 3);
    return k;
  }
  bool built_ = false;
  std::unordered_map<Pair, std::vector<qptTriangle*>, PairHash> edges_;
  std::unordered_map<Triple, std::int32_t, TripleHash> triples_;
};

// True when another triangle lies on the same three vertices; a walk of the
// first vertex's list while it is short, else the index.
bool hasDuplicate(qptMesh* mesh, qptTriangle* t, FlipIndex* index) {
  if (index != nullptr && !index->built()) {
    int seen = 0;
    for (const qptTriList* e = qptVertexTriList(mesh, t->vertex[0]); e != nullptr; e = qptTriListNext(e)) {
      if (++seen > FlipIndex::kLongList) {
        index->build(mesh);
        break;
      }
      const qptTriangle* u = qptTriListTriangle(e);
      if (u != t && holds(u, t->vertex[1]) && holds(u, t->vertex[2])) return true;
    }
    if (!index->built()) return false;
  }
  if (index != nullptr) return index->duplicated(t);
  return qptFindDuplicateTriangle(mesh, t) != nullptr;
}

// The one triangle other than t on the edge a-b, or none (no other, or more).
qptTriangle* onlyNeighbour(qptMesh* mesh, qptTriangle* t, qpfVertex* a, qpfVertex* b, FlipIndex* index) {
  if (index == nullptr || !index->built()) {
    qptTriangle* only = nullptr;
    int found = 0, seen = 0;
    for (const qptTriList* e = qptVertexTriList(mesh, a); e != nullptr && found < 2; e = qptTriListNext(e)) {
      if (index != nullptr && ++seen > FlipIndex::kLongList) {
        index->build(mesh);
        break;
      }
      qptTriangle* u = qptTriListTriangle(e);
      if (u != t && holds(u, b)) {
        only = u;
        ++found;
      }
    }
    if (index == nullptr || !index->built()) return found == 1 ? only : nullptr;
  }
  const std::vector<qptTriangle*>& list = index->onEdge(a, b);
  if (list.size() != 2) return nullptr;
  return list[0] == t ? list[1] : list[0];
}

// The spread of qptFlipSpread; the neighbours it made visited (at most one
// per edge) are stored in `made`, their number given.
int spreadFrom(qptMesh* mesh, qptTriangle* triangle, qptTriangle* made[3], FlipIndex* index) {
  if (hasDuplicate(mesh, triangle, index)) return 0;
  int count = 0;
  for (int i = 0; i < 3; ++i) {
    qpfVertex* vi = triangle->vertex[i];
    qpfVertex* before = triangle->vertex[(i + 2) % 3];
    qptTriangle* only = onlyNeighbour(mesh, triangle, vi, before, index);
    if (only == nullptr || only->key != kQptFlipUnvisited) continue;
    // note: the facing is judged by the direction of the shared edge in the
    // neighbour, not by an edge connection: connections exist only within a
    // patch, and well-wound neighbours in two patches would count as
    // opposite. Within a patch the two tests agree.
    only->key = runs(only, vi, before) ? triangle->key : (triangle->key ^ 2);
    made[count++] = only;
  }
  return count;
}

}  // namespace

int qptFlipSpread(qptMesh* mesh, qptTriangle* triangle) {
  qptTriangle* made[3];
  (void)spreadFrom(mesh, triangle, made, nullptr);
  return 0;
}

int qptFlipMeshSections(qptMesh* mesh, std::int32_t* flippedCount, std::int32_t verbose) {
  // Step 1: every triangle unvisited, numbered by its list position.
  std::vector<qptTriangle*> order;
  order.reserve(static_cast<size_t>(std::max(mesh->triangleCount, 0)));
  for (qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) {
    t->key = kQptFlipUnvisited;
    qptSetTriangleScratch(t, static_cast<std::int32_t>(order.size()));
    order.push_back(t);
  }
  std::priority_queue<std::int32_t, std::vector<std::int32_t>, std::greater<>> visited;
  std::vector<std::int32_t> section;
  FlipIndex index;
  std::int64_t done = 0;
  size_t cursor = 0;
  for (;;) {
    // Step 2: the first unvisited triangle in list order.
    while (cursor < order.size() && order[cursor]->key != kQptFlipUnvisited) ++cursor;
    if (cursor == order.size()) return 0;
    order[cursor]->key = kQptFlipFacingA;
    visited.push(static_cast<std::int32_t>(cursor));
    std::int32_t a = 0, b = 0;
    section.clear();
    // Step 3: spread from the first visited, unprocessed triangle until none is left.
    while (!visited.empty()) {
      const std::int32_t at = visited.top();
      visited.pop();
      qptTriangle* t = order[static_cast<size_t>(at)];
      if (verbose != 0) qpgProgress(++done, mesh->triangleCount);
      // The neighbours made visited join the heap.
      qptTriangle* made[3];
      const int madeCount = spreadFrom(mesh, t, made, qptPlainFlipWalks ? nullptr : &index);
      for (int k = 0; k < madeCount; ++k) visited.push(qptTriangleScratch(made[k]));
      if ((t->key & 2) != 0) {
        ++b;
      } else {
        ++a;
      }
      t->key |= kQptFlipProcessed;
      section.push_back(at);
    }
    // Steps 4 and 5: the target facing, or the user's choice.
    bool targetB = b > a;
    if ((verbose & 2) != 0) targetB = askTargetB(a, b, targetB);
    // Step 6: turn the other facing over, in list order.
    std::sort(section.begin(), section.end());
    for (const std::int32_t at : section) {
      qptTriangle* t = order[static_cast<size_t>(at)];
      const bool isB = (t->key & 2) != 0;
      if (isB != targetB) {
        if (index.built()) index.remove(t);
        qptTriangle* made = qptFlipTriangle(mesh, t, flippedCount);
        if (made != nullptr && index.built()) index.add(made);
        order[static_cast<size_t>(at)] = made;
        t = made;
      }
      if (t != nullptr) t->key = kQptFlipFinished;
    }
  }
}

int qptFlipPatchSections(qpfPatch* patch, std::int32_t hashSize, std::uint32_t unloadMode, std::int32_t* smallCount,
                         std::int32_t* flippedTotal, std::int32_t verbose) {
  if (patch == nullptr) return qpgNullPointer("qptFlipPatchSections");
  qptMesh* mesh = qptCreateMesh(hashSize, 0);
  qpfSetSurfaceVertex(patch, kqpfVertexNormal, 0);
  if (qptMeshLoadPatch(mesh, patch) != 0) {
    qptFreeMesh(mesh);
    return -1;
  }
  const std::int32_t dropped = mesh->droppedCount;
  if (verbose != 0)
    qpgPrint("%d triangles, %d small, %d vertices, -     ", static_cast<int>(mesh->triangleCount + dropped),
             static_cast<int>(dropped), static_cast<int>(mesh->vertexCount));
  *smallCount = dropped;
  std::int32_t flipped = 0;
  (void)qptFlipMeshSections(mesh, &flipped, verbose);
  const int unloaded = qptMeshUnloadPatch(patch, mesh, unloadMode);
  qptFreeMesh(mesh);
  if (unloaded != 0) return -1;
  if (verbose != 0) qpgPrint("\b\b\b\b%d Flipped triangles\n", static_cast<int>(flipped));
  *flippedTotal += flipped;
  return 0;
}
