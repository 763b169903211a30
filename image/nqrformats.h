// Format dispatch of the image library: one row per format with its
// detection test, reader and writer (null where the format has none), in the
// order detection tries them. nqrfile.cpp reaches every format module through
// this table only; the modules themselves depend on the record (nqrfile.h).
#pragma once

#include <cstdint>
#include <span>

#include "image/nqrfile.h"

struct NqrFormatOps {
  int32_t format;                          // NqrFormat
  bool (*detect)(const qflFile* file);     // nothing consumed
  int (*load)(NQRfile* file);              // 0, or non-zero after a report
  int (*save)(NQRfile* destination, NQRfile* source);  // 0, or -1 after a report
};

// Every row, in detection order.
std::span<const NqrFormatOps> NQRformatTable();

// The row of a format number as this build knows it (the img2pxw build has no
// bundles: 7 is unknown to it), or null.
const NqrFormatOps* NQRformatOps(int32_t format);
