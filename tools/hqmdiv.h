// hqmdiv: divides a geometry file into parts: one per level of detail, one
// per patch, or one per cell of a grid (by cell counts or cell sizes) or per
// connected section; without -M the spatial ways rearrange the file into
// one patch per source patch and cell (or section) and write one file.
//
// Every part is a whole file of its own, written through a temporary name
// and committed. Part names: the part base name (-o's base, else the
// input's; with -M "_" and the way's letter), cut for 8-character names, and
// the part's suffix (a number, or three cell characters). A part never
// replaces another part of the same run: a name already written is reported
// and that part skipped.
//
// Order of calls: qtlGetHqmdivOptions; per input qtlPdvSetUpNames, then
// qtlPdvDivideFile (the chain calls both through the tool's part hooks);
// the tool joins the registry as kQtlHqmdivTool.
// Ownership: the file record stays the caller's; the dividing takes its
// content apart (the caller releases what is left).
// Limits: with -M at most 62 cells per axis (one character each).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "tools/tlsettings.h"
#include "tools/toolreg.h"

struct qpfFile;

struct QtlPdvTool {
  qtlToolRecord record;       // "hqmdiv", ""
  float grid[3];              // cell counts (-mn) or cell sizes (-mu)
  std::int32_t multiple;      // -M, -ml, -mp: one file per part
  std::int32_t replaceRefs;   // -R
  std::int32_t verbose;       // -v
  char letter;                // 'O', then L, P, N, S or U
  std::int32_t mode;          // -1; 0 LOD, 1 patch, 2 cell counts, 3 sections, 4 cell size
  std::int32_t noRefs;        // -DR
  const char* cellChars;      // the character of a cell index 0 to 61
  std::int32_t partCounter;   // next part number (LOD and patch ways)
  std::int32_t ways;          // way options given
  std::set<std::string> written;  // final names written in this run
};
extern QtlPdvTool qtlPdvState;

void qtlGetHqmdivOptions(int argc, char** argv);
void qtlPdvHelp();
// Sets qtlSettings.partDir and partBase for one input (null: none).
void qtlPdvSetUpNames(const char* inputName);
// Prepares the record as one part (with a suffix: new bounds and the check)
// and composes its names into qtlSettings.tempName and finalName; 0 or -1.
int qtlPdvCreateNewFile(qpfFile* file, const char* suffix);
// Divides one loaded file by the chosen way; 0.
int qtlPdvDivideFile(qpfFile* file);
// Back to the start-of-run settings (tests).
void qtlPdvReset();
