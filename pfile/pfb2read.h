// pfb2read: the binary reader of version-2 geometry and material files.
//
// It turns the blocks after the magic "MRV-KWL2" into the records of the
// in-memory model: each record is made when its block starts and linked to
// its parent when the block ends. The reader guarantees framing and memory
// safety only; the content check (pfcheck.h) gives the records their meaning.
//
// Order of calls: open the record past the magic (qpfOpenFile or
// qpfOpenFileHandle), then qpfBreadFileBody once; qpfGetFileBody (pfbody.h)
// does both steps and the check.
//
// Ownership: everything read is linked into the file record, which owns it.
// After an error the record under construction and its unfinished parents
// are freed; the sections completed before the error stay in the file.
//
// Limits: every length, count, depth and index from the file is checked
// against what is left of its parent block (by subtraction) before use, and
// no buffer is sized from a claimed length before its bytes have arrived, so
// a short or hostile file costs no more memory than its size. Nesting deeper
// than the block-end stack (9 open blocks) is a corrupt file. The stream is
// read forward only; pipes work.
#pragma once

#include <cstdint>

#include "pfile/pfbound.h"
#include "pfile/pfcount.h"

struct qpfFile;

// Reads the body of `file` from its stream, which must be positioned after
// the magic. Gives 0 when the END block was reached (bytes after it are
// reported but the file is kept, except in the builds that require the END
// block to end the file), -1 after an error with code 0x8006 (or a vertex
// format the vertex layout cannot hold).
[[nodiscard]] int qpfBreadFileBody(qpfFile* file);
// The same, gathering in *box (initialised here) the box of every geometry
// that the content check keeps, in file order, as qpfGetFileBBox gives it.
[[nodiscard]] int qpfBreadFileBodyBox(qpfFile* file, qpfBound* box);

// What the reader gathers as it builds the records: the box as
// qpfBreadFileBodyBox gives it, and, when nothing that the content check
// removes was read (and the record held no objects before), the geometry
// counts of qpfCountGeometry by slot.
struct qpfReadSummary {
  qpfBound box;
  bool counted;
  int64_t counts[kqpfCountSlots];
};
// The same read, filling *summary.
[[nodiscard]] int qpfBreadFileBodySummary(qpfFile* file, qpfReadSummary* summary);

// A listener of one thread's binary reads, told of each geometry as the
// reader links it at the end of its patch, in file order, with the patch's
// level of detail and object (neither linked yet while they are read). The
// geometry is whole then and stays as it is until the listener is settled.
// Before the reader frees a record it read (a failed read), and at the end
// of every read, it calls `settle` with `kept`: true only after a whole
// read in which nothing was read that the content check removes (so every
// geometry told of stays where it is); after settle the listener must not
// read the model any more. Set with qpfSetGeometryReadHook before the read
// (a null hook clears it); the hook is the caller's and must outlive it.
struct qpfObject;
struct qpfLOD;
struct qpfPatch;
struct qpfGeometry;
struct qpfGeometryReadHook {
  void (*geometryRead)(void* context, qpfObject* object, qpfLOD* lod, qpfPatch* patch, qpfGeometry* g);
  void (*settle)(void* context, bool kept);
  void* context;
};
void qpfSetGeometryReadHook(const qpfGeometryReadHook* hook);
