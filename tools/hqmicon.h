// hqmicon: switches a geometry file to chosen units, centres it and scales
// it uniformly so that its largest bounding-box extent has a given size (an
// icon). Geometry files only.
//
// Order of calls: qtlGetHqmiconOptions, then the worker per loaded file
// (qtlIconWorker); the tool joins the registry as kQtlHqmiconTool.
// Ownership: the file record stays the caller's. Limits: a file without
// extent cannot be sized and is reported as a failure.
#pragma once

#include <cstdint>

#include "tools/tlsettings.h"
#include "tools/toolreg.h"

struct qpfFile;

// hqmicon's tool record and settings.
struct QtlIconTool {
  qtlToolRecord record;  // "hqmicon", ""
  std::int32_t units;    // units code the file is switched to first (1 metres)
  float size;            // the icon size in those units
};
extern QtlIconTool qtlIconState;

// The option parser: -s, -ui, -um; a size that is no finite number, or 0, is
// a fatal usage error (status 1).
void qtlGetHqmiconOptions(int argc, char** argv);
void qtlIconHelp();
// The unit switch, then the icon sizing; 0, or -1 after "Failed to iconise
// file %s\n" (the sizing skipped when the switch fails).
int qtlIconWorker(qpfFile* file);
// Back to the start-of-run settings (tests).
void qtlIconReset();
