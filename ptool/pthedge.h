// Visualisation geometry: adds geometry that makes invisible data visible in
// a viewer, and removes it again. An arrow for every vertex normal, a wire
// box for every bound box, a sphere for every bound sphere and a copy of every
// bound pmesh. Each kind lives in patches of its own whose surface name (and
// front material) is one of the four show names, so that it can be found and
// removed later; qptAddShowMaterials adds the four materials.
//
// Order of calls: any add or remove on a loaded file; removing a kind before
// adding it again leaves one set (the show tool does so).
// Ownership: the new patches, geometries, vertices and materials belong to
// the file.
// Limits: a vertex whose normal gives no marker frame (a zero normal, or one
// near y but shorter than 0.999) gets no arrow; bound pmesh faces that index
// outside their pool are not copied. The bound tree is walked without
// recursion, so its depth is not limited by the stack.
#pragma once

#include <cstdint>

struct qpfBound;
struct qpfFile;
struct qpfLOD;
struct qpfPatch;
struct qpfVertex;

// The four show names: surface name of the added patches and material name.
inline constexpr const char* kqptShowNormal = "show_Normal";
inline constexpr const char* kqptShowBBox = "show_BBox";
inline constexpr const char* kqptShowBSphere = "show_BSphere";
inline constexpr const char* kqptShowBPmesh = "show_BPmesh";

// Adds the four materials (a material of the same name already in the file
// stays; the new one is dropped); 0 (-1 for a null file).
int qptAddShowMaterials(qpfFile* file);

// Normal arrows of length `length` and marker size `size` in every level of
// detail (each gets a "show_Normal" patch, also where no patch carries
// normals); `library` names the material library (none: the file's own). 0.
int qptAddShowNormal(qpfFile* file, const char* library, float length, float size);
int qptAddShowNormalLOD(qpfLOD* lod, const char* library, float length, float size);
// One arrow for the vertex: a polystrip of the tip and a triangle marker
// around the vertex's point; 0, or -1 when the normal gives no frame (no
// arrow is added).
int qptAddShowVertexNormal(qpfPatch* patch, const qpfVertex* vertex, float length, float size);

// One patch for the file's whole bound tree, appended to the first level of
// detail of the first object; 0 (also when the file has no root bound, no
// object or no level of detail: nothing is added).
int qptAddShowBBox(qpfFile* file, const char* library);
int qptAddShowBSphere(qpfFile* file, const char* library, int32_t diceU, int32_t diceV);
int qptAddShowBPmesh(qpfFile* file, const char* library);
// One bound and its descendants (children in order): a box pmesh, a sphere
// list or a pmesh copy per bound that has one; 0.
int qptAddShowBoxBound(qpfBound* bound, qpfPatch* patch);
int qptAddShowSphereBound(qpfBound* bound, qpfPatch* patch, int32_t diceU, int32_t diceV);
int qptAddShowPmeshBound(qpfBound* bound, qpfPatch* patch);

// Removes the material of that name and every patch whose surface name is
// exactly `name`, with its geometry; 0 (-1 for null).
int qptRemoveShow(qpfFile* file, const char* name);
int qptRemoveShowNormal(qpfFile* file);
int qptRemoveShowBBox(qpfFile* file);
int qptRemoveShowBSphere(qpfFile* file);
int qptRemoveShowBPmesh(qpfFile* file);
