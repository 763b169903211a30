// Texture record of the image library: one picture or texture in memory,
// always 4 bytes per texel (red, green, blue, alpha), row 0 the picture's
// bottom row.
//
// Order of calls: NQRcreateTexture, NQRsetTextureSize, NQRcreateData (the
// texels), then fill NQRgetTextureData; NQRaddTexture (nqrfile.h) hangs it
// under a file record, which then owns it. NQRfreeTexture frees a texture that
// no file record owns.
//
// Limits: width x height x 4 never exceeds the texel limit (kNqrMaxTexelBytes
// unless lowered); NQRcreateData refuses larger sizes (and sizes of 0 or less)
// instead of allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Texture types; bit 1 means colour, bit 0 alpha (for types 0 to 3).
enum NqrTextureType : uint8_t {
  kNqrTypeL = 0,
  kNqrTypeLA = 1,
  kNqrTypeRGB = 2,
  kNqrTypeRGBA = 3,
  kNqrTypeBundle = 4,
};

// Largest texel array the library makes: 1 GiB, so every texel count and
// every nqr pixel length fits a signed 32-bit value.
inline constexpr int64_t kNqrMaxTexelBytes = int64_t{1} << 30;

// One image of a wqk bundle's list: which slice it fills and its name.
struct NQRwqkImage {
  int32_t sliceType = 0;
  std::string name;
  std::unique_ptr<NQRwqkImage> next;
};

// The image list of a wqk bundle, in merge order.
struct NQRwqkList {
  uint32_t count = 0;
  std::unique_ptr<NQRwqkImage> first;
  NQRwqkList() = default;
  NQRwqkList(const NQRwqkList&) = delete;
  NQRwqkList& operator=(const NQRwqkList&) = delete;
  ~NQRwqkList();  // unlinks iteratively, so a long list cannot exhaust the stack
};

struct NQRtexture {
  uint8_t type = kNqrTypeRGBA;       // NqrTextureType
  int32_t sectionLength = 0;         // nqr texture section length, set by the nqr writer
  int32_t pixelLength = 0;           // nqr pixel block length, set by the nqr writer
  uint8_t bgColour[4] = {0, 0, 0, 0};  // background red, green, blue, alpha
  uint8_t componentWidth = 1;        // bytes per colour component in an nqr file; only 1 is valid
  int32_t width = 0;                 // texels per row
  int32_t height = 0;                // rows
  int32_t bytesPerTexel = 4;         // the wqk z-size; only 4 is valid
  std::unique_ptr<NQRwqkList> imageList;  // only for bundles
  std::vector<uint8_t> texels;       // width x height x 4 bytes, row 0 first
};

// Makes a texture with the defaults above; the caller owns it.
std::unique_ptr<NQRtexture> NQRcreateTexture();

// Frees a texture (its texels and image list). None is accepted.
void NQRfreeTexture(std::unique_ptr<NQRtexture> texture);

// Allocates width x height x 4 bytes of texels for the texture's size,
// replacing any old ones, and returns them; the bytes are cleared.
// Fails (code 0x7006, "Texture of %d x %d texels is too large\n", none) for a
// size of 0 or less, one whose texel bytes pass kNqrMaxTexelBytes, or when
// memory runs out: a size read from a file never ends the program.
// With monitor bit 0x10000 first prints "Allocating 24-bit storage\n".
uint8_t* NQRcreateData(NQRtexture* texture);

// Byte count of a width x height texel array, or -1 when either is 0 or less
// or the count passes the texel limit. Computed without overflow.
int64_t NQRtexelBytes(int64_t width, int64_t height);

// The texel limit in force: kNqrMaxTexelBytes unless lowered (fuzz targets
// lower it to keep runs fast). A value of 0 or less restores the default.
int64_t NQRtexelLimit();
void NQRsetTexelLimit(int64_t byteCount);

// Accessors. A null texture is reported as a null pointer naming the function.
int32_t NQRgetTextureSize(const NQRtexture* texture, int32_t* width, int32_t* height);  // gives height
uint8_t* NQRgetTextureData(NQRtexture* texture);
int NQRgetTextureType(const NQRtexture* texture);
void NQRgetTextureBgColour(const NQRtexture* texture, uint8_t colour[4]);
void NQRsetTextureType(NQRtexture* texture, int type);
void NQRsetTextureBgColour(NQRtexture* texture, const uint8_t colour[4]);
// Sets the size only; the texels are not touched.
void NQRsetTextureSize(NQRtexture* texture, int32_t width, int32_t height);
