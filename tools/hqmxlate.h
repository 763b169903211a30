// hqmxlate: translates a geometry file by an offset. Geometry files only.
//
// Order of calls: qtlGetHqmxlateOptions, then the worker per loaded file
// (qtlXlateWorker); the tool joins the registry as kQtlHqmxlateTool.
// Ownership: the file record stays the caller's. Limits: one run per process.
#pragma once

#include "tools/tlsettings.h"
#include "tools/toolreg.h"

struct qpfFile;

// hqmxlate's tool record and settings.
struct QtlXlateTool {
  qtlToolRecord record;  // "hqmxlate", ""
  float offset[3];       // the translation x, y, z
};
extern QtlXlateTool qtlXlateState;

// The option parser: -g, -x, -y, -z; usage errors are fatal (status 1),
// among them a run without any of them.
void qtlGetHqmxlateOptions(int argc, char** argv);
void qtlXlateHelp();
// The translation; 0, or -1 after "Failed to translate file %s\n".
int qtlXlateWorker(qpfFile* file);
// Back to the start-of-run settings (tests).
void qtlXlateReset();
