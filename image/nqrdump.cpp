// The PALETTE and PICTURE dumps.
#include "image/nqrdump.h"

#include <cstdio>

#include "image/nqrmsg.h"
#include "image/nqrolder.h"
#include "util/pgeneral.h"

namespace {

// Writes the bytes to the named dump file; reports a failed open or write.
void dumpTo(const char* fileName, const char* openFailed, const uint8_t* bytes, size_t count) {
  std::FILE* out = std::fopen(fileName, "wb+");
  if (out == nullptr) {
    qpgFail(kNqrErrOpen, "%s", openFailed);
    return;
  }
  // Nothing is written for a count of 0, when bytes may be null; the result is an empty file.
  const bool written = count == 0 || std::fwrite(bytes, 1, count, out) == count;
  // The file is closed even after a failed write, and the close is checked because buffered bytes
  // may only fail there.
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) qpgFail(kNqrErrWrite, nqrmsg::kWriteFailed, fileName);
}

}  // namespace

void NQRdumpPalette(const uint8_t* bytes, size_t count) {
  if (!qpgMonitorOn(kMonitorDumps)) return;
  if (NQRolderTexts())
    NQRolderTrace(kMonitorDumps, nqrold::kDumpPalette);
  else
    qpgMonitor(nqrmsg::kDumpPalette);
  dumpTo("PALETTE", nqrmsg::kDumpPaletteFailed, bytes, bytes != nullptr ? count : 0);
}

void NQRdumpPicture(const NQRtexture* texture) {
  if (!qpgMonitorOn(kMonitorDumps)) return;
  if (texture == nullptr) {
    qpgNullPointer("NQRdumpPicture");
    return;
  }
  if (NQRolderTexts())
    NQRolderTrace(kMonitorDumps, nqrold::kDumpPicture);
  else
    qpgMonitor(nqrmsg::kDumpPicture);
  const int64_t bytes = NQRtexelBytes(texture->width, texture->height);
  // A 64x64 texture needs 16384 bytes. If the size is invalid or the buffer holds less than the
  // dimensions claim, the count becomes 0 and an empty file is made, rather than reading past the
  // end.
  const size_t count =
      bytes > 0 && texture->texels.size() >= static_cast<size_t>(bytes) ? static_cast<size_t>(bytes) : 0;
  dumpTo("PICTURE", nqrmsg::kDumpPictureFailed, texture->texels.data(), count);
}
