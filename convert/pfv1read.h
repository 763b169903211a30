// Version-1 text reader (.rwl, no magic): objects of patches of strips,
// with colours per patch that become version-2 materials.
//
// Order of calls: open the record with its stream at the start of the file
// (the any-encoding layer does this), attach the texture-map list, then
// qpfV1ReadFileBody once; the content check follows. The reader makes the
// record's tokenizer, which is closed with the record.
//
// Errors: the first error ends the read with -1 (code 0x8006, reported when
// the error level is 0 or more); what was read stays in the record, which
// the caller frees. A missing number is reported ("Expected float in file
// [%s] line %d.\n"), takes the last number read and does not end the read;
// the token found in its place is read again as what comes next.
//
// Limits: a vertex-format flag that the vertex layout lacks (without its
// override) is an error of the file.
#pragma once

struct qpfFile;

// Reads every object of the file. 0, or -1 after the first error.
[[nodiscard]] int qpfV1ReadFileBody(qpfFile* file);
