// File bodies: reading and writing the content of version-2 binary files
// ("MRV-KWL2") through a file record.
//
// Order of calls, reading: qpfOpenFile (pffile.h) opens the stream past the
// magic, qpfGetFileBody reads the body with the binary reader and runs the
// content check, qpfCloseFile closes the stream; qpfLoadFile does all three.
// Writing: qpfCreateFile opens an output record, qpfPutFileBody writes a
// source record's content to it with the two-pass writer, qpfCloseFile (or
// qpfFreeFile) closes it; qpfWriteFile does the check, the create, the write
// and the close, and commits the output only when all of them succeeded.
//
// Ownership: qpfLoadFile gives the caller a new record (free it with
// qpfFreeFile); qpfCreateFile gives a new output record. A failed body read
// leaves the record open with what was complete before the error; the caller
// frees it.
//
// Limits: only encoding type 0 is read or written here. Streams that cannot
// seek (pipes, standard input and output) work both ways: nothing seeks.
#pragma once

#include <cstdint>

struct qpfFile;
struct qflFile;

// Reads the body of `file` (opened for reading, positioned after the magic)
// and runs the content check. Gives 0, or -1: 0x8008 and "File [%s] is of
// wrong type for qpfGetFileBody." for another encoding, the reader's code
// for a corrupt file, 0x800b for a file without content.
[[nodiscard]] int qpfGetFileBody(qpfFile* file);

// The model as its load left it. qpfGetFileBody keeps the box its read
// gathered (the box qpfGetFileBBox gives right after the check). A caller
// that knows the model has not changed since the load (a loop that loads and
// at once runs one worker that reads before it changes anything) marks the
// record for that time only and clears the mark after. While marked, the
// record's counts are those qpfCountFileContent would give, and
// qpfGetLoadedBBox copies the kept box out and gives true; unmarked, or with
// no box kept, it gives false and leaves the outputs as they were.
void qpfMarkFileAsLoaded(qpfFile* file, bool asLoaded);
bool qpfFileIsAsLoaded(const qpfFile* file);
[[nodiscard]] bool qpfGetLoadedBBox(const qpfFile* file, float minimum[3], float maximum[3]);

// Opens `name` (null: standard input), reads and checks the body, closes the
// stream. Gives 0 and stores the record in *file, or -1 with *file null
// (everything read so far is freed).
[[nodiscard]] int qpfLoadFile(const char* name, qpfFile** file);

// The same over an open handle (a memory span, a pipe); the handle is taken
// over and closed. `name` names the record in messages.
[[nodiscard]] int qpfLoadFileHandle(qflFile* stream, const char* name, qpfFile** file);

// A record for writing with its stream open: `name` (null: standard output,
// named "Std Out"), content `format`, encoding `type` ("w+" for the text
// types 1 and 2, else "wb+"). Gives the record, or null without a report.
qpfFile* qpfCreateFile(const char* name, int32_t format, int32_t type);

// A record for writing over an open handle (taken over, closed with the
// record). Null when `stream` is null.
qpfFile* qpfCreateFileHandle(qflFile* stream, const char* name, int32_t format, int32_t type);

// Writes the content of `source` to the stream of `output` in the output's
// precision. Gives 0, or -1: 0x8008 and "File %s is of wrong type for
// qpfPutFileBody." for an output of another encoding, or a failed write
// (nothing must then be committed).
[[nodiscard]] int qpfPutFileBody(qpfFile* output, qpfFile* source);

// Checks `file` and writes it to `name` (null: standard output). A named
// output is written beside the target under a temporary name and renamed
// into place only after the write and the close succeeded; on failure the
// temporary file is removed and an old file of that name stays as it was.
// A target that exists and is not a regular file (a named pipe, a device)
// is written in place.
// Gives 0, or -1: 0x800b and "Attmept to write empty file [%s].\n" for a
// file without content (nothing is created), or a failed create, write,
// close or rename.
[[nodiscard]] int qpfWriteFile(const char* name, qpfFile* file);
// qpfWriteFile for a file whose qpfCheckFile has just given 0 and which has
// not changed since: the check is not repeated (a second check would remove
// nothing and store the same counts), so a large model is walked once less.
[[nodiscard]] int qpfWriteCheckedFile(const char* name, qpfFile* file);
