// hqmstrip: removes problematic formations of small triangles (a corner
// close to 0 or 180 degrees) from a geometry file, patch by patch. Geometry
// files only.
//
// Order of calls: qtlGetHqmstripOptions, then the worker per loaded file;
// the tool joins the registry as kQtlHqmstripTool. Ownership: the file
// record stays the caller's. Limits: one mesh at a time; the angle tolerance
// stays below 60 degrees (every triangle has a corner of 60 or less).
#pragma once

#include <cstdint>

#include "tools/tlsettings.h"

struct qpfFile;

// hqmstrip's tool record and settings.
struct QtlStripTool {
  qtlToolRecord record;       // "hqmstrip", ""
  float angleTolerance = 0.01f;  // smallest angle, degrees (-ta)
  std::int32_t verbose = 0;      // from the common verbose setting; -v sets it
};
extern QtlStripTool qtlStripState;

// The option parser; usage errors end the program with status 1.
void qtlGetHqmstripOptions(int argc, char** argv);
// The help page on standard output.
void qtlStripHelp();
// The worker: pre-steps, every patch stripped, the summary; 0, or the
// failing step's result.
int qtlStripWorker(qpfFile* file);
// Back to the start-of-run settings (tests).
void qtlStripReset();
