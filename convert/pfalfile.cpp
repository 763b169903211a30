// Any-encoding file layer: magic detection, dispatch to the reader and
// writer of each encoding, and the content check around them.
#include "convert/pfalfile.h"

#include <cstdint>

#include "convert/pfb1read.h"
#include "convert/pfb1writ.h"
#include "convert/pfv1read.h"
#include "convert/pfv2read.h"
#include "pfile/pfbody.h"
#include "pfile/pfcheck.h"
#include "pfile/pfcount.h"
#include "pfile/pffile.h"
#include "pfile/pfv2writ.h"
#include "util/flfile.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

// Set by the two-argument qpfGetFileBody on each load that gets past its null check, a null
// included, so one file's default texture does not carry over to the next. The pointer stays set
// after the load returns.
const char* gDefaultTexture = nullptr;  // borrowed; read by the version-1 readers
qpfTextReader gGrammarV2 = nullptr;     // the build's own text readers, when installed
qpfTextReader gGrammarV1 = nullptr;

// The reader of a text encoding: the grammar readers in a build that reads
// text with them, else the file library's.
qpfTextReader textReader(bool version2) {
  // The grammar reader is picked only when the edition asks for it and one has been installed; if
  // either is missing, the file library's reader serves, so the result is never null.
  const bool grammar = kqt::qEdition().grammarTextReaders;
  if (version2) return grammar && gGrammarV2 != nullptr ? gGrammarV2 : qpfV2ReadFileBody;
  return grammar && gGrammarV1 != nullptr ? gGrammarV1 : qpfV1ReadFileBody;
}

}  // namespace

qpfFile* qpfOpenAnyHandle(qflFile* stream, const char* name, std::uint8_t forcedMajor, std::uint8_t forcedMinor) {
  // A null stream gives null without a report here, and no record is made.
  if (stream == nullptr) return nullptr;
  qpfFile* file = qpfNewFile(name != nullptr ? name : "Std In");
  file->stream = stream;
  file->mode = kqpfModeRead;
  // The type found here steers the later steps: qpfGetFileBody picks its reader by it, and the
  // write functions pick the output's encoding by it.
  file->type = qpfDetectFileType(stream);
  // A major of 0 means that no version is forced, and the minor is then ignored: 0 and 7 change
  // nothing, while 2 and 0 set version 2.0 and mark it to be kept.
  if (forcedMajor != 0) {
    qpfSetFileVersion(file, forcedMajor, forcedMinor);
    file->keepVersion = 1;
  }
  return file;
}

qpfFile* qpfOpenAnyFile(const char* name, std::uint8_t forcedMajor, std::uint8_t forcedMinor) {
  qflFile* stream = qflOpen(name, "rb", 0);
  if (stream == nullptr) return nullptr;
  return qpfOpenAnyHandle(stream, name, forcedMajor, forcedMinor);
}

qpfTextureMap* qpfSetTextureMaps(qpfFile* file, qpfTextureMap* maps) {
  if (file == nullptr) {
    qpgNullPointer("qpfSetTextureMaps");
    return maps;
  }
  // The earlier pointer is overwritten and not freed here. The maps come back to the caller even
  // when the file is null.
  file->textureMaps = maps;
  return maps;
}

const char* qpfGetDefaultTexture() { return gDefaultTexture; }

// Passing null for a version brings back the file library's reader for it, since textReader tests
// the pointer at each call.
void qpfSetTextReaders(qpfTextReader version2, qpfTextReader version1) {
  gGrammarV2 = version2;
  gGrammarV1 = version1;
}

int qpfGetFileBody(qpfFile* file, const char* defaultTexture) {
  if (file == nullptr) return qpgNullPointer("qpfGetFileBody");
  // This has to come before the dispatch, because the readers take the texture from this shared
  // pointer and not from an argument.
  gDefaultTexture = defaultTexture;
  switch (file->type) {
    // The one-argument overload, so this is no recursion.
    case kqpfTypeBinary2: return qpfGetFileBody(file);  // reads and checks
    case kqpfTypeText2: {
      const qpfTextReader reader = textReader(true);
      // Only the file library's reader has a counted form; an installed reader gets the full check
      // instead.
      if (reader != qpfV2ReadFileBody) {
        if (reader(file) != 0) return -1;
        return qpfCheckFile(file);
      }
      // note: the reader's counts spare the check's walks when they stand
      // for the file.
      std::int64_t counts[kqpfCountSlots];
      bool counted = false;
      if (qpfV2ReadFileBodyCounted(file, counts, &counted) != 0) return -1;
      // The counts array starts uninitialised, so it is handed on only when the reader has set
      // counted; otherwise null goes in its place.
      return qpfCheckReadFileCounted(file, nullptr, counted ? counts : nullptr);
    }
    case kqpfTypeText1:
      if (textReader(false)(file) != 0) return -1;
      return qpfCheckFile(file);
    case kqpfTypeBinary1:
      if (qpfB1ReadFileBody(file) != 0) return -1;
      return qpfCheckFile(file);
    default:
      return qpgFail(kErrWrongState, "File [%s] has invalid file type for qpfGetFileBody.", qpfGetFileName(file));
  }
}

