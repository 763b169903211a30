// hqmtool's per-file tool chain, cat mode, totals and exit status.
//
// The program entry reads the environment, selects the tools (ptltool.h),
// checks the inputs and runs the chain on every input in turn: load, kind
// test, output names, the selected workers in their fixed order, the write
// through a temporary name and the commit. With hqmcat selected the inputs
// are joined and the other tools run once on the joined record. After the
// last input the tools' end-of-run hooks print the totals and decide the
// exit status.
//
// Order of calls: qtlHqmtoolMain from a program entry (after qSetEdition and
// qtlResetSettings). Ownership: one file record and one pair of names per
// input, released before the next input.
// Limits: a file that cannot be loaded, named or written is reported and
// skipped; only a user's quit or a failed join ends the run early.
#pragma once

// The whole program: gives the exit status (0, or 1 after a quit, a failed
// join or the check tool's rule). Usage errors end the program themselves.
[[nodiscard]] int qtlHqmtoolMain(int argc, char** argv);

// The chain on one input (null: standard input). Gives 0 to go on, 1 to end
// the run at once.
[[nodiscard]] int qtlPtlProcessFile(const char* inputName);
