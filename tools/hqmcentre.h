// hqmcentre: moves the centre of a geometry file's bounding box to the
// origin. Geometry files only; no options of its own.
//
// Order of calls: qtlGetHqmcentreOptions, then the worker per loaded file
// (qtlCenWorker); the tool joins the registry as kQtlHqmcentreTool.
// Ownership: the file record stays the caller's. Limits: a file without
// points is left where it is.
#pragma once

#include "tools/toolreg.h"

struct qpfFile;

// The option parser: the shared options only.
void qtlGetHqmcentreOptions(int argc, char** argv);
void qtlCenHelp();
// The centring; 0, or -1 after "Failed to hqmcentre file %s\n".
int qtlCenWorker(qpfFile* file);
