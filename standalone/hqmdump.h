// hqmdump: removes (dumps) triangles from geometry files: those smaller than
// an area, and those whose planar normal faces a direction within an angle.
// It exists only as a program of its own. Each patch goes through a
// triangle mesh and is unloaded again in the optimisation form of the run;
// stat mode reports the smallest triangle and changes no file.
//
// Order of calls: qtlGetHqmdumpOptions once, then the load-modify-write loop
// with qtlDmpProcessFile for every input.
// Ownership: the settings live for the run; a mesh lives for one patch.
// Limits: geometry files only.
#pragma once

#include <cstdint>

#include "tools/tlsettings.h"
#include "tools/toolreg.h"

struct qpfFile;
struct qpfPatch;
struct qptMesh;
struct qptTriangle;

struct QtlDmpSettings {
  qtlToolRecord record{"hqmdump", ""};
  std::uint32_t flags = 0;      // bit 0 dump by area (-ms), bit 1 by facing (-mf)
  float area = 0.0f;            // triangles with a smaller area are dumped
  float angle = 1.0f;           // half-angle of the facing cone, degrees (-ta)
  std::int32_t verbose = 0;     // -v, -stat
  std::int32_t statMode = 0;    // -stat
  float direction[3] = {0, 0, 0};  // unit facing direction (-mf)
  float smallest = 3.4028235e38f;  // smallest area seen in the current file
};

extern QtlDmpSettings qtlDmpState;

// The option parser: common, output and meshing groups, then -ta, -mf, -ms,
// -stat and -v. Usage errors end the program with status 1.
void qtlGetHqmdumpOptions(int argc, char** argv);

// The worker: 0; -1 in stat mode (the file is not written); or a failing
// pre-step's result.
[[nodiscard]] int qtlDmpProcessFile(qpfFile* file);

// Every patch of the file in order; 0.
int qtlDmpFile(qpfFile* file);
// One patch through a mesh and back; 0.
int qtlDmpPatch(qpfPatch* patch);
// The passes on a loaded mesh; 0.
int qtlDmpByArea(qptMesh* mesh);
int qtlDmpByFacing(qptMesh* mesh);
// Half the length of the cross product of the edges from the first vertex.
[[nodiscard]] float qtlDmpTriangleArea(const qptTriangle* triangle);

void qtlDmpHelp();
void qtlDmpReset();

extern const QtlToolDescriptor kQtlHqmdumpTool;
