// hqmedit: global edits of a geometry or material file that leave its
// geometry alone: removals of whole classes of records or attributes, a
// cooked vertex colour, substitutions of texture paths, material-library
// references and surface materials, the units code and the LOD switch
// distances and reference points; then, with -i, the interactive editor.
//
// Order of calls: qtlGetHqmeditOptions once (fatal usage errors end the
// program), then qtlEdtEditFile for every loaded file. The worker applies
// the edits in a fixed order whatever their order on the command line:
// units, removals, cooking, substitutions (command-line order within each
// kind), LOD settings, the interactive editor, and a closing join of equal
// levels of detail.
// Ownership: settings and pattern lists live for the run; the worker changes
// only the file it is given.
// Limits: one settings record per process.
#pragma once

#include <cstdint>

#include "tools/tledtsub.h"
#include "tools/tlsettings.h"
#include "tools/toolreg.h"

struct qpfFile;

// hqmedit's settings, set by its option parser.
struct QtlEdtSettings {
  qtlToolRecord record{"hqmedit", ""};
  std::int32_t editCount = 0;      // every own option but -i
  std::int32_t units = -1;         // -ui 0, -um 1; -1 leaves the file's code
  std::int32_t lodBits = 0;        // 1 -sli, 2 -slo, 4 -slr, 8 -slr with a point
  std::int32_t interactive = 0;    // -i
  bool removeBound = false;        // -Rb
  bool removeLodInfo = false;      // -Rli
  bool removeLodReference = false; // -Rlr
  bool removeLines = false;        // -Rgl
  bool removeMaterials = false;    // -Rm
  bool removeRamps = false;        // -Rr
  bool removeTextures = false;     // -Rt
  bool removeColours = false;      // -Rvc
  bool removeNormals = false;      // -Rvn
  bool removeTexCoords = false;    // -Rvt
  bool removeObjects = false;      // -Ro (kwl line)
  bool cook = false;               // -Avc
  float colour[4] = {0, 0, 0, 0};  // -Avc r,g,b,a
  qtlEdtSubstitute* paths = nullptr;          // -sp
  qtlEdtSubstitute* libraries = nullptr;      // -sml
  qtlEdtSubstitute* surfaceMaterials = nullptr;  // -ssm
  qtlEdtSubstitute* frontMaterials = nullptr;    // -ssFm
  qtlEdtSubstitute* backMaterials = nullptr;     // -ssBm
  std::int32_t switchIn = 0;       // -sli
  std::int32_t switchOut = 0;      // -slo
  float reference[3] = {0, 0, 0};  // -slr x,y,z
  std::int32_t changed = 0;        // set by the interactive editor
};

extern QtlEdtSettings qtlEdtState;

// The option parser. Gives 0; usage errors are fatal (status 1).
int qtlGetHqmeditOptions(int argc, char** argv);

// The help page on standard output.
void qtlEdtHelp();

// The worker: every edit in the fixed order. 0, or -1 after "Failed to
// hqmedit file %s\n" (last error code 1) when -Rb leaves a file that fails
// its check, cooking or the closing join fails; or -1 silently after the
// interactive editor's declined save.
[[nodiscard]] int qtlEdtEditFile(qpfFile* file);

// The steps of the worker, each on the whole file.
[[nodiscard]] int qtlEdtRemoveAttributes(qpfFile* file);
[[nodiscard]] int qtlEdtCookFile(qpfFile* file);
int qtlEdtSubstituteAll(qpfFile* file);
void qtlEdtSetLODs(qpfFile* file);

// Restores the settings of a new run (tests).
void qtlEdtResetSettings();

extern const QtlToolDescriptor kQtlHqmeditTool;
