// Common front-end options: the shared entries of every tool's option table,
// the shared option codes and their effects, the parse loop, and the pieces
// of every help page.
//
// Order of calls: a tool builds its table once from the groups below and its
// own entries (qtlBuildOptionTable), then its parser calls
// qtlParseToolOptions, which loops over qgpGetopt, applies the shared codes,
// hands every other code to the tool's handler, appends the files gathered to
// qtlSettings.files and returns when the arguments are exhausted. The tool
// then validates its own options.
// Usage errors print "Option -h gives further help\n" to the log stream and
// end the program with status 1 (qtlUsageError); -I and -h end it too.
// Ownership: values handed to the tool's handler are valid for the process
// (the option iterator keeps owned copies); settings keep their own copies.
// Limits: one parse at a time (the iterator is process-wide).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "tools/tlsettings.h"
#include "util/getparam.h"
#include "util/pgeneral.h"

// The shared option codes.
enum : std::int32_t {
  kQtlOptVersion = 1,      // -I
  kQtlOptHelp = 2,         // -?, -h
  kQtlOptBackup = 3,       // -b
  kQtlOptOutputName = 4,   // -o<name>
  kQtlOptOutputDir = 5,    // -p<path>
  kQtlOptNoCoalesce = 6,   // -Dc
  kQtlOptNoRound = 7,      // -Dr
  kQtlOptX = 8,            // -x (tool's own meaning)
  kQtlOptY = 9,            // -y
  kQtlOptZ = 10,           // -z
  kQtlOptG = 11,           // -g
  kQtlOptW = 12,           // -w
  kQtlOptVerbose = 13,     // -v: the tool's own verbose setting (tool handles it)
  kQtlOptPmesh = 14,       // -Op[n]
  kQtlOptTristrips = 15,   // -Ot
  kQtlOptD = 16,           // -D (hqmoptim)
  kQtlOptHash = 17,        // -H<n>
  kQtlOptDecimals = 19,    // -td<dps>
  kQtlOptSigFigs = 20,     // -ts<sig>
  kQtlOptLayout = 21,      // -Lp[nctso]
  kQtlOptInches = 22,      // -ui (tool's own)
  kQtlOptMetres = 23,      // -um (tool's own)
  kQtlOptErrorLevel = 24,  // -ve[n]
  kQtlOptWarnLevel = 25,   // -vw[n]
  kQtlOptMonitor = 26,     // -vm<hex>
  kQtlOptLogFile = 27,     // -vl<file>
  kQtlOptOwnFirst = 28,    // first code of a tool's own options
};

// The eight entries every table begins with.
inline constexpr qgpOption kQtlCommonEntries[] = {
    {"L", kOptJoinedOrNext, kQtlOptLayout},   {"I", kOptFlag, kQtlOptVersion},
    {"?", kOptJoinedNextOpt, kQtlOptHelp},    {"h", kOptJoinedNextOpt, kQtlOptHelp},
    {"ve", kOptJoinedOpt, kQtlOptErrorLevel}, {"vl", kOptJoinedOrNext, kQtlOptLogFile},
    {"vm", kOptJoinedOrNext, kQtlOptMonitor}, {"vw", kOptJoinedOpt, kQtlOptWarnLevel},
};

// The output group of the tools that write files.
inline constexpr qgpOption kQtlOutputEntries[] = {
    {"b", kOptFlag, kQtlOptBackup},
    {"o", kOptJoinedOrNext, kQtlOptOutputName},
    {"p", kOptJoinedOrNext, kQtlOptOutputDir},
};

// The meshing group of the tools that mesh the geometry (hqm line; the kwl
// line's group is qtlMeshingEntries()).
inline constexpr qgpOption kQtlMeshingEntries[] = {
    {"Dc", kOptFlag, kQtlOptNoCoalesce},   {"Dr", kOptFlag, kQtlOptNoRound},
    {"td", kOptJoinedOrNext, kQtlOptDecimals}, {"ts", kOptJoinedOrNext, kQtlOptSigFigs},
    {"Op", kOptJoinedOpt, kQtlOptPmesh},   {"Ot", kOptFlag, kQtlOptTristrips},
    {"H", kOptJoinedOrNext, kQtlOptHash},  {"v", kOptFlag, kQtlOptVerbose},
};

