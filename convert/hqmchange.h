// hqmchange: the format converter's front end. Converts geometry and
// material files between the version-2 binary (.hqm, .hqv) and text (.rqm,
// .rqv) encodings and the version-1 binary (.kwl) and text (.rwl) ones,
// bringing each file to the output's version and units,
// writing its materials beside it or into a material library, and replacing
// old outputs through a temporary name and the backup protocol.
//
// Order of calls: qtlGetHqmchangeOptions once (it ends the program for help,
// -I and usage errors), then qtlChgRun, which checks the inputs, converts
// each file with qtlChgConvertFile and writes the material library at the
// end. The program entry is only that.
//
// Ownership: the settings record is process-wide and lives until exit; it
// owns the material library record.
//
// Limits: in front-end mode (-_X) the log is standard output, so standard
// input is converted only with -o.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct qpfFile;
struct qpfTextureMap;

struct qtlChgSettings {
  std::int32_t outputEncoding = 0;      // 0 binary v2, 1 text v2, 2 text v1, 3 binary v1
  std::int32_t formatOptions = 0;       // -fb1 -fv1 -fb2 -fv2 given
  qpfTextureMap* textureMaps = nullptr; // -m: read while parsing, freed at the end of the run (owned)
  std::uint8_t forcedMajor = 0;         // -V M:m
  std::uint8_t forcedMinor = 0;
  std::int32_t force = 0;               // -U
  std::optional<std::string> libraryPrefix;  // -le
  std::optional<std::string> libraryName;    // -ln
  qpfFile* library = nullptr;           // -ln: loaded or new (owned)
  std::optional<std::string> defaultTexture;  // -lt
  std::int32_t backup = 1;              // -b sets 0
  std::optional<std::string> outputPath;  // -p
  std::optional<std::string> outputName;  // -o
  std::int32_t frontEnd = 0;            // -_X
  std::int32_t verbosity = 0;           // -v1 -v2 -v3 (earliest build)
  std::vector<std::string> files;       // input names (none: standard input)
};

// The process-wide settings.
qtlChgSettings& qtlChgGetSettings();
// Tests: back to the initial settings (the library record is freed).
void qtlChgResetSettings();

// Parses the options of argv (environment words first) into the settings;
// ends the program for -I (status 0), help and usage errors (status 1).
int qtlGetHqmchangeOptions(int argc, char** argv);
// Prints the help page to standard output.
void qtlChgHelp();
// Converts one file (none: standard input). 0, or -1 after a report; an old
// output is left untouched on every failure. A folder, a device or an empty
// file is reported as such ("File [%s] is a directory\n", "... is a
// device\n", "... is empty\n") and not read.
int qtlChgConvertFile(const char* inputName);
// The run after the options: the input check, every conversion in order and
// the material library. Gives the exit status: 0 when every file was done
// (an up-to-date file too), 2 when an input could not be read (missing,
// empty, a folder or device, corrupt, refused) or an output could not be
// written or committed.
int qtlChgRun();
