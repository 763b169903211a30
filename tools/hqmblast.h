// hqmblast: optimises cylindrical and box-shaped sections of a geometry file
// by facet removal.
//
// Every patch without cooked colours or texture co-ordinates goes to the
// per-patch blast (ptool/ptblast.h) with the tool's one settings record: thin
// boxes become a mid quadrilateral (-B), cylinders are rebuilt with the face
// count of their radius range (-C). With -Cstat the cylinders are only found
// and gathered over the whole run; the worker then gives -1 so nothing is
// written, and the end of the run prints "Cylinder stats for %d file%s - "
// and the table of cylinders by radius range. Geometry files only.
//
// Order of calls: qtlGetHqmblastOptions, then the worker per loaded file,
// then (statistics mode) the end-of-run hook; the tool joins the registry as
// kQtlHqmblastTool (suffix "a").
// Ownership: the settings record owns the cylinders gathered in statistics
// mode. Limits: one mesh at a time, so memory follows the largest patch.
#pragma once

#include <cstdint>

#include "ptool/ptcyl.h"
#include "tools/tlsettings.h"
#include "tools/toolreg.h"

struct qpfFile;

// hqmblast's tool record and settings.
struct QtlBltTool {
  qtlToolRecord record;        // "hqmblast", "a"
  std::int32_t verbose;        // from the common verbose setting; -v sets it
  std::int32_t tableRanges;    // -Cstat[n]: ranges of the cylinder table (10)
};
extern QtlBltTool qtlBltState;
// The blast settings passed to every per-patch blast and read by the table.
extern qptCylBlastState qtlBltSettings;

// The option parser; option errors end the program with status 1.
void qtlGetHqmblastOptions(int argc, char** argv);
// The help page on standard output, with the current defaults.
void qtlBltHelp();
// The worker: 0, a failing step's result, or always -1 in statistics mode.
int qtlBltWorker(qpfFile* file);
// Prints the table of the settings' cylinders to the log stream and regroups
// the list by radius range (every node is kept).
void qtlBltPrintCylStats(qptCylBlastState* settings);
// Back to the start-of-run settings, freeing any gathered cylinders (tests).
void qtlBltReset();
