// hqmtool's driver: which tools run in this process, with which options.
//
// The program's own base name (compared on 8 characters) selects one tool
// and hands it the whole command line; else -s with a tool name selects one
// tool; else every argument of a dash and a tool name opens a segment of
// options for that tool. The arguments before the first tool are the
// driver's own options (-L -I -? -h -ve -vl -vm -vw -m -ah), with response
// files expanded in place. With -m (segment mode only) a menu switches tools
// on and off. Only the tools this build contains (toolreg.h) can be chosen.
//
// Order of calls: qtlReadEnvironment, then qtlGetHqmtoolOptions once; the
// per-file chain (ptlchain.h) then reads qtlDriver and qtlSettings.
// Ownership: every argument text the parsers see lives for the process (the
// driver keeps the expanded vectors and the menu's command lines).
// Limits: help, version, menu exit and usage errors end the program.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/toolreg.h"

// The driver's process-wide state.
struct QtlDriverState {
  std::array<std::int32_t, kQtlToolRows> selected{};  // per table row
  std::int32_t singleTool = -1;  // row chosen by the program's name or -s; -1 in segment mode
  std::int32_t menu = 0;         // -m was given
  std::int32_t write = 0;        // the per-file chain writes an output file
};
extern QtlDriverState qtlDriver;

// Tests: back to the initial state.
void qtlResetDriver();

// The whole selection and option parsing. On return at least one tool is
// selected, qtlSettings.files holds the run's inputs and the write flag is
// set. Ends the program on help, version, menu exit and usage errors.
void qtlGetHqmtoolOptions(int argc, char** argv);

// The row of the first tool this build contains whose line name equals
// `name` in its first 8 characters (case-sensitive), or -1.
[[nodiscard]] int qtlPtlFindTool(const char* name);

// Splits text at blanks, line feeds, carriage returns and tabs; runs of
// separators give no empty words. Entry 0 of the result is left empty for
// the caller; the words follow.
[[nodiscard]] std::vector<std::string> qtlPtlTokenString(std::string_view text);

// Expands the response-file argument ("@name") at `index` of `args` in
// place: the file's words replace it. A file that cannot be read is fatal
// ("Failed to open [%s] for reading\n"). `origins` runs parallel to `args`
// and records the response files each argument came from, so a file that
// names itself (directly or through others) is reported and not expanded
// again.
void qtlPtlGetComFile(std::size_t index, std::vector<std::string>* args,
                      std::vector<std::vector<std::string>>* origins);

// The menu: gives 0 to start the run and 1 to end the program.
[[nodiscard]] int qtlPtlMenu();

// Toggles the tool at `row`; asking for the command line of a tool switched
// on. Gives 0, or 1 when the user aborted the command-line prompt.
[[nodiscard]] int qtlPtlToggleOption(int row);

// The driver's help page, on standard output.
void qtlPtlHelp();

// True when the tool of that hqm-line name is selected.
[[nodiscard]] bool qtlToolSelected(const char* hqmName);

// The selected descriptor of that hqm-line name, or null.
[[nodiscard]] const QtlToolDescriptor* qtlSelectedTool(const char* hqmName);
