// Texture record: defaults, the checked texel allocation and the accessors.
#include "image/nqrtexture.h"

#include <cstring>
#include <new>

#include "image/nqrmsg.h"
#include "util/pgeneral.h"

// Keeps texture records whose size and texels are set in separate steps: the size setter stores
// any value, and NQRcreateData later checks it through NQRtexelBytes before allocating. That check
// reads one limit shared by all textures, so lowering it affects later allocations and leaves
// existing texels alone. The accessors report a null texture and return without touching anything.
NQRwqkList::~NQRwqkList() {
  // Each node's next is moved out before the node is destroyed, so its destructor finds an empty
  // link and does not recurse.
  std::unique_ptr<NQRwqkImage> image = std::move(first);
  while (image) image = std::move(image->next);
}

std::unique_ptr<NQRtexture> NQRcreateTexture() { return std::make_unique<NQRtexture>(); }

void NQRfreeTexture(std::unique_ptr<NQRtexture> texture) { texture.reset(); }

namespace {
int64_t texelLimit = kNqrMaxTexelBytes;
}  // namespace

int64_t NQRtexelLimit() { return texelLimit; }

void NQRsetTexelLimit(int64_t byteCount) {
  // A value above kNqrMaxTexelBytes also restores the default, so the limit can be lowered but not
  // raised past it.
  texelLimit = byteCount > 0 && byteCount <= kNqrMaxTexelBytes ? byteCount : kNqrMaxTexelBytes;
}

int64_t NQRtexelBytes(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return -1;
  // note: the division keeps the test exact for any 64-bit factors.
  if (width > texelLimit / 4 / height) return -1;
  // With the default limit and height 16384, the quotient is 16384: that width passes with exactly
  // 1 GiB, and 16385 is refused.
  return width * height * 4;
}

uint8_t* NQRcreateData(NQRtexture* texture) {
  if (texture == nullptr) {
    qpgNullPointer("NQRcreateData");
    return nullptr;
  }
  qpgTrace(kMonitorImage, nqrmsg::kAllocating);
  const int64_t bytes = NQRtexelBytes(texture->width, texture->height);
  if (bytes < 0) {
    // The -1 covers both refusals, so the signs are tested again to pick the message.
    const bool positive = texture->width > 0 && texture->height > 0;
    qpgFail(kNqrErrBadData, positive ? nqrmsg::kTooLarge : nqrmsg::kBadSize, texture->width, texture->height);
    return nullptr;
  }
  try {
    texture->texels.assign(static_cast<size_t>(bytes), 0);
  } catch (const std::bad_alloc&) {
    // Old texels may not match the new size, so none are kept.
    texture->texels.clear();
    qpgFail(kNqrErrBadData, nqrmsg::kTooLarge, texture->width, texture->height);
    return nullptr;
  }
  return texture->texels.data();
}

int32_t NQRgetTextureSize(const NQRtexture* texture, int32_t* width, int32_t* height) {
  if (texture == nullptr) return qpgNullPointer("NQRgetTextureSize");
  if (width != nullptr) *width = texture->width;
  if (height != nullptr) *height = texture->height;
  return texture->height;
}

uint8_t* NQRgetTextureData(NQRtexture* texture) {
  if (texture == nullptr) {
    qpgNullPointer("NQRgetTextureData");
    return nullptr;
  }
  return texture->texels.empty() ? nullptr : texture->texels.data();
}

int NQRgetTextureType(const NQRtexture* texture) {
  if (texture == nullptr) return qpgNullPointer("NQRgetTextureType");
  return texture->type;
}

void NQRgetTextureBgColour(const NQRtexture* texture, uint8_t colour[4]) {
  if (texture == nullptr || colour == nullptr) {
    qpgNullPointer("NQRgetTextureBgColour");
    return;
  }
  std::memcpy(colour, texture->bgColour, 4);
}

void NQRsetTextureType(NQRtexture* texture, int type) {
  if (texture == nullptr) {
    qpgNullPointer("NQRsetTextureType");
    return;
  }
  // Only the low 8 bits are kept: 256 is stored as 0.
  texture->type = static_cast<uint8_t>(type);
}

void NQRsetTextureBgColour(NQRtexture* texture, const uint8_t colour[4]) {
  if (texture == nullptr || colour == nullptr) {
    qpgNullPointer("NQRsetTextureBgColour");
    return;
  }
  std::memcpy(texture->bgColour, colour, 4);
}

void NQRsetTextureSize(NQRtexture* texture, int32_t width, int32_t height) {
  if (texture == nullptr) {
    qpgNullPointer("NQRsetTextureSize");
    return;
  }
  texture->width = width;
  texture->height = height;
}
