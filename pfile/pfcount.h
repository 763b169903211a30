// Content counts of a file: 29 signed 32-bit counts computed in one walk
// (qpfCountFileContent) and read by one getter each.
//
// Until the first count every slot holds -1 and the getters refuse (0x8008,
// "Attempt to %s before call to qpfCountFileContent.\n", -1). Counts are not
// kept up to date: count again after changing the model.
//
// Limits: the counts read the lists' own count fields; negative differences
// (strips of fewer than 2 indices) count as 0.
#pragma once

#include <cstdint>

#include "pfile/pfgeom.h"

struct qpfFile;

// Slots of qpfFile::counts.
enum : int {
  kqpfCountMaterials = 0,
  kqpfCountTextures,
  kqpfCountRamps,
  kqpfCountObjects,
  kqpfCountLODs,
  kqpfCountPatches,
  kqpfCountGeometries,
  kqpfCountPmeshes,
  kqpfCountCLists,
  kqpfCountCFaces,
  kqpfCountCFtimesP,
  kqpfCountSLists,
  kqpfCountSFaces,
  kqpfCountSFtimesP,
  kqpfCountPolystrips,
  kqpfCountTristrips,
  kqpfCountPolygons,
  kqpfCountPolygonVertices,
  kqpfCountVertices,
  kqpfCountReserved,
  kqpfCountTriangles,
  kqpfCountSphereLists,
  kqpfCountSpheres,
  kqpfCountPointLists,
  kqpfCountPoints,
  kqpfCountLines,
  kqpfCountLineNodes,
  kqpfCountTexts,
  kqpfCountTextStrings,
  kqpfCountSlots  // 29
};

struct qpfGeometry;

// The geometry counts in pieces, for a walk that is made anyway (the
// binary reader's): the sums of one geometry added to c (64-bit sums by
// slot), then the sums stored into the file's slots from objects on,
// clamped as qpfCountGeometry stores them. Objects, levels of detail in
// distance (in >= 0) and patches are the caller's to add.
void qpfCountOneGeometry(int64_t c[kqpfCountSlots], const qpfGeometry* g);
// qpfCountOneGeometry of a polygon, tristrip or polystrip (`kind`) of
// `vertexCount` vertices, for a caller that has the count at hand.
inline void qpfCountVertexListGeometry(int64_t c[kqpfCountSlots], int32_t kind, int32_t vertexCount) {
  ++c[kqpfCountGeometries];
  if (kind == kqpfPolygon) {
    ++c[kqpfCountPolygons];
    c[kqpfCountPolygonVertices] += vertexCount;
    return;
  }
  ++c[kind == kqpfTristrip ? kqpfCountTristrips : kqpfCountPolystrips];
  c[kqpfCountVertices] += vertexCount;
  c[kqpfCountTriangles] += vertexCount > 2 ? int64_t{vertexCount} - 2 : 0;
}
void qpfStoreGeometryCounts(qpfFile* file, const int64_t c[kqpfCountSlots]);

int qpfCountMaterials(qpfFile* file);
int qpfCountTextures(qpfFile* file);
int qpfCountRamps(qpfFile* file);
int qpfCountGeometry(qpfFile* file);
int qpfCountFileContent(qpfFile* file);

int32_t qpfGetFileNoMaterials(const qpfFile* file);
int32_t qpfGetFileNoTextures(const qpfFile* file);
int32_t qpfGetFileNoRamps(const qpfFile* file);
int32_t qpfGetFileNoObjects(const qpfFile* file);
int32_t qpfGetFileNoLODs(const qpfFile* file);
int32_t qpfGetFileNoPatches(const qpfFile* file);
int32_t qpfGetFileNoGeometries(const qpfFile* file);
int32_t qpfGetFileNoPmeshes(const qpfFile* file);
int32_t qpfGetFileNoCLists(const qpfFile* file);
int32_t qpfGetFileNoCFaces(const qpfFile* file);
int32_t qpfGetFileCFtimesP(const qpfFile* file);
int32_t qpfGetFileNoSLists(const qpfFile* file);
int32_t qpfGetFileNoSFaces(const qpfFile* file);
int32_t qpfGetFileSFtimesP(const qpfFile* file);
int32_t qpfGetFileNoPolystrips(const qpfFile* file);
int32_t qpfGetFileNoTristrips(const qpfFile* file);
int32_t qpfGetFileNoPolygons(const qpfFile* file);
int32_t qpfGetFileNoPolygonVertices(const qpfFile* file);
int32_t qpfGetFileNoVertices(const qpfFile* file);
int32_t qpfGetFileNoTriangles(const qpfFile* file);
int32_t qpfGetFileNoSphereLists(const qpfFile* file);
int32_t qpfGetFileNoSpheres(const qpfFile* file);
int32_t qpfGetFileNoPointLists(const qpfFile* file);
int32_t qpfGetFileNoPoints(const qpfFile* file);
int32_t qpfGetFileNoLines(const qpfFile* file);
int32_t qpfGetFileNoLineNodes(const qpfFile* file);
int32_t qpfGetFileNoTexts(const qpfFile* file);
int32_t qpfGetFileNoTextStrings(const qpfFile* file);
// Strip triangles + strip-list faces + connection-list faces, or -1.
int32_t qpfGetFileTotNoTriangles(const qpfFile* file);
