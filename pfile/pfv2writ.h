// Version-2 text writer ("MRV-RWL2"): writes a file record as readable,
// editable text, the text encoding of the version-2 binary content.
//
// Order of calls: make an output record open for writing (its qflFile
// stream), then RWLfileWrite(output, source) once; the any-encoding layer
// calls it through qpfPutFileBody. The writer stamps the source's version
// (the edition's writer version, 2.8 in the converter) and writes the magic
// line, the header, then the material sections (material format: textures,
// ramps, materials) or the bound tree and the objects (geometry format).
//
// Layout: two blanks of indentation per open brace or parenthesis; reals
// in the "%g" style with the digits (6 to 9) that read back to the same
// float (qpfFormatReal), integers in decimal; LF line ends. Data strings
// (SPECIAL, COMMENT) are escaped and broken into lines ending in a
// backslash, which the reader joins again. Names are written between quotes; a backslash or
// double quote inside a name is escaped, so that names read back unchanged.
//
// A patch of many geometries is formatted on two helper threads in
// runs of consecutive geometries, joined in list order: the bytes are those
// of formatting one by one (a geometry that may give a message is written
// in its place by the caller's thread). The text of a binary file's
// patches can be made and written while the file is read, and the write
// after the read passes over it (RWLbeginTextAhead, below).
//
// Ownership: the writer keeps nothing; it reads the source and writes to the
// output's stream. Limits: alpha components of colours are not carried.
#pragma once

#include <cstdint>

struct qpfFile;
struct qpfSurface;

// Writes the whole source file to the output record's stream. Gives 0, or -1
// when a write to the stream failed (nothing else fails; unknown kinds and
// codes are reported with 0x8007 and left out).
[[nodiscard]] int RWLfileWrite(qpfFile* output, qpfFile* source);

// Text written ahead, while a binary read goes on. Between
// RWLbeginTextAhead(source, open, context) and the next binary read of
// `source` on the calling thread, the geometries of the file's patches are
// formatted on helper threads as the reader finishes them and written to
// a file that `open` opens (given the record with its header read; a
// handle for writing a new file, taken over, or none to write nothing
// ahead), once the first patch is long. The record is not changed. After the
// read: when RWLtextAheadOpened, RWLwriteTextAhead writes the whole text of
// `source` to that file as RWLfileWrite would (passing over what was
// written ahead where it stands, writing over anything else, the file cut
// at its end) and closes it (0, or -1 for a failed write, cut or close);
// call it only while no geometry changed since the read. RWLendTextAhead
// after that, or on any way out: it closes the file if it is still open
// (removing it is the caller's) and frees the rest. A failed read writes
// nothing more, and what was written stays in that file only.
// Limits: from the first patch on, while each patch follows the one before
// in its level of detail, begins the next level of an object whose levels
// are written out, or begins the next object, in a file whose root bound
// comes before the objects; an object's first level, when plain, is taken
// for its only one. The write makes the rest (and all of other files).
class RWLTextAhead;
struct qflFile;
using RWLAheadOpener = qflFile* (*)(void* context, const qpfFile* file);
[[nodiscard]] RWLTextAhead* RWLbeginTextAhead(qpfFile* source, RWLAheadOpener open, void* context);
bool RWLtextAheadOpened(const RWLTextAhead* ahead);
[[nodiscard]] int RWLwriteTextAhead(RWLTextAhead* ahead, qpfFile* source);
void RWLendTextAhead(RWLTextAhead* ahead);
// The bytes that RWLwriteTextAhead took as written ahead (passed over).
std::uint64_t RWLtextAheadBytesPassed(const RWLTextAhead* ahead);
// Tests and fuzzing: the geometries a patch shows before its text goes
// ahead (8192 at start) and the geometries of a run (2048; below 1 is 1);
// set between reads.
void RWLsetTextAheadSteps(std::uint64_t after, int run);

// The most helper threads a writer takes for long patches (0 to 3; 2 at
// start, fewer on a machine of fewer processors; 0 formats everything on
// the caller's thread). Set between writes.
void RWLsetWriterHelpers(int most);

// Writes every set surface variable of an object surface, one per line.
// 0, or -1 for a missing surface (null-pointer report
// "RWLsurfaceVariablesWrite") or a failed write.
int RWLsurfaceVariablesWrite(qpfFile* output, const qpfSurface* surface);

// Writes the variables in which a patch surface differs from its object's
// surface; nothing when both are the same record. 0, or -1 for a missing
// surface (null-pointer report "RWLsurfaceVariablesDifferencesWrite") or a
// failed write.
int RWLsurfaceVariablesDifferencesWrite(qpfFile* output, const qpfSurface* patch,
                                        const qpfSurface* object);
