// Format detection: content tests on the first bytes first, then the last
// three characters of the name. The tests look at a memory handle's bytes from
// its position without consuming them (every record reads through one).
#include <cstring>
#include <string_view>

#include "image/nqrfile.h"
#include "image/pibmp.h"
#include "image/pigif.h"
#include "image/pinqrrw.h"
#include "image/pipxw.h"
#include "image/pisgi.h"
#include "image/pitga.h"
#include "image/pitiff.h"
#include "image/piwqkrw.h"
#include "util/edition.h"

namespace {

// The bytes from the handle's position on, when it is a memory read handle.
std::string_view peek(const qflFile* file) {
  if (file == nullptr || file->backing != QflBacking::MemoryRead || file->memData == nullptr) return {};
  if (file->position < 0 || static_cast<uint64_t>(file->position) >= file->memSize) return {};
  const size_t at = static_cast<size_t>(file->position);
  return {reinterpret_cast<const char*>(file->memData) + at, file->memSize - at};
}

// note: a file shorter than the magic being tested does not match it.
bool startsWith(const qflFile* file, std::string_view magic) { return peek(file).starts_with(magic); }

bool nameEndsIn(const qflFile* file, std::string_view lower, std::string_view upper) {
  const std::string_view name(file->name);
  return name.ends_with(lower) || name.ends_with(upper);
}

}  // namespace

bool NQRknowsBundles() { return kqt::qEdition().image != kqt::ImageVariant::Img2pxw; }

bool NQRisGIF(const qflFile* file) { return startsWith(file, "GIF"); }
bool NQRisBMP(const qflFile* file) { return startsWith(file, "BM"); }

// note: the SGI magic is the 16-bit value 474 read big-endian.
bool NQRisSGI(const qflFile* file) { return startsWith(file, "\x01\xda"); }
bool NQRisNQR(const qflFile* file) { return startsWith(file, "MRV-NQR2"); }
bool NQRisWQK(const qflFile* file) { return startsWith(file, "MRV-WQK2"); }
bool NQRisTGA(const qflFile* file) { return file != nullptr && nameEndsIn(file, "tga", "TGA"); }
bool NQRisTIFF(const qflFile* file) { return file != nullptr && nameEndsIn(file, "tif", "TIF"); }
bool NQRisPXW(const qflFile* file) { return file != nullptr && nameEndsIn(file, "pxw", "PXW"); }
