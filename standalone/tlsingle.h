// The entry of every single-tool program: one geometry tool run over named
// files or standard input without hqmtool's driver. The tool's own parser
// sees the whole command line; a per-file loop of the runtime runs its
// worker on each input.
//
// Order of calls: the program sets its edition and resets the settings,
// then calls qtlSingleToolMain once with its tool's descriptor. The loop
// follows the descriptor: a joining tool (hqmcat) reads every file and
// writes the joined record once; a dividing tool (hqmdiv) writes parts; a
// reporting tool (hqmstat) reads only; a repairing one (hqmcheck) writes a
// file only when it was repaired; every other tool loads, modifies and
// writes each file.
// Ownership: the settings are process-wide. Limits: one run per process.
#pragma once

#include "tools/toolreg.h"

// Runs the program; gives its exit status: 0; 1 after a user's quit or by
// the check's totals rule; 2 when an input could not be read or an output
// not written or committed (2 wins over 1); hqmcat gives 255 when the joined
// record could not be written. Usage errors end the process with status 1.
[[nodiscard]] int qtlSingleToolMain(const QtlToolDescriptor& tool, int argc, char** argv);

// The same for the tool of the registry named `hqmName` (its hqm-line name).
[[nodiscard]] int qtlSingleToolMain(const char* hqmName, int argc, char** argv);
