// Bounding-box queries: the axis-aligned box of a geometry, patch, level of
// detail or file, given as three vectors in the order maximum, minimum, size
// (size = maximum - minimum per axis).
//
// Order of calls: any query at any time on a loaded model; qptCopyBBox reads
// the box of a bound record that the caller already holds.
// Ownership: the three vectors are caller storage; nothing is allocated that
// outlives a call.
// Limits: content without any point gives the empty box (maximum -3.4028235e38
// and minimum +3.4028235e38 on every axis, size -inf); callers that need a real
// extent test for it. On failure the outputs are left unwritten.
#pragma once

struct qpfBound;
struct qpfFile;
struct qpfGeometry;
struct qpfLOD;
struct qpfPatch;

// The box of one geometry; 0, or -1 for a null geometry ("qptGetBBoxGeometry")
// or a kind without points (the box calculation's report).
[[nodiscard]] int qptGetBBoxGeometry(const qpfGeometry* geometry, float maximum[3], float minimum[3],
                                     float size[3]);
// The box of every geometry of a patch; 0 or -1 ("qptGetBBoxPatch").
[[nodiscard]] int qptGetBBoxPatch(const qpfPatch* patch, float maximum[3], float minimum[3],
                                  float size[3]);
// The same under the name the converter's newest build uses ("qptGetBBoxGeogroup").
[[nodiscard]] int qptGetBBoxGeogroup(const qpfPatch* patch, float maximum[3], float minimum[3],
                                     float size[3]);
// The box of every patch of a level of detail; 0 or -1 ("qptGetBBoxLOD").
[[nodiscard]] int qptGetBBoxLOD(const qpfLOD* lod, float maximum[3], float minimum[3], float size[3]);
// The box of every level of detail of every object; 0 or -1 ("qptGetBBoxFile").
[[nodiscard]] int qptGetBBoxFile(const qpfFile* file, float maximum[3], float minimum[3], float size[3]);

// Copies a bound record's box maximum and minimum out and computes the size.
void qptCopyBBox(float maximum[3], float minimum[3], float size[3], const qpfBound* bound);
