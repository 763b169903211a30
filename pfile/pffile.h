// File record: the root of the in-memory model of one geometry or material
// file, with its header values, content kind, encoding, stream, the heads of
// every list below it (objects, materials, textures, ramps, the root bound)
// and the content counts.
//
// Order of calls: qpfNewFile for a model built in memory, or qpfOpenFile to
// read (the body functions of the binary file layer fill it); change it
// through the list operations; qpfFreeFile (or a qpfFilePtr) at the end.
// qpfJoinFile merges one record into another and frees the source.
//
// Ownership: the record owns everything under it, its name and texts;
// freeing it frees the whole tree. The converter's texture-map list is not
// owned. Names returned are the record's own.
//
// Limits: only the version-2 binary encoding is opened here; the binary
// reader's state fields below belong to that reader.
#pragma once

#include <cstdint>
#include <memory>

#include "pfile/pfcount.h"
#include "pfile/pfstring.h"

struct qflFile;
struct qppParser;
struct qpfTextureMap;
struct qpfObject;
struct qpfMaterial;
struct qpfTexture;
struct qpfRamp;
struct qpfBound;
struct qpfNameIndexes;

// Content formats and encoding types.
enum : int32_t {
  kqpfFormatGeometry = 0,
  kqpfFormatMaterial = 1,
};
enum : int32_t {
  kqpfTypeBinary2 = 0,  // .hqm / .hqv, "MRV-KWL2"
  kqpfTypeText2 = 1,    // .rqm / .rqv, "MRV-RWL2"
  kqpfTypeText1 = 2,    // .rwl
  kqpfTypeBinary1 = 3,  // .kwl
};
enum : int32_t { kqpfModeRead = 0, kqpfModeWrite = 1 };

// Depth of the binary reader's block-end stack (base and 9 open blocks).
inline constexpr int kqpfBlockStackSize = 10;

// The version-1 binary banner: "kwl v1.0", 22 fixed characters, a zero byte.
extern const char kqpfV1Banner[31];

struct qpfFile {
  uint8_t versionMajor;   // format version (2.7 in new records)
  uint8_t versionMinor;
  uint8_t day;            // last-edit date: 1-31
  uint8_t month;          // 1-12
  uint8_t year;           // year minus 1900
  uint8_t hour;           // last-edit time
  uint8_t minute;
  uint8_t headerRead;     // set by the binary reader when it reads a header
  float scale;            // header scale factor, 1.0
  int32_t precision;      // 0 single, 1 double reals
  qpfString* comment;     // owned, or none
  int32_t units;          // 0 inches, 1 metres
  qpfString* special;     // owned, or none
  int32_t headerLength;   // writer: block length of the header
  int32_t format;         // 0 geometry, 1 material
  int32_t type;           // encoding type 0..3
  int32_t mode;           // 0 read, 1 write
  char* name;             // owned; "Std In" / "Std Out" for the standard streams
  qflFile* stream;        // owned, or none
  qppParser* parser;      // text tokenizer, or none
  void (*closeParser)(qpfFile* file);  // optional; else qppCloseFile closes the tokenizer
  // Binary reader state.
  int32_t currentTag;
  int32_t currentLength;
  int32_t depth;
  int32_t blockEnds[kqpfBlockStackSize];
  // Lists.
  qpfTexture* firstTexture;
  qpfTexture* lastTexture;
  qpfMaterial* firstMaterial;
  qpfMaterial* lastMaterial;
  qpfRamp* firstRamp;
  qpfRamp* lastRamp;
  qpfBound* bound;        // root bound, owned
  qpfObject* firstObject;
  qpfObject* lastObject;
  int32_t counts[kqpfCountSlots];  // content counts, -1 until counted
  // Converter state.
  qpfTextureMap* textureMaps;  // not owned
  int32_t textureMapLooked;
  char* frontMaterialName;     // owned cache
  char* backMaterialName;      // owned cache
  uint8_t keepVersion;    // the binary reader reads the version without storing it
  qpfNameIndexes* indexes;  // name indexes of materials, textures, ramps (owned)
  // The load's box (pfbody.h): kept by qpfGetFileBody, trusted only while a
  // caller marks the record as unchanged since the load.
  uint8_t loadBoxKnown;
  uint8_t asLoaded;
  float loadMinimum[3];
  float loadMaximum[3];
};

// A new record (version of the edition, date and time stamped, no stream);
// name copied (none stays none).
qpfFile* qpfNewFile(const char* name);
// A record for reading: stream open ("rb"; none = standard input, named
// "Std In") and past the magic. Only encoding 0 is accepted: another sets
// 0x8006 and reports "Source file [%s] is not kwl v2.0 format\n". None on
// failure (an open failure is not reported here).
qpfFile* qpfOpenFile(const char* name);
// As qpfOpenFile over an open handle (taken over; freed with the record).
qpfFile* qpfOpenFileHandle(qflFile* stream, const char* name);
// Encoding type 0 to 3 from the magic; type 2 steps back one byte.
int32_t qpfDetectFileType(qflFile* stream);
// Merges src into dst (objects joined into dst's first object, then
// materials, textures, ramps) and frees src; 0 or -1.
[[nodiscard]] int qpfJoinFile(qpfFile* dst, qpfFile* src);
// Closes the stream (and the tokenizer); 0, or -1 with 0x8005.
[[nodiscard]] int qpfCloseFile(qpfFile* file);
// Closes and frees the record and everything under it; 0.
int qpfFreeFile(qpfFile* file);
// The same, for callers that may pass none.
int qpfKillFile(qpfFile* file);

const char* qpfGetFileName(const qpfFile* file);
int32_t qpfGetFileType(const qpfFile* file);
int qpfSetFileType(qpfFile* file, int32_t type);
int32_t qpfGetFileFormat(const qpfFile* file);
int qpfSetFileFormat(qpfFile* file, int32_t format);
// The version this library writes (the edition's).
void qpfGetLibraryVersion(int32_t* major, int32_t* minor);
void qpfSetFileVersion(qpfFile* file, int32_t major, int32_t minor);
// The getters give the header-read byte.
int32_t qpfGetFileVersion(const qpfFile* file, int32_t* major, int32_t* minor);
void qpfSetFileDate(qpfFile* file, int32_t day, int32_t month, int32_t year);
int32_t qpfGetFileDate(const qpfFile* file, int32_t* day, int32_t* month, int32_t* year);
void qpfSetFileTime(qpfFile* file, int32_t hour, int32_t minute);
int32_t qpfGetFileTime(const qpfFile* file, int32_t* hour, int32_t* minute);
void qpfSetFileUnits(qpfFile* file, int32_t units);
int32_t qpfGetFileUnits(const qpfFile* file);
void qpfSetFileScale(qpfFile* file, float scale);
float qpfGetFileScale(const qpfFile* file);
void qpfSetFilePrecision(qpfFile* file, int32_t precision);
int32_t qpfGetFilePrecision(const qpfFile* file);
// Takes the block over; a previous different block is released.
void qpfSetFileComment(qpfFile* file, qpfString* comment);
qpfString* qpfGetFileComment(const qpfFile* file);
void qpfSetFileSpecial(qpfFile* file, qpfString* special);
qpfString* qpfGetFileSpecial(const qpfFile* file);

// Owning handle: frees the record (qpfFreeFile) when it goes.
struct qpfFileDeleter {
  void operator()(qpfFile* file) const { qpfFreeFile(file); }
};
using qpfFilePtr = std::unique_ptr<qpfFile, qpfFileDeleter>;
