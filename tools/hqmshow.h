// hqmshow: adds geometry that makes a file's characteristics visible, or
// removes such geometry again: wire boxes of the bound tree, copies of the
// bounds' pmeshes, spheres of the bounds and arrows for the vertex normals
// (ptool/pthedge.h). Optionally it writes the four show materials into a
// material library (-ln, referenced through -le).
//
// Order of calls: qtlGetHqmshowOptions; the library is written once when the
// run starts (qtlShwWriteLibrary, the tool's run-start hook), through a
// temporary name and the commit of the tool runtime; then qtlShwWorker per
// loaded file removes each kind asked for and adds the kinds to add. The
// tool joins the registry as kQtlHqmshowTool. Geometry files only.
// Ownership: the file record stays the caller's.
// Limits: a -ln file that loads as a geometry file is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/tlsettings.h"
#include "tools/toolreg.h"

struct qpfFile;

// Bits of the add and remove settings.
enum : std::uint32_t {
  kQtlShowBBox = 1,
  kQtlShowBPmesh = 2,
  kQtlShowBSphere = 4,
  kQtlShowNormal = 8,
};

struct QtlShwTool {
  qtlToolRecord record = {"hqmshow", ""};
  float arrowHeight = 1.0f;          // -tn h
  float arrowWidth = 0.1f;           // -tn w
  std::uint32_t add = 0;             // -Abb, -Abp, -Abs, -Avn
  std::uint32_t remove = 0;          // -Rbb, -Rbp, -Rbs, -Rvn
  std::int32_t diceU = 16;           // -ts u
  std::int32_t diceV = 8;            // -ts v
  std::optional<std::string> libraryName;       // -ln
  std::optional<std::string> libraryPath;       // -le
  std::optional<std::string> libraryReference;  // the -le path with the -ln base name
};
extern QtlShwTool qtlShwState;

// The option parser; it composes the library reference.
void qtlGetHqmshowOptions(int argc, char** argv);
// The help page on standard output.
void qtlShwHelp();
// Writes the -ln library (the old one, when there is one, with the four show
// materials added; backed up); a failure ends the program with the
// library's fatal message. Nothing without -ln.
void qtlShwWriteLibrary();
// The worker: removes, then adds; 0, or the failing step's result after its
// message (last error code 1).
int qtlShwWorker(qpfFile* file);
// Back to the start-of-run settings (tests).
void qtlShwReset();
