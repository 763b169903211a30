// Version-1 binary reader (.kwl): after the 31-byte banner, a flat run of
// tagged records (patch 34, strip 35, end 37) that all go into one object.
//
// Order of calls: open the record with its stream just after the banner
// (the any-encoding layer's detection leaves it there), attach the
// texture-map list, then qpfB1ReadFileBody once; the content check follows.
//
// Errors: a wrong tag, a strip type other than 0 or 1, a vertex count that
// is negative or larger than the bytes left, a vertex-format flag the
// layout lacks, and a short read end the read with -1 (code 0x8006, or the
// value readers' 0x2001); the records read so far stay with the caller.
// Positions in messages are the handle's own byte count, so pipes work.
#pragma once

struct qpfFile;

// Reads every record into one object. 0, or -1.
[[nodiscard]] int qpfB1ReadFileBody(qpfFile* file);

// Record tags of the version-1 binary encoding.
inline constexpr int kqpfB1TagPatch = 34;
inline constexpr int kqpfB1TagStrip = 35;
inline constexpr int kqpfB1TagEnd = 37;
