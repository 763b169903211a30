// Any-encoding file layer: opens a geometry or material file in whichever
// encoding its magic names, reads its body with that encoding's reader and
// writes a record in whichever encoding the record carries. The converter
// uses it in place of the binary-only body functions of the file library.
//
// Order of calls: qpfOpenAnyFile (or qpfOpenAnyHandle over a memory span),
// qpfSetTextureMaps when a texture-map list exists, qpfGetFileBody, then
// qpfCloseFile; qpfLoadAnyFile does the three. Writing: qpfWriteAnyFile, or
// qpfPutFileBody on an output record made by qpfCreateFile.
//
// Ownership: records given back belong to the caller (qpfFreeFile). The
// texture-map list is borrowed; the default texture name is kept as a
// borrowed pointer for the version-1 readers.
//
// Limits: a file whose first bytes match no magic is read as version-1
// text, so an unknown file fails in that reader.
#pragma once

#include <cstdint>

struct qflFile;
struct qpfFile;
struct qpfTextureMap;

// Opens `name` (none: standard input, named "Std In") in binary mode and
// detects the encoding. A non-zero forced major version makes the record
// carry that version (keep-version flag set). None when the file cannot be
// opened (not reported here).
[[nodiscard]] qpfFile* qpfOpenAnyFile(const char* name, std::uint8_t forcedMajor, std::uint8_t forcedMinor);

// The same over an open handle, taken over by the record; `name` names the
// record in messages.
[[nodiscard]] qpfFile* qpfOpenAnyHandle(qflFile* stream, const char* name, std::uint8_t forcedMajor,
                                        std::uint8_t forcedMinor);

// Attaches the converter's texture-map list (borrowed); gives the list.
qpfTextureMap* qpfSetTextureMaps(qpfFile* file, qpfTextureMap* maps);

// The default texture name handed to the last qpfGetFileBody (or none).
const char* qpfGetDefaultTexture();

// Reads the whole body with the reader of the record's encoding, then runs
// the content check. 0, or -1: the reader's failure, an empty file (0x800b),
// or an invalid type (0x8008, "File [%s] has invalid file type for
// qpfGetFileBody.").
[[nodiscard]] int qpfGetFileBody(qpfFile* file, const char* defaultTexture);

// The text readers of a build whose edition reads text with its own
// readers (grammarTextReaders): installed by that build's program, as they
// live in a library above this one. Null restores the file library's.
using qpfTextReader = int (*)(qpfFile* file);
void qpfSetTextReaders(qpfTextReader version2, qpfTextReader version1);

// Open, body and close of the input stream. The record is stored in *file as
// soon as it exists, also when the body fails (the caller frees it).
[[nodiscard]] int qpfLoadAnyFile(const char* name, qpfFile** file, std::uint8_t forcedMajor,
                                 std::uint8_t forcedMinor, const char* defaultTexture);

// Writes the body of `source` in its own encoding to the stream of `output`.
// `library` is for the version-1 writers. 0, or -1 (a failed write; 0x8008
// "File [%s] has invalid file type for qpfPutFileBody." for another type).
[[nodiscard]] int qpfPutFileBody(qpfFile* output, qpfFile* source, qpfFile* library);

// Checks the record, creates `name` (none: standard output) and writes the
// body in the record's encoding and format, then closes it. An empty record
// reports "Attmept to write empty file [%s].\n" (0x800b) and creates
// nothing. 0, or -1 for any failed step, the close included.
[[nodiscard]] int qpfWriteAnyFile(const char* name, qpfFile* source, qpfFile* library);

// qpfWriteAnyFile for a record whose content check passed when it was read
// and which nothing has changed since: the check is not repeated (it would
// remove nothing and find the same content), so a large model is walked
// once less. 0, or -1 for a failed create, write or close.
[[nodiscard]] int qpfWriteAnyCheckedFile(const char* name, qpfFile* source, qpfFile* library);

// The same to an open handle (a memory vector in tests), taken over and closed.
[[nodiscard]] int qpfWriteAnyHandle(qflFile* stream, const char* name, qpfFile* source, qpfFile* library);
