// File record: creation from the template with the time stamp, opening with
// magic detection, joining, closing, freeing and the header accessors.
#include "pfile/pffile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

#include "pfile/pfbound.h"
#include "pfile/pfmater.h"
#include "pfile/pfnameidx.h"
#include "pfile/pfobject.h"
#include "pfile/pfparser.h"
#include "pfile/pframp.h"
#include "pfile/pftextur.h"
#include "util/edition.h"
#include "util/flcommit.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

// "kwl v1.0" and 22 fixed characters, then the zero byte.
const char kqpfV1Banner[31] = "kwl v1.0 Morvaine kQT geometry";

namespace {

constexpr char kMagicBinary[] = "MRV-KWL2";
constexpr char kMagicText[] = "MRV-RWL2";

// Steps a read handle back over the one byte `c` just read from it.
void stepBack(qflFile* stream, int c) {
  if (stream->position <= 0) return;
  if (stream->backing == QflBacking::MemoryRead) {
    --stream->position;
  } else if (stream->backing == QflBacking::Stream) {
    if (!stream->readBuffer.empty() && stream->bufferPos > 0) {
      --stream->bufferPos;
    } else {
      std::ungetc(c, stream->stream);
    }
    --stream->position;
  }
  stream->failed = false;
}

// Reads on while the bytes agree with magic[0..length); `have` bytes are in
// buf already. Gives true when all `length` agree; *last is the last getc.
bool matchOn(qflFile* stream, const char* magic, int length, unsigned char* buf, int* have, int* last) {
  for (int i = 0; i < *have; ++i) {
    if (buf[i] != static_cast<unsigned char>(magic[i])) return false;
  }
  while (*have < length) {
    int c = qflGetc(stream);
    *last = c;
    if (c == EOF) return false;
    buf[(*have)++] = static_cast<unsigned char>(c);
    if (static_cast<unsigned char>(c) != static_cast<unsigned char>(magic[*have - 1])) return false;
  }
  return true;
}

void stamp(qpfFile* file) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return;
  file->day = static_cast<uint8_t>(local.tm_mday);
  file->month = static_cast<uint8_t>(local.tm_mon + 1);
  file->year = static_cast<uint8_t>(local.tm_year);
  file->hour = static_cast<uint8_t>(local.tm_hour);
  file->minute = static_cast<uint8_t>(local.tm_min);
}

// Moves every record of src's list T into dst (the same-name rule); a refused
// duplicate is freed. False when a record cannot be added (it is freed too).
template <class T>
bool moveRecords(qpfFile* dst, qpfFile* src, T* (*add)(qpfFile*, T*), int (*release)(T*)) {
  while (T* r = kqt::pfindex::Cells<T>::first(src)) {
    T* kept = add(dst, r);
    if (kept == r) continue;
    // note: add has already unlinked r from src; a record that is not kept
    // would be lost memory, so it is freed here.
    release(r);
    if (kept == nullptr) return false;
  }
  return true;
}

// moveRecords for materials, a run at a time (qpfAddMaterials: the same
// reports in the same order as one call a record). A run ends after a
// nameless record, the one a move refuses, so the move still stops there and
// the records after it stay in src.
bool moveMaterials(qpfFile* dst, qpfFile* src) {
  constexpr int32_t kRun = 256;
  qpfMaterial* run[kRun];
  qpfMaterial* held[kRun];
  while (src->firstMaterial != nullptr) {
    int32_t count = 0;
    for (qpfMaterial* m = src->firstMaterial; m != nullptr && count < kRun; m = m->next) {
      run[count++] = m;
      if (m->name == nullptr) break;
    }
    qpfAddMaterials(dst, run, count, held);
    for (int32_t i = 0; i < count; ++i) {
      if (held[i] == run[i]) continue;
      qpfFreeMaterial(run[i]);  // unlinked by the add; not kept
      if (held[i] == nullptr) return false;
    }
  }
  return true;
}

}  // namespace

qpfNameIndexes* kqt::pfindex::indexesOf(qpfFile* file) {
  if (file->indexes == nullptr) {
    file->indexes = new (std::nothrow) qpfNameIndexes();
    if (file->indexes == nullptr) qpgFatal("Malloc failure in %s\n", "qpfAddMaterial");
  }
  return file->indexes;
}

void qpfFreeNameIndexes(qpfNameIndexes* indexes) { delete indexes; }

qpfFile* qpfNewFile(const char* name) {
  auto* file = static_cast<qpfFile*>(qpgCalloc(1, sizeof(qpfFile), "qpfNewFile"));
  const kqt::Edition& edition = kqt::qEdition();
  file->versionMajor = static_cast<uint8_t>(edition.writeVersionMajor);
  file->versionMinor = static_cast<uint8_t>(edition.writeVersionMinor);
  file->scale = 1.0f;
  for (int32_t& count : file->counts) count = -1;
  file->name = name != nullptr ? qpgStrdup(name, "qpfNewFile") : nullptr;
  stamp(file);
  return file;
}

