// Strip builder: grows one strip greedily along edge connections from a
// start triangle, turning once, and emits it as a tristrip or a strip list.
// Values taken mod 3 have 3 added when negative.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "pfile/pfgeom.h"
#include "pfile/pfplist.h"
#include "ptool/ptmindex.h"
#include "ptool/ptunload.h"

namespace {

int mod3(int value) {
  const int r = value % 3;
  return r < 0 ? r + 3 : r;
}

// The strip under construction; its triangles are chained head to tail
// through their next and prev links.
struct qptStrip {
  uint32_t patch;  // the patch's number in the mesh's table (qptTrianglePatchRef)
  qptTriangle* head;
  qptTriangle* tail;
  int headEdge;    // edge of the head through which the strip may grow
  int tailEdge;
  int tailParity;  // 0 or 1
  int headParity;
  int32_t key;
  bool keyed;      // some triangle of the mesh has a key (else every key is -1)
};

bool isFree(const qptStrip& s, const qptTriangle* u) {
  return qptTrianglePatchRef(u) == s.patch && (!s.keyed || u->key == s.key);
}

// The edge of u's first connection to `other` (connections come in pairs).
int edgeTo(const qptTriangle* u, const qptTriangle* other) {
  for (const qptConnection* c = qptFirstConnection(u); c != nullptr; c = qptConnectionNext(c)) {
    if (qptConnectionNeighbour(c) == other) return qptConnectionEdge(c);
  }
  return 0;
}

void take(qptMesh* mesh, qptTriangle* u) {
  qptMeshUnlistTriangle(mesh, u);
  u->patch = nullptr;
}

int edgeAfterJoin(int parity, int g) { return parity == 1 ? mod3(g - 2) : mod3(g - 1); }

void append(qptMesh* mesh, qptStrip& s, qptTriangle* u) {
  take(mesh, u);
  qptSetTrianglePrev(u, s.tail);
  s.tail->next = u;
  u->next = nullptr;
  const int g = edgeTo(u, s.tail);
  s.tailParity ^= 1;
  s.tailEdge = edgeAfterJoin(s.tailParity, g);
  s.tail = u;
}

void prepend(qptMesh* mesh, qptStrip& s, qptTriangle* u) {
  take(mesh, u);
  u->next = s.head;
  qptSetTrianglePrev(s.head, u);
  qptSetTrianglePrev(u, nullptr);
  const int g = edgeTo(u, s.head);
  s.headParity ^= 1;
  s.headEdge = edgeAfterJoin(s.headParity, g);
  s.head = u;
}

// The first connection of t (chain order) whose neighbour is free and whose
// edge passes the test.
template <class Test>
qptConnection* firstFree(const qptStrip& s, const qptTriangle* t, Test test) {
  for (qptConnection* c = qptFirstConnection(t); c != nullptr; c = qptConnectionNext(c)) {
    if (test(qptConnectionEdge(c)) && isFree(s, qptConnectionNeighbour(c))) return c;
  }
  return nullptr;
}

// Grows the strip; false when it stays a single triangle.
void grow(qptMesh* mesh, qptStrip& s) {
  qptConnection* c = firstFree(s, s.head, [](int) { return true; });
  if (c == nullptr) return;
  s.headEdge = mod3(qptConnectionEdge(c) - 1);
  append(mesh, s, qptConnectionNeighbour(c));

  // Turn, once.
  const int b = mod3(s.tailEdge + 1);
  if ((c = firstFree(s, s.tail, [b](int e) { return e != b; })) != nullptr) {
    if (qptConnectionEdge(c) == mod3(s.tailEdge + 2)) {
      s.tailParity = s.headParity = 1;
      s.headEdge = mod3(s.headEdge - 1);
    }
    append(mesh, s, qptConnectionNeighbour(c));
  } else {
    const int d = mod3(s.headEdge + 1);
    if ((c = firstFree(s, s.head, [d](int e) { return e != d; })) == nullptr) return;
    if (qptConnectionEdge(c) == mod3(s.headEdge + 2)) {
      s.tailParity = s.headParity = 1;
      s.tailEdge = mod3(s.tailEdge - 1);
    }
    prepend(mesh, s, qptConnectionNeighbour(c));
  }

  // Extend along the strip's two open edges.
  for (;;) {
    const int te = s.tailEdge;
    if ((c = firstFree(s, s.tail, [te](int e) { return e == te; })) != nullptr) {
      append(mesh, s, qptConnectionNeighbour(c));
      continue;
    }
    const int he = s.headEdge;
    if ((c = firstFree(s, s.head, [he](int e) { return e == he; })) != nullptr) {
      prepend(mesh, s, qptConnectionNeighbour(c));
      continue;
    }
    break;
  }
}

}  // namespace

