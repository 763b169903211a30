// Unloading a triangle mesh: patch, LOD and mesh walkers, groups, the pmesh
// vertex pool and the triangle connection list; see ptunload.h.
#include "ptool/ptunload.h"

#include <cstring>

#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfplist.h"
#include "pfile/pfvertex.h"
#include "ptool/ptmindex.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

constexpr uint32_t kModeStripLists = 0x20000;
constexpr uint32_t kModePmeshFlagged = 0x10000;

bool inGroup(const qptTriangle* t, const qpfPatch* patch, int32_t key) {
  return t->patch == patch && t->key == key;
}

void returnKept(qptMesh* mesh, const qpfPatch* patch) {
  for (qpfGeometry* g = mesh->firstKept; g != nullptr;) {
    qpfGeometry* next = g->next;
    if (patch == nullptr || g->patch == patch) qptMeshReturnGeometry(mesh, g);
    g = next;
  }
}

}  // namespace

qptTriangle* qptGroupFirstFree(const qptMesh* mesh, QptGroupCursor* cursor) {
  qptTriangle* head = qptMeshFirstPatchTriangle(mesh, cursor->patch);
  if (head == nullptr) return nullptr;
  if (head->key == cursor->key) return head;
  // note: triangles before the resume point are of other keys and stay in
  // the list while this group unloads; triangles given back by the strip
  // builder go to the front, where the head test above finds them.
  qptTriangle* t = (cursor->resume != nullptr ? cursor->resume : head)->patchNext;
  if (cursor->resume == nullptr) cursor->resume = head;
  while (t != nullptr && t->key != cursor->key) {
    cursor->resume = t;
    t = t->patchNext;
  }
  return t;
}

void qptMeshEmitVertex(qptMesh* mesh, qpfGeometry* geometry, qpfVertex* vertex, qpfSList* strip, int32_t index) {
  if (strip != nullptr) {
    qpfCreateSListVertex(strip, index);
    return;
  }
  if (vertex->parent == nullptr) {
    qptMeshUnhashVertex(mesh, vertex);
    vertex->prev = nullptr;
    qpfAddVERTEX(geometry, vertex);
    return;
  }
  qpfVertex* copy = qpfCreateVertex();
  std::memcpy(copy->point, vertex->point, sizeof copy->point);
  const qpfVertexLayout* layout = qpfGetVertexLayout();
  std::memcpy(qpfVertexWords(copy) + 3, qpfVertexWords(vertex) + 3, layout->attributeSize);
  qpfAddVERTEX(geometry, copy);
}

namespace {

// The pool of a group that holds every triangle of the mesh: every entry of
// every triangle list is the group's, so the lists empty and each used
// vertex moves into the pool. The same result as the walk below, found from
// the triangles' side: entries are unlinked through the triangles' back
// links, and the marks word carries each vertex's pool index meanwhile.
constexpr uint32_t kUsedMark = 0x80000000u;
constexpr int32_t kMarkIndexLimit = 1 << 23;

void poolOfWholeMesh(qptMesh* mesh, qpfGeometry* pmesh, qpfPatch* patch, int32_t key) {
  for (qptTriangle* t = qptMeshFirstPatchTriangle(mesh, patch); t != nullptr; t = t->patchNext) {
    if (t->key != key) continue;
    for (int k = 0; k < 3; ++k) t->vertex[k]->marks |= kUsedMark;
    qptFreeTriLists(mesh, t);
  }
  uint32_t index = 0;
  for (int32_t b = 0; b < mesh->hashSize; ++b) {
    for (qpfVertex* v = qptMeshBucketHead(mesh, b); v != nullptr;) {
      qpfVertex* next = v->next;
      if ((v->marks & kUsedMark) != 0) {
        v->marks = (v->marks & 0xffu) | (index << 8);
        qptMeshEmitVertex(mesh, pmesh, v, nullptr, 0);
        ++index;
      }
      v = next;
    }
  }
  for (qptTriangle* t = qptMeshFirstPatchTriangle(mesh, patch); t != nullptr; t = t->patchNext) {
    if (t->key != key) continue;
    for (int k = 0; k < 3; ++k) t->index[k] = static_cast<int32_t>(t->vertex[k]->marks >> 8);
  }
  for (qpfVertex* v = qpfGetFrstVERTEX(pmesh); v != nullptr; v = qpfGetNextVERTEX(v)) v->marks &= 0xffu;
}

}  // namespace

