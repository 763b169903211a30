// hqmscale: scales a geometry file about the origin, on both sides of every
// axis or only on the positive or negative side of chosen axes, and can
// switch its units (scaling it by the inch-metre factor). Geometry files only.
//
// Order of calls: qtlGetHqmscaleOptions, then the worker per loaded file
// (qtlScaleWorker); the tool joins the registry as kQtlHqmscaleTool.
// Ownership: the file record stays the caller's. Limits: one run per process.
#pragma once

#include <cstdint>

#include "tools/tlsettings.h"
#include "tools/toolreg.h"

struct qpfFile;

// hqmscale's tool record and settings.
struct QtlScaleTool {
  qtlToolRecord record;   // "hqmscale", ""
  std::int32_t units;     // units code to switch to; -1 no switch
  float scale[3];         // factors x, y, z
  std::int32_t sides[3];  // side selector per axis: 1 positive, -1 negative, 0 both
  std::int32_t oneSided;  // non-zero when a side was given
};
extern QtlScaleTool qtlScaleState;

// The option parser: -g, -x, -y, -z, -ui, -um, -s; usage errors are fatal
// (status 1), among them a run without any of them.
void qtlGetHqmscaleOptions(int argc, char** argv);
void qtlScaleHelp();
// The unit switch when one is set, then the one-sided or two-sided scaling.
// 0, or -1 after "Failed to scale file %s\n" (the second step skipped when
// the first fails).
int qtlScaleWorker(qpfFile* file);
// Back to the start-of-run settings (tests).
void qtlScaleReset();
