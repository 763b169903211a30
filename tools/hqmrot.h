// hqmrot: rotates a geometry file about its origin, by angles about the
// three axes (applied in the order z, x, y) or by an angle about an axis.
// Geometry files only.
//
// Order of calls: qtlGetHqmrotOptions (it builds the rotation matrix once),
// then the worker per loaded file (qtlRotWorker); the tool joins the
// registry as kQtlHqmrotTool.
// Ownership: the file record stays the caller's. Limits: one run per process.
#pragma once

#include "tools/tlsettings.h"
#include "tools/toolreg.h"
#include "util/qm.h"

struct qpfFile;

// hqmrot's tool record and settings.
struct QtlRotTool {
  qtlToolRecord record;  // "hqmrot", ""
  qmMatrix matrix;       // the rotation, built by the parser
};
extern QtlRotTool qtlRotState;

// The option parser: -g, -x, -y, -z, -q; usage errors are fatal (status 1):
// no rotation, or more than one setup (-g or -q with any other, or more than
// three of -x, -y, -z).
void qtlGetHqmrotOptions(int argc, char** argv);
void qtlRotHelp();
// The transform by the matrix; 0, or -1 after "Failed to hqmrotate file %s\n".
int qtlRotWorker(qpfFile* file);
// Back to the start-of-run settings (tests).
void qtlRotReset();
