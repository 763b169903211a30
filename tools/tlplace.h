// The common frame of the placement tools (hqmscale, hqmrot, hqmxlate,
// hqmcentre, hqmicon): their help page around the tool's own entries, and the
// failure report of their workers.
//
// Order of calls: a tool's help printer calls qtlPlacementHelp once; its
// worker calls qtlPlacementFailed when an operation fails.
// Ownership: texts are the caller's. Limits: none.
#pragma once

#include <string>

#include "tools/tlsettings.h"

struct qpfFile;

// The tool's own help entries by where they stand among the shared ones
// (alphabetical order): before -Lp, between -p and -ve, after -vw; then text
// printed after the entries, before the closing remark.
struct QtlPlacementEntries {
  std::string beforeLayout;  // -g
  std::string beforeVerbose;  // -q, -s, -ui, -um
  std::string afterVerbose;  // -x, -y, -z
  std::string trailer;       // hqmrot's ordering note
};

// The page: banner and title, geometry files in and out, the shared entries
// of the writing tools with the tool's own among them, the closing remark.
void qtlPlacementHelp(const qtlToolRecord& tool, const char* title, const QtlPlacementEntries& own);

// The worker's failure: last error code 1 and, when the error level is 0 or
// more, "Failed to <verb> file <name>\n" (verb "scale", "hqmrotate", ...).
// Gives -1.
int qtlPlacementFailed(const char* verb, const qpfFile* file);
