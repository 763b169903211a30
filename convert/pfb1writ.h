// Version-1 writers: a version-2 file record flattened into version-1 text
// (.rwl) or binary (.kwl). Only the first LOD of each object is written;
// every patch carries colours computed from its front and back materials
// (looked up in the file, then in the material library); polygons become
// polystrips, pmeshes are expanded into strips, other geometry is dropped.
//
// Order of calls: make the output record (qpfCreateFile or the
// any-encoding layer), then one of the two body writers once; the caller
// closes the output and commits it only when the writer gave 0.
//
// Ownership: nothing is kept; source and library are only read.
//
// Limits: the vertex values written are those the vertex layout holds; a
// pmesh index outside its vertex pool fails the whole write (0x8008).
#pragma once

struct qpfFile;

// The text form: a "/* rwl v1.0 ... */" line, then OBJECT, PATCH and strip
// blocks. 0, or -1 (a failed write or geometry; nothing is to be committed).
[[nodiscard]] int qpfPutV1FileBody(qpfFile* output, qpfFile* source, qpfFile* library);
// The binary form: the banner, patch and strip records and the end tag.
[[nodiscard]] int qpfPutB1FileBody(qpfFile* output, qpfFile* source, qpfFile* library);
