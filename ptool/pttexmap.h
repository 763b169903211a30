// Texture co-ordinate mapping: gives every vertex of a model texture
// co-ordinates (u, v) by a planar projection (two world axes scaled), an
// axial one (per triangle, the two axes across the dominant axis of its
// normal) or a cylindrical one (angle around an axis and height along it),
// then fits every face into 0 to W (the texture wraps) with the range
// fitting of pttexfit.h.
//
// Order of calls: fill a qptTextureMapping (method, wraps, what is given),
// qptTextureFileInit completes it from the file's box, then qptTextureFile
// (or the patch, LOD and object forms) maps. Use a fresh copy of the record
// for every file: initialising completes it for one file only.
//
// Ownership: strips and pmeshes are rebuilt through working meshes (hash
// sizes 251 for the axial and cylindrical triangles, 511 for the fitting);
// the new geometries belong to the patch and, when the old one had a
// successor, stand at the front of the patch.
//
// Limits: an axis whose size is 0 (a flat or collinear model, a zero size or
// repeat count) gives the co-ordinate 0, so no non-finite co-ordinate is
// written; wraps of 0 or less are taken as 1. The vertex layout must carry
// texture co-ordinates, else mapping a patch fails.
#pragma once

#include <cstdint>

struct qpfFile;
struct qpfGeometry;
struct qpfLOD;
struct qpfObject;
struct qpfPatch;

// The settings of one texture-mapping run, completed per file.
struct qptTextureMapping {
  int32_t method;          // 0 planar, 1 axial, 2 cylindrical
  int32_t wraps;           // W: co-ordinates are fitted into 0..W
  int32_t sizesGiven;      // non-zero: uSize and vSize are used unchanged
  int32_t referenceGiven;  // non-zero: the reference point is used unchanged
  int32_t distortions;     // fits that needed more than whole shifts
  float uRepeats;          // repeats across the u extent (0 or less: W)
  float vRepeats;          // repeats across the v extent
  float uSize;             // world length (cylindrical: full turn) of one repeat in u
  float vSize;             // world length of one repeat in v
  float reference[3];      // origin of the projection
  int32_t uAxis;           // 0 x, 1 y, 2 z; -1 chooses
  int32_t vAxis;           // as uAxis; cylindrical: the cylinder axis
  int32_t uAxisByDominant[3];  // axial: the u axis when the dominant normal axis is x, y, z
  int32_t swap;            // cylindrical: non-zero exchanges u and v
  float startAngle;        // cylindrical, degrees
  float uOffset;           // cylindrical, from the start angle
};

enum : int32_t {
  kqptMapPlanar = 0,
  kqptMapAxial = 1,
  kqptMapCylindrical = 2,
};

// The record a run starts from: planar, wraps 1, repeats -1 (from the
// wraps), axes -1 (chosen per file), axial u axes z, x, x; all else 0.
[[nodiscard]] qptTextureMapping qptTextureMappingDefaults();

// Completes the record from the file's box (axes, sizes, reference, the
// cylindrical u offset). 0; -1 for a null file or record (null report
// "qptTextureFileInit"), an empty box, or axes outside 0..2 (an axial u axis
// equal to its dominant axis, equal planar axes; 0x8004 reported).
[[nodiscard]] int qptTextureFileInit(qpfFile* file, qptTextureMapping* mapping);

// Maps one geometry by the method and fits its ranges. Gives the geometry
// that followed it before the call (none at the end), so a walk of the patch
// skips the geometries the call made. Null report "qptTextureGeometry".
qpfGeometry* qptTextureGeometry(qpfGeometry* geometry, qptTextureMapping* mapping);

// Sets the patch surface's texture bit and maps every geometry; 0, or -1 for
// null ("qptPlaneTexturePatch"; "qptPlaneTextureGeogroup" in the converter's
// newest build) or a vertex layout without texture co-ordinates (0x8008).
[[nodiscard]] int qptPlaneTexturePatch(qpfPatch* patch, qptTextureMapping* mapping);
// The converter's newest build's name of the patch operation.
[[nodiscard]] int qptPlaneTextureGeogroup(qpfPatch* patch, qptTextureMapping* mapping);

// Every patch of the LOD, LOD of the object, object of the file; -1 at the
// first failure (null reports with their own names).
[[nodiscard]] int qptTextureLOD(qpfLOD* lod, qptTextureMapping* mapping);
[[nodiscard]] int qptTextureObject(qpfObject* object, qptTextureMapping* mapping);
[[nodiscard]] int qptTextureFile(qpfFile* file, qptTextureMapping* mapping);
