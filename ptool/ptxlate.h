// Translation: moves a model by an offset.
//
// Order of calls: any level on a loaded model: qptTranslateFile,
// qptTranslateObject, qptTranslateLOD, qptTranslatePatch,
// qptTranslateGeometry. Each level walks the level below and stops at the
// first failure; the file level ends with the bound tree, where only
// automatic bounds move (a sphere its centre, a box its corners by the offset
// carried into the box's own frame, an outline pmesh its points).
//
// Points, sphere centres, text node positions and LOD reference points move;
// radii, text scale and orientation and LOD distances stay.
// Ownership: records are changed in place. Limits: single precision, sums
// formed in double.
#pragma once

struct qpfFile;
struct qpfObject;
struct qpfLOD;
struct qpfPatch;
struct qpfGeometry;
struct qpfBound;

// One geometry. 0, or -1 with 0x8004 "Unknown geometry type (%d) given to
// qptTranslateGeometry\n" for an unknown kind.
[[nodiscard]] int qptTranslateGeometry(qpfGeometry* geometry, const float offset[3]);
[[nodiscard]] int qptTranslatePatch(qpfPatch* patch, const float offset[3]);
// The reference point (when set), then every patch.
[[nodiscard]] int qptTranslateLOD(qpfLOD* lod, const float offset[3]);
[[nodiscard]] int qptTranslateObject(qpfObject* object, const float offset[3]);
// One automatic bound and its children (a bound whose automatic flag is
// clear keeps its whole subtree). 0, or -1 when a child fails; null gives 0.
[[nodiscard]] int qptTranslateBound(qpfBound* bound, const float offset[3]);
// Every object, then the root bound. 0 once every object was translated.
[[nodiscard]] int qptTranslateFile(qpfFile* file, const float offset[3]);
