// hqmcheck: checks a geometry or material file for invalid values and
// structures, prints a report of the errors found by class, and repairs the
// file when asked: always (-a), or after asking for each file with errors
// (-P). A repaired file is written back by the caller (the per-file chain or
// the tool's own program). Every file's counters are added into the run's
// totals, printed after the last of several files, and the totals decide the
// run's exit status. It accepts material files.
//
// Order of calls: qtlGetHqmcheckOptions (sets up the totals), then
// qtlChkCheckFile per loaded file (the caller writes the file when
// qtlChkState.fileResult is 1, without checking it again when
// repairChecked is 1 too), then the totals (qtlChkEndOfRun). The tool
// joins the registry as kQtlHqmcheckTool.
// Ownership: the state is process-wide; a file's record lives in one call.
// Limits: the prompt reads standard input, so prompt mode refuses standard
// input as the model input; the end of input answers "no".
#pragma once

#include <cstdint>

#include "ptool/ptcheck.h"
#include "tools/tlsettings.h"
#include "tools/toolreg.h"

struct qpfFile;

// The tool's process-wide state.
struct QtlChkTool {
  qtlToolRecord record;     // "hqmcheck", empty suffix
  std::int32_t prompt;      // -P: ask before repairing; cleared for the run by the answer v
  std::int32_t decimals;    // -td; -1 lets the check use 4
  std::int32_t noRetexture; // -Dt
  std::int32_t verbose;     // -v (starts from the settings' verbose flag)
  std::int32_t repair;      // -a
  qptCheckStats totals;     // the run's parameters and the sums of the files' counters
  std::int32_t fileResult;  // last file: 1 repaired, 0 not repaired, -1 the user quit
  std::int32_t repairChecked;  // last file repaired and the repair's closing check gave 0
};
extern QtlChkTool qtlChkState;

// Back to the initial state (tests and program entries).
void qtlChkReset();

// The option parser: the common entries, the output group, then td, Dt, v,
// w, a and P. -w below 1 is fatal. With -P repair is switched off (the
// prompt asks instead); then the totals are set up.
void qtlGetHqmcheckOptions(int argc, char** argv);

// Checks one file into a record of its own, prints the report, asks in
// prompt mode, repairs when told, adds into the totals. 0, or -1 when the
// user quit.
[[nodiscard]] int qtlChkCheckFile(qpfFile* file);

// The error report of a record on the log stream; gives the number of error
// classes found (also stored in the record). With the record's repair flag
// the repair report follows and its result is stored as the auto-fix result.
int qtlChkPrintStats(qptCheckStats* stats);

// The repair report; 1 when it reported distortions, else 0.
int qtlChkPrintFixStats(const qptCheckStats* stats);

// After the last input: with more than one, the heading ("\nTotal Hqmcheck
// statistics for %d file%s " in hqmtool, "\nTotal statistics for %d file%s "
// in the program) and the totals. Gives the exit status: 1 when the totals
// hold error classes while repair was off, or reported distortions; 0 in cat
// mode and otherwise.
[[nodiscard]] int qtlChkEndOfRun(const QtlRunEnd& end);

// The help page on standard output.
void qtlChkHelp();
