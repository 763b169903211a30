// Little-endian value readers over a qflFile, with the short-read report.
#include "util/flread.h"

#include <cstring>

#include "util/checked.h"

namespace {

// Reads fixed-size values through a qflFile and puts their bytes in host order when the handle
// asks for it. The public readers lead to readValues, which makes one raw request, checks its
// length and then swaps in place. A failed length check goes through shortRead, so the error code
// and message are the same for all of them. The readers that change precision go through a local
// variable of the file's type first.
void reverseEach(void* values, size_t count, size_t size) {
  auto* bytes = static_cast<unsigned char*>(values);
  for (size_t i = 0; i < count; ++i) {
    unsigned char* v = bytes + i * size;
    // The two indexes meet in the middle: four bytes swap 0 with 3 and 1 with 2. The size must be
    // at least 1, or size - 1 would wrap.
    for (size_t a = 0, b = size - 1; a < b; ++a, --b) {
      unsigned char t = v[a];
      v[a] = v[b];
      v[b] = t;
    }
  }
}

int shortRead(qflFile* file) {
  // Stored before the level test, so the code can be queried even when messages are off.
  qpgSetLastError(kErrShortRead);
  if (qpgLogState.errorLevel < 0) return -1;
  // note: the position is printed as the 32-bit value the message names.
  int32_t position = kqt::clampFloatToInt32(static_cast<double>(qflTell(file)));
  return qpgError("File [%s] position %d, Read failure\n", file != nullptr ? file->name.c_str() : "",
                  position);
}

int readValues(qflFile* file, size_t count, size_t size, void* values) {
  if (file == nullptr) return qpgNullPointer("qflRead");
  size_t byteCount = 0;
  // A product that overflows is refused before any reading, because a wrapped byte count would
  // look like a small, successful request.
  if (!kqt::checkedMul(count, size, &byteCount)) return shortRead(file);
  if (qflReadRaw(file, values, byteCount) != byteCount) return shortRead(file);
  // Swapping waits for a complete read. After a failure the buffer may hold some bytes still in
  // file order, so callers must not use it.
  if (file->swap != 0 && size > 1) reverseEach(values, count, size);
  return 0;
}

}  // namespace

int qflRead8(qflFile* file, void* value) {
  return readValues(file, 1, 1, value);
}
int qflRead16(qflFile* file, void* value) {
  return readValues(file, 1, 2, value);
}
int qflRead16Array(qflFile* file, size_t count, void* values) {
  return readValues(file, count, 2, values);
}
int qflRead32(qflFile* file, void* value) {
  return readValues(file, 1, 4, value);
}
int qflRead32Array(qflFile* file, size_t count, void* values) {
  return readValues(file, count, 4, values);
}
int qflRead64(qflFile* file, void* value) {
  return readValues(file, 1, 8, value);
}
int qflRead64Array(qflFile* file, size_t count, void* values) {
  return readValues(file, count, 8, values);
}
// Passing the length as the count and 1 as the size is what keeps the swap away from raw bytes.
int qflReadBytes(qflFile* file, void* data, size_t byteCount) {
  return readValues(file, byteCount, 1, data);
}

int qflReadFloat(qflFile* file, float* value) {
  return readValues(file, 1, 4, value);
}
int qflReadDouble(qflFile* file, double* value) {
  return readValues(file, 1, 8, value);
}

// The value goes through a local because eight bytes would overrun the float. On failure the
// caller's variable keeps its old content.
int qflReadDoubleToFloat(qflFile* file, float* value) {
  double wide = 0.0;
  if (readValues(file, 1, 8, &wide) != 0) return -1;
  *value = static_cast<float>(wide);
  return 0;
}

int qflReadFloatToDouble(qflFile* file, double* value) {
  float narrow = 0.0f;
  if (readValues(file, 1, 4, &narrow) != 0) return -1;
  *value = narrow;
  return 0;
}

int qflReadFloatArray(qflFile* file, size_t count, float* values) {
  return readValues(file, count, 4, values);
}
int qflReadDoubleArray(qflFile* file, size_t count, double* values) {
  return readValues(file, count, 8, values);
}

// Reads one element at a time, since the file's elements are wider than the destination's. After a
// failure the elements before it are already stored.
int qflReadDoubleToFloatArray(qflFile* file, size_t count, float* values) {
  for (size_t i = 0; i < count; ++i)
    if (qflReadDoubleToFloat(file, &values[i]) != 0) return -1;
  return 0;
}

// Also element by element: the four-byte values have to be widened singly. A failure part way
// leaves the earlier elements filled in.
int qflReadFloatToDoubleArray(qflFile* file, size_t count, double* values) {
  for (size_t i = 0; i < count; ++i)
    if (qflReadFloatToDouble(file, &values[i]) != 0) return -1;
  return 0;
}
