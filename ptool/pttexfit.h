// Texture range fitting: brings the texture co-ordinates of every face of a
// geometry into the range 0 to W (the texture wraps) by shifting whole
// repeats, and squeezes or shifts by fractions the faces that whole shifts
// cannot fit, counting each such face axis as a distortion.
//
// Order of calls: qptTextureFitRange works on one co-ordinate range of one
// face and gives an offset and a scale; qptTextureApplyFit applies them to a
// value. qptTextureWrapGeometry fits a whole geometry (the check's repair and
// the texture mapping call it); for strips and pmeshes it rebuilds the
// geometry through a working mesh, so faces that received different shifts
// no longer share vertices.
//
// Ownership: the wrapped geometry's replacements belong to its patch.
// Limits: wraps of 0 or less are taken as 1, so the fitting always ends; a
// range with a non-finite end cannot be shifted and is counted as a distortion
// and left as it is; huge co-ordinates are shifted by a computed number of
// repeats instead of one repeat at a time.
#pragma once

#include <cstdint>

struct qpfGeometry;
struct qpfPatch;
struct qpfVertex;
struct qptMesh;

// Fits the range lo..hi of one co-ordinate over a face into 0..wraps.
// Stores the offset o and scale s to apply ((value + o) * s) and gives 1 when
// the face needs fitting (anything beyond "already inside"), else 0 with o = 0
// and s = 1. Each fit that needs more than whole shifts adds 1 to
// *distortions (which may be null).
int qptTextureFitRange(int32_t wraps, float lo, float hi, float* offset, float* scale,
                       int32_t* distortions);

// (value + offset) * scale; a negative result becomes 0.
[[nodiscard]] float qptTextureApplyFit(float value, float offset, float scale);

// Enters one mapped triangle of `patch` into a working mesh: the u and v
// ranges of its three corners (vertices holding their current data) are
// fitted; when they need it, three new mesh vertices carry each corner's
// point, normal, colour and fitted co-ordinates, otherwise three mesh
// vertices with the corners' data. Equal vertices merge in the mesh, so
// corners that received the same co-ordinates stay shared. Distortions are
// added to *distortions (may be null).
void qptTextureAddTriangle(qptMesh* mesh, qpfPatch* patch, const qpfVertex* a, const qpfVertex* b,
                           const qpfVertex* c, int32_t wraps, int32_t* distortions);

// Fits the texture ranges of one geometry into 0..wraps. Polygons and lines
// take one range over all their vertices; tristrips, polystrips and pmeshes
// are ranged per triangle and rebuilt (the geometry is freed and replaced by
// new geometries of its patch; when it had a successor they are moved to the
// front of the patch). Gives the geometry that followed it, or none when the
// patch carries no texture bit (nothing is done then) or it was the last.
// Distortions are added to *distortions (may be null).
qpfGeometry* qptTextureWrapGeometry(qpfGeometry* geometry, int32_t wraps, int32_t* distortions);
