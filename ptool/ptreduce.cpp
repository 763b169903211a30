// Reduction of one patch: the driver over the methods, duplicate removal and
// the pause between cycles; see ptreduce.h. The rectangle method lives in
// ptrrect.cpp, vertex removal in ptrvertex.cpp.
#include "ptool/ptreduce.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <unordered_map>

#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfsurface.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptprompt.h"
#include "ptool/ptredint.h"
#include "ptool/ptunload.h"
#include "util/pgeneral.h"

QptReduceRun qptReduceRun;
bool qptReducePlainWalks = false;

namespace {

// The three vertices of a triangle as a set: the key of the duplicate index.
using Triple = std::array<const qpfVertex*, 3>;

Triple tripleOf(const qptTriangle* t) {
  Triple key{t->vertex[0], t->vertex[1], t->vertex[2]};
  std::sort(key.begin(), key.end(), std::less<const qpfVertex*>());
  return key;
}

struct TripleHash {
  size_t operator()(const Triple& k) const {
    size_t h = 0;
    for (const qpfVertex* v : k) h = h * 1000003u ^ std::hash<const qpfVertex*>()(v);
    return h;
  }
};

// How many live triangles stand on each vertex triple: a triple held once
// has no duplicate, and the list walk is skipped.
class TripleCount {
 public:
  explicit TripleCount(qptMesh* mesh) {
    counts_.reserve(static_cast<size_t>(std::max(mesh->triangleCount, 0)));
    for (qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) ++counts_[tripleOf(t)];
  }
  bool mayHaveDuplicate(const qptTriangle* t) const {
    const auto it = counts_.find(tripleOf(t));
    return it != counts_.end() && it->second > 1;
  }
  void add(const qptTriangle* t) { ++counts_[tripleOf(t)]; }
  void remove(const qptTriangle* t) {
    const auto it = counts_.find(tripleOf(t));
    if (it != counts_.end() && --it->second <= 0) counts_.erase(it);
  }

 private:
  std::unordered_map<Triple, int32_t, TripleHash> counts_;
};

// The two-sided patch of the reversed pairs: the patch's surface with the
// back material the same as the front, appended to its level of detail.
qpfPatch* makeTwoSidedPatch(qpfPatch* patch) {
  qpfPatch* twoSided = qpfCreatePatch();
  qpfSetSurface(twoSided, patch);
  qpfSetSurfaceB_Material(twoSided, 3, nullptr);
  (void)qpfAddPatch(patch->lod, twoSided);
  return twoSided;
}

void countLine(const qptMesh* mesh) { qpgPrint("\b\b\b\b%d triangles\n", mesh->triangleCount); }

// The warm-up and the iterations of the vertex methods.
void removeVertices(qptMesh* mesh, float normalTolerance, float shapeTolerance, float edgeTolerance,
                    int32_t iterations, uint32_t methods, uint32_t verbose, float increment) {
  ptred::VertexOrder order;  // bucket order, read once for every pass
  float tn = 0, te = 0;
  float lastCn = std::nanf(""), lastCe = std::nanf("");
  bool stopped = false;
  while (normalTolerance - increment > tn || edgeTolerance - increment > te) {
    const float oldTn = tn, oldTe = te;
    tn = normalTolerance - increment >= tn ? tn + increment : normalTolerance;
    te = edgeTolerance - increment >= te ? te + increment : edgeTolerance;
    // note: an increment too small to change a tolerance would never end
    // the warm-up; a step that changes neither ends it. A step whose
    // cosines equal the last cycle's would repeat that cycle exactly: it is
    // passed over, so a tiny increment costs no passes.
    if (tn == oldTn && te == oldTe) break;
    const float cn = ptred::cosineOf(tn), ce = ptred::cosineOf(te);
    if (cn == lastCn && ce == lastCe) continue;
    lastCn = cn;
    lastCe = ce;
    if ((methods & kQptReduce360) != 0) {
      if (verbose != 0) qpgPrint("Warm up 360 reduction, Normal tol = %g -     ", static_cast<double>(tn));
      ptred::reduceMesh(mesh, &order, 1, tn, shapeTolerance, te, verbose);
      if (verbose != 0) countLine(mesh);
    }
    if ((methods & kQptReduce180) != 0) {
      if (verbose != 0)
        qpgPrint("Warm up 180 reduction, Normal = %g, Edge = %g -     ", static_cast<double>(tn),
                 static_cast<double>(te));
      ptred::reduceMesh(mesh, &order, 0, tn, shapeTolerance, te, verbose);
      if (verbose != 0) countLine(mesh);
    }
    if (qptReduceAskQuit(verbose) != 0) {
      stopped = true;
      break;
    }
  }
  if (stopped) return;
  for (int32_t i = 0; i != iterations; ++i) {
    const int32_t before = mesh->triangleCount;
    if ((methods & kQptReduce360) != 0) {
      if (verbose != 0) qpgPrint("360 reduction no %d -     ", i);
      ptred::reduceMesh(mesh, &order, 1, normalTolerance, shapeTolerance, edgeTolerance, verbose);
      if (verbose != 0) countLine(mesh);
    }
    if ((methods & kQptReduce180) != 0) {
      if (verbose != 0) qpgPrint("180 reduction no %d -     ", i);
      ptred::reduceMesh(mesh, &order, 0, normalTolerance, shapeTolerance, edgeTolerance, verbose);
      if (verbose != 0) countLine(mesh);
    }
    if (mesh->triangleCount == before || qptReduceAskQuit(verbose) != 0) break;
  }
}

}  // namespace

