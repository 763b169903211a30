// Version-1 material adapter: the colours of a version-1 patch become the
// version-2 materials of its surface. Shared by the version-1 readers (and
// the writers' defaults).
//
// Order of calls, per patch: qpfV1DefaultMaterials (or fill two materials
// from qpfCreateMaterial), set the patch's colours into them, then
// qpfV1FinishPatch, which resolves the textures (once per file), adds the
// materials to the file and sets the patch surface's material kinds.
//
// Ownership: qpfV1FinishPatch takes both materials over: each is added to
// the file or freed. The texture names remembered per file live in the
// file record's cache fields (freed with it).
//
// Limits: the vertex-format check reports a flag the layout lacks as an
// error (code 0x8006) instead of ending the program.
#pragma once

#include <cstdint>

struct qpfFile;
struct qpfMaterial;
struct qpfPatch;

// Front: ambient and diffuse red (1, 0, 0), specular black, power 1,
// opacity 1, 1, 1. Back: ambient and diffuse black, power 1, opacity 1.
void qpfV1DefaultMaterials(qpfMaterial* front, qpfMaterial* back);

// Gives the patch its materials: textures when the surface has texture
// co-ordinates (the texture-map list or the default texture name, resolved
// on the file's first textured patch and reused after), the front material
// added as a version-1 material (kind 1), the back one added when its
// diffuse colour is not black (kind 3 when it is the front's, else kind 1),
// else kind 0. 0, or -1 when a material could not be added.
[[nodiscard]] int qpfV1FinishPatch(qpfFile* file, qpfPatch* patch, qpfMaterial* front, qpfMaterial* back);

// The vertex-format flags of a patch checked against the process-wide
// layout: the flags the layout holds, or -1 after the error "Vertex load
// flags set wrong (%d %d) in file [%s]\n" (layout flags, patch flags; code
// 0x8006) when the layout lacks one and its override is not set.
[[nodiscard]] int32_t qpfV1CheckVertexFlags(qpfFile* file, int32_t flags);

// True when the layout keeps normals and cooked colours in one place, so
// that a vertex with both keeps only the colour.
[[nodiscard]] bool qpfV1SharedNormals();
