// File record of the image library: one open or in-memory picture or texture
// file, its format number, the header values of the nqr format and the one
// texture it owns; and the dispatch of reading and writing to the format
// modules.
//
// Order of calls, reading: NQRopenImage (open, detect, read the body, close),
// or NQRopenFile then NQRgetFileBody then NQRcloseFile; NQRgetTexture.
// Writing: NQRsaveImage (open, write, close), or NQRopenSaveFile then
// NQRputFileBody then NQRcloseFile. NQRopenMemory and NQRopenMemorySave do the
// same over a byte span and a byte vector (tests, fuzzing).
//
// Ownership: the caller owns every record given back (std::unique_ptr); the
// record owns its texture, its name and its open handle, and its destructor
// closes and frees them. A file opened for reading is read whole into the
// record and parsed from memory, so detection can look at the first bytes and
// readers know how many bytes are left before they allocate.
//
// Limits: files of more than kNqrMaxFileBytes are refused; textures as in
// nqrtexture.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/nqrtexture.h"
#include "util/flfile.h"

// Format numbers; the same numbers select the reader and the writer.
enum NqrFormat : int32_t {
  kNqrFormatGif = 0,
  kNqrFormatBmp = 1,
  kNqrFormatSgi = 2,
  kNqrFormatPxw = 3,
  kNqrFormatTga = 4,
  kNqrFormatTiff = 5,
  kNqrFormatNqr = 6,
  kNqrFormatWqk = 7,
  kNqrFormatUnknown = 8,
};

// Accepted-kind flags of NQRopenFile and NQRopenImage; an nqr file is always
// accepted.
inline constexpr int kNqrAcceptPxw = 2;       // pxw square textures
inline constexpr int kNqrAcceptPictures = 4;  // GIF, BMP, SGI, TGA, TIFF and wqk bundles
inline constexpr int kNqrAcceptAll = 7;

// Largest file read into memory (2 GiB).
inline constexpr int64_t kNqrMaxFileBytes = int64_t{1} << 31;

struct NQRfile {
  uint8_t versionMajor = 2;  // nqr header item 0x2002
  uint8_t versionMinor = 1;
  uint8_t day = 0;           // day of month when the record was made (item 0x2003)
  uint8_t month = 0;         // 1 to 12
  uint8_t year = 0;          // year minus 1900
  uint8_t hour = 0;          // 0 to 23 (item 0x2004)
  uint8_t minute = 0;        // 0 to 59
  int32_t flag = 0;          // item 0x2006; when non-zero the writer emits it with the value 1
  float realValue = 1.0f;    // item 0x2005; read, never written
  int32_t headerLength = 0;  // nqr header section length, set by the writer's sizing pass
  std::string name;          // the path, for messages
  qflFile* file = nullptr;   // the open handle; null once closed
  int32_t format = kNqrFormatNqr;  // NqrFormat
  int32_t blockLength = 0;   // length of the nqr block just entered
  int32_t blockToken = 0;    // token of that block
  std::unique_ptr<NQRtexture> texture;  // at most one
  std::vector<uint8_t> content;         // the bytes read from the file; backs `file` while reading
  int32_t readOpacity = -1;  // the background opacity the readers apply (img2pxw's build); -1 none

  NQRfile() = default;
  NQRfile(const NQRfile&) = delete;
  NQRfile& operator=(const NQRfile&) = delete;
  ~NQRfile();  // closes the handle (a failed close is not reported here: use NQRcloseFile)
};

// Makes a record with the defaults above, a copy of path as its name and the
// date and time of the call.
std::unique_ptr<NQRfile> NQRcreateFile(const char* path);

// Opens, reads and closes a picture or texture: NQRopenFile, NQRgetFileBody,
// NQRcloseFile. Gives 0 and stores the record in *out, or -1 after a report
// (*out is then empty). A body that gives no texture counts as a failure.
[[nodiscard]] int NQRopenImage(const char* path, std::unique_ptr<NQRfile>* out, int flags);
// The same, handing the readers a background opacity (0 to 255, -1 none),
// which the build whose readers apply it (img2pxw's) applies while reading.
[[nodiscard]] int NQRopenImageWithOpacity(const char* path, std::unique_ptr<NQRfile>* out, int flags,
                                          int backgroundOpacity);

