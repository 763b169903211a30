// hqmweld: removes modelling cracks by joining vertices within a distance
// and angle tolerance of each other, over one mesh of the whole file, by the
// local method (neighbouring open edges, in passes; the default) or the
// global one (-mg, every vertex against the nearest). Of the pre-steps only
// pre-coalescing runs. Geometry files only.
//
// Order of calls: qtlGetHqmweldOptions, then qtlWeldWorker per loaded file;
// the tool joins the registry as kQtlHqmweldTool.
// Ownership: the file record stays the caller's; the mesh is freed on every
// path. Limits: one mesh of the whole file.
#pragma once

#include <cstdint>

#include "tools/tlsettings.h"
#include "tools/toolreg.h"

struct qpfFile;

struct QtlWeldTool {
  qtlToolRecord record;  // "hqmweld", ""
  std::int32_t verbose;  // -v
  std::int32_t global;   // -mg 1, -ml 0
  float distance;        // -t<dist>,<ang>: 0.1
  float angle;           // degrees: 5
};
extern QtlWeldTool qtlWeldState;

void qtlGetHqmweldOptions(int argc, char** argv);
void qtlWeldHelp();
// The worker: 0, or the failing step's result after "Failed to hqmweld file %s\n".
int qtlWeldWorker(qpfFile* file);
void qtlWeldReset();
