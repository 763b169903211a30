// Objects, levels of detail and patches: the hierarchy below a file.
//
// A file holds objects, an object levels of detail (LODs), an LOD patches
// (GEOGROUP in the text format), a patch geometry nodes. Objects and patches
// derive from qpfSurface (their attributes). Every level keeps first and
// last child in the parent and next, prev and parent in the child; appending
// puts a child last, order is append order and is the order of writing.
// Adding a child that has a parent first unlinks it.
//
// Joins move all children of the source to the end of the destination's and
// free the source (its own surface is dropped). Freeing a record frees
// everything under it.
//
// Limits: a record is never joined into itself (0x8008, -1).
#pragma once

#include <cstdint>

#include "pfile/pfsurface.h"

struct qpfFile;
struct qpfGeometry;
struct qpfLOD;
struct qpfPatch;

struct qpfObject : qpfSurface {
  qpfLOD* firstLOD;
  qpfLOD* lastLOD;
  int32_t blockLength;  // writer's sizing pass
  qpfObject* next;
  qpfObject* prev;
  qpfFile* file;        // parent
};

struct qpfLOD {
  char* name;            // owned, or none
  float inDistance;      // -1 marks an implicit LOD
  float outDistance;     // -1: no limit once a reference point is set
  int32_t transition;    // 0 snap, 1 blend
  int32_t referenceFlag; // non-zero when the reference point is set
  float reference[3];    // point the distances are measured from
  qpfPatch* firstPatch;
  qpfPatch* lastPatch;
  qpfString* special;    // owned, or none
  int32_t blockLength;   // writer's sizing pass
  qpfObject* object;     // parent
  qpfLOD* next;
  qpfLOD* prev;
};

struct qpfPatch : qpfSurface {
  qpfGeometry* firstGeometry;
  qpfGeometry* lastGeometry;
  int32_t blockLength;  // writer's sizing pass
  qpfLOD* lod;          // parent
  qpfPatch* next;
  qpfPatch* prev;
};

// Objects.
qpfObject* qpfCreateObject();
int qpfAddObject(qpfFile* file, qpfObject* object);
int qpfUnlinkObject(qpfObject* object);
[[nodiscard]] int qpfJoinObject(qpfObject* dst, qpfObject* src);
int qpfFreeObject(qpfObject* object);
int qpfFreeObjectList(qpfObject* first);
qpfObject* qpfGetFrstObject(const qpfFile* file);
qpfObject* qpfGetNextObject(const qpfObject* object);
qpfObject* qpfGetPrevObject(const qpfObject* object);
qpfFile* qpfGetObjectParent(const qpfObject* object);
qpfSurface* qpfGetObjectSurface(qpfObject* object);

// Levels of detail.
qpfLOD* qpfCreateLOD();
int qpfAddLOD(qpfObject* object, qpfLOD* lod);
int qpfUnlinkLOD(qpfLOD* lod);
[[nodiscard]] int qpfJoinLOD(qpfLOD* dst, qpfLOD* src);
int qpfFreeLOD(qpfLOD* lod);
int qpfFreeLODList(qpfLOD* first);
qpfLOD* qpfGetFrstLOD(const qpfObject* object);
qpfLOD* qpfGetNextLOD(const qpfLOD* lod);
qpfLOD* qpfGetPrevLOD(const qpfLOD* lod);
qpfObject* qpfGetLODParent(const qpfLOD* lod);
// 0 when the two may be merged, non-zero otherwise, -1 for a null LOD.
int qpfCmpLOD(const qpfLOD* a, const qpfLOD* b);
char* qpfGetLODName(const qpfLOD* lod);
// Releases the old name and takes `name` over.
int qpfSetLODName(qpfLOD* lod, char* name);
int qpfGetLODDistance(const qpfLOD* lod, float* in, float* out);
int qpfSetLODDistance(qpfLOD* lod, float in, float out);
int32_t qpfGetLODTransition(const qpfLOD* lod);
int qpfSetLODTransition(qpfLOD* lod, int32_t transition);
// Copies the point into `point`; gives the flag.
int32_t qpfGetLODReference(const qpfLOD* lod, float point[3]);
// Sets flag and point and adjusts the distances (implicit LOD: 0 and -1;
// clearing restores the in distance -1 when it is 0 and out <= 0).
int qpfSetLODReference(qpfLOD* lod, int32_t flag, const float point[3]);
// Takes the block over (a previous different one is released).
int qpfSetLODSpecial(qpfLOD* lod, qpfString* special);
qpfString* qpfGetLODSpecial(const qpfLOD* lod);

// Patches.
qpfPatch* qpfCreatePatch();
int qpfAddPatch(qpfLOD* lod, qpfPatch* patch);
int qpfUnlinkPatch(qpfPatch* patch);
[[nodiscard]] int qpfJoinPatch(qpfPatch* dst, qpfPatch* src);
int qpfFreePatch(qpfPatch* patch);
int qpfFreePatchList(qpfPatch* first);
qpfPatch* qpfGetFrstPatch(const qpfLOD* lod);
qpfPatch* qpfGetNextPatch(const qpfPatch* patch);
qpfPatch* qpfGetPrevPatch(const qpfPatch* patch);
qpfLOD* qpfGetPatchParent(const qpfPatch* patch);
qpfSurface* qpfGetPatchSurface(qpfPatch* patch);
