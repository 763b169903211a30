// pfb2writ: the two-pass binary writer of version-2 geometry and material
// files.
//
// Every block header carries the length of its body and nesting blocks cover
// their children, so the writer walks the content twice: a sizing pass that
// writes nothing and notes the body length of every nesting block, and a
// writing pass that writes each header from the noted length and checks it
// again. The output never seeks, so it may be a pipe or standard output.
//
// Order of calls: qpfCreateFile (pfbody.h) makes the output record, then
// KWLfileWrite (usually through qpfPutFileBody), then the output is closed.
//
// Ownership: nothing is kept. The content record is read; its version is
// stamped with the writer's and the sizing pass notes each block's body
// length in the block-length field of the record it comes from (valid until
// the content changes). The output record supplies the stream and the real
// precision.
//
// Limits: a bound tree nested deeper than a reader's block-end stack, a
// block longer than the i32 length form, or a pmesh index outside its vertex
// pool cannot be written readably: the write is refused before any byte is
// written. A failed write is reported as a failure, never as success.
#pragma once

struct qpfFile;

// Writes the magic and the content of `content` to the stream of `output`,
// with reals in the output's precision. Stamps the writer's version into
// `content`. Gives 0, or -1 when the content cannot be written readably or a
// write to the stream failed (the error is reported; commit nothing).
// Unknown attribute values are reported (0x8007) and left out; they do not
// make the write fail.
[[nodiscard]] int KWLfileWrite(qpfFile* output, qpfFile* content);
