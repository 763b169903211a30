// hqmnorm: generates vertex normals for a geometry file and applies them:
// smooth per patch (-mp, the default), smooth over the whole file (-mg), or
// facetted (-mf, a tolerance of 0.1 degrees). Patches with cooked colours are
// left alone unless -w; patches with normals are protected by -P. Only
// verbose lines are printed. Geometry files only.
//
// Order of calls: qtlGetHqmnormOptions, then qtlNormWorker per loaded file;
// the tool joins the registry as kQtlHqmnormTool.
// Ownership: the file record stays the caller's; every mesh is freed on
// every path. Limits: the vertex layout must carry normals.
#pragma once

#include <cstdint>

#include "tools/tlsettings.h"
#include "tools/toolreg.h"

struct qpfFile;
struct qpfPatch;

struct QtlNormTool {
  qtlToolRecord record;    // "hqmnorm", ""
  std::int32_t verbose;    // -v
  std::int32_t method;     // 0 smooth per patch (-mp), 1 smooth over the file (-mg), 2 facetted (-mf)
  float tolerance;         // -tn<ang>, degrees; 70
  std::int32_t overwrite;  // -w: cooked patches get normals too
  std::int32_t protect;    // -P: patches with normals are skipped
};
extern QtlNormTool qtlNormState;

void qtlGetHqmnormOptions(int argc, char** argv);
void qtlNormHelp();
// The worker: 0, or -1 after "Failed to hqmnorm file %s\n".
int qtlNormWorker(qpfFile* file);
// 1 when the patch is to get normals (verbose: "COOKED" / "NORMALISED" otherwise).
int qtlNormFilter(const qpfPatch* patch);
// The per-patch and whole-file steps; 0 or -1.
int qtlNormPatches(qpfFile* file, std::int32_t* dropped);
int qtlNormWholeFile(qpfFile* file, std::int32_t* dropped);
void qtlNormReset();
