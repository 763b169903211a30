// File record, opening for reading (the whole file into memory, detection,
// the accepted-kind flags) and saving; the format modules are reached through
// the table of nqrformats.h.
#include "image/nqrfile.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "image/nqrformats.h"
#include "image/nqrmsg.h"
#include "image/nqrolder.h"
#include "util/flcommit.h"
#include "util/flread.h"
#include "util/pgeneral.h"
#include "util/platform.h"

namespace {

// Reading in steps of 1 MiB lets a caller ask for a huge maximum without that much memory being
// allocated up front.
constexpr size_t kReadChunk = size_t{1} << 20;
// Eight is the length of "MRV-NQR2". A longer magic needs a larger value here, since NQRopenFile
// runs detection on these bytes alone.
constexpr size_t kMagicBytes = 8;  // the longest content test of detection

// Whether this build reads the format; the others are refused by
// NQRgetFileBody, so their files are not loaded first.
bool hasReader(int32_t format) {
  // A format may have no row at all, or a row without a load function.
  const NqrFormatOps* row = NQRformatOps(format);
  return row != nullptr && row->load != nullptr;
}

// Appends up to byteCount bytes from the handle to bytes (fewer at the end of
// the file); false when memory runs out.
bool appendBytes(qflFile* handle, std::vector<uint8_t>* bytes, size_t byteCount) {
  try {
    while (byteCount > 0) {
      const size_t want = byteCount < kReadChunk ? byteCount : kReadChunk;
      const size_t old = bytes->size();
      bytes->resize(old + want);
      const size_t got = qflReadRaw(handle, bytes->data() + old, want);
      // The vector is cut back to what really arrived, so its size is always the true byte count.
      // A file of 2.5 MiB takes two full steps and a short one, which ends the loop.
      bytes->resize(old + got);
      if (got < want) break;
      byteCount -= got;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Points the record's handle at its content (the whole file, from the start).
bool bindContent(NQRfile* file) {
  // The handle is made from the content's present address and size, so it must be bound again
  // whenever content grows. Any earlier handle is closed first.
  if (file->file != nullptr) qflClose(file->file);
  file->file = qflOpenMemory(file->content.data(), file->content.size(), file->name.c_str());
  return file->file != nullptr;
}

// Detection and the accepted-kind flags on a record whose content holds at
// least the file's first bytes. Gives false after a report.
bool detectAndAccept(NQRfile* file, int flags) {
  file->format = NQRfileFormat(file->file);
  if (file->format == kNqrFormatUnknown) return false;  // detection has reported
  // A pxw file has a flag of its own, so accepting pictures doesn't admit it.
  if (file->format == kNqrFormatPxw) {
    if ((flags & kNqrAcceptPxw) != 0) return true;
    if (NQRolderTexts()) {
      NQRolderFail(kNqrErrOpen, "Error - Source file %s is an pxw texture file\n", file->name.c_str());
    } else {
      qpgFail(kNqrErrOpen, nqrmsg::kIsPxw, file->name.c_str());
    }
    return false;
  }
  // An nqr file passes whatever the flags say; the remaining formats need kNqrAcceptPictures.
  if (file->format == kNqrFormatNqr || (flags & kNqrAcceptPictures) != 0) return true;
  if (NQRolderTexts()) {
    NQRolderFail(kNqrErrOpen, "Error - Source file %s is a morvaine texture file\n", file->name.c_str());
  } else {
    qpgFail(kNqrErrOpen, nqrmsg::kNotTexture, file->name.c_str());
  }
  return false;
}

}  // namespace

// Closes a handle still open when the record goes. NQRcloseFile clears the pointer, so nothing is
// closed twice.
NQRfile::~NQRfile() {
  if (file != nullptr) qflClose(file);
}

std::unique_ptr<NQRfile> NQRcreateFile(const char* path) {
  auto file = std::make_unique<NQRfile>();
  file->name = path != nullptr ? path : "";
  const std::tm now = qsysLocalTime();
  file->day = static_cast<uint8_t>(now.tm_mday);
  // tm_mon counts from 0, so January is stored as 1.
  file->month = static_cast<uint8_t>(now.tm_mon + 1);
  // The year is stored as years since 1900, 94 for 1994, which fits the byte up to 2155.
  file->year = static_cast<uint8_t>(now.tm_year);
  file->hour = static_cast<uint8_t>(now.tm_hour);
  file->minute = static_cast<uint8_t>(now.tm_min);
  return file;
}

std::unique_ptr<NQRfile> NQRopenFile(const char* path, int flags) {
  if (path == nullptr) {
    qpgNullPointer("NQRopenFile");
    return nullptr;
  }
  auto file = NQRcreateFile(path);
  qflFile* handle = qflOpen(path, "rb", 0);
  if (handle == nullptr) {
    if (NQRolderTexts()) {
      NQRolderFail(kNqrErrOpen, "%s Error! Failed to open file %s\n", qpgLogState.programName.c_str(), path);
    } else {
      qpgFail(kNqrErrOpen, nqrmsg::kOpenFailed, path);
    }
    return nullptr;
  }
  // note: only the first bytes are read before detection, so a large file of
  // another kind is refused without being loaded.
  bool ok = appendBytes(handle, &file->content, kMagicBytes) && bindContent(file.get());
  if (!ok)
    qpgFail(kNqrErrOpen, nqrmsg::kReadFailed, path);
  else
    ok = detectAndAccept(file.get(), flags);
  if (ok && hasReader(file->format)) {
    const int64_t left = qflBytesLeft(handle);
    // Reserving is only a hint to avoid repeated growth. A failure is ignored here because
    // appendBytes reports running out of memory itself.
    if (left > 0 && left <= kNqrMaxFileBytes) {
      try {
        file->content.reserve(file->content.size() + static_cast<size_t>(left));
      } catch (const std::bad_alloc&) {
      }
    }
    // note: one byte past the limit is asked for, so a file over it shows
    // (a regular file's size is known at once).
    const size_t rest = static_cast<size_t>(kNqrMaxFileBytes) + 1 - file->content.size();
    // With 8 bytes already held, a known remainder above the limit less 8 is refused before
    // reading. Otherwise the bytes are read and the total is checked, which covers sources whose
    // size isn't known beforehand. Running out of memory gives the same message.
    if (left > kNqrMaxFileBytes - static_cast<int64_t>(file->content.size()) ||
        !appendBytes(handle, &file->content, rest) ||
        static_cast<int64_t>(file->content.size()) > kNqrMaxFileBytes) {
      qpgFail(kNqrErrOpen, nqrmsg::kFileTooLarge, path);
      ok = false;
    } else if (!bindContent(file.get())) {
      qpgFail(kNqrErrOpen, nqrmsg::kReadFailed, path);
      ok = false;
    }
  }
  // The disk handle is closed on success and failure alike; the record reads from memory from here
  // on.
  qflClose(handle);
  if (!ok) return nullptr;
  return file;
}

std::unique_ptr<NQRfile> NQRopenMemoryAs(const void* data, size_t size, const char* name, int format) {
  auto file = NQRcreateFile(name != nullptr ? name : "memory");
  if (static_cast<uint64_t>(size) > static_cast<uint64_t>(kNqrMaxFileBytes)) {
    qpgFail(kNqrErrOpen, nqrmsg::kFileTooLarge, file->name.c_str());
    return nullptr;
  }
  try {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied into the record, so the caller's buffer need not outlive this call.
    file->content.assign(bytes, bytes + size);
  } catch (const std::bad_alloc&) {
    qpgFail(kNqrErrOpen, nqrmsg::kFileTooLarge, file->name.c_str());
    return nullptr;
  }
  if (!bindContent(file.get())) return nullptr;
  // The caller's format is taken without detection, which suits data whose kind is already known.
  file->format = format;
  return file;
}

std::unique_ptr<NQRfile> NQRopenMemory(const void* data, size_t size, const char* name, int flags) {
  // The unknown format is a placeholder that detectAndAccept overwrites.
  std::unique_ptr<NQRfile> file = NQRopenMemoryAs(data, size, name, kNqrFormatUnknown);
  if (!file || !detectAndAccept(file.get(), flags)) return nullptr;
  return file;
}

int NQRopenImage(const char* path, std::unique_ptr<NQRfile>* out, int flags) {
  return NQRopenImageWithOpacity(path, out, flags, -1);
}

int NQRopenImageWithOpacity(const char* path, std::unique_ptr<NQRfile>* out, int flags, int backgroundOpacity) {
  if (out == nullptr) return NQRnullRecord("NQRopenImage");
  // Clearing the result first means that out is empty after every failure.
  out->reset();
  std::unique_ptr<NQRfile> file = NQRopenFile(path, flags);
  if (!file) {
    if (NQRolderTexts() && path != nullptr) NQRolderFail(kNqrErrOpen, nqrold::kOpenImageFailed, path);
    return -1;
  }
  // The opacity must be in the record before the body is read, as the reader takes it from there.
  file->readOpacity = backgroundOpacity;
  if (NQRgetFileBody(file.get()) != 0) return -1;
  // The picture is decoded by now, so the handle is given up; the record keeps its content and
  // texture.
  NQRcloseFile(file.get());
  // A reader that succeeds without making a texture counts as bad data, so callers may use the
  // texture of a returned record untested.
  if (!file->texture) return qpgFail(kNqrErrBadData, nqrmsg::kNoTexture, file->name.c_str());
  *out = std::move(file);
  return 0;
}

std::unique_ptr<NQRfile> NQRopenSaveFile(const char* path, int format) {
  if (path == nullptr) {
    qpgNullPointer("NQRopenSaveFile");
    return nullptr;
  }
  const NqrFormatOps* row = NQRformatOps(format);
  // The format is checked before opening, because "wb" empties an existing file at once.
  if (row == nullptr || row->save == nullptr) {
    qpgFail(kNqrErrOpen, nqrmsg::kSaveUnknown, path);
    return nullptr;
  }
  qflFile* handle = qflOpen(path, "wb", 0);
  if (handle == nullptr) {
    qpgFail(kNqrErrOpen, nqrmsg::kOpenWriteFailed, path);
    return nullptr;
  }
  auto file = NQRcreateFile(path);
  file->file = handle;
  file->format = format;
  return file;
}

std::unique_ptr<NQRfile> NQRopenMemorySave(std::vector<uint8_t>* sink, int format, const char* name) {
  if (sink == nullptr) {
    qpgNullPointer("NQRopenMemorySave");
    return nullptr;
  }
  auto file = NQRcreateFile(name);
  // What is saved goes to the caller's vector through a memory handle, so the format modules write
  // as they would to a disk file.
  file->file = qflOpenMemoryWrite(sink, file->name.c_str());
  if (file->file == nullptr) return nullptr;
  file->format = format;
  return file;
}

int NQRsaveImage(const char* path, NQRfile* source, int format) {
  if (path == nullptr || source == nullptr) return qpgNullPointer("NQRsaveImage");
  std::unique_ptr<NQRfile> destination = NQRopenSaveFile(path, format);
  if (!destination) return -1;
  int result = NQRputFileBody(destination.get(), source);
  // The close runs even after a failed write, and its own failure counts too, since buffered data
  // may be lost at that point.
  if (NQRcloseFile(destination.get()) != 0) result = -1;
  if (result != 0) {
    // note: the file was made by this call ("wb"), so what is left is partial.
    (void)qsysRemove(path);
    return -1;
  }
  return 0;
}

int NQRcloseFile(NQRfile* file) {
  if (file == nullptr) return qpgNullPointer("NQRcloseFile");
  if (file->file == nullptr) return 0;
  qflFile* handle = file->file;
  // The pointer is cleared before closing, so a second call returns 0 and the destructor finds
  // nothing to close.
  file->file = nullptr;
  // The mode is read first because the handle is gone after qflClose. Only a writer's failed close
  // is reported, as a reader has nothing to lose.
  const bool writing = handle->writing;
  if (qflClose(handle) != 0 && writing) return qflFailReason(kNqrErrWrite, errno, nqrmsg::kCloseFailed, file->name.c_str());
  return 0;
}

int NQRfreeFile(std::unique_ptr<NQRfile> file) {
  // The record is freed when the parameter goes out of scope; a failed close doesn't change the
  // result.
  if (file) NQRcloseFile(file.get());
  return 0;
}

void NQRmakeGrey(NQRfile* file) {
  if (file == nullptr || !file->texture) {
    qpgNullPointer("NQRmakeGrey");
    return;
  }
  NQRtexture& texture = *file->texture;
  int64_t bytes = NQRtexelBytes(texture.width, texture.height);
  // A texture whose buffer is too small for its dimensions is left untouched.
  if (bytes < 0 || texture.texels.size() < static_cast<size_t>(bytes)) return;
  uint8_t* t = texture.texels.data();
  for (int64_t i = 0; i < bytes; i += 4) {
    // Adding 1 before dividing rounds to the nearest value: 10, 10, 11 gives 10 and 10, 11, 11
    // gives 11. White stays 255, as 766 / 3 is 255. The fourth byte of each texel is not changed.
    const uint8_t grey = static_cast<uint8_t>((t[i] + t[i + 1] + t[i + 2] + 1) / 3);
    t[i] = t[i + 1] = t[i + 2] = grey;
  }
}

int NQRaddTexture(NQRfile* file, std::unique_ptr<NQRtexture> texture) {
  if (file == nullptr) return qpgNullPointer("NQRaddTexture");
  // A texture already held is freed, and a null one leaves the record without any.
  file->texture = std::move(texture);
  return 0;
}

NQRtexture* NQRgetTexture(NQRfile* file) {
  if (file == nullptr) {
    qpgNullPointer("NQRgetTexture");
    return nullptr;
  }
  // The record keeps ownership, so the pointer is good only until the texture is replaced or the
  // record freed.
  return file->texture.get();
}

void NQRsetFileVersion(NQRfile* file, int major, int minor) {
  if (file == nullptr) {
    qpgNullPointer("NQRsetFileVersion");
    return;
  }
  // Only the low 8 bits are kept, so 256 would be stored as 0.
  file->versionMajor = static_cast<uint8_t>(major);
  file->versionMinor = static_cast<uint8_t>(minor);
}

void NQRsetFileDate(NQRfile* file, int day, int month, int year) {
  if (file == nullptr) {
    qpgNullPointer("NQRsetFileDate");
    return;
  }
  file->day = static_cast<uint8_t>(day);
  file->month = static_cast<uint8_t>(month);
  // The year is expected as years since 1900, as NQRcreateFile stores it: 94 is kept, but 1994
  // would become 202.
  file->year = static_cast<uint8_t>(year);
}

void NQRsetFileTime(NQRfile* file, int hour, int minute) {
  if (file == nullptr) {
    qpgNullPointer("NQRsetFileTime");
    return;
  }
  file->hour = static_cast<uint8_t>(hour);
  file->minute = static_cast<uint8_t>(minute);
}

void NQRsetFileReal(NQRfile* file, float value) {
  if (file == nullptr) {
    qpgNullPointer("NQRsetFileReal");
    return;
  }
  file->realValue = value;
}

void NQRsetFileFlag(NQRfile* file, int32_t flag) {
  if (file == nullptr) {
    qpgNullPointer("NQRsetFileFlag");
    return;
  }
  file->flag = flag;
}
