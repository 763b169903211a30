// Test support for the tool programs: reports checked in order, and small
// models built in code and written with the project's own writer. Scratch
// directories and running a built program come from the common support.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"
#include "support/scratch.h"

struct qpfFile;

namespace kqttest {

// The first of `parts` that does not follow the ones before it in `text`
// (empty when all stand there in order).
std::string missingInOrder(const std::string& text, const std::vector<std::string>& parts);

// --- models -------------------------------------------------------------

// A geometry file: `objects` objects of `lods` levels of detail of
// `patches` patches, each patch holding `strips` tristrips of `stripVertices`
// vertices laid along x (triangles of size `step`), patch vertex format
// `vertexFormat`. Date and time are fixed, so the bytes written are
// reproducible.
qpfFile* buildStripModel(int objects, int lods, int patches, int strips, int stripVertices, int vertexFormat = 0,
                         float step = 1.0f);

// A material file of `materials` materials and `textures` textures.
qpfFile* buildMaterialFile(int materials, int textures);

// Writes the record with the binary writer (and frees it); false on failure.
bool writeModel(qpfFile* file, const std::string& path);

// Fixed header stamp of the models built here.
void stampFixedDate(qpfFile* file);

}  // namespace kqttest
