// Content counts: one walk over the model fills the 29 slots of the file
// record; each getter refuses until the file has been counted.
#include "pfile/pfcount.h"

#include <cstdint>
#include <limits>

#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfmater.h"
#include "pfile/pfobject.h"
#include "pfile/pfplist.h"
#include "pfile/pframp.h"
#include "pfile/pftextur.h"
#include "util/pgeneral.h"

namespace {

// note: sums run in 64 bits and are clamped into the 32-bit slots, so a
// huge model saturates instead of wrapping negative.
int32_t clampCount(int64_t n) {
  if (n > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(n);
}

// A difference that may not go below 0 (strips of fewer than 2 indices).
int64_t atLeastZero(int64_t n) { return n < 0 ? 0 : n; }

// Follows the next links to the end, so the cost grows with the list; a null head gives 0. T has
// to be a complete type here because its next member is read.
template <class T>
int32_t chainLength(const T* first) {
  int64_t n = 0;
  for (const T* r = first; r != nullptr; r = r->next) ++n;
  return clampCount(n);
}

// The objects slot doubles as the "counted" mark for all slots, since it stays -1 until
// qpfStoreGeometryCounts overwrites it. After qpfCountMaterials alone, for example, the getters
// still refuse.
int32_t getter(const qpfFile* file, int slot, const char* name) {
  if (file == nullptr) return qpgNullPointer(name);
  if (file->counts[kqpfCountObjects] == -1) {
    return qpgFail(kErrWrongState, "Attempt to %s before call to qpfCountFileContent.\n", name);
  }
  return file->counts[slot];
}

}  // namespace

// Fills its own slot only and leaves the objects slot as it was, so this call by itself does not
// open the getters.
int qpfCountMaterials(qpfFile* file) {
  if (file == nullptr) return qpgNullPointer("qpfCountMaterials");
  file->counts[kqpfCountMaterials] = chainLength(file->firstMaterial);
  return 0;
}

int qpfCountTextures(qpfFile* file) {
  if (file == nullptr) return qpgNullPointer("qpfCountTextures");
  file->counts[kqpfCountTextures] = chainLength(file->firstTexture);
  return 0;
}

int qpfCountRamps(qpfFile* file) {
  if (file == nullptr) return qpgNullPointer("qpfCountRamps");
  file->counts[kqpfCountRamps] = chainLength(file->firstRamp);
  return 0;
}

// Adds to c without clearing it, so the caller zeroes the array before the first geometry. The
// body is cast by kind with no check, so kind has to match the body's real type.
void qpfCountOneGeometry(int64_t c[kqpfCountSlots], const qpfGeometry* g) {
  // These kinds leave early because qpfCountVertexListGeometry counts the geometry itself; going
  // on to the increment below would count it twice.
  if (g->kind == kqpfPolygon || g->kind == kqpfTristrip || g->kind == kqpfPolystrip) {
    qpfCountVertexListGeometry(c, g->kind, static_cast<const qpfVertexList*>(g->body)->vertexCount);
    return;
  }
  ++c[kqpfCountGeometries];
  switch (g->kind) {
    case kqpfPmesh: {
      const auto* pm = static_cast<const qpfPmesh*>(g->body);
      ++c[kqpfCountPmeshes];
      c[kqpfCountCLists] += pm->clistCount;
      c[kqpfCountSLists] += pm->slistCount;
      c[kqpfCountVertices] += pm->vertexCount;
      for (const qpfCList* cl = pm->firstCList; cl != nullptr; cl = cl->next) {
        // A strip of n points has n - 2 triangles: pcount 4 and faceCount 3 give 2 * 3 = 6 faces,
        // and 6 * 4 = 24 for the product slot. Widening before the subtraction keeps the
        // arithmetic in 64 bits.
        int64_t faces = atLeastZero(int64_t{cl->pcount} - 2) * cl->faceCount;
        c[kqpfCountCFaces] += faces;
        c[kqpfCountCFtimesP] += faces * cl->pcount;
      }
      for (const qpfSList* sl = pm->firstSList; sl != nullptr; sl = sl->next) {
        // Here the vertex count gives the faces and pcount only weights them: 10 vertices with
        // pcount 3 give 8 faces and a product of 24.
        int64_t faces = atLeastZero(int64_t{sl->vertexCount} - 2);
        c[kqpfCountSFaces] += faces;
        c[kqpfCountSFtimesP] += faces * sl->pcount;
      }
      break;
    }
    case kqpfSphereList:
      ++c[kqpfCountSphereLists];
      c[kqpfCountSpheres] += static_cast<const qpfSphereList*>(g->body)->nodeCount;
      break;
    // Point lists and lines share the vertex-list body but add to their own slots, so
    // kqpfCountVertices does not include their vertices.
    case kqpfPointList:
      ++c[kqpfCountPointLists];
      c[kqpfCountPoints] += static_cast<const qpfVertexList*>(g->body)->vertexCount;
      break;
    case kqpfLine:
      ++c[kqpfCountLines];
      c[kqpfCountLineNodes] += static_cast<const qpfVertexList*>(g->body)->vertexCount;
      break;
    case kqpfText:
      ++c[kqpfCountTexts];
      c[kqpfCountTextStrings] += static_cast<const qpfText*>(g->body)->nodeCount;
      break;
    // A kind without a case has still been counted in kqpfCountGeometries above.
    default:
      break;
  }
}

// Starting at the objects slot keeps the material, texture and ramp counts, which relies on those
// three coming first in the enum.
void qpfStoreGeometryCounts(qpfFile* file, const int64_t c[kqpfCountSlots]) {
  for (int slot = kqpfCountObjects; slot < kqpfCountSlots; ++slot) file->counts[slot] = clampCount(c[slot]);
  file->counts[kqpfCountReserved] = 0;
}

int qpfCountGeometry(qpfFile* file) {
  if (file == nullptr) return qpgNullPointer("qpfCountGeometry");
  // Sums start from zero on each call, so counting again replaces the old values.
  int64_t c[kqpfCountSlots] = {};
  for (const qpfObject* o = file->firstObject; o != nullptr; o = o->next) {
    ++c[kqpfCountObjects];
    for (const qpfLOD* lod = o->firstLOD; lod != nullptr; lod = lod->next) {
      // A level with a negative inDistance is left out of this count, yet its patches and
      // geometries are still counted below.
      if (lod->inDistance >= 0.0f) ++c[kqpfCountLODs];
      for (const qpfPatch* p = lod->firstPatch; p != nullptr; p = p->next) {
        ++c[kqpfCountPatches];
        for (const qpfGeometry* g = p->firstGeometry; g != nullptr; g = g->next) qpfCountOneGeometry(c, g);
      }
    }
  }
  qpfStoreGeometryCounts(file, c);
  return 0;
}

// Geometry goes last because it sets the objects slot that opens the getters; by then the other
// three slots are filled.
int qpfCountFileContent(qpfFile* file) {
  if (file == nullptr) return qpgNullPointer("qpfCountFileContent");
  qpfCountMaterials(file);
  qpfCountTextures(file);
  qpfCountRamps(file);
  qpfCountGeometry(file);
  return 0;
}

// #Name turns the getter's own name into the text used in its reports.
#define KQT_COUNT_GETTER(Name, slot) \
  int32_t Name(const qpfFile* file) { return getter(file, slot, #Name); }

KQT_COUNT_GETTER(qpfGetFileNoMaterials, kqpfCountMaterials)
KQT_COUNT_GETTER(qpfGetFileNoTextures, kqpfCountTextures)
KQT_COUNT_GETTER(qpfGetFileNoRamps, kqpfCountRamps)
KQT_COUNT_GETTER(qpfGetFileNoObjects, kqpfCountObjects)
KQT_COUNT_GETTER(qpfGetFileNoLODs, kqpfCountLODs)
KQT_COUNT_GETTER(qpfGetFileNoPatches, kqpfCountPatches)
KQT_COUNT_GETTER(qpfGetFileNoGeometries, kqpfCountGeometries)
KQT_COUNT_GETTER(qpfGetFileNoPmeshes, kqpfCountPmeshes)
KQT_COUNT_GETTER(qpfGetFileNoCLists, kqpfCountCLists)
KQT_COUNT_GETTER(qpfGetFileNoCFaces, kqpfCountCFaces)
KQT_COUNT_GETTER(qpfGetFileCFtimesP, kqpfCountCFtimesP)
KQT_COUNT_GETTER(qpfGetFileNoSLists, kqpfCountSLists)
KQT_COUNT_GETTER(qpfGetFileNoSFaces, kqpfCountSFaces)
KQT_COUNT_GETTER(qpfGetFileSFtimesP, kqpfCountSFtimesP)
KQT_COUNT_GETTER(qpfGetFileNoPolystrips, kqpfCountPolystrips)
KQT_COUNT_GETTER(qpfGetFileNoTristrips, kqpfCountTristrips)
KQT_COUNT_GETTER(qpfGetFileNoPolygons, kqpfCountPolygons)
KQT_COUNT_GETTER(qpfGetFileNoPolygonVertices, kqpfCountPolygonVertices)
KQT_COUNT_GETTER(qpfGetFileNoVertices, kqpfCountVertices)
KQT_COUNT_GETTER(qpfGetFileNoTriangles, kqpfCountTriangles)
KQT_COUNT_GETTER(qpfGetFileNoSphereLists, kqpfCountSphereLists)
KQT_COUNT_GETTER(qpfGetFileNoSpheres, kqpfCountSpheres)
KQT_COUNT_GETTER(qpfGetFileNoPointLists, kqpfCountPointLists)
KQT_COUNT_GETTER(qpfGetFileNoPoints, kqpfCountPoints)
KQT_COUNT_GETTER(qpfGetFileNoLines, kqpfCountLines)
KQT_COUNT_GETTER(qpfGetFileNoLineNodes, kqpfCountLineNodes)
KQT_COUNT_GETTER(qpfGetFileNoTexts, kqpfCountTexts)
KQT_COUNT_GETTER(qpfGetFileNoTextStrings, kqpfCountTextStrings)
#undef KQT_COUNT_GETTER

int32_t qpfGetFileTotNoTriangles(const qpfFile* file) {
  if (file == nullptr) return qpgNullPointer("qpfGetFileTotNoTriangles");
  // Checked once here because summing three refused getters would report three times and give -3
  // instead of -1.
  if (file->counts[kqpfCountObjects] == -1) {
    return qpgFail(kErrWrongState, "Attempt to %s before call to qpfCountFileContent.\n", "qpfGetFileTotNoTriangles");
  }
  // The first operand is widened so the whole sum runs in 64 bits: 2147483647 + 10 + 0 comes back
  // as 2147483647 rather than overflowing.
  return clampCount(int64_t{file->counts[kqpfCountTriangles]} + file->counts[kqpfCountSFaces] +
                    file->counts[kqpfCountCFaces]);
}
