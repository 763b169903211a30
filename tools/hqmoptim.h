// hqmoptim: optimises a geometry file without loss by restructuring its
// patches.
//
// After the pre-steps (rounding, merging like patches), every patch is
// loaded into a triangle mesh and unloaded again in the form the common
// optimise setting chooses: tristrips, or pmeshes of strip lists, polygons of
// up to n vertices or triangles. With -v it reports the counts before and
// after; with monitor bit 1 (-vm1) the stages, the mesh statistics and the
// time each stage took. Geometry files only.
//
// Order of calls: qtlGetHqmoptimOptions, then the worker per loaded file
// (qtlOptWorker); the tool joins the registry as kQtlHqmoptimTool.
// Ownership: the file record stays the caller's. Limits: one mesh at a time,
// so memory follows the largest patch.
#pragma once

#include <cstdint>

#include "tools/tlsettings.h"
#include "tools/toolreg.h"

struct qpfFile;
struct qpfPatch;

// hqmoptim's tool record and settings.
struct QtlOptTool {
  qtlToolRecord record;  // "hqmoptim", ""
  std::int32_t verbose;  // from the common verbose setting; -v sets it
};
extern QtlOptTool qtlOptState;

// The option parser (common, output and meshing groups, and -D, which is
// accepted and changes nothing).
void qtlGetHqmoptimOptions(int argc, char** argv);
// The help page on standard output.
void qtlOptHelp();
// The worker: pre-steps, the rebuild, the reports; 0, or a failing
// pre-step's result.
int qtlOptWorker(qpfFile* file);
// qtlOptPatch for every patch of every LOD of every object; 0.
int qtlOptFile(qpfFile* file);
// Rebuilds one patch through a mesh of the settings' hash size, unloaded
// with the optimise setting; 0 (the mesh reports its own problems).
int qtlOptPatch(qpfPatch* patch);
// Back to the start-of-run settings (tests).
void qtlOptReset();
