// Little-endian value writers over a qflFile, with the short-write report.
#include "util/flwrite.h"

#include <cerrno>
#include <cstring>

namespace {

// The Part's text, then the system's reason on a line of its own when known.
int reportShortWrite(const qflFile* file) {
  qpgError("File [%s] write failue\n", file->name.c_str());
  // A zero writeError means no system reason was recorded, so the line is left out rather than
  // printing a meaningless one.
  if (file->writeError != 0) qpgPrint("%s\n", std::strerror(file->writeError));
  return -1;
}

// The size must be from 1 to 8, the length of the local buffer; the callers here pass 1, 2, 4 or
// 8.
int writeValue(qflFile* file, const void* value, size_t size) {
  if (file == nullptr) return qpgNullPointer("qflWrite");
  unsigned char bytes[8];
  std::memcpy(bytes, value, size);
  if (file->swap != 0)
    for (size_t a = 0, b = size - 1; a < b; ++a, --b) {
      unsigned char t = bytes[a];
      bytes[a] = bytes[b];
      bytes[b] = t;
    }
  size_t put = qflWriteRaw(file, bytes, size);
  if (put == size) return static_cast<int>(size);
  // The code is stored even when reports are off, so a short count can still be explained
  // afterwards.
  qpgSetLastError(kErrShortWrite);
  // In this mode a short write gives a count and not -1, so a caller must compare the result with
  // the expected size instead of testing for a negative one.
  if (qpgLogState.errorLevel < 0) return static_cast<int>(put);
  return reportShortWrite(file);
}

}  // namespace

// Keeps the low eight bits, so -1 is written as 0xff and 300 as 44, without a range error.
int qflWrite8(qflFile* file, int value) {
  auto byte = static_cast<unsigned char>(value);
  return writeValue(file, &byte, 1);
}
int qflWriteU8(qflFile* file, unsigned value) {
  return qflWrite8(file, static_cast<int>(value & 0xffu));
}

// Values outside 16 bits wrap silently: 70000 is written as 4464.
int qflWrite16(qflFile* file, int value) {
  auto half = static_cast<uint16_t>(value);
  return writeValue(file, &half, 2);
}
int qflWriteU16(qflFile* file, unsigned value) {
  return qflWrite16(file, static_cast<int>(value & 0xffffu));
}

int qflWrite32(qflFile* file, int32_t value) {
  return writeValue(file, &value, 4);
}
int qflWriteFloat(qflFile* file, float value) {
  return writeValue(file, &value, 4);
}
int qflWrite64(qflFile* file, double value) {
  return writeValue(file, &value, 8);
}

// Writes straight from the caller's memory, with no local copy, so the eight-byte limit of
// writeValue does not apply.
int qflWriteBytes(qflFile* file, const void* data, size_t byteCount) {
  if (file == nullptr) return qpgNullPointer("qflWriteBytes");
  size_t put = qflWriteRaw(file, data, byteCount);
  if (put == byteCount) return static_cast<int>(byteCount);
  qpgSetLastError(kErrShortWrite);
  if (qpgLogState.errorLevel < 0) return static_cast<int>(put);
  return reportShortWrite(file);
}

int qflReportShortWrite(qflFile* file) {
  if (file == nullptr) return qpgNullPointer("qflReportShortWrite");
  qpgSetLastError(kErrShortWrite);
  // Unlike the writers, this gives -1 even with reports off, as it has no byte count to return.
  if (qpgLogState.errorLevel < 0) return -1;
  return reportShortWrite(file);
}

// The result is 4 or 8 on success, so the expected size depends on doublePrecision. Widening a
// float to double is exact and loses nothing.
int qflWriteReal(qflFile* file, int doublePrecision, float value) {
  if (doublePrecision == 0) return qflWriteFloat(file, value);
  return qflWrite64(file, static_cast<double>(value));
}
