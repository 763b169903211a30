// Geometry nodes: creation with the kinds' defaults, the patch's geometry
// list, freeing by kind, and the conversion to pmesh connection lists.
#include "pfile/pfgeom.h"

#include <cstdlib>
#include <cstring>

#include "pfile/pffile.h"
#include "pfile/pflist.h"
#include "pfile/pfnodes.h"
#include "pfile/pfobject.h"
#include "pfile/pfplist.h"
#include "pfile/pfvertex.h"
#include "util/edition.h"
#include "util/pgeneral.h"
#include "util/qu.h"

uintptr_t qpfGeometryRecordBase = 0;

namespace {

// Nodes come from a process-wide block pool on spans of the near range, a
// vertex-list body inside its node: a model of a million polygons costs a
// few dozen spans, not two million allocations, each node lies beside its
// body, and a node is named in 32 bits as a vertex is. A pool whose last
// item comes back gives its spans back at once, so the memory of geometry
// that was turned into something else (a mesh) serves whatever comes next.
constexpr int32_t kNodesPerBlock = 1024;
constexpr int32_t kMaxNodesPerBlock = 65535;

struct NodePool {
  quBlkPool pool;
  bool ready = false;
};

NodePool nodes;

qpfGeometry* takeNode(const char* name) {
  if (!nodes.ready) {
    quBlkInit(&nodes.pool, sizeof(qpfGeometry), kNodesPerBlock, alignof(qpfGeometry));
    nodes.pool.maxItemsPerBlock = kMaxNodesPerBlock;
    // note: on spans, blocks go back as their nodes are freed.
    if (!quBlkUseNearSpans(&nodes.pool)) qpgFatal("Calloc failure in %s\n", name);
    qpfGeometryRecordBase = reinterpret_cast<uintptr_t>(quNearBase());
    nodes.ready = true;
  }
  void* item = quBlkTake(&nodes.pool, quAheadAlloc);
  if (item == nullptr) qpgFatal("Calloc failure in %s\n", name);
  // note: every byte of a node is set, the list's room included, so no
  // node shows anything of the one that had its item before.
  auto* g = static_cast<qpfGeometry*>(item);
  std::memset(static_cast<void*>(g), 0, sizeof *g);
  return g;
}

qpfGeometry* newNode(int32_t kind, void* body, const char* name) {
  qpfGeometry* g = takeNode(name);
  g->kind = kind;
  g->body.pointer = body;
  return g;
}

qpfGeometry* newVertexListNode(int32_t kind, const char* name) {
  qpfGeometry* g = takeNode(name);
  g->kind = kind;
  g->body.list.pointSize = 1.0f;
  g->body.list.thickness = 1;
  return g;
}

void freeNode(qpfGeometry* g) {
  quBlkFree(&nodes.pool, g);
  if (nodes.pool.freeItems == nodes.pool.totalItems) {
    quBlkFreeAll(&nodes.pool, quAheadRelease);
    nodes.ready = false;
  }
}

// Frees everything the body lists, then the body (not the node).
void freeBody(qpfGeometry* g) {
  if (qpfVertexList* list = qpfGeometryVertexList(g)) {
    qpfFreeVertexList(list->first);
    list->first = nullptr;
    list->last = nullptr;
    return;  // note: the list lives in the node
  }
  if (g->body.pointer == nullptr) return;
  if (qpfPmesh* pmesh = qpfGeometryPmesh(g)) {
    qpfFreeVertexList(pmesh->first);
    qpfFreeCLists(pmesh->firstCList);
    qpfFreeSLists(pmesh->firstSList);
  } else if (qpfSphereList* spheres = qpfGeometrySphereList(g)) {
    qpfFreeSphereNodes(spheres->first);
  } else if (qpfText* text = qpfGeometryText(g)) {
    qpfFreeTextNodes(text->first);
  }
  std::free(g->body.pointer);
  g->body.pointer = nullptr;
}

// A connection list of triangles made from a strip of `count` indices, with
// face i = (s[i], s[i+1], s[i+2]) for even i and (s[i], s[i+2], s[i+1]) for
// odd i, so every face keeps the strip's winding.
qpfCList* stripToTriangles(const int32_t* s, int32_t count) {
  int32_t faces = count < 3 ? 0 : count - 2;
  qpfCList* cl = qpfCreateCList(3, faces);
  int32_t* out = qpfGetCListIndices(cl);
  for (int32_t i = 0; i < faces; ++i) {
    out[3 * i] = s[i];
    out[3 * i + 1] = (i % 2 == 0) ? s[i + 1] : s[i + 2];
    out[3 * i + 2] = (i % 2 == 0) ? s[i + 2] : s[i + 1];
  }
  return cl;
}

}  // namespace

qpfGeometry* qpfCreateGeometry() { return newNode(0, nullptr, "qpfCreateGeometry"); }
qpfGeometry* qpfCreatePolygon() { return newVertexListNode(kqpfPolygon, "qpfCreatePolygon"); }
qpfGeometry* qpfCreateTristrip() { return newVertexListNode(kqpfTristrip, "qpfCreateTristrip"); }
qpfGeometry* qpfCreatePolystrip() { return newVertexListNode(kqpfPolystrip, "qpfCreatePolystrip"); }
qpfGeometry* qpfCreateLine() { return newVertexListNode(kqpfLine, "qpfCreateLine"); }
qpfGeometry* qpfCreatePoint() { return newVertexListNode(kqpfPointList, "qpfCreatePoint"); }

qpfGeometry* qpfCreatePmesh() {
  return newNode(kqpfPmesh, qpgCalloc(1, sizeof(qpfPmesh), "qpfCreatePmesh"), "qpfCreatePmesh");
}

