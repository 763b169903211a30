// Materials of a file: records, the same-name rule, lookup by name, the
// composer of library-qualified names and the naming of version-1 materials.
//
// Create a material, set its fields, add it to a file (qpfAddMaterial). A
// file holds at most one material per name: adding a second one keeps the
// first (reporting 0x8007 when the two differ) and leaves the new record the
// caller's. Lookups use the part of a name after its last ':'.
//
// Ownership: the file owns its materials; a material owns its texts (taken
// over from the setters and qpfAddMaterial's record, C heap) and special
// block. qpfComposeMaterialName gives a heap text the caller frees with
// qpfFreeName.
//
// note: each file keeps a name index beside the list, so adding the n-th
// material costs O(1) on average while the list keeps its order. Rename a
// linked material only through qpfSetMaterialName.
#pragma once

#include <cstdint>

#include "pfile/pfstring.h"

struct qpfFile;

// note: the fields every walk of a long list reads (the links, the name
// and the texts a free gives back) come first, in the record's first 64
// bytes, and a record lies on a 32-byte boundary: counting, adding and
// freeing 10^6 materials read one line of each record (two for half of
// the frees), not two or three. 160 bytes, without padding between fields.
struct alignas(32) qpfMaterial {
  char* name;              // unique within the file
  qpfMaterial* next;
  qpfMaterial* prev;
  qpfFile* file;           // the file whose list holds it
  char* textureName;       // only for kind 2
  char* rampName;          // name of a ramp of the file, or none
  char* environmentName;   // newest converter build: environment map name
  qpfString* special;
  int32_t textureKind;     // 0 none, 1 the default texture, 2 named
  int32_t environmentKind; // newest converter build: environment kind
  int32_t blockLength;     // writer: body length of its block
  float ambient[4];        // red, green, blue, alpha: default 1, 1, 1, 0
  float diffuse[4];        // default 1, 1, 1, 0
  float specular[4];       // red, green, blue, power: default 0, 0, 0, 1
  float emissive[4];       // default 0, 0, 0, 0
  float opacity[4];        // default 1, 1, 1, 0
};

qpfMaterial* qpfCreateMaterial();
// Frees the target's texts, copies every field of `src` with own copies of
// the names, leaves it without special data, keeps its file and links.
int qpfCpyMaterial(qpfMaterial* dst, const qpfMaterial* src);
// 0 when both present and equal (see the rule in the code), 1 otherwise.
int qpfCmpMaterial(const qpfMaterial* a, const qpfMaterial* b);
// The material the file now holds under that name, or none (nameless: 0x8009).
qpfMaterial* qpfAddMaterial(qpfFile* file, qpfMaterial* m);
// qpfAddMaterial for records[0] to records[count - 1] in turn: the same
// messages in the same order, each add seeing the ones before it; held[i]
// (when `held` is given; it may be `records` itself) gets what
// qpfAddMaterial would have given. Faster than one call a record for long
// runs, as the names ahead are hashed and their index lines fetched early.
void qpfAddMaterials(qpfFile* file, qpfMaterial* const* records, int32_t count, qpfMaterial** held);
// As qpfAddMaterial, naming a nameless (version-1) material first.
qpfMaterial* qpfAddV1Material(qpfFile* file, qpfMaterial* m);
int qpfUnlinkMaterial(qpfMaterial* m);
int qpfFreeMaterial(qpfMaterial* m);
int qpfFreeMaterialList(qpfMaterial* first);
qpfFile* qpfGetMaterialParent(const qpfMaterial* m);
qpfMaterial* qpfGetFrstMaterial(const qpfFile* file);
qpfMaterial* qpfGetNextMaterial(const qpfMaterial* m);
qpfMaterial* qpfGetPrevMaterial(const qpfMaterial* m);
// The first material whose name equals the part of `name` after its last ':'.
qpfMaterial* qpfFindMaterial(const qpfFile* file, const char* name);

int qpfSetMaterialName(qpfMaterial* m, char* name);
// Kind 2 keeps `name`; other kinds store none and leave `name` the caller's.
int qpfSetMaterialTexture(qpfMaterial* m, int32_t kind, char* name);
int qpfSetMaterialRamp(qpfMaterial* m, char* name);
// Newest converter build: environment kind and map name (kind 0: no name).
int qpfSetMaterialEnvironment(qpfMaterial* m, int32_t kind, char* name);
int32_t qpfGetMaterialEnvironment(const qpfMaterial* m, char** name);
int qpfSetMaterialAmbient(qpfMaterial* m, float r, float g, float b, float a);
int qpfSetMaterialDiffuse(qpfMaterial* m, float r, float g, float b, float a);
int qpfSetMaterialSpecular(qpfMaterial* m, float r, float g, float b, float power);
int qpfSetMaterialEmissive(qpfMaterial* m, float r, float g, float b, float a);
int qpfSetMaterialOpacity(qpfMaterial* m, float r, float g, float b, float a);
// Takes the block over (a previous different one is released).
int qpfSetMaterialSpecial(qpfMaterial* m, qpfString* special);
char* qpfGetMaterialName(const qpfMaterial* m);
char* qpfGetMaterialRamp(const qpfMaterial* m);
int32_t qpfGetMaterialTexture(const qpfMaterial* m, char** name);
int qpfGetMaterialAmbient(const qpfMaterial* m, float out[4]);
int qpfGetMaterialDiffuse(const qpfMaterial* m, float out[4]);
int qpfGetMaterialSpecular(const qpfMaterial* m, float out[4]);
int qpfGetMaterialEmissive(const qpfMaterial* m, float out[4]);
int qpfGetMaterialOpacity(const qpfMaterial* m, float out[4]);
qpfString* qpfGetMaterialSpecial(const qpfMaterial* m);

// "dir/lib:name": the directory (and '/' unless it ends in one) only with a
// library; then the library and ':'; then the name. Heap text, no length
// limit; the empty text with neither library nor name.
char* qpfComposeMaterialName(const char* directory, const char* library, const char* name);