qpfGeometry* qptMeshCreatePmeshVertices(qptMesh* mesh, qpfPatch* patch, int32_t key) {
  qpfGeometry* pmesh = qpfCreatePmesh();
  int32_t groupCount = 0;
  for (qptTriangle* t = qptMeshFirstPatchTriangle(mesh, patch); t != nullptr; t = t->patchNext) {
    if (t->key == key) ++groupCount;
  }
  if (groupCount == mesh->triangleCount && mesh->vertexCount < kMarkIndexLimit) {
    poolOfWholeMesh(mesh, pmesh, patch, key);
    qpfAddGeometry(patch, pmesh);
    return pmesh;
  }
  int32_t index = 0;
  for (int32_t b = 0; b < mesh->hashSize; ++b) {
    for (qpfVertex* v = qptMeshBucketHead(mesh, b); v != nullptr;) {
      qpfVertex* next = v->next;
      bool removed = false;
      qptTriList* kept = nullptr;  // the other entries, relinked in reverse
      for (qptTriList* e = qptVertexTriList(v); e != nullptr;) {
        qptTriList* following = e->next;
        qptTriangle* t = e->triangle;
        if (inGroup(t, patch, key)) {
          for (int k = 0; k < 3; ++k) {
            if (t->vertex[k] == v) t->index[k] = index;
            if (t->entry[k] == e) t->entry[k] = nullptr;
          }
          quBlkFree(&mesh->index->listPool, e);
          removed = true;
        } else {
          e->prev = nullptr;
          e->next = kept;
          if (kept != nullptr) kept->prev = e;
          kept = e;
        }
        e = following;
      }
      v->parent = reinterpret_cast<qpfGeometry*>(kept);
      if (removed) {
        qptMeshEmitVertex(mesh, pmesh, v, nullptr, 0);
        ++index;
      }
      v = next;
    }
  }
  qpfAddGeometry(patch, pmesh);
  return pmesh;
}

void qptMeshUnloadTriPmesh(qptMesh* mesh, qpfGeometry* pmesh, qpfPatch* patch, int32_t key) {
  int32_t count = 0;
  for (qptTriangle* t = qptMeshFirstPatchTriangle(mesh, patch); t != nullptr; t = t->patchNext) {
    if (t->key == key) ++count;
  }
  qpfCList* list = qpfCreateCList(3, count);
  int32_t face = 0;
  for (qptTriangle* t = qptMeshFirstPatchTriangle(mesh, patch); t != nullptr;) {
    qptTriangle* next = t->patchNext;
    if (t->key == key) {
      qpfSetCListFace(list, face++, t->index);
      qptMeshRemoveTriangle(mesh, t);
    }
    t = next;
  }
  qpfAddCList(pmesh, list);
}

void qptMeshUnloadStripLists(qptMesh* mesh, qpfGeometry* pmesh, qpfPatch* patch, int32_t key) {
  QptGroupCursor cursor{patch, key};
  while (qptTriangle* t = qptGroupFirstFree(mesh, &cursor)) qptMeshMakeStrip(t, mesh, patch, pmesh);
}

void qptMeshUnloadGroup(qptTriangle* first, qptMesh* mesh, qpfPatch* patch, uint32_t mode) {
  const bool kwl = kqt::qEdition().toolLine == kqt::ToolLine::Kwl;
  bool pmesh = mode != 0;
  if (kwl && pmesh && (mode & kModeStripLists) == 0) {
    pmesh = (mode & kModePmeshFlagged) != 0 && (patch->vertexFlags & (kqpfVertexNormal | kqpfVertexColour)) != 0;
  }
  if (!pmesh) {
    qptMeshMakeStrip(first, mesh, patch, nullptr);
    return;
  }
  const int32_t key = first->key;
  const int32_t n = static_cast<int32_t>(mode & 0xff);
  const bool stripLists = !kwl && (mode & kModeStripLists) != 0;
  if (!stripLists && n != 0 && mesh->normals == 0) qptMeshCalcNormals(mesh);
  qpfGeometry* g = qptMeshCreatePmeshVertices(mesh, patch, key);
  if (stripLists) {
    qptMeshUnloadStripLists(mesh, g, patch, key);
  } else if (n != 0) {
    qptMeshUnloadGeometryAsPolyPmesh(mesh, g, patch, key, n < 3 ? 3 : n);
  } else {
    qptMeshUnloadTriPmesh(mesh, g, patch, key);
  }
}

int qptMeshUnloadPatch(qpfPatch* patch, qptMesh* mesh, uint32_t mode) {
  const char* name = kqt::qEdition().converter == kqt::ConverterBuild::Newest ? "qptMeshUnloadGeogroup"
                                                                              : "qptMeshUnloadPatch";
  if (patch == nullptr || mesh == nullptr) return qpgNullPointer(name);
  while (mesh->triangleCount > 0) {
    qptTriangle* first = qptMeshFirstPatchTriangle(mesh, patch);
    if (first == nullptr) break;
    qptMeshUnloadGroup(first, mesh, patch, mode);
  }
  returnKept(mesh, patch);
  return 0;
}

int qptMeshUnloadLOD(qpfLOD* lod, qptMesh* mesh, uint32_t mode) {
  if (lod == nullptr || mesh == nullptr) return qpgNullPointer("qptMeshUnloadLOD");
  for (qpfPatch* p = lod->firstPatch; p != nullptr; p = p->next) (void)qptMeshUnloadPatch(p, mesh, mode);
  return 0;
}

int qptMeshUnloadMesh(qptMesh* mesh, uint32_t mode) {
  if (mesh == nullptr) return qpgNullPointer("qptMeshUnloadMesh");
  while (mesh->triangleCount > 0 && mesh->firstTriangle != nullptr) {
    qptTriangle* first = mesh->firstTriangle;
    if (first->patch == nullptr) {
      qptMeshRemoveTriangle(mesh, first);
      ++mesh->droppedCount;
      continue;
    }
    (void)qptMeshUnloadPatch(first->patch, mesh, mode);
  }
  returnKept(mesh, nullptr);
  return 0;
}