qpfFile* qpfOpenFileHandle(qflFile* stream, const char* name) {
  if (stream == nullptr) return nullptr;
  qpfFile* file = qpfNewFile(name != nullptr ? name : "Std In");
  file->mode = kqpfModeRead;
  file->stream = stream;
  file->type = qpfDetectFileType(stream);
  if (file->type != kqpfTypeBinary2) {
    qpgFail(kErrFormat, "Source file [%s] is not kwl v2.0 format\n", file->name);
    qpfFreeFile(file);
    return nullptr;
  }
  return file;
}

qpfFile* qpfOpenFile(const char* name) {
  qflFile* stream = qflOpen(name, "rb", 0);
  if (stream == nullptr) return nullptr;
  return qpfOpenFileHandle(stream, name);
}

int32_t qpfDetectFileType(qflFile* stream) {
  if (stream == nullptr) return kqpfTypeText1;
  unsigned char buf[sizeof kqpfV1Banner];
  int have = 0;
  int last = EOF;
  if (matchOn(stream, kMagicBinary, 8, buf, &have, &last)) return kqpfTypeBinary2;
  if (matchOn(stream, kMagicText, 8, buf, &have, &last)) return kqpfTypeText2;
  if (matchOn(stream, kqpfV1Banner, static_cast<int>(sizeof kqpfV1Banner), buf, &have, &last)) {
    return kqpfTypeBinary1;
  }
  if (last != EOF) stepBack(stream, last);
  return kqpfTypeText1;
}

int qpfJoinFile(qpfFile* dst, qpfFile* src) {
  if (dst == nullptr || src == nullptr) return qpgNullPointer("qpfJoinFile");
  if (dst == src) return qpgFail(kErrWrongState, "Record joined into itself in %s\n", "qpfJoinFile");
  // note: joining never converts geometry between units or scales; say so
  // rather than dropping the source's header values silently.
  if (src->firstObject != nullptr && (src->units != dst->units || src->scale != dst->scale)) {
    qpgWarn(kErrWrongState,
            "File [%s] has units %d and scale %g, joined into [%s] with units %d and scale %g without conversion\n",
            src->name != nullptr ? src->name : "", static_cast<int>(src->units), static_cast<double>(src->scale),
            dst->name != nullptr ? dst->name : "", static_cast<int>(dst->units), static_cast<double>(dst->scale));
  }
  while (src->firstObject != nullptr) {
    if (dst->firstObject == nullptr) {
      return qpgFail(kErrWrongState, "File [%s] has no object to join file [%s] into\n",
                     dst->name != nullptr ? dst->name : "", src->name != nullptr ? src->name : "");
    }
    if (qpfJoinObject(dst->firstObject, src->firstObject) != 0) return -1;
  }
  if (!moveMaterials(dst, src)) return -1;
  if (!moveRecords<qpfTexture>(dst, src, qpfAddTexture, qpfFreeTexture)) return -1;
  if (!moveRecords<qpfRamp>(dst, src, qpfAddRamp, qpfFreeRamp)) return -1;
  qpfFreeFile(src);
  return 0;
}

int qpfCloseFile(qpfFile* file) {
  if (file == nullptr) return qpgNullPointer("qpfCloseFile");
  if (file->stream != nullptr) {
    int result = qflClose(file->stream);
    const int reason = errno;
    file->stream = nullptr;
    if (result != 0) {
      return qflFailReason(kErrClose, reason, "Failed to close file [%s]\n", file->name != nullptr ? file->name : "");
    }
  }
  if (file->parser != nullptr) {
    if (file->closeParser != nullptr) {
      file->closeParser(file);
    } else {
      // The record's stream is closed above; the tokenizer only borrowed it.
      file->parser->stream = nullptr;
      qppCloseFile(file->parser);
    }
    file->parser = nullptr;
  }
  return 0;
}

int qpfFreeFile(qpfFile* file) {
  if (file == nullptr) return qpgNullPointer("qpfFreeFile");
  // A close failure is reported but does not stop the free; it returns before
  // the tokenizer, so the second close (the stream is gone) releases that.
  if (qpfCloseFile(file) != 0) (void)qpfCloseFile(file);
  if (file->bound != nullptr) qpfFreeBound(file->bound);
  qpfFreeObjectList(file->firstObject);
  qpfFreeMaterialList(file->firstMaterial);
  qpfFreeTextureList(file->firstTexture);
  qpfFreeRampList(file->firstRamp);
  qpfFreeName(file->name);
  qpfFreeName(file->frontMaterialName);
  qpfFreeName(file->backMaterialName);
  // note: the header's comment and special blocks belong to the record too.
  qpfFreeString(file->comment);
  qpfFreeString(file->special);
  qpfFreeNameIndexes(file->indexes);
  std::free(file);
  return 0;
}

