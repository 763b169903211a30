// Small pieces the meshing tools' workers share: the empty-file test, the
// file's name for messages, plural endings and the patch walk.
//
// Ownership: nothing is allocated. Limits: header-only, no state.
#pragma once

#include <cstdint>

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