void qptMeshMakeStrip(qptTriangle* start, qptMesh* mesh, qpfPatch* patch, qpfGeometry* pmesh) {
  qptStrip s{qptPatchNumber(qptSidesOf(start), patch), start, start, 0, 0, 1, 0, start->key,
             qptSidesOf(start)->keySlots != 0};
  take(mesh, start);
  start->next = nullptr;
  qptSetTrianglePrev(start, nullptr);
  grow(mesh, s);

  // Where the walk starts and which way it goes.
  qptTriangle* first = s.head;
  int f = s.headEdge;
  bool forward = true;
  if (s.headParity == 1 && s.tailParity == 1 && s.head->next != nullptr) {
    // The head is given back: it starts a later strip.
    qptTriangle* given = s.head;
    first = given->next;
    given->next = nullptr;
    given->patch = patch;
    qptMeshListFront(mesh, given);
    qptSetTrianglePrev(first, nullptr);
    s.head = first;
    f = first->next != nullptr ? mod3(edgeTo(first, first->next) - 1) : s.headEdge;
  } else if (s.headParity == 1) {
    first = s.tail;
    f = s.tailEdge;
    forward = false;
  }

  // note: taking an entry out of its list starts at the list's head, in
  // the vertex record: the vertices a few triangles on are asked for, and
  // the heads of the lists of those nearer.
  constexpr int kVertexAhead = 8;
  constexpr int kHeadAhead = 4;
  const qptTriangle* vertexAhead = s.head;
  const qptTriangle* headAhead = s.head;
  for (int i = 0; pmesh == nullptr && i < kVertexAhead && vertexAhead != nullptr; ++i, vertexAhead = vertexAhead->next) {
    for (const qpfVertex* v : vertexAhead->vertex) __builtin_prefetch(v);
    if (i == kHeadAhead) headAhead = vertexAhead;
  }
  // note: the connections go now even while releases are deferred: left in
  // place they lengthen the chains the later strips of the patch walk.
  for (qptTriangle* t = s.head; t != nullptr; t = t->next) {
    qptFreeConnections(mesh, t);
    if (pmesh != nullptr) continue;
    if (vertexAhead != nullptr) {
      for (const qpfVertex* v : vertexAhead->vertex) __builtin_prefetch(v);
      vertexAhead = vertexAhead->next;
    }
    if (headAhead != nullptr) {
      for (const qpfVertex* v : headAhead->vertex) __builtin_prefetch(qpfVertexParent(v));
      headAhead = headAhead->next;
    }
    qptFreeTriLists(mesh, t);
  }

  qpfGeometry* strip = nullptr;
  qpfSList* list = nullptr;
  if (pmesh == nullptr) {
    strip = qpfCreateTristrip();
    qpfAddGeometry(patch, strip);
  } else {
    list = qpfCreateSList(3, 0);
    qpfAddSList(pmesh, list);
  }
  // Slots are compared as vertex records for a tristrip, as pool indexes
  // for a strip list. note: the two emitted last are kept as values: their
  // triangles have gone back to the record space by the time they are
  // compared.
  qpfVertex* lastVertex[2] = {first->vertex[f], first->vertex[mod3(f + 1)]};
  int32_t lastIndex[2] = {first->index[f], first->index[mod3(f + 1)]};
  auto same = [&](const qptTriangle* t, int k, int j) {
    return pmesh == nullptr ? t->vertex[k] == lastVertex[j] : t->index[k] == lastIndex[j];
  };
  auto emit = [&](const qptTriangle* t, int k) { qptMeshEmitVertex(mesh, strip, t->vertex[k], list, t->index[k]); };

  // note: a vertex of the strip's triangles the walk does not emit keeps its
  // record in the hash, without triangles; while the waiting list is let go
  // such a vertex is in no list, so it goes back on the list after the walk
  // (a vertex emitted with no triangle left names the strip as its parent).
  std::vector<qpfVertex*> unemitted;
  const bool keepUnemitted = pmesh == nullptr && mesh->index->pendingDropped;
  emit(first, f);
  emit(first, mod3(f + 1));
  for (qptTriangle* t = first; t != nullptr;) {
    qptTriangle* next = forward ? t->next : qptTrianglePrev(t);
    int k = 0;
    while (k < 2 && (same(t, k, 0) || same(t, k, 1))) ++k;
    emit(t, k);
    lastVertex[0] = lastVertex[1];
    lastIndex[0] = lastIndex[1];
    lastVertex[1] = t->vertex[k];
    lastIndex[1] = t->index[k];
    if (keepUnemitted) {
      for (qpfVertex* v : t->vertex) {
        if (qpfVertexParent(v) == nullptr) unemitted.push_back(v);
      }
    }
    // note: the emitted slot is read above; the record goes back only now.
    qptUnloadReleaseTriangle(mesh, t);
    t = next;
  }
  if (unemitted.empty()) return;
  std::sort(unemitted.begin(), unemitted.end());
  unemitted.erase(std::unique(unemitted.begin(), unemitted.end()), unemitted.end());
  for (qpfVertex* v : unemitted) {
    if (qpfVertexParent(v) == nullptr) mesh->index->pending.push_back(v);
  }
}
