// Coalescing: merges the parts of a model that the file keeps apart without
// need: levels of detail of one object that compare as mergeable, and patches
// of one level of detail whose surfaces are equal. The merge tool runs it on
// every file, the meshing tools as their pre-coalescing step, cat mode on the
// joined file.
//
// Order of calls: qptCoalesceFile walks the objects in order; each object
// first merges its levels of detail (LOD flag), after which the level-of-
// detail check and repair runs over the whole file, then merges the patches
// of each of its levels (patch flag).
// Ownership: records are only moved; emptied ones are freed. No geometry
// changes.
// Limits: the first record of each set of equals survives, keeps its place
// and holds the children of the whole set in list order. Equal records are
// found through hashing, so a level with many patches costs linear time; the
// whole-file level-of-detail repair is skipped where it would change nothing.
// The hashing's arrays (about 30 bytes a survivor) stay with the thread for
// the next call while they hold at most 16 MiB.
#pragma once

#include <cstdint>

struct qpfFile;
struct qpfLOD;
struct qpfObject;

// qptCoalesceObject for every object in order; -1 at the first failure, else
// 0. A null file gives -1 ("qptCoalesceFile").
[[nodiscard]] int qptCoalesceFile(qpfFile* file, int32_t lodFlag, int32_t patchFlag);

// With the LOD flag: merges the object's mergeable levels of detail, then
// checks and repairs the levels of detail of the whole file (not in the kwl
// tool line nor the converter's earliest build, where `file` may be null);
// with the patch flag: qptCoalesceLOD for every level. 0, or -1 for a null
// argument ("qptCoalesceObject").
[[nodiscard]] int qptCoalesceObject(qpfFile* file, qpfObject* object, int32_t lodFlag, int32_t patchFlag);

// Joins every later patch whose surface equals an earlier one's into that
// earlier patch. 0, or -1 for a null LOD ("qptCoalesceLOD").
[[nodiscard]] int qptCoalesceLOD(qpfLOD* lod);
