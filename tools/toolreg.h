// Tool registry: one descriptor per geometry tool, and the orders of the
// driver as data.
//
// The driver (hqmtool, kwltool), the single-tool programs and the help pages
// know a tool only through its descriptor: name, version suffix, accepted
// kinds, help page, option parser, per-file worker and the optional hooks
// below. Tools the build does not contain are simply absent: the menu, the
// -ah pages and the orders skip them.
//
// HOW A TOOL JOINS
//   1. In its own module tools/<tool>.cpp define, at global scope,
//        extern const QtlToolDescriptor kQtlHqmfooTool = { .name = "hqmfoo", ... };
//      (designated initialisers in field order; leave unused hooks out:
//      every field has a default, null or false).
//   2. Add its two lines to tools/toolset.cpp: the extern declaration and the
//      entry in kQtlJoinedTools. That explicit reference keeps the linker from
//      dropping the tool's object out of the static library.
//   The row (menu letter), per-file order and cat-mode order come from the
//   tables below by name; nothing else needs changing.
//
// Rules a tool's functions follow:
//   - parseOptions(argc, argv): argv[0] is the tool's name (or the program's
//     path), argv[argc] is null. Loop with qtlParseToolOptions (tloption.h),
//     which handles the shared codes, copies values and appends the files it
//     gathers to qtlSettings.files. A geometry-only tool clears
//     kQtlKindMaterial in qtlAcceptedKinds first. Usage errors end the
//     program with status 1 (qtlUsageError).
//   - worker(file): 0 on success; non-zero after reporting (as a rule the
//     last error code 1 and "Failed to <tool> file %s\n"). The file record is
//     owned by the caller; a worker never frees it.
//   - help(): the tool's page on standard output, flushed. It may run before
//     the tool's parser ever did (hqmtool -ah prints every page first), so
//     the tool's record (name, suffix) must be set statically, not by the parser.
//   - When the hooks are called (hqmtool's chain, ptlchain.cpp):
//       refusesStdin, printEveryFile: once, after all options, before the
//         first file (printEveryFile only when the run has one input or joins);
//       userQuit: after every call of the tool's worker (true ends the run
//         with status 1 at once, before any totals);
//       repairedFile: after a successful worker, when the run writes nothing
//         else; true writes the file back through the temporary name;
//       repairChecked: after repairedFile gave true; true lets that write
//         spare its check of the file (qtlWriteCheckedOutput);
//       endOfRun: after the last file, in kQtlTotalsOrder, for a selected
//         tool or one whose statisticsOnly() is true; its result 1 makes the
//         exit status 1;
//       statisticsOnly: after all options; true clears the write flag and
//         switches off the tools of kQtlOffForStatistics (and any tool with
//         offForStatistics).
//       runStart: once, for a selected tool, after the input check and
//         before the first file (work the run does once, such as writing
//         a library; a failure there ends the program itself).
//   - Questions go to qtlPromptStream() (tlsettings.h), not straight to
//     standard output: a run that writes its model there moves them aside.
//
// Ownership: descriptors are static constant data; hooks work on the tool's
// own process-wide state. Limits: single-threaded; one run per process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct qpfFile;

// Who runs the tool: hqmtool's driver, or the tool's program of its own.
enum class QtlHost { Driver, Program };

// What the end-of-run hook is told.
struct QtlRunEnd {
  std::int32_t fileCount;  // inputs of the run (1 for standard input)
  QtlHost host;            // Driver: headings name the tool ("Total Hqmstat statistics")
  bool catMode;            // hqmcat joined the inputs: per-file totals are not printed
  std::int32_t filesRead = -1;  // inputs read and handed to the tools, the totals' count (-1: fileCount)
};

// The file count the totals print: the files read, not those that could not be.
inline std::int32_t qtlTotalledFiles(const QtlRunEnd& end) {
  return end.filesRead >= 0 ? end.filesRead : end.fileCount;
}

// hqmcat's hooks: the joined record made by its parser.
struct QtlCatHooks {
  qpfFile* (*record)();   // the joined record, still owned by the tool
  void (*mergeLevels)();  // merge the record's mergeable levels of detail (result not examined)
  int (*write)();         // write the record to -o or standard output, release it; 0 when written
  void (*release)();      // release the record unwritten
};

// hqmdiv's hooks: the tool splits the file into parts instead of the normal write.
struct QtlPartHooks {
  // Sets qtlSettings.partDir and partBase for one input (null: standard
  // input, or the joined record in cat mode).
  void (*setUpNames)(const char* inputName);
  bool (*multipleFiles)();        // one file per part: "#" in the printed pattern
  int (*divide)(qpfFile* file);   // split and write the parts; gives 0
};

struct QtlToolDescriptor {
  const char* name = nullptr;            // hqm-line name ("hqmstat"); the kwl line swaps the prefix (qtlLineName)
  const char* versionSuffix = nullptr;   // "a" for hqmblast, "" otherwise
  bool acceptsMaterial = false;        // hqmcat, hqmcheck, hqmedit, hqmstat
  bool writesFile = false;             // true for the tools that write (help pages); the driver's write
                                       // flag counts every selected tool but those of kQtlReportingTools
  void (*help)() = nullptr;
  void (*parseOptions)(int argc, char** argv) = nullptr;
  int (*worker)(qpfFile* file) = nullptr;

