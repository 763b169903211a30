// pfcheck: the content check run after every file is read and before every
// file is written.
//
// It removes degenerate geometry and the patches, levels of detail and
// objects left empty, gives every file with objects an automatic root bound
// with a box and a sphere, counts the content, and refuses a file with no
// content at all.
//
// Order of calls: qpfCheckFile does qpfCheckObjects, then qpfCalcFileBound
// (or frees the bound tree of a file left without objects), then the count.
//
// Ownership: the check changes the file in place; removed records are freed.
// Limits: walks the model once (a caller that has walked it already and
// counted what stays spares that walk with qpfCheckKeptFile); cost linear in
// its size.
#pragma once

#include <cstdint>

struct qpfBound;
struct qpfFile;
struct qpfGeometry;

// Removes degenerate geometries and empty patches, levels of detail and
// objects, in list order. 0, or -1 for a null file.
int qpfCheckObjects(qpfFile* file);

// Makes sure of an automatic root bound with a valid box and sphere; a root
// whose automatic flag is not 1 is left as it is. 0, or -1 for a null file.
int qpfCalcFileBound(qpfFile* file);

// The whole check. Gives the content count's result (0), or -1 with code
// 0x800b for a file without textures, materials, ramps or objects.
[[nodiscard]] int qpfCheckFile(qpfFile* file);
// The same right after a read, with `box` the box of the content as
// qpfGetFileBBox would give it after qpfCheckObjects (the reader gathers it
// as it goes): the root's box is taken from it instead of a walk.
[[nodiscard]] int qpfCheckReadFile(qpfFile* file, const qpfBound* box);
// The same with `geometryCounts` (or none) the counts of qpfCountGeometry by
// slot, from a read that saw nothing qpfCheckObjects removes: the removal
// walk and the count's walk are then spared.
[[nodiscard]] int qpfCheckReadFileCounted(qpfFile* file, const qpfBound* box, const int64_t* geometryCounts);
// True when qpfCheckObjects would remove g (nothing is changed).
bool qpfGeometryIsDegenerate(const qpfGeometry* g);
// True when qpfCheckObjects would leave g exactly as it is: not degenerate,
// and for a pmesh no list without content (nothing is changed).
bool qpfGeometryIsKept(const qpfGeometry* g);
// qpfCheckFile for a file whose geometries and patches the removal walk
// would all keep (every geometry qpfGeometryIsKept, every patch holding
// one), with `counts` (kqpfCountSlots sums) their counts: qpfCountOneGeometry
// of each geometry and the patches. Only the levels of detail and objects
// are walked: the empty ones are removed, the others counted into a copy.
[[nodiscard]] int qpfCheckKeptFile(qpfFile* file, const int64_t* counts);
