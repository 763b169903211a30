// Shared pieces of the meshing tools' front ends that change a file patch by
// patch (hqmreduce, hqmstrip): the patches of a file as they stand before
// the work, a triangle total that counts polygons too, the block of shared
// help entries, and a strict reader of a real option value.
//
// Order of calls: the parser reads its values with qtlReadRealOption; the
// worker takes the patch list first, then changes the patches (a patch the
// work appends is not in the list). Ownership: the list points into the file
// record, which stays the caller's. Limits: counts are 32-bit and clamp.
#pragma once

#include <cstdint>
#include <vector>

struct qpfFile;
struct qpfPatch;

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