  // Optional hooks (null when the tool has no such behaviour).
  bool (*refusesStdin)() = nullptr;       // the tool's settings refuse standard input as the model input (prompts)
  void (*printEveryFile)(QtlHost host) = nullptr;  // the run has one input (or is joined): report every file
  bool (*userQuit)() = nullptr;           // after the worker: the user quit in its prompt; the run ends with 1
  bool (*repairedFile)() = nullptr;       // after a successful worker: the file was changed though the run writes nothing
  bool (*repairChecked)() = nullptr;      // after repairedFile gave true: the repair's closing check gave 0, nothing changed since
  int (*endOfRun)(const QtlRunEnd& end) = nullptr;  // totals after the last file; gives the exit status it asks (0 or 1)
  bool (*statisticsOnly)() = nullptr;     // this run only gathers statistics: nothing is written (hqmblast -Cstat)
  bool offForStatistics = false;         // switched off when a tool's statisticsOnly() is true (also by kQtlOffForStatistics)
  const char* segmentPrefix = nullptr;     // printed before the worker in segment mode ("Hqmcheck - "; "Kwl" in the kwl line)
  bool continuesLine = false;            // as the single tool of a run that writes nothing, its report continues the file's line
  const QtlCatHooks* cat = nullptr;        // hqmcat only
  const QtlPartHooks* parts = nullptr;     // hqmdiv only
  void (*runStart)() = nullptr;            // once before the first file (hqmshow's -ln library)
};

// Number of rows of the tool table.
inline constexpr int kQtlToolRows = 21;

// The tool table in row order; the menu letter is 'a' + row.
inline constexpr const char* kQtlTableOrder[kQtlToolRows] = {
    "hqmblast", "hqmbound", "hqmcat",    "hqmcentre", "hqmcheck", "hqmdiv",  "hqmedit",
    "hqmflip",  "hqmicon",  "hqmmerge",  "hqmnorm",   "hqmoptim", "hqmreduce", "hqmrot",
    "hqmscale", "hqmshow",  "hqmstat",   "hqmstrip",  "hqmtmap",  "hqmweld", "hqmxlate"};

// The fixed order in which the per-file chain runs the selected workers.
inline constexpr const char* kQtlFileOrder[kQtlToolRows] = {
    "hqmedit",   "hqmcat",   "hqmscale", "hqmrot",   "hqmcentre", "hqmicon",  "hqmxlate",
    "hqmweld",   "hqmflip",  "hqmstrip", "hqmmerge", "hqmblast",  "hqmreduce", "hqmnorm",
    "hqmtmap",   "hqmbound", "hqmshow",  "hqmoptim", "hqmcheck",  "hqmstat",  "hqmdiv"};

// The order in cat mode, on the joined record after the last file.
inline constexpr const char* kQtlCatOrder[18] = {
    "hqmcentre", "hqmicon",   "hqmrot",  "hqmscale", "hqmxlate", "hqmweld",
    "hqmflip",   "hqmstrip",  "hqmmerge", "hqmblast", "hqmreduce", "hqmnorm",
    "hqmbound",  "hqmshow",   "hqmtmap", "hqmoptim", "hqmcheck", "hqmstat"};

// The tools that accept material files; every other tool's parser clears the
// material bit of qtlAcceptedKinds (the driver does it too, after the parser).
inline constexpr const char* kQtlMaterialTools[4] = {"hqmcat", "hqmcheck", "hqmedit", "hqmstat"};

// The reporting tools: selected alone, they make the run write nothing.
inline constexpr const char* kQtlReportingTools[2] = {"hqmstat", "hqmcheck"};

// The tools a statistics-only run (hqmblast -Cstat) switches off.
inline constexpr const char* kQtlOffForStatistics[8] = {"hqmreduce", "hqmnorm", "hqmshow", "hqmtmap",
                                                         "hqmoptim",  "hqmcheck", "hqmstat", "hqmdiv"};

// The order of the end-of-run hooks (totals, then the cylinder table).
inline constexpr const char* kQtlTotalsOrder[3] = {"hqmstat", "hqmcheck", "hqmblast"};

// The descriptors this build contains (tools/toolset.cpp), null-terminated.
extern const QtlToolDescriptor* const kQtlJoinedTools[];

// The tools in force: kQtlJoinedTools, or the list a test installed.
[[nodiscard]] const QtlToolDescriptor* const* qtlJoinedTools();

// Tests: run with `tools` (null-terminated, kept by the caller) in place of
// the build's list; null restores kQtlJoinedTools.
void qtlSetToolsForTests(const QtlToolDescriptor* const* tools);

// True when a tool in force says the run only gathers statistics.
[[nodiscard]] bool qtlStatisticsOnlyRun();

// The descriptor of the tool at a row of the table, or null when the build
// lacks it. `row` outside 0..20 gives null.
[[nodiscard]] const QtlToolDescriptor* qtlToolAtRow(int row);

// The row of a tool's hqm-line name ("hqmstat" -> 16), or -1.
[[nodiscard]] int qtlToolRow(const char* hqmName);

// The descriptor of a tool by its hqm-line name, or null.
[[nodiscard]] const QtlToolDescriptor* qtlFindDescriptor(const char* hqmName);
