// hqmedit's interactive editor (-i): a console dialogue that creates, edits,
// deletes and views the materials, ramps and textures of a material file, or
// the levels of detail and their patches of a geometry file, and then asks
// whether the file is to be written.
//
// Order of calls: hqmedit's worker calls qtlEdtInteractive after the global
// edits. Every dialog edits a scratch copy and changes the file only when it
// completes; escape (or the end of the answers) abandons the dialog.
// Prompts, lists and reports go to the console's output (qtlConsoleOut);
// answers come from the line-input prompts.
// Ownership: the file is the caller's; scratch records are freed here.
// Limits: numbering is 1-based in list order (levels of detail across the
// whole file, patches within their level).
#pragma once

#include <cstdint>

struct qpfFile;
struct qpfLOD;
struct qpfMaterial;
struct qpfRamp;
struct qpfTexture;
struct qpfPatch;

// Runs the dialogue on one file: 0 when the file is to be written, -1 when
// it is not (changes declined, or nothing to write).
[[nodiscard]] int qtlEdtInteractive(qpfFile* file);

// The lists; each gives the number of entries.
std::int32_t qtlEdtListMaterials(const qpfFile* file);
std::int32_t qtlEdtListRamps(const qpfFile* file);
std::int32_t qtlEdtListTextures(const qpfFile* file);
std::int32_t qtlEdtListLODs(const qpfFile* file);
std::int32_t qtlEdtListPatches(const qpfLOD* lod);

// Selection by name or number; `purpose` is "to edit ", "to delete " or
// "to view ". None when the list is empty or the answer is empty.
qpfMaterial* qtlEdtPromptMaterial(qpfFile* file, const char* purpose);
qpfTexture* qtlEdtPromptTexture(qpfFile* file, const char* purpose);
qpfRamp* qtlEdtPromptRamp(qpfFile* file, const char* purpose);
qpfLOD* qtlEdtPromptLOD(qpfFile* file, const char* purpose);
qpfPatch* qtlEdtPromptPatch(qpfLOD* lod, const char* purpose);
