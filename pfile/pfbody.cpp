// Reading and writing file bodies through a file record: the binary reader
// with the content check behind it, the two-pass writer in front of a
// committed output.
#include "pfile/pfbody.h"

#include <optional>
#include <string>

#include "pfile/pfb2read.h"
#include "pfile/pfb2writ.h"
#include "pfile/pfbound.h"
#include "pfile/pfcheck.h"
#include "pfile/pffile.h"
#include "util/flfile.h"
#include "util/flname.h"
#include "util/pgeneral.h"
#include "util/platform.h"

namespace {

const char* nameOf(const qpfFile* file) {
  return file->name != nullptr ? file->name : "";
}

// Reads, checks and closes an opened record; frees it on any failure.
int loadOpened(qpfFile* record, qpfFile** file) {
  int result = qpfGetFileBody(record);
  if (qpfCloseFile(record) != 0) result = -1;
  if (result < 0) {
    qpfFreeFile(record);
    return -1;
  }
  *file = record;
  return 0;
}

// A write record around `stream` (taken over): mode write, the given format
// and encoding type.
qpfFile* newWriteRecord(qflFile* stream, const char* name, int32_t format, int32_t type) {
  qpfFile* record = qpfNewFile(name != nullptr ? name : "Std Out");
  record->mode = kqpfModeWrite;
  record->format = format;
  record->type = type;
  record->stream = stream;
  return record;
}

}  // namespace

int qpfGetFileBody(qpfFile* file) {
  if (file == nullptr) return qpgNullPointer("qpfGetFileBody");
  if (file->type != kqpfTypeBinary2) {
    return qpgFail(kErrWrongState, "File [%s] is of wrong type for qpfGetFileBody.", nameOf(file));
  }
  file->loadBoxKnown = 0;
  // note: the read's box covers only what it read, so it stands for the
  // model only when the record held no geometry before.
  const bool fresh = file->firstObject == nullptr;
  qpfReadSummary summary{};
  if (qpfBreadFileBodySummary(file, &summary) < 0) return -1;
  const int result = qpfCheckReadFileCounted(file, &summary.box, summary.counted ? summary.counts : nullptr);
  if (result == 0 && fresh) {
    for (int axis = 0; axis < 3; ++axis) {
      file->loadMinimum[axis] = summary.box.minimum[axis];
      file->loadMaximum[axis] = summary.box.maximum[axis];
    }
    file->loadBoxKnown = 1;
  }
  return result;
}

void qpfMarkFileAsLoaded(qpfFile* file, bool asLoaded) {
  if (file != nullptr) file->asLoaded = asLoaded ? 1 : 0;
}

bool qpfFileIsAsLoaded(const qpfFile* file) { return file != nullptr && file->asLoaded != 0; }

bool qpfGetLoadedBBox(const qpfFile* file, float minimum[3], float maximum[3]) {
  if (!qpfFileIsAsLoaded(file) || file->loadBoxKnown == 0) return false;
  for (int axis = 0; axis < 3; ++axis) {
    minimum[axis] = file->loadMinimum[axis];
    maximum[axis] = file->loadMaximum[axis];
  }
  return true;
}

int qpfLoadFile(const char* name, qpfFile** file) {
  if (file == nullptr) return qpgNullPointer("qpfLoadFile");
  *file = nullptr;
  qpfFile* record = qpfOpenFile(name);
  if (record == nullptr) return -1;
  return loadOpened(record, file);
}

int qpfLoadFileHandle(qflFile* stream, const char* name, qpfFile** file) {
  if (file == nullptr || stream == nullptr) return qpgNullPointer("qpfLoadFile");
  *file = nullptr;
  qpfFile* record = qpfOpenFileHandle(stream, name);
  if (record == nullptr) return -1;
  return loadOpened(record, file);
}

qpfFile* qpfCreateFile(const char* name, int32_t format, int32_t type) {
  const bool text = type == kqpfTypeText2 || type == kqpfTypeText1;
  qflFile* stream = qflOpen(name, text ? "w+" : "wb+", 0);
  if (stream == nullptr) return nullptr;
  return newWriteRecord(stream, name, format, type);
}

qpfFile* qpfCreateFileHandle(qflFile* stream, const char* name, int32_t format, int32_t type) {
  if (stream == nullptr) return nullptr;
  return newWriteRecord(stream, name, format, type);
}

int qpfPutFileBody(qpfFile* output, qpfFile* source) {
  if (output == nullptr || source == nullptr) return qpgNullPointer("qpfPutFileBody");
  if (output->type != kqpfTypeBinary2) {
    return qpgFail(kErrWrongState, "File %s is of wrong type for qpfPutFileBody.", nameOf(output));
  }
  return KWLfileWrite(output, source);
}

int qpfWriteFile(const char* name, qpfFile* file) {
  if (file == nullptr) return qpgNullPointer("qpfWriteFile");
  if (qpfCheckFile(file) < 0 && qpgLogState.lastError == kErrEmptyFile) {
    return qpgFail(kErrEmptyFile, "Attmept to write empty file [%s].\n", name != nullptr ? name : "Std Out");
  }
  return qpfWriteCheckedFile(name, file);
}

int qpfWriteCheckedFile(const char* name, qpfFile* file) {
  if (file == nullptr) return qpgNullPointer("qpfWriteFile");
  // note: a named output is written under a temporary name beside it, so an
  // old file of that name survives any failure until the new one is whole.
  std::string temporary;
  QsysStat status;
  const bool exists = name != nullptr && qsysStat(name, &status);
  // note: a target that is not a regular file (a named pipe, a device) is
  // written in place: a rename would replace the pipe or device itself.
  const bool inPlace = exists && !status.isDirectory && !status.isRegular;
  if (name != nullptr && !inPlace) {
    // note: the rename would replace a file that an open for writing must
    // not touch; such a target fails as its open would.
    if (exists && (status.isDirectory || !status.ownerWrite)) return -1;
    std::optional<std::string> tempName = qflTempName(name);
    if (!tempName) return -1;
    temporary = *tempName;
  }
  const char* target = name == nullptr || inPlace ? name : temporary.c_str();
  qpfFile* output = qpfCreateFile(target, file->format, kqpfTypeBinary2);
  if (output == nullptr) return -1;
  int result = qpfPutFileBody(output, file);
  if (qpfCloseFile(output) != 0) result = -1;
  qpfFreeFile(output);
  if (name == nullptr || inPlace) return result;
  if (result == 0 && qsysRename(temporary.c_str(), name) != 0) {
    result = qpgFail(kErrBackupFile, "Failed to rename [%s] to [%s]\n", temporary.c_str(), name);
  }
  if (result != 0) (void)qsysRemove(temporary.c_str());
  return result;
}
