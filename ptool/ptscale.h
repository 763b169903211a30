// Scaling and the unit switch: scales a model by three factors about the
// origin (two-sided), or only on the positive or negative side of chosen
// axes (one-sided), and switches a file between inches and metres.
//
// Order of calls: any level on a loaded model: qptScaleFile, qptScaleObject,
// qptScaleLOD, qptScalePatch (qptScaleGeogroup), qptScaleGeomtry, the NP
// family for one-sided scaling, qptConvertFileUnits for the unit switch.
// Each level walks the level below and stops at the first failure.
//
// Two-sided scaling keeps normals (turned by the inverse transpose of a
// non-uniform scale, facing as the winding does), sphere
// radii, LOD distances and reference points and the bound tree in step, and
// turns faces over when the scale mirrors the model (the product of the
// factors below 0). Quantities that can only scale uniformly take the mean
// factor of a non-uniform vector, with a warning.
//
// Ownership: records are changed in place; nothing is allocated for the
// caller. Limits: single precision throughout, products formed in double.
#pragma once

#include <cstdint>

struct qpfFile;
struct qpfObject;
struct qpfLOD;
struct qpfPatch;
struct qpfGeometry;
struct qpfBound;

// Inch-metre factors.
inline constexpr float kQptInchToMetre = 0.0254f;
inline constexpr float kQptMetreToInch = 39.370079f;

// Two-sided scaling of one geometry; `normals` non-zero scales its vertex
// normals too. 0, or -1 with 0x8004 "Unknown geometry type (%d) given to
// qptScaleGeometry\n" for an unknown kind.
[[nodiscard]] int qptScaleGeomtry(qpfGeometry* geometry, int normals, const float scale[3]);
// Every geometry of a patch, with the patch surface's normal bit.
[[nodiscard]] int qptScalePatch(qpfPatch* patch, const float scale[3]);
[[nodiscard]] int qptScaleGeogroup(qpfPatch* patch, const float scale[3]);
// Distances and reference point of a set LOD (in distance >= 0), then every patch.
[[nodiscard]] int qptScaleLOD(qpfLOD* lod, const float scale[3]);
[[nodiscard]] int qptScaleObject(qpfObject* object, const float scale[3]);
// One automatic bound and its children (a bound whose automatic flag is
// clear keeps its whole subtree); with `file` the sphere is recomputed from
// the scaled file. 0, or -1 when a child's scaling fails; a null bound gives 0.
[[nodiscard]] int qptScaleBound(qpfBound* bound, const float scale[3], qpfFile* file);
// Every object, then the root bound. 0 once every object was scaled.
[[nodiscard]] int qptScaleFile(qpfFile* file, const float scale[3]);
// The unit switch to `units` (0 inches, 1 metres): nothing when the file has
// that code; else the file is scaled by 0.0254 (to a non-zero code) or
// 39.370079 (to 0) and the code stored. -1 (code unchanged) when scaling fails.
[[nodiscard]] int qptConvertFileUnits(qpfFile* file, std::int32_t units);

// One-sided scaling; `sides[k]` >= 0 admits the positive side of axis k,
// <= 0 the negative side. Normals, windings and radii never change.
[[nodiscard]] int qptScaleNPGeometry(qpfGeometry* geometry, const float scale[3], const std::int32_t sides[3]);
[[nodiscard]] int qptScaleNPPatch(qpfPatch* patch, const float scale[3], const std::int32_t sides[3]);
[[nodiscard]] int qptScaleNPGeogroup(qpfPatch* patch, const float scale[3], const std::int32_t sides[3]);
[[nodiscard]] int qptScaleNPLOD(qpfLOD* lod, const float scale[3], const std::int32_t sides[3]);
[[nodiscard]] int qptScaleNPObject(qpfObject* object, const float scale[3], const std::int32_t sides[3]);
// Every object; then the bound tree: the root sphere recomputed from the
// file, other automatic spheres and boxes widened so that they still hold the
// scaled geometry (looser than the geometry, never tighter).
[[nodiscard]] int qptScaleNPFile(qpfFile* file, const float scale[3], const std::int32_t sides[3]);

// The one factor for quantities that scale only uniformly, from the factors'
// magnitudes: |x| when all three magnitudes are equal, else their mean (with
// the warning "Cannot non-uniformly scale a LOD Reference or Sphere
// radius.\nResult will be the average scale\n").
float qptGetUniformScale(const float scale[3]);
// The normal-correction vector: c_k = L - |s_k| (negated for s_k < 0), L the
// length of the scale vector.
void qptScaleNormalFactors(const float scale[3], float correction[3]);
// Corrects one normal: when |n.c| > 0.001, n becomes (n_k c_k) normalised.
void qptCorrectNormal(float normal[3], const float correction[3]);
// One-sided scaling of one point (a co-ordinate of exactly 0 never changes).
void qptScaleNPPoint(float point[3], const float scale[3], const std::int32_t sides[3]);
