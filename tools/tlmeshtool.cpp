// Shared pieces of the patch-changing meshing tools; see tlmeshtool.h.
#include "tools/tlmeshtool.h"

#include <cstdio>
#include <cstdlib>

#include "pfile/pfcount.h"
#include "pfile/pfobject.h"
#include "tools/tloption.h"
#include "util/edition.h"
#include "util/pgeneral.h"

// Gives the meshing tools a flat patch list, a triangle total, their shared help lines and a
// strict reader for real option values. The list keeps object, LOD and patch order and points into
// the file, so it is good only while the file keeps those patches. The total rests on counts that
// are refreshed first.
std::vector<qpfPatch*> qtlFilePatches(qpfFile* file) {
  std::vector<qpfPatch*> patches;
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p)) patches.push_back(p);
    }
  }
  return patches;
}

std::int32_t qtlCountFileTriangles(qpfFile* file) {
  (void)qpfCountFileContent(file);
  // A polygon of n vertices makes n - 2 triangles, so a quad and a pentagon give 9 - 2 * 2 = 5.
  // The 64-bit sums cannot overflow before the clamp below.
  const std::int64_t polygonTriangles =
      std::int64_t{qpfGetFileNoPolygonVertices(file)} - 2 * std::int64_t{qpfGetFileNoPolygons(file)};
  std::int64_t total = std::int64_t{qpfGetFileTotNoTriangles(file)} + (polygonTriangles > 0 ? polygonTriangles : 0);
  if (total > INT32_MAX) total = INT32_MAX;
  return static_cast<std::int32_t>(total);
}

void qtlHelpMeshingEntries() {
  std::fputs(kQtlHelpResponse, stdout);
  std::fputs(kQtlHelpHelp, stdout);
  std::fputs(kQtlHelpBackup, stdout);
  std::fputs(kQtlHelpNoCoalesce, stdout);
  std::fputs(kQtlHelpNoRound, stdout);
  qtlHelpLayout();
  qtlHelpOptimise();
  if (kqt::qEdition().toolLine != kqt::ToolLine::Kwl) std::fputs(kQtlHelpTristrips, stdout);
  std::fputs(kQtlHelpOutputName, stdout);
  qtlHelpOutputDir();
  qtlHelpDecimals();
  qtlHelpSigFigs();
  qtlHelpErrorLevel();
  qtlHelpLogFile();
  std::fputs(kQtlHelpWarnLevel, stdout);
}

float qtlReadRealOption(const char* text, const char* optionName) {
  const char* value = text != nullptr ? text : "";
  char* end = nullptr;
  const float result = std::strtof(value, &end);
  // Refuses text without a number and text with anything left after it, such as 1.5x; null is
  // treated as empty and so refused too.
  if (end == value || *end != '\0') {
    qpgFatal("Invalid value (%s) given for option -%s.\nOption -h gives further help\n", value, optionName);
  }
  return result;
}