// The meshing group of the edition's line. In the kwl line "Opf" (code 14)
// and "Op" (code 15, pmesh with strip bit) stand in place of "Op" and "Ot".
[[nodiscard]] std::span<const qgpOption> qtlMeshingEntries();

// Concatenates groups and own entries in the order given and adds the
// terminating entry of kind 0.
[[nodiscard]] std::vector<qgpOption> qtlBuildOptionTable(std::initializer_list<std::span<const qgpOption>> parts);

// A tool's handler of its own codes: true when it took the code. A false
// result is a usage error.
using QtlOwnOption = bool (*)(int code, const char* first, const char* second);

// The parse loop of every tool's parser: qgpGetopt over argv with table;
// shared codes applied (qtlCommonOption), the rest given to `own` (may be
// null). The files gathered are appended to qtlSettings.files and
// qtlSettings.fileCount is updated. Returns when the arguments are exhausted;
// an option error or an unhandled code ends the program (qtlUsageError).
void qtlParseToolOptions(int argc, char** argv, const qgpOption* table, const qtlToolRecord& tool,
                         void (*help)(), QtlOwnOption own);

// Applies one shared code; true when `code` is one of them. -I prints the
// tool's version banner and ends with 0; -h/-? print `help` and end with 1;
// an invalid -Op, -H or -L value is a fatal usage error.
bool qtlCommonOption(int code, const char* first, const char* second, const qtlToolRecord& tool,
                     void (*help)());

// "Option -h gives further help\n" to the log stream, then exit status 1.
[[noreturn]] void qtlUsageError();

// Number readers of the options: the text read as C's atol would read it,
// held within 32 bits (values beyond saturate), and a hexadecimal reader
// (0 when nothing can be read).
[[nodiscard]] std::int32_t qtlReadLong(const char* text);
[[nodiscard]] std::uint32_t qtlReadHex(const char* text);

// --- Help pages (standard output) ---------------------------------------

// The banner: "<name> v<version><suffix> - <fixed text>\n\n".
void qtlPrintBanner(const char* toolName, const char* versionSuffix);

// Banner, description (printed as given, e.g. "\nConsolidate ... together.\n"),
// the files lines and "\nCommand Line : %s [options] [files]\n\nwhere options
// can be :-\n" with the tool's line name.
void qtlHelpHead(const qtlToolRecord& tool, const char* description, bool acceptsMaterial, bool writes);

// One entry: "  " + option padded to 11 columns + ": " + text (text may hold
// continuation lines, which begin with 15 blanks).
void qtlHelpEntry(const char* option, const char* text);

// The shared entries, each a whole line (or lines) as printed.
inline constexpr const char* kQtlHelpResponse = "  @<file>    : Read further options and file names from a response file.\n";
inline constexpr const char* kQtlHelpHelp = "  -?, -h     : for this help screen.\n";
inline constexpr const char* kQtlHelpBackup = "  -b         : Disable back-up creation.\n";
inline constexpr const char* kQtlHelpNoCoalesce = "  -Dc        : Disable pre-coalescing.\n";
inline constexpr const char* kQtlHelpNoRound = "  -Dr        : Switch rounding off.\n";
inline constexpr const char* kQtlHelpVerbose = "  -v         : Switch verbose mode on.\n";
inline constexpr const char* kQtlHelpOutputName = "  -o<name>   : Set output file name (number of input files must be 1)\n";
inline constexpr const char* kQtlHelpTristrips = "  -Ot        : Optimize geometry to Tristrips\n";
inline constexpr const char* kQtlHelpWarnLevel = "  -vw[n]     : Increment or set the warning reporting level, see -ve\n";
inline constexpr const char* kQtlHelpStdio =
    "\nIf no files are given, input is assumed to be from stdin and output is to\nstdout unless -o option is used\n\n";

// The shared entries whose text follows the edition or holds a number.
void qtlHelpLayout();      // -Lp[nctso], with its letter lines
void qtlHelpOutputDir();   // -p<path>
void qtlHelpOptimise();    // -Op[n] (kwl: -Op[f][n]); the hqm line's -Ot is kQtlHelpTristrips
void qtlHelpDecimals();    // -td<dps>, default 4
void qtlHelpSigFigs();     // -ts<sig>, default 6
void qtlHelpErrorLevel();  // -ve[n], default 1
void qtlHelpLogFile();     // -vl<file>