int qpfKillFile(qpfFile* file) {
  if (file == nullptr) return qpgNullPointer("qpfKillFile");
  return qpfFreeFile(file);
}

const char* qpfGetFileName(const qpfFile* file) {
  if (file == nullptr) {
    qpgNullPointer("qpfGetFileName");
    return nullptr;
  }
  return file->name;
}

int32_t qpfGetFileType(const qpfFile* file) {
  if (file == nullptr) return qpgNullPointer("qpfGetFileType"), 0;
  return file->type;
}

int qpfSetFileType(qpfFile* file, int32_t type) {
  if (file == nullptr) return qpgNullPointer("qpfSetFileType");
  file->type = type;
  return 0;
}

int32_t qpfGetFileFormat(const qpfFile* file) {
  if (file == nullptr) return qpgNullPointer("qpfGetFileFormat"), 0;
  return file->format;
}

int qpfSetFileFormat(qpfFile* file, int32_t format) {
  if (file == nullptr) return qpgNullPointer("qpfSetFileFormat");
  file->format = format;
  return 0;
}

void qpfGetLibraryVersion(int32_t* major, int32_t* minor) {
  const kqt::Edition& edition = kqt::qEdition();
  if (major != nullptr) *major = edition.writeVersionMajor;
  if (minor != nullptr) *minor = edition.writeVersionMinor;
}

// The header accessors below make no report; a null record is ignored.
void qpfSetFileVersion(qpfFile* file, int32_t major, int32_t minor) {
  if (file == nullptr) return;
  file->versionMajor = static_cast<uint8_t>(major);
  file->versionMinor = static_cast<uint8_t>(minor);
}

int32_t qpfGetFileVersion(const qpfFile* file, int32_t* major, int32_t* minor) {
  if (file == nullptr) return 0;
  if (major != nullptr) *major = file->versionMajor;
  if (minor != nullptr) *minor = file->versionMinor;
  return file->headerRead;
}

void qpfSetFileDate(qpfFile* file, int32_t day, int32_t month, int32_t year) {
  if (file == nullptr) return;
  file->day = static_cast<uint8_t>(day);
  file->month = static_cast<uint8_t>(month);
  file->year = static_cast<uint8_t>(year);
}

int32_t qpfGetFileDate(const qpfFile* file, int32_t* day, int32_t* month, int32_t* year) {
  if (file == nullptr) return 0;
  if (day != nullptr) *day = file->day;
  if (month != nullptr) *month = file->month;
  if (year != nullptr) *year = file->year;
  return file->headerRead;
}

void qpfSetFileTime(qpfFile* file, int32_t hour, int32_t minute) {
  if (file == nullptr) return;
  file->hour = static_cast<uint8_t>(hour);
  file->minute = static_cast<uint8_t>(minute);
}

int32_t qpfGetFileTime(const qpfFile* file, int32_t* hour, int32_t* minute) {
  if (file == nullptr) return 0;
  if (hour != nullptr) *hour = file->hour;
  if (minute != nullptr) *minute = file->minute;
  return file->headerRead;
}

void qpfSetFileUnits(qpfFile* file, int32_t units) {
  if (file != nullptr) file->units = units;
}
int32_t qpfGetFileUnits(const qpfFile* file) { return file == nullptr ? 0 : file->units; }
void qpfSetFileScale(qpfFile* file, float scale) {
  if (file != nullptr) file->scale = scale;
}
float qpfGetFileScale(const qpfFile* file) { return file == nullptr ? 0.0f : file->scale; }
void qpfSetFilePrecision(qpfFile* file, int32_t precision) {
  if (file != nullptr) file->precision = precision;
}
int32_t qpfGetFilePrecision(const qpfFile* file) { return file == nullptr ? 0 : file->precision; }

void qpfSetFileComment(qpfFile* file, qpfString* comment) {
  if (file == nullptr) return;
  if (file->comment != comment) qpfFreeString(file->comment);
  file->comment = comment;
}

qpfString* qpfGetFileComment(const qpfFile* file) { return file == nullptr ? nullptr : file->comment; }

void qpfSetFileSpecial(qpfFile* file, qpfString* special) {
  if (file == nullptr) return;
  if (file->special != special) qpfFreeString(file->special);
  file->special = special;
}

qpfString* qpfGetFileSpecial(const qpfFile* file) { return file == nullptr ? nullptr : file->special; }
