// hqmtmap: applies texture co-ordinates to every vertex of a geometry file by
// a planar, axial or cylindrical projection (ptool/pttexmap.h), with a given
// or computed reference point, texture size and number of repeats, and
// reports how many faces had to be distorted to fit the texture wraps.
//
// Order of calls: qtlGetHqmtmapOptions sets up the process-wide mapping
// record from the options, then qtlTmpWorker per loaded file maps it with a
// copy of that record, completed from the file's box; the tool joins the
// registry as kQtlHqmtmapTool. Geometry files only.
// Ownership: the file record stays the caller's.
// Limits: sizes and repeat counts that would give non-finite co-ordinates
// are refused by the parser.
#pragma once

#include "ptool/pttexmap.h"
#include "tools/tlsettings.h"
#include "tools/toolreg.h"

struct qpfFile;

// The tool's record and its one mapping record.
struct QtlTmpTool {
  qtlToolRecord record;        // "hqmtmap", ""
  qptTextureMapping mapping;   // the options' settings, copied per file
};
extern QtlTmpTool qtlTmpState;

// The option parser (common and output groups and the tool's own options).
void qtlGetHqmtmapOptions(int argc, char** argv);
// The help page on standard output.
void qtlTmpHelp();
// The worker: 0, or -1 after "Failed to initialise texturing for file %s\n"
// or "Failed to texture file %s\n" (last error code 1).
int qtlTmpWorker(qpfFile* file);
// The axis letter check: a letter of code 96 or less is raised by 32; a
// letter outside `valid` ends the program ("Bad value %c given with -%s
// option"); else gives the letter minus `base`.
int qtlTmpAxisLetter(const char* optionName, char letter, const char* valid, char base);
