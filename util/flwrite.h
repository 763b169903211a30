// flwrite: little-endian values written through a qflFile. Each writer copies
// the value, reverses its bytes when the swap flag is set (the caller's value
// is unchanged) and writes it in one request; it gives the number of bytes
// written. A short write stores 0x2002 and, when the error level is >= 0,
// reports "File [%s] write failue\n" and gives -1; with the error level below
// 0 it gives the bytes actually written. A failed write also marks the
// handle failed, so qflClose gives -1 and nothing is reported as success.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/flfile.h"

int qflWrite8(qflFile* file, int value);
int qflWriteU8(qflFile* file, unsigned value);
int qflWrite16(qflFile* file, int value);
int qflWriteU16(qflFile* file, unsigned value);
int qflWrite32(qflFile* file, int32_t value);
int qflWriteFloat(qflFile* file, float value);
int qflWrite64(qflFile* file, double value);
// count raw bytes, never swapped.
int qflWriteBytes(qflFile* file, const void* data, size_t byteCount);
// The short-write report of the writers above, for a write made by other
// means (qflWriteRaw) that came short: the error state, and the message
// unless error reports are off. Gives -1.
int qflReportShortWrite(qflFile* file);
// A real in the file's precision: 4 bytes when doublePrecision is 0, else 8.
int qflWriteReal(qflFile* file, int doublePrecision, float value);
