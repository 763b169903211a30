// The content check: degenerate geometry out, empty containers out, an
// automatic root bound for every file with objects, then the content count.
#include "pfile/pfcheck.h"

#include "pfile/pfmodel.h"
#include "util/pgeneral.h"

namespace {

int32_t vertexCountOf(const qpfGeometry* g) {
  const qpfVertexList* list = qpfGeometryVertexList(g);
  return list != nullptr ? list->vertexCount : 0;
}

// Frees the empty connection and strip lists of a pmesh; gives true when the
// pmesh itself is degenerate (no lists left, or 2 vertices or fewer).
bool prunePmesh(qpfGeometry* g) {
  qpfPmesh* body = qpfGeometryPmesh(g);
  if (body == nullptr) return true;
  for (qpfSList* sl = body->firstSList; sl != nullptr;) {
    qpfSList* next = sl->next;
    if (sl->vertexCount <= 0) qpfFreeSList(sl);
    sl = next;
  }
  for (qpfCList* cl = body->firstCList; cl != nullptr;) {
    qpfCList* next = cl->next;
    if (cl->faceCount <= 0) qpfFreeCList(cl);
    cl = next;
  }
  const bool noLists = body->firstSList == nullptr && body->firstCList == nullptr;
  return noLists || body->vertexCount <= 2;
}

bool degenerate(qpfGeometry* g) {
  if (g->kind == kqpfPmesh) return prunePmesh(g);
  return qpfGeometryIsDegenerate(g);
}

}  // namespace

bool qpfGeometryIsDegenerate(const qpfGeometry* g) {
  switch (g->kind) {
    case kqpfPolygon:
    case kqpfTristrip:
    case kqpfPolystrip:
      return vertexCountOf(g) <= 2;
    case kqpfLine:
      return vertexCountOf(g) <= 1;
    case kqpfPointList:
      return vertexCountOf(g) <= 0;
    case kqpfSphereList: {
      const qpfSphereList* body = qpfGeometrySphereList(g);
      return body == nullptr || body->first == nullptr;
    }
    case kqpfText: {
      const qpfText* body = qpfGeometryText(g);
      return body == nullptr || body->first == nullptr;
    }
    case kqpfPmesh: {
      // note: what prunePmesh leaves: lists that hold something.
      const qpfPmesh* body = qpfGeometryPmesh(g);
      if (body == nullptr) return true;
      bool lists = false;
      for (const qpfSList* sl = body->firstSList; sl != nullptr && !lists; sl = sl->next) lists = sl->vertexCount > 0;
      for (const qpfCList* cl = body->firstCList; cl != nullptr && !lists; cl = cl->next) lists = cl->faceCount > 0;
      return !lists || body->vertexCount <= 2;
    }
    default:
      return false;
  }
}

bool qpfGeometryIsKept(const qpfGeometry* g) {
  if (qpfGeometryIsDegenerate(g)) return false;
  if (g->kind != kqpfPmesh) return true;
  // note: prunePmesh frees the empty lists of a pmesh it keeps.
  const qpfPmesh* body = qpfGeometryPmesh(g);
  for (const qpfSList* sl = body->firstSList; sl != nullptr; sl = sl->next) {
    if (sl->vertexCount <= 0) return false;
  }
  for (const qpfCList* cl = body->firstCList; cl != nullptr; cl = cl->next) {
    if (cl->faceCount <= 0) return false;
  }
  return true;
}

namespace {

// The removal walk above the patches, for a file whose patches all stay:
// levels of detail without patches and objects without levels go, in list
// order as pruneObjects frees them; what stays is counted into `counts`.
void pruneLevels(qpfFile* file, int64_t* counts) {
  for (qpfObject* object = file->firstObject; object != nullptr;) {
    qpfObject* nextObject = object->next;
    for (qpfLOD* lod = object->firstLOD; lod != nullptr;) {
      qpfLOD* nextLOD = lod->next;
      if (lod->firstPatch == nullptr) {
        qpfFreeLOD(lod);
      } else if (lod->inDistance >= 0.0f) {
        ++counts[kqpfCountLODs];
      }
      lod = nextLOD;
    }
    if (object->firstLOD == nullptr) {
      qpfFreeObject(object);
    } else {
      ++counts[kqpfCountObjects];
    }
    object = nextObject;
  }
}

// The removal walk; with `counts` (zeroed by the caller) it also counts what
// stays, as qpfCountGeometry's walk after it would: one walk over the model
// instead of two.
void pruneObjects(qpfFile* file, int64_t* counts) {
  // note: each member's successor is taken before the member may be freed.
  for (qpfObject* object = file->firstObject; object != nullptr;) {
    qpfObject* nextObject = object->next;
    for (qpfLOD* lod = object->firstLOD; lod != nullptr;) {
      qpfLOD* nextLOD = lod->next;
      for (qpfPatch* patch = lod->firstPatch; patch != nullptr;) {
        qpfPatch* nextPatch = patch->next;
        for (qpfGeometry* g = patch->firstGeometry; g != nullptr;) {
          qpfGeometry* nextGeometry = g->next;
          if (g->kind == kqpfPolygon || g->kind == kqpfTristrip || g->kind == kqpfPolystrip) {
            // note: degenerate() and qpfCountOneGeometry of these kinds, from
            // the one count they read (a soup is a million of them).
            const int32_t count = vertexCountOf(g);
            if (count <= 2) {
              qpfFreeGeometry(g);
            } else if (counts != nullptr) {
              qpfCountVertexListGeometry(counts, g->kind, count);
            }
          } else if (degenerate(g)) {
            qpfFreeGeometry(g);
          } else if (counts != nullptr) {
            qpfCountOneGeometry(counts, g);
          }
          g = nextGeometry;
        }
        if (patch->firstGeometry == nullptr) {
          qpfFreePatch(patch);
        } else if (counts != nullptr) {
          ++counts[kqpfCountPatches];
        }
        patch = nextPatch;
      }
      if (lod->firstPatch == nullptr) {
        qpfFreeLOD(lod);
      } else if (counts != nullptr && lod->inDistance >= 0.0f) {
        ++counts[kqpfCountLODs];
      }
      lod = nextLOD;
    }
    if (object->firstLOD == nullptr) {
      qpfFreeObject(object);
    } else if (counts != nullptr) {
      ++counts[kqpfCountObjects];
    }
    object = nextObject;
  }
}

}  // namespace

