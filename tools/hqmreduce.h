// hqmreduce: fewer triangles in a geometry file, patch by patch, within
// given tolerances (duplicates, rectangles, 180- and 360-degree vertex
// removal), reporting the counts before and after. Destroys all normal
// information. Geometry files only.
//
// Order of calls: qtlGetHqmreduceOptions, then the worker per loaded file;
// the tool joins the registry as kQtlHqmreduceTool. -P (the pause between
// cycles) refuses standard input as the model input. Ownership: the file
// record stays the caller's. Limits: one mesh at a time.
#pragma once

#include <cstdint>

#include "tools/tlsettings.h"

struct qpfFile;

// hqmreduce's tool record and settings.
struct QtlRedTool {
  qtlToolRecord record;               // "hqmreduce", ""
  float colourTolerance = 0.005f;     // cooked colour, per component (-tc)
  float normalTolerance = 1.0f;       // degrees (-tn)
  float edgeTolerance = 1.0f;         // degrees (-te)
  float shapeTolerance = 2.0f;        // degrees (-tt)
  float warmUpIncrement = 5.0f;       // degrees, above 0 (-tw)
  std::int32_t iterations = -1;       // -1: until no more reductions (-ti)
  std::uint32_t methods = 26;         // 2 duplicates, 4 rectangles, 8 180, 16 360 (-m); 1 with -s
  std::uint32_t flags = 0;            // 1 verbose (-v), 2 pause (-P)
};
extern QtlRedTool qtlRedState;

// The option parser; usage errors end the program with status 1.
void qtlGetHqmreduceOptions(int argc, char** argv);
// The help page on standard output.
void qtlRedHelp();
// The worker: pre-steps, every patch reduced, the summary; 0, or the failing
// step's result.
int qtlRedWorker(qpfFile* file);
// Back to the start-of-run settings (tests).
void qtlRedReset();
