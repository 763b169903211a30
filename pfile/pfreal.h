// pfreal: the real-value readers and the real writer of a file record. They
// read 4- or 8-byte reals through the record's qflFile handle (swapping as the
// handle says) and convert between the file's real precision and the model's
// single-precision floats; qpfWriteReal writes in the file's precision.
//
// Order of calls: any, on a record whose stream is open. A reader that holds
// a qpfRealReaders pair takes kQpfSingleRealReaders at the start of a file and
// qpfRealReadersFor(1) once the header announces double precision.
//
// Results: 0, or -1 after a short read (reported by the value readers, the
// value stored as 0), or a null-pointer report when the record or its stream
// is missing. Nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

struct qpfFile;

[[nodiscard]] int qpfReadFloat(qpfFile* file, float* value);
[[nodiscard]] int qpfReadDoubleToFloat(qpfFile* file, float* value);
[[nodiscard]] int qpfReadFloatToDouble(qpfFile* file, double* value);
[[nodiscard]] int qpfReadDouble(qpfFile* file, double* value);
[[nodiscard]] int qpfReadFloatArray(qpfFile* file, size_t count, float* values);
[[nodiscard]] int qpfReadDoubleToFloatArray(qpfFile* file, size_t count, float* values);
[[nodiscard]] int qpfReadFloatToDoubleArray(qpfFile* file, size_t count, double* values);
[[nodiscard]] int qpfReadDoubleArray(qpfFile* file, size_t count, double* values);

// The float as 4 bytes when the file's precision is single (0), else as an
// 8-byte double. Gives the bytes written, or -1 (see flwrite.h).
int qpfWriteReal(qpfFile* file, float value);

// The pair of readers a binary reader uses for the reals of one file.
struct qpfRealReaders {
  int (*readOne)(qpfFile* file, float* value);
  int (*readArray)(qpfFile* file, size_t count, float* values);
};
extern const qpfRealReaders kQpfSingleRealReaders;  // qpfReadFloat, qpfReadFloatArray
extern const qpfRealReaders kQpfDoubleRealReaders;  // qpfReadDoubleToFloat, qpfReadDoubleToFloatArray
// The pair for a precision: 0 single, anything else double.
const qpfRealReaders& qpfRealReadersFor(int32_t precision);