int qpfCheckObjects(qpfFile* file) {
  if (file == nullptr) return qpgNullPointer("qpfCheckObjects");
  pruneObjects(file, nullptr);
  return 0;
}

namespace {

int calcFileBound(qpfFile* file, const qpfBound* box) {
  qpfBound* root = file->bound;
  if (root == nullptr) {
    root = qpfCreateBound();
    qpfAddBound(file, root);
  } else if (root->automatic != 1) {
    return 0;
  }
  // note: a box computed here is the box the sphere's centre comes from, so
  // the sphere reuses it; a box the file brought does not stand for the
  // content and the sphere computes its own.
  bool boxComputed = false;
  if (!root->boxValid) {
    if (box != nullptr && box->boxValid) {
      for (int i = 0; i < 3; ++i) {
        root->minimum[i] = box->minimum[i];
        root->maximum[i] = box->maximum[i];
        root->orientation[i] = box->orientation[i];
      }
      root->boxValid = 1;
      boxComputed = true;
    } else {
      boxComputed = qpfGetFileBBox(root, file) == 0;
    }
  }
  if (!root->sphereValid) {
    if (boxComputed) {
      qpfGetFileBSphereInBox(root, file, root->minimum, root->maximum);
    } else {
      qpfGetFileBSphere(root, file);
    }
  }
  return 0;
}

int checkFile(qpfFile* file, const qpfBound* box, const int64_t* geometryCounts = nullptr) {
  // note: the count is of what the removal keeps; the bound below neither
  // adds nor removes content, so the removal walk counts as it goes.
  int64_t counted[kqpfCountSlots] = {};
  if (geometryCounts == nullptr) {
    pruneObjects(file, counted);
    geometryCounts = counted;
  }
  if (file->firstObject != nullptr) {
    calcFileBound(file, box);
  } else if (file->bound != nullptr) {
    qpfFreeBound(file->bound);
  }
  const bool hasContent = file->firstTexture != nullptr || file->firstMaterial != nullptr ||
                          file->firstRamp != nullptr || file->firstObject != nullptr;
  if (!hasContent) {
    qpgSetLastError(kErrEmptyFile);
    return -1;
  }
  qpfCountMaterials(file);
  qpfCountTextures(file);
  qpfCountRamps(file);
  qpfStoreGeometryCounts(file, geometryCounts);
  return 0;
}

}  // namespace

int qpfCalcFileBound(qpfFile* file) {
  if (file == nullptr) return qpgNullPointer("qpfCalcFileBound");
  return calcFileBound(file, nullptr);
}

int qpfCheckFile(qpfFile* file) {
  if (file == nullptr) return qpgNullPointer("qpfCheckFile");
  return checkFile(file, nullptr);
}

int qpfCheckReadFile(qpfFile* file, const qpfBound* box) {
  if (file == nullptr) return qpgNullPointer("qpfCheckFile");
  return checkFile(file, box);
}

int qpfCheckKeptFile(qpfFile* file, const int64_t* counts) {
  if (file == nullptr || counts == nullptr) return qpgNullPointer("qpfCheckFile");
  int64_t kept[kqpfCountSlots];
  for (int i = 0; i < kqpfCountSlots; ++i) kept[i] = counts[i];
  kept[kqpfCountObjects] = 0;
  kept[kqpfCountLODs] = 0;
  pruneLevels(file, kept);
  return checkFile(file, nullptr, kept);
}

int qpfCheckReadFileCounted(qpfFile* file, const qpfBound* box, const int64_t* geometryCounts) {
  if (file == nullptr) return qpgNullPointer("qpfCheckFile");
  return checkFile(file, box, geometryCounts);
}
