// hqmflip: flips the faces of geometry triangles: each connected section is
// made to face one way per patch (-mp, the default, which may ask per section
// with -P) or over the whole file (-mf), or every face is reversed (-mg).
// The tool destroys all normal information. Geometry files only.
//
// Order of calls: qtlGetHqmflipOptions, then qtlFlipWorker per loaded file;
// the tool joins the registry as kQtlHqmflipTool.
// Ownership: the file record stays the caller's. Limits: one mesh at a time.
#pragma once

#include <cstdint>

#include "tools/tlsettings.h"
#include "tools/toolreg.h"

struct qpfFile;

// Bits of the flags setting.
inline constexpr std::int32_t kQtlFlipVerbose = 1;
inline constexpr std::int32_t kQtlFlipPrompt = 2;

// hqmflip's tool record and settings.
struct QtlFlipTool {
  qtlToolRecord record;  // "hqmflip", ""
  std::int32_t flags;    // bit 1 verbose (-v), bit 2 prompt mode (-P)
  std::int32_t method;   // 0 per patch (-mp), 1 per file (-mf), 2 global (-mg)
};
extern QtlFlipTool qtlFlipState;

void qtlGetHqmflipOptions(int argc, char** argv);
void qtlFlipHelp();
// The worker: 0, or -1 after "Failed to hqmflip file [%s]\n".
int qtlFlipWorker(qpfFile* file);
// The methods; each 0 or -1.
int qtlFlipPatchBasis(qpfFile* file, std::int32_t* dropped, std::int32_t* flipped);
int qtlFlipFileBasis(qpfFile* file, std::int32_t* flipped);
int qtlFlipGlobal(qpfFile* file, std::int32_t* flipped);
// Back to the start-of-run settings (tests).
void qtlFlipReset();
