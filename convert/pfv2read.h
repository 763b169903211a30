// Version-2 text reader ("MRV-RWL2"): a recursive-descent reader over the
// tokens of the text tokenizer that fills an open file record.
//
// Order of calls: open the record with its stream just after the magic (the
// any-encoding layer does this), then qpfV2ReadFileBody once; the content
// check follows. The reader makes the record's tokenizer, which is closed
// with the record.
//
// Errors: every syntax error is reported with the section, the offending
// token and its line ("Reading %s.\nError occurred on token [%s] of file [%s]
// line %d\n", code 0x8006), and the reader skips to a point where it can go on
// and reads the whole file, so that all errors are shown at once. A file with
// syntax errors is then refused (-1): a damaged file is never converted as if
// it were whole. The partly filled record stays with the caller, who frees it.
//
// Limits: bounds nest at most kqpfV2MaxBoundDepth deep (deeper ones are
// reported and skipped); pmesh indexes must lie inside the vertex pool and
// PCOUNT between 1 and 255 (the binary encoding's byte); integers must be
// integral and inside their field's range.
#pragma once

#include <cstdint>

struct qpfFile;

inline constexpr int kqpfV2MaxBoundDepth = 64;

// Recovery modes of a syntax error.
enum : int {
  kqpfSkipToken = 0,      // one token; a braced block or a parenthesised list with its blocks
  kqpfSkipParen = 1,      // up to the ")" closing the current level
  kqpfSkipBrace = 2,      // up to the "}" closing the current level
  kqpfSkipParenBlocks = 3,// as 1, then every braced block that follows
  kqpfSkipItem = 4,       // up to the next ";" or ")" (left for the caller)
  kqpfSkipNothing = 8,
};

// Reads every section to the end of the file. 0; -1 when the tokenizer
// cannot be made ("Failed to initialise file [%s]\n", 0x8006) or when the
// file had syntax errors.
[[nodiscard]] int qpfV2ReadFileBody(qpfFile* file);
// The same, gathering in geometryCounts (kqpfCountSlots of them, or none)
// the counts of qpfCountGeometry by slot as the records are made; *counted
// (or none) tells whether they stand for the file: true when the record
// held no objects before and nothing was read that qpfCheckObjects removes.
[[nodiscard]] int qpfV2ReadFileBodyCounted(qpfFile* file, std::int64_t* geometryCounts, bool* counted);

// Reports a syntax error of the file being read and skips input by `mode`.
void qpfV2SyntaxError(qpfFile* file, int mode, const char* section);
