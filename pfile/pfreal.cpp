// The real readers and writer of a file record, over its qflFile handle.
#include "pfile/pfreal.h"

#include "pfile/pffile.h"
#include "util/flread.h"
#include "util/flwrite.h"
#include "util/pgeneral.h"

namespace {

// The record's handle, or null after a null-pointer report.
qflFile* handleOf(qpfFile* file, const char* caller) {
  // The file is tested before its stream is touched, and the public function's own name goes into
  // the report. Callers only have to turn the null into -1.
  if (file == nullptr || file->stream == nullptr) {
    qpgNullPointer(caller);
    return nullptr;
  }
  return file->stream;
}

// note: a short read leaves zeros, never bytes of an earlier value.
template <class T>
int zeroOnFailure(int result, T* values, size_t count) {
  // Clears the whole array, including elements read before the failure: with count 3 and a failure
  // at the second, all three become 0.
  if (result != 0)
    for (size_t i = 0; i < count; ++i) values[i] = T{};
  return result;
}

}  // namespace

int qpfReadFloat(qpfFile* file, float* value) {
  qflFile* handle = handleOf(file, "qpfReadFloat");
  // The read runs while the arguments are evaluated, so value is already written when
  // zeroOnFailure sees the result. With no handle the function gives -1 and leaves value
  // untouched, not zeroed; the other readers here do the same.
  return handle == nullptr ? -1 : zeroOnFailure(qflReadFloat(handle, value), value, 1);
}

int qpfReadDoubleToFloat(qpfFile* file, float* value) {
  qflFile* handle = handleOf(file, "qpfReadDoubleToFloat");
  return handle == nullptr ? -1 : zeroOnFailure(qflReadDoubleToFloat(handle, value), value, 1);
}

int qpfReadFloatToDouble(qpfFile* file, double* value) {
  qflFile* handle = handleOf(file, "qpfReadFloatToDouble");
  return handle == nullptr ? -1 : zeroOnFailure(qflReadFloatToDouble(handle, value), value, 1);
}

int qpfReadDouble(qpfFile* file, double* value) {
  qflFile* handle = handleOf(file, "qpfReadDouble");
  return handle == nullptr ? -1 : zeroOnFailure(qflReadDouble(handle, value), value, 1);
}

// count is in elements, not bytes, and values needs room for all of them, since a failure writes
// zeros to every one.
int qpfReadFloatArray(qpfFile* file, size_t count, float* values) {
  qflFile* handle = handleOf(file, "qpfReadFloatArray");
  return handle == nullptr ? -1 : zeroOnFailure(qflReadFloatArray(handle, count, values), values, count);
}

int qpfReadDoubleToFloatArray(qpfFile* file, size_t count, float* values) {
  qflFile* handle = handleOf(file, "qpfReadDoubleToFloatArray");
  return handle == nullptr ? -1
                           : zeroOnFailure(qflReadDoubleToFloatArray(handle, count, values), values, count);
}

int qpfReadFloatToDoubleArray(qpfFile* file, size_t count, double* values) {
  qflFile* handle = handleOf(file, "qpfReadFloatToDoubleArray");
  return handle == nullptr ? -1
                           : zeroOnFailure(qflReadFloatToDoubleArray(handle, count, values), values, count);
}

int qpfReadDoubleArray(qpfFile* file, size_t count, double* values) {
  qflFile* handle = handleOf(file, "qpfReadDoubleArray");
  return handle == nullptr ? -1 : zeroOnFailure(qflReadDoubleArray(handle, count, values), values, count);
}

int qpfWriteReal(qpfFile* file, float value) {
  qflFile* handle = handleOf(file, "qpfWriteReal");
  // Precision is taken from the record at each call, after handleOf has shown that file isn't
  // null. Success is a byte count here, so a test for 0 as with the readers would be wrong.
  return handle == nullptr ? -1 : qflWriteReal(handle, file->precision, value);
}

// Both pairs deliver floats through the same signatures, so a reader can switch pairs in mid-file
// without changing its calls.
const qpfRealReaders kQpfSingleRealReaders = {&qpfReadFloat, &qpfReadFloatArray};
const qpfRealReaders kQpfDoubleRealReaders = {&qpfReadDoubleToFloat, &qpfReadDoubleToFloatArray};

// The reference is to a constant of static lifetime, so callers may keep it.
const qpfRealReaders& qpfRealReadersFor(int32_t precision) {
  return precision == 0 ? kQpfSingleRealReaders : kQpfDoubleRealReaders;
}
