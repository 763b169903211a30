// hqmcat: joins geometry files, or material files, into one cat record and
// writes it once at the end of the run, to -o or to standard output. In
// hqmtool the other selected tools then run once on the joined record (cat
// mode of the chain).
//
// Order of calls: qtlGetHqmcatOptions (makes the cat record when parsing
// ends), qtlCatJoinFile for every input in turn (the caller releases each
// emptied input record), then qtlCatWriteFile, or qtlCatReleaseFile when the
// run ends without writing.
// Ownership: the cat record belongs to this module until it is written or
// released; joined materials, textures and ramps that the record refuses
// (a name it already has) are freed here.
// Limits: one cat record per process; the first file joined fixes the kind,
// the units and the scale of the record.
#pragma once

#include "tools/toolreg.h"

struct qpfFile;

// The option parser: the common entries, -b and -o (no -p). Makes the cat
// record, named after -o or the tool; "Failed to create internal hqmcat
// file\n" is fatal.
void qtlGetHqmcatOptions(int argc, char** argv);

// Moves the content of `file` into the cat record. While both kinds are
// still accepted, the first file fixes the record's kind (narrowing the
// accepted-kinds mask) and units; every file after the first is brought to
// the record's units and scale. 0, or -1 after a report (last error code 1).
[[nodiscard]] int qtlCatJoinFile(qpfFile* file);

// Merges the record's levels of detail, checks it, writes it to -o or
// standard output through a temporary name and the commit, and releases it.
// 0 when written and committed, else -1.
[[nodiscard]] int qtlCatWriteFile();

// The cat record (null before the parser ran or after the write), still
// owned here.
[[nodiscard]] qpfFile* qtlCatRecord();

// Releases the cat record unwritten.
void qtlCatReleaseFile();

// The help page.
void qtlCatHelp();

extern const QtlToolDescriptor kQtlHqmcatTool;
