// Grammar-driven version-2 text reader ("MRV-RWL2"), the earliest converter
// build's reader: a strict parser over the scanner of pgv2scan.h that accepts
// the text language with its bogus-block rules (unknown blocks and commands
// are skipped quietly) and fails the whole read on any syntax error.
//
// Order of calls: open the record with its stream just after the magic, then
// qpfV2ParseFileBody once; the content check follows. The partly filled
// record stays with the caller on failure, who frees it.
//
// Limits: bounds nest at most kQgrMaxBoundDepth deep; pmesh indexes must lie
// inside the vertex pool and PCOUNT between 1 and 255; a patch whose vertex
// format the vertex layout lacks fails the read (no override).
#pragma once

#include <string_view>

struct qpfFile;

inline constexpr int kQgrMaxBoundDepth = 64;

// Reads the rest of the file's stream. 0; -1 after a syntax error, a wrong
// vertex or face count, a bad index, a token over the length limit or mixed
// content in a file of version 2.5 or later.
[[nodiscard]] int qpfV2ParseFileBody(qpfFile* file);

// The same over text in memory (tests, fuzzing), filling `file`.
[[nodiscard]] int qpfV2ParseText(qpfFile* file, std::string_view text);