// If the open fails, *file is null. If reading or checking fails, *file still holds the record,
// not closed here, and the caller has to dispose of it.
int qpfLoadAnyFile(const char* name, qpfFile** file, std::uint8_t forcedMajor, std::uint8_t forcedMinor,
                   const char* defaultTexture) {
  if (file == nullptr) return qpgNullPointer("qpfLoadAnyFile");
  *file = qpfOpenAnyFile(name, forcedMajor, forcedMinor);
  if (*file == nullptr) return -1;
  if (qpfGetFileBody(*file, defaultTexture) != 0) return -1;
  return qpfCloseFile(*file);
}

int qpfPutFileBody(qpfFile* output, qpfFile* source, qpfFile* library) {
  if (output == nullptr || source == nullptr) return qpgNullPointer("qpfPutFileBody");
  // The source's type decides the encoding, not the output's. The write functions below create the
  // output with the source's type, so the two agree.
  switch (source->type) {
    case kqpfTypeText2: return RWLfileWrite(output, source);
    case kqpfTypeBinary2: return qpfPutFileBody(output, source);
    // note: only the version-1 writers take the library: they look up there
    // the materials that the file does not hold.
    case kqpfTypeText1: return qpfPutV1FileBody(output, source, library);
    case kqpfTypeBinary1: return qpfPutB1FileBody(output, source, library);
    default:
      return qpgFail(kErrWrongState, "File [%s] has invalid file type for qpfPutFileBody.", qpfGetFileName(source));
  }
}

namespace {

// Takes over the output record: it is closed and freed even when writing the body failed, so
// callers must not use it afterwards.
int writeTo(qpfFile* output, qpfFile* source, qpfFile* library) {
  int result = qpfPutFileBody(output, source, library);
  // note: the close flushes; a failure there is a failed write too.
  if (qpfCloseFile(output) != 0) result = -1;
  qpfFreeFile(output);
  return result;
}

bool refuseEmpty(const char* name, qpfFile* source) {
  if (!kqt::qEdition().writeRefusesEmpty) return false;
  // Only the empty-file error refuses the write. A source that fails the check for another reason
  // gives false here and is still written. The error code is read only after a failed check, so an
  // older one is not mistaken for this result.
  if (qpfCheckFile(source) != 0 && qpgLogState.lastError == kErrEmptyFile) {
    qpgFail(kErrEmptyFile, "Attmept to write empty file [%s].\n", name != nullptr ? name : "Std Out");
    return true;
  }
  return false;
}

}  // namespace

int qpfWriteAnyFile(const char* name, qpfFile* source, qpfFile* library) {
  if (source == nullptr) return qpgNullPointer("qpfWriteAnyFile");
  // Tested before qpfCreateFile, so a refused source never gets as far as creating the output.
  if (refuseEmpty(name, source)) return -1;
  qpfFile* output = qpfCreateFile(name, source->format, source->type);
  if (output == nullptr) return -1;
  return writeTo(output, source, library);
}

// Works like qpfWriteAnyFile but leaves out refuseEmpty, which spares a second walk over a source
// that the caller has already checked.
int qpfWriteAnyCheckedFile(const char* name, qpfFile* source, qpfFile* library) {
  if (source == nullptr) return qpgNullPointer("qpfWriteAnyFile");
  qpfFile* output = qpfCreateFile(name, source->format, source->type);
  if (output == nullptr) return -1;
  return writeTo(output, source, library);
}

int qpfWriteAnyHandle(qflFile* stream, const char* name, qpfFile* source, qpfFile* library) {
  if (source == nullptr || stream == nullptr) return qpgNullPointer("qpfWriteAnyHandle");
  // No output record has taken the stream over yet at this point, so a refusal has to close it
  // here.
  if (refuseEmpty(name, source)) {
    (void)qflClose(stream);
    return -1;
  }
  qpfFile* output = qpfCreateFileHandle(stream, name, source->format, source->type);
  if (output == nullptr) return -1;
  return writeTo(output, source, library);
}