int qptReduceAskQuit(uint32_t verbose) {
  if ((verbose & kQptReducePause) == 0) return 0;
  std::FILE* out = qptPromptStream();
  std::fputs("\nType 'q' to quit reduction, any other to continue : ", out);
  std::fflush(out);
  int answer = qptPromptReadChar();
  if (answer == EOF) return 0;  // end of input: continue, once
  if (answer <= 96) answer += 32;
  return answer == 'q' ? 1 : 0;
}

int qptReduceDuplicates(qptMesh* mesh, qpfPatch* target, uint32_t verbose) {
  TripleCount triples(mesh);
  int64_t index = 0;
  qptTriangle* t = mesh->firstTriangle;
  while (t != nullptr) {
    if (verbose != 0) qpgProgress(index++, mesh->triangleCount);
    qptTriangle* successor = t->next;
    for (;;) {
      if (!qptReducePlainWalks && !triples.mayHaveDuplicate(t)) break;
      qptTriangle* d = qptFindDuplicateTriangle(mesh, t);
      if (d == nullptr) break;
      if (d == successor) successor = d->next;
      if (ptred::dot(ptred::normalOf(t), ptred::normalOf(d)) < 0) {
        qpfVertex* a = t->vertex[0];
        qpfVertex* b = t->vertex[1];
        qpfVertex* c = t->vertex[2];
        triples.remove(t);
        triples.remove(d);
        qptMeshRemoveTriangle(mesh, t);
        qptMeshRemoveTriangle(mesh, d);
        qptTriangle* single = qptMeshAddTriangle(mesh, target, a, b, c);
        if (single != nullptr) triples.add(single);
        break;
      }
      triples.remove(d);
      qptMeshRemoveTriangle(mesh, d);
    }
    t = successor;
  }
  return 0;
}

int qptReducePatch(qpfPatch* patch, int32_t hashSize, float attributeTolerance, float normalTolerance,
                   float shapeTolerance, float edgeTolerance, int32_t* dropped, int32_t iterations,
                   uint32_t unloadMode, uint32_t methods, uint32_t verbose, float warmUpIncrement) {
  if (!(warmUpIncrement > 0)) return -1;
  if (patch == nullptr) return qpgNullPointer("qptReducePatch");
  qptReduceRun.attributeTolerance = attributeTolerance;
  qptReduceRun.cookedColours = (patch->vertexFlags & kqpfVertexColour) != 0;
  patch->vertexFlags = static_cast<uint8_t>(patch->vertexFlags & ~kqpfVertexNormal);
  qptMesh* mesh = qptCreateMesh(hashSize, 1);
  (void)qptMeshLoadPatch(mesh, patch);
  if (dropped != nullptr) *dropped = mesh->droppedCount;
  if (verbose != 0)
    qpgPrint("Reducing Patch with %d good triangles, %d small ones dropped\n", mesh->triangleCount,
             mesh->droppedCount);

  qpfPatch* twoSided = nullptr;
  if ((methods & (kQptReduceSingleDuplicates | kQptReduceDuplicates)) != 0) {
    if (verbose != 0) qpgPrint("Checking for duplicate triangles -     ");
    // note: a patch outside any level of detail has nowhere to put a new
    // patch; its reversed pairs stay single-faced.
    if ((methods & kQptReduceDuplicates) != 0 && patch->lod != nullptr) twoSided = makeTwoSidedPatch(patch);
    (void)qptReduceDuplicates(mesh, twoSided != nullptr ? twoSided : patch, verbose);
    if (verbose != 0) countLine(mesh);
  }
  if ((methods & kQptReduceRectangles) != 0) (void)qptRectReduceMesh(mesh, normalTolerance, edgeTolerance, verbose);
  if ((methods & (kQptReduce180 | kQptReduce360)) != 0)
    removeVertices(mesh, normalTolerance, shapeTolerance, edgeTolerance, iterations, methods, verbose,
                   warmUpIncrement);

  // note: the methods leave their state in the keys; the unload keeps
  // different keys apart, so they go back to "no group" first.
  for (qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) t->key = -1;
  (void)qptMeshUnloadPatch(patch, mesh, unloadMode);
  if (twoSided != nullptr) {
    (void)qptMeshUnloadPatch(twoSided, mesh, unloadMode);
    if (qpfGetFrstGeometry(twoSided) == nullptr) {
      (void)qpfUnlinkPatch(twoSided);
      (void)qpfFreePatch(twoSided);
    }
  }
  qptFreeMesh(mesh);
  return 0;
}