// Opens path for reading, detects its format and applies the accepted-kind
// flags. Gives the record, or none after a report (0x7001).
std::unique_ptr<NQRfile> NQRopenFile(const char* path, int flags);

// The same over size bytes at data (copied into the record); name is used in
// messages and by the name-based detection.
std::unique_ptr<NQRfile> NQRopenMemory(const void* data, size_t size, const char* name, int flags);

// A record over a copy of size bytes at data, taken as the given format
// without detection (fuzz targets drive one reader this way). None when the
// bytes pass kNqrMaxFileBytes.
std::unique_ptr<NQRfile> NQRopenMemoryAs(const void* data, size_t size, const char* name, int format);

// Reads the body with the reader of the record's format number. Gives 0, or
// non-zero after a report. An unknown number sets 0x7006 and reports "An
// attempt to get an unkown file type\n"; formats whose readers this build
// lacks are refused the same way.
[[nodiscard]] int NQRgetFileBody(NQRfile* file);

// Saves the texture of source to path in the given format: NQRopenSaveFile,
// NQRputFileBody, NQRcloseFile. Gives 0, or -1 after a report; a failed write
// or close removes the file it made, so no partial file is left behind.
[[nodiscard]] int NQRsaveImage(const char* path, NQRfile* source, int format);

// Opens path "wb" for a format with a writer (1, 2, 3, 4, 6, 7) and makes a
// record with that format number. None after a report (0x7001): "Attempt to
// save an unknown file type for [%s]\n" or "Failed to open file [%s] for
// writing\n". Formats whose writers this build lacks are refused before any
// file is made.
std::unique_ptr<NQRfile> NQRopenSaveFile(const char* path, int format);

// A record with that format number writing into *sink (must not be null).
std::unique_ptr<NQRfile> NQRopenMemorySave(std::vector<uint8_t>* sink, int format, const char* name = "memory");

// Writes source's texture through destination's handle with the writer of
// destination's format number; an L or LA texture is made grey first
// (NQRmakeGrey). Gives 0, or -1 after a report ("An attempt to put an unkown
// file type\n" for an unknown number).
[[nodiscard]] int NQRputFileBody(NQRfile* destination, NQRfile* source);

// Closes the handle if open and forgets it. Gives 0, or -1 after a report
// (0x7003 "Failed to close file [%s]\n") when the close of a written file
// failed.
int NQRcloseFile(NQRfile* file);

// Closes and frees a record with everything it owns. None is accepted. Gives 0.
int NQRfreeFile(std::unique_ptr<NQRfile> file);

// Detection (nqrdetect.cpp): the format number of an open read handle, by its
// first bytes (when it is a memory handle, as every record's handle is) and
// then by the last three characters of its name. Nothing is consumed. A null
// handle gives 8 without a message; an unknown file gives 8 after "File [%s]
// is an unrecognised file format\n" (0x7001).
int NQRfileFormat(const qflFile* file);

// Whether this build knows wqk bundles; to the img2pxw build format number 7
// is unknown, for detection, reading and saving alike.
bool NQRknowsBundles();

// Every texel's red, green and blue become (red + green + blue + 1) / 3.
void NQRmakeGrey(NQRfile* file);

// Hangs texture under the record, replacing (and freeing) any held. 0 or -1.
int NQRaddTexture(NQRfile* file, std::unique_ptr<NQRtexture> texture);
// The record's texture (owned by the record), or null.
NQRtexture* NQRgetTexture(NQRfile* file);

// Header value setters (no program calls them).
void NQRsetFileVersion(NQRfile* file, int major, int minor);
void NQRsetFileDate(NQRfile* file, int day, int month, int year);
void NQRsetFileTime(NQRfile* file, int hour, int minute);
void NQRsetFileReal(NQRfile* file, float value);
void NQRsetFileFlag(NQRfile* file, int32_t flag);
