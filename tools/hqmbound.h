// hqmbound: creates and optimises the bound tree of a geometry file.
//
// The worker throws the file's bounds away and has the boundary creation
// (ptool/ptbound.h) build new ones: from the file itself, from a separate
// geometry file (-f, loaded again for every input through the read-only loop)
// whose bounds are then given to the input, or with -k from a copy of the
// record as the chain has left it, keeping the faces as bound pmeshes.
// Geometry files only.
//
// Order of calls: qtlGetHqmboundOptions, then qtlBndWorker per loaded file;
// the tool joins the registry as kQtlHqmboundTool.
// Ownership: the file record stays the caller's; the bounds moved to it are
// its own. Limits: a source that fails to load or is a material file gives
// -1 (nothing is written for that input).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/tlsettings.h"
#include "tools/toolreg.h"

struct qpfFile;

struct QtlBndTool {
  qtlToolRecord record;                 // "hqmbound", ""
  std::int32_t tolerance;               // -t: orientation search steps; 0 axis-aligned
  std::int32_t firstLODPatches;         // -T: a child bound per patch of the first LOD
  std::int32_t keepPmesh;               // -k: faces become bound pmeshes
  std::optional<std::string> source;    // -f: geometry file to take the bounds from
  qpfFile* target;                      // the file the worker is on
  std::int32_t lastResult;              // result of the last boundary creation
};
extern QtlBndTool qtlBndState;

void qtlGetHqmboundOptions(int argc, char** argv);
void qtlBndHelp();
// 0, or -1 after a report (failed creation, source not loaded or of the
// wrong kind).
int qtlBndWorker(qpfFile* file);
// Builds the bounds on `source` and gives its root to the target.
int qtlBndSource(qpfFile* source);
// Back to the start-of-run settings (tests).
void qtlBndReset();
