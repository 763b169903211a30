// Tool settings: the process-wide record every geometry tool shares.
//
// One `qtlSettings` record holds what the shared options and the environment
// set for the whole run (backups, output directory and name, hash size,
// optimise setting, pre-steps, rounding precisions) and the run's list of
// input files. Beside it live the accepted-kinds mask, the kind names, the
// tool version and the line-dependent tool names (hqm or kwl).
//
// Order of calls: a program entry sets the edition, calls qtlResetSettings()
// (tests do too), reads the environment (tlenviron.h), then lets the option
// parsers fill the record; the runtime and the tools read it afterwards.
// Everything here is owned by the record (std::string copies): no field
// points into the command line or a response file.
// Limits: single-threaded, one run per process (tests reset between runs).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Bits of the accepted-kinds mask, indexed by a file's content format.
inline constexpr std::uint32_t kQtlKindGeometry = 1;  // content format 0
inline constexpr std::uint32_t kQtlKindMaterial = 2;  // content format 1

// The process-wide tool settings.
struct QtlSettings {
  std::int32_t verbose = 0;                 // environment's v flag; tools' own verbose starts from it
  std::int32_t fileCount = 0;               // number of input files (1 with no name: standard input)
  std::int32_t backup = 1;                  // keep the backup of a replaced output (-b, env b clear it)
  std::optional<std::string> outputDir;     // -p
  std::optional<std::string> outputName;    // -o
  std::optional<std::string> partDir;       // hqmdiv's part directory for the file being split
  std::optional<std::string> partBase;      // hqmdiv's part base name
  std::optional<std::string> tempName;      // temporary file being written
  std::optional<std::string> finalName;     // output file being written
  std::vector<std::string> files;           // the run's input names, in command-line order
  std::int32_t textureWraps = 1;            // env w, hqmcheck's -w
  std::int32_t hashSize = 511;              // vertex hash size of every mesh (env H, -H)
  std::int32_t optimise = 0x30000;          // unload mode of every mesh (edition default)
  std::int32_t preCoalesce = 1;             // -Dc clears
  std::int32_t preRound = 1;                // -Dr clears
  std::int32_t dosNames = 1;                // cut hqmdiv's part names to 8 characters
  std::string envName = "MORVAINETOOLS";    // variable read by qtlReadEnvironment (edition)
  std::int32_t roundDecimals = -1;          // -td; -1: the rounding's default
  std::int32_t roundSigFigs = -1;           // -ts; -1: the rounding's default
  bool modelOnStdout = false;               // a model goes to standard output: prompts and the log must not
  bool runFailed = false;                   // an input could not be read or an output not written or committed
  std::int32_t filesRead = 0;               // inputs read and handed to the tools (the totals' file count)
};

extern QtlSettings qtlSettings;

// The accepted-kinds mask of the run (kQtlKindGeometry | kQtlKindMaterial at
// the start). Every geometry-only tool's option parser clears the material
// bit; hqmcat narrows it to its first file's kind; the per-file loops test it.
extern std::uint32_t qtlAcceptedKinds;

// The largest hash size accepted from -H or the environment. A mesh's
// vertex hash is allocated with this many buckets, so a huge or negative
// value would fail the allocation and end the program; sizes outside
// 1..kQtlMaxHashSize are refused.
inline constexpr std::int32_t kQtlMaxHashSize = 16777216;

// Exit statuses of the tool programs: every named file done; the user quit
// (or a failed join, or check totals with errors); an input could not be
// read or an output could not be written or committed. 2 wins over 1.
inline constexpr int kQtlExitDone = 0;
inline constexpr int kQtlExitQuit = 1;
inline constexpr int kQtlExitFailed = 2;

// The status a run ends with that would otherwise end with status: 2 when
// qtlSettings.runFailed, else status.
[[nodiscard]] int qtlExitStatus(int status);

// Restores every field, the mask and the edition-dependent defaults
// (optimise setting, variable name). Call after qSetEdition.
void qtlResetSettings();

// Where questions and their messages are printed: standard output, or
// standard error while a model is written to standard output.
[[nodiscard]] std::FILE* qtlPromptStream();

// Marks that the run writes a model to standard output: from then on the
// prompts print on standard error, and a log stream set to standard output
// is moved to standard error, so the model's bytes stay alone there.
void qtlModelOnStdout();

// The kind name of a content format: "geometry file" (0), "material file" (1).
// Any other value gives "geometry file".
[[nodiscard]] const char* qtlKindName(int contentFormat);

// The mask bit of a content format (0 -> geometry, 1 -> material, else 0).
[[nodiscard]] std::uint32_t qtlKindBit(int contentFormat);

// The tool version printed after every tool's name: "3.06" (kwl line "3.05").
[[nodiscard]] const char* qtlToolVersion();

// The build date printed by -I: the hqm line's build date, "Apr 28 1995"
// in the kwl line.
[[nodiscard]] const char* qtlBuildDate();

// A tool name in the edition's line: "hqmstat" stays "hqmstat" in the hqm
// line and becomes "kwlstat" in the kwl line (the "hqm" prefix is swapped).
// `capital` gives "Hqmstat" / "Kwlstat" for headings.
[[nodiscard]] std::string qtlLineName(const char* hqmName, bool capital = false);

// A tool's record: the two fields every tool record starts with. Each tool
// keeps its own settings beside it in its own module.
struct qtlToolRecord {
  const char* name;           // hqm-line name: "hqmblast", "hqmtool", "hqmdump"
  const char* versionSuffix;  // "a" for hqmblast, empty for every other tool
};
