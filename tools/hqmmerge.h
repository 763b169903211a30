// hqmmerge: merges like patches and like levels of detail of a geometry file
// without changing its geometry. Its worker is also the pre-coalescing step
// of the tools that build a triangle mesh, and this module holds their
// pre-rounding step, run first, so that vertices that differ only in their
// last digits fall together in the mesh's vertex hash.
//
// Order of calls: a meshing tool's worker begins with qtlMeshPreSteps (both
// steps as the settings allow; hqmweld passes withRounding false). The merge
// tool's own parser is qtlGetHqmmergeOptions; the tool joins the registry as
// kQtlHqmmergeTool.
// Ownership: the file is the caller's and is changed in place.
// Limits: -Dc and -Dr (qtlSettings.preCoalesce, preRound) switch the steps
// off for the whole run.
#pragma once

#include "tools/toolreg.h"

struct qpfFile;

// Coalesces the file with both flags on. 0, or the coalescing's result after
// "Failed to hqmmerge file %s\n" (last error code 1).
[[nodiscard]] int qtlMrgMergeFile(qpfFile* file);

// Rounds the file's values with the settings' significant figures and
// decimal places. 0, or the rounding's result after "Failed to round file
// %s\n" (last error code 1).
[[nodiscard]] int qtlRoundFile(qpfFile* file);

// The pre-steps of a meshing tool: pre-rounding (when `withRounding` and the
// settings' flag allow it), then pre-coalescing (when its flag allows it).
// 0, or the first failing step's result.
[[nodiscard]] int qtlMeshPreSteps(qpfFile* file, bool withRounding);

// The option parser: the common entries and the output group; clears the
// material bit of the accepted-kinds mask.
void qtlGetHqmmergeOptions(int argc, char** argv);

// The help page on standard output.
void qtlMrgHelp();
