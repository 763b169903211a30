// Small pieces the meshing tools' front ends share: the empty-file test,
// the file's name for messages, plural endings, the patch walk; and for the
// tools that change a file patch by patch (hqmreduce, hqmstrip) the patches
// of a file as they stand before the work, a triangle total that counts
// polygons too, the block of shared help entries, and a strict reader of a
// real option value.
//
// Order of calls: a parser reads its values with qtlReadRealOption; a worker
// takes the patch list first, then changes the patches (a patch the work
// appends is not in the list). Ownership: nothing is allocated but the list,
// which points into the file record, the caller's. Limits: counts are 32-bit
// and clamp.
#pragma once

#include <cstdint>
#include <vector>

#include "pfile/pfcount.h"
#include "pfile/pffile.h"
#include "pfile/pfobject.h"

// A file without faces to mesh. note: polygon vertices count too; the plain
// vertex count holds only pmesh pools and strips.
inline bool qtlFileWithoutVertices(const qpfFile* file) {
  return qpfGetFileNoVertices(file) <= 0 && qpfGetFileNoPolygonVertices(file) <= 0;
}

// The file's name for a message ("" for none).
inline const char* qtlFileNameOf(const qpfFile* file) {
  const char* name = qpfGetFileName(file);
  return name != nullptr ? name : "";
}

// "s" for any count but 1.
inline const char* qtlPlural(std::int32_t count) { return count == 1 ? "" : "s"; }

// Calls each(patch) for every patch of every LOD of every object in order,
// stopping at the first non-zero result, which it gives; else 0.
template <class Each>
int qtlEachPatch(qpfFile* file, Each each) {
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o))
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l))
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p))
        if (const int r = each(p); r != 0) return r;
  return 0;
}

// Every patch of every level of detail of every object, in file order.
[[nodiscard]] std::vector<qpfPatch*> qtlFilePatches(qpfFile* file);

// Counts the file's content again and gives its triangle total with the
// triangles of its polygons (n - 2 for a polygon of n vertices).
[[nodiscard]] std::int32_t qtlCountFileTriangles(qpfFile* file);

// The shared help entries of a meshing tool, response file to -vw, in page
// order, without -v (the tools print it after their own entries).
void qtlHelpMeshingEntries();

// The option's text read as a decimal real; text that is no number ends the
// program (status 1): "Invalid value (%s) given for option -%s.\nOption -h
// gives further help\n".
[[nodiscard]] float qtlReadRealOption(const char* text, const char* optionName);
