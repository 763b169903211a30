// flread: little-endian values read through a qflFile. Each reader takes the
// whole value or array in one request; when fewer bytes arrive it stores
// 0x2001, reports "File [%s] position %d, Read failure\n" (handle name and its
// position after the short read) when the error level is >= 0, and gives -1;
// otherwise it reverses each value's bytes when the handle's swap flag is set
// and gives 0. The real converters read 4- or 8-byte reals and store them in
// the other precision (the qpf real readers of the file library wrap these).
//
// Limits: counts are element counts; count * size is checked for overflow
// (an impossible request is a short read). Nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/flfile.h"

[[nodiscard]] int qflRead8(qflFile* file, void* value);
[[nodiscard]] int qflRead16(qflFile* file, void* value);
[[nodiscard]] int qflRead16Array(qflFile* file, size_t count, void* values);
[[nodiscard]] int qflRead32(qflFile* file, void* value);
[[nodiscard]] int qflRead32Array(qflFile* file, size_t count, void* values);
[[nodiscard]] int qflRead64(qflFile* file, void* value);
[[nodiscard]] int qflRead64Array(qflFile* file, size_t count, void* values);
// count raw bytes, never swapped.
[[nodiscard]] int qflReadBytes(qflFile* file, void* data, size_t byteCount);

// Real converters: a 4-byte float into a float or a double, an 8-byte double
// into a double or a float (rounded to nearest; out-of-range values become
// infinities as the conversion rules say).
[[nodiscard]] int qflReadFloat(qflFile* file, float* value);
[[nodiscard]] int qflReadDoubleToFloat(qflFile* file, float* value);
[[nodiscard]] int qflReadFloatToDouble(qflFile* file, double* value);
[[nodiscard]] int qflReadDouble(qflFile* file, double* value);
[[nodiscard]] int qflReadFloatArray(qflFile* file, size_t count, float* values);
[[nodiscard]] int qflReadDoubleToFloatArray(qflFile* file, size_t count, float* values);
[[nodiscard]] int qflReadFloatToDoubleArray(qflFile* file, size_t count, double* values);
[[nodiscard]] int qflReadDoubleArray(qflFile* file, size_t count, double* values);
