// hqmstat: the statistics of a geometry or material file.
//
// Reports a file's version and date, units and scale, its materials,
// textures, objects, levels of detail and patches (by vertex format and
// material use), its geometries by kind with their triangles and vertices,
// and the extent of the geometry with the translation and scale that would
// bring it into a unit cube. Over a run of several files it adds everything
// into a totals record, brought to the first file's units and scale. It
// changes nothing and writes no file; it accepts material files.
//
// Order of calls: qtlGetHqmstatOptions (clears the totals), then
// qtlStaStatFile per loaded file, then the totals (qtlStaPrintStats on
// qtlStaTotals()) and qtlStaEnd. The tool joins the registry as
// kQtlHqmstatTool.
// Ownership: the records are process-wide or caller storage.
// Limits: counts are 32-bit; the totals saturate at the 32-bit maximum
// rather than wrap.
#pragma once

#include <cstdint>

#include "tools/tlsettings.h"
#include "tools/toolreg.h"

struct qpfFile;

// One file's statistics, or the run's totals.
struct QtlStaStats {
  float scale;
  std::int32_t units;  // 0 inches, 1 metres
  std::int32_t materials, textures, ramps, objects, lods, patches, geometries;
  std::int32_t tristrips, polystrips, pmeshes;
  std::int32_t cLists, cFaces, cVertexRefs;  // pmesh connection lists, faces, faces x vertices
  std::int32_t sLists, sFaces, sVertexRefs;  // pmesh strip lists likewise
  std::int32_t triangles;                    // of tristrips and polystrips
  std::int32_t vertices;
  std::int32_t polygons, polygonVertices;
  std::int32_t sphereLists, spheres, pointLists, points, lines, lineNodes, texts, textStrings;
  float minimum[3];
  float maximum[3];
  std::int32_t slots[9];  // patches per vertex-format slot (P PN PC PT PNT PCT FRONT BACK INVALID)
};

// hqmstat's tool record and settings.
struct QtlStaTool {
  qtlToolRecord record;     // "hqmstat", ""
  std::uint32_t flags;      // bit 0: print each file's statistics
  std::int32_t prompt;      // 1 after -P: pause after each file; -1 after the user quit
};
extern QtlStaTool qtlStaState;

// Tests: back to the initial state, totals cleared.
void qtlStaReset();

void qtlGetHqmstatOptions(int argc, char** argv);

// Gives 0, -1 when the user quit at the pause, or the failing box query's
// result (reported with "%s : Failed to get bounding box of file %s\n").
[[nodiscard]] int qtlStaStatFile(qpfFile* file);

// Prints a record to the log stream.
void qtlStaPrintStats(const QtlStaStats& stats);

// The run's totals.
[[nodiscard]] const QtlStaStats& qtlStaTotals();

// The end-of-run hook; does nothing and gives 0.
int qtlStaEnd(std::int32_t fileCount, const char* const* files);

void qtlStaHelp();

extern const QtlToolDescriptor kQtlHqmstatTool;