qpfGeometry* qpfCreateSphere() {
  return newNode(kqpfSphereList, qpgCalloc(1, sizeof(qpfSphereList), "qpfCreateSphere"), "qpfCreateSphere");
}

qpfGeometry* qpfCreateText() {
  auto* text = static_cast<qpfText*>(qpgCalloc(1, sizeof(qpfText), "qpfCreateText"));
  text->scale[0] = text->scale[1] = text->scale[2] = 1.0f;
  return newNode(kqpfText, text, "qpfCreateText");
}

int qpfAddGeometry(qpfPatch* patch, qpfGeometry* g) {
  if (patch == nullptr || g == nullptr) return qpgNullPointer("qpfAddGeometry");
  qpfUnlinkGeometry(g);
  kqt::pflist::append(patch->firstGeometry, patch->lastGeometry, g);
  g->patch = patch;
  return 0;
}

int qpfUnlinkGeometry(qpfGeometry* g) {
  if (g == nullptr) return qpgNullPointer("qpfUnlinkGeometry");
  if (g->patch != nullptr) kqt::pflist::remove(g->patch->firstGeometry, g->patch->lastGeometry, g);
  g->next = nullptr;
  g->prev = nullptr;
  g->patch = nullptr;
  return 0;
}

int qpfFreeGeometry(qpfGeometry* g) {
  if (g == nullptr) return qpgNullPointer("qpfFreeGeometry");
  qpfUnlinkGeometry(g);
  freeBody(g);
  freeNode(g);
  return 0;
}

int qpfFreeGeometryList(qpfGeometry* first) {
  while (first != nullptr) {
    qpfGeometry* next = first->next;
    freeBody(first);
    freeNode(first);
    first = next;
  }
  return 0;
}

int qpfFreeFileGeometry(qpfFile* file) {
  if (file == nullptr) return qpgNullPointer("qpfFreeFileGeometry");
  for (qpfObject* o = file->firstObject; o != nullptr; o = o->next) {
    for (qpfLOD* lod = o->firstLOD; lod != nullptr; lod = lod->next) {
      for (qpfPatch* p = lod->firstPatch; p != nullptr; p = p->next) {
        qpfFreeGeometryList(p->firstGeometry);
        p->firstGeometry = nullptr;
        p->lastGeometry = nullptr;
      }
    }
  }
  return 0;
}

qpfGeometry* qpfGetFrstGeometry(const qpfPatch* patch) {
  if (patch == nullptr) {
    qpgNullPointer("qpfGetFrstGeometry");
    return nullptr;
  }
  return patch->firstGeometry;
}

qpfGeometry* qpfGetNextGeometry(const qpfGeometry* g) {
  if (g == nullptr) {
    qpgNullPointer("qpfGetNextGeometry");
    return nullptr;
  }
  return g->next;
}

qpfGeometry* qpfGetPrevGeometry(const qpfGeometry* g) {
  if (g == nullptr) {
    qpgNullPointer("qpfGetPrevGeometry");
    return nullptr;
  }
  if (g->patch == nullptr) return nullptr;
  return kqt::pflist::previous(g->patch->firstGeometry, const_cast<qpfGeometry*>(g));
}

qpfPatch* qpfGetGeometryParent(const qpfGeometry* g) {
  if (g == nullptr) {
    qpgNullPointer("qpfGetGeometryParent");
    return nullptr;
  }
  return g->patch;
}

int32_t qpfGetGeometryType(const qpfGeometry* g) {
  if (g == nullptr) return qpgNullPointer("qpfGetGeometryType");
  return g->kind;
}

int qpfMakePmesh(qpfGeometry* g) {
  if (g == nullptr) return qpgNullPointer("qpfMakePmesh");
  if (g->kind == kqpfPolygon || g->kind == kqpfTristrip || g->kind == kqpfPolystrip) {
    qpfVertexList* list = &g->body.list;
    auto* pmesh = static_cast<qpfPmesh*>(qpgCalloc(1, sizeof(qpfPmesh), "qpfCreatePmesh"));
    // The vertices move over; they are not copied.
    pmesh->first = list->first;
    pmesh->last = list->last;
    pmesh->vertexCount = list->vertexCount;
    int32_t n = list->vertexCount;
    int32_t faces = n < 3 ? 0 : n - 2;
    qpfCList* cl = qpfCreateCList(3, faces);
    int32_t* out = qpfGetCListIndices(cl);
    bool strip = g->kind == kqpfTristrip;
    for (int32_t i = 0; i < faces; ++i) {
      if (strip) {
        out[3 * i] = i;
        out[3 * i + 1] = (i % 2 == 0) ? i + 1 : i + 2;
        out[3 * i + 2] = (i % 2 == 0) ? i + 2 : i + 1;
      } else {
        out[3 * i] = 0;  // a fan from the first vertex
        out[3 * i + 1] = i + 1;
        out[3 * i + 2] = i + 2;
      }
    }
    // note: the pmesh's pointer takes the list's room, which is read no more.
    g->kind = kqpfPmesh;
    g->body.pointer = pmesh;
    qpfAddCList(g, cl);
    return 0;
  }
  if (g->kind == kqpfPmesh) {
    if (!kqt::qEdition().hasStripLists) return 0;
    qpfPmesh* pmesh = qpfGeometryPmesh(g);
    qpfSList* sl = pmesh->firstSList;
    while (sl != nullptr) {
      qpfSList* next = sl->next;
      qpfCList* cl = stripToTriangles(sl->indices, sl->vertexCount);
      qpfAddCList(g, cl);
      qpfFreeSList(sl);
      sl = next;
    }
    return 0;
  }
  return -1;
}
