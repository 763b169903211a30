// Format detection: content tests on the first bytes first, then the last
// three characters of the name. The tests look at a memory handle's bytes from
// its position without consuming them (every record reads through one).
#include <cstring>
#include <string_view>

#include "image/nqrfile.h"
#include "image/nqrmsg.h"
#include "image/pibmp.h"
#include "image/pigif.h"
#include "util/edition.h"
#include "util/pgeneral.h"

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

bool isSgi(const qflFile* file) {
  const std::string_view bytes = peek(file);
  // note: the SGI magic is the 16-bit value 474 read big-endian.
  return bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0x01 && static_cast<uint8_t>(bytes[1]) == 0xda;
}

}  // namespace

bool NQRknowsBundles() { return kqt::qEdition().image != kqt::ImageVariant::Img2pxw; }

bool NQRisGIF(const qflFile* file) { return startsWith(file, "GIF"); }
bool NQRisBMP(const qflFile* file) { return startsWith(file, "BM"); }

int NQRfileFormat(const qflFile* file) {
  if (file == nullptr) return kNqrFormatUnknown;
  if (NQRisGIF(file)) return kNqrFormatGif;
  if (NQRisBMP(file)) return kNqrFormatBmp;
  if (isSgi(file)) return kNqrFormatSgi;
  if (startsWith(file, "MRV-NQR2")) return kNqrFormatNqr;
  // The img2pxw build has no bundle module: to it a bundle is unknown.
  if (startsWith(file, "MRV-WQK2") && NQRknowsBundles()) return kNqrFormatWqk;
  if (nameEndsIn(file, "tga", "TGA")) return kNqrFormatTga;
  if (nameEndsIn(file, "tif", "TIF")) return kNqrFormatTiff;
  if (nameEndsIn(file, "pxw", "PXW")) return kNqrFormatPxw;
  qpgFail(kNqrErrOpen, nqrmsg::kUnrecognised, file->name.c_str());
  return kNqrFormatUnknown;
}
