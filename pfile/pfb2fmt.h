// Block format of version-2 binary geometry and material files ("MRV-KWL2").
//
// A file is the 8-byte magic followed by tagged blocks that nest by length.
// Each block starts with a 16-bit tag word W and a length field whose size is
// given by bits 14-15 of W (0: one byte, 1: u16, 2: i32, 3: invalid); the
// length counts the body after the header, and a nesting block's body is the
// complete headers and bodies of its children. Bits 0-7 are the tag number,
// bit 13 marks the attribute class, bits 8-11 are zero in every defined tag
// and bit 12 is not part of the tag.
//
// This module holds only the format facts shared by the reader (pfb2read) and
// the writer (pfb2writ): the tag numbers, the two 256-entry class tables, and
// encoding and decoding of block headers on byte buffers. It owns nothing and
// keeps no state; the class tables depend on the build (the kwl tool line has
// no strip lists, point lists or point sizes), so lookups take the profile.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "util/edition.h"

// The magic that opens every file of this encoding: 8 bytes, no terminator.
inline constexpr char kKwl2Magic[8] = {'M', 'R', 'V', '-', 'K', 'W', 'L', '2'};
inline constexpr size_t kKwl2MagicSize = sizeof(kKwl2Magic);

// Tag numbers. Plain tags are below 0x2000; attribute tags carry bit 13.
namespace kwl2 {
// Structure.
inline constexpr unsigned kComment0 = 0x00;  // read as the comment, never written
inline constexpr unsigned kHeader = 0x03;
inline constexpr unsigned kComment = 0x04;
inline constexpr unsigned kEnd = 0x05;
// Material file sections.
inline constexpr unsigned kTexture = 0x10;
inline constexpr unsigned kTexMap = 0x11;
inline constexpr unsigned kTexMinify = 0x12;
inline constexpr unsigned kTexMagnify = 0x13;
inline constexpr unsigned kTexAlpha = 0x14;
inline constexpr unsigned kTexWrapU = 0x15;
inline constexpr unsigned kTexWrapV = 0x16;
inline constexpr unsigned kTexDetail = 0x17;
inline constexpr unsigned kTexBitslice = 0x18;
inline constexpr unsigned kMaterial = 0x20;
inline constexpr unsigned kMatTexture = 0x21;
inline constexpr unsigned kMatEnvironment = 0x22;  // newest converter build only
inline constexpr unsigned kMatAmbient = 0x23;
inline constexpr unsigned kMatDiffuse = 0x24;
inline constexpr unsigned kMatSpecular = 0x25;
inline constexpr unsigned kMatEmissive = 0x26;
inline constexpr unsigned kMatOpacity = 0x27;
inline constexpr unsigned kMatRamp = 0x28;
inline constexpr unsigned kRamp = 0x30;
inline constexpr unsigned kRampData = 0x31;
// Geometry file sections.
inline constexpr unsigned kObject = 0x40;
inline constexpr unsigned kLOD = 0x41;
inline constexpr unsigned kPatch = 0x42;
inline constexpr unsigned kPolygon = 0x43;     // 'C'
inline constexpr unsigned kTristrip = 0x44;    // 'D'
inline constexpr unsigned kPolystrip = 0x45;   // 'E'
inline constexpr unsigned kPmesh = 0x46;       // 'F'
inline constexpr unsigned kCList3 = 0x47;      // connection list of triangles
inline constexpr unsigned kSphereList = 0x48;  // 'H'
inline constexpr unsigned kSphereData = 0x49;
inline constexpr unsigned kLine = 0x4A;  // 'J'
inline constexpr unsigned kText = 0x4B;  // 'K'
inline constexpr unsigned kTextString = 0x4C;
inline constexpr unsigned kCListN = 0x4D;     // connection list, pcount byte first
inline constexpr unsigned kSList = 0x4E;      // strip list
inline constexpr unsigned kPointList = 0x50;  // 'P'
inline constexpr unsigned kBoundary = 0x70;
inline constexpr unsigned kBoundBox = 0x71;
inline constexpr unsigned kBoundSphere = 0x72;
inline constexpr unsigned kVertexList = 0x80;      // plus the vertex format flags
inline constexpr unsigned kVertexFlagMask = 0x0B;  // normal 1, colour 2, texture 8
// Attribute tags.
inline constexpr unsigned kAttrComment = 0x2000;
inline constexpr unsigned kVersion = 0x2002;
inline constexpr unsigned kDate = 0x2003;
inline constexpr unsigned kTime = 0x2004;
inline constexpr unsigned kScale = 0x2005;
inline constexpr unsigned kPrecision = 0x2006;
inline constexpr unsigned kFileType = 0x2007;
inline constexpr unsigned kName = 0x2008;
inline constexpr unsigned kUnit = 0x2009;
inline constexpr unsigned kDropped = 0x200A;  // one byte, read and dropped
inline constexpr unsigned kFMaterial = 0x2030;
inline constexpr unsigned kBMaterial = 0x2031;
inline constexpr unsigned kPlane = 0x2032;
inline constexpr unsigned kDrawMode = 0x2033;
inline constexpr unsigned kDecal = 0x2034;
inline constexpr unsigned kFacet = 0x2035;
inline constexpr unsigned kVertexFormat = 0x2036;
inline constexpr unsigned kSpecial = 0x2037;
inline constexpr unsigned kLock = 0x2039;
inline constexpr unsigned kDiceV = 0x2040;
inline constexpr unsigned kDiceU = 0x2041;
inline constexpr unsigned kThickness = 0x2042;
inline constexpr unsigned kFont = 0x2043;
inline constexpr unsigned kTextScale = 0x2044;
inline constexpr unsigned kOrientation = 0x2045;
inline constexpr unsigned kDistance = 0x2046;
inline constexpr unsigned kReference = 0x2047;
inline constexpr unsigned kTransition = 0x2048;
inline constexpr unsigned kPointSize = 0x2049;
inline constexpr unsigned kBoundAuto = 0x2070;
inline constexpr unsigned kBoundLOD = 0x2071;
inline constexpr unsigned kBoundObject = 0x2072;

// The reader's block-end stack: the base entry and at most 9 open blocks.
inline constexpr int kMaxBlockDepth = 9;
}  // namespace kwl2

// Tag classes of the class tables.
enum class Kwl2Class : uint8_t { Unknown = 0, Leaf = 1, Nesting = 3 };

// The tag of a block: W with bits 12, 14 and 15 cleared.
constexpr unsigned qpfBlockTag(unsigned word) {
  return word & 0x2FFFu;
}

// The length size code of a tag word (bits 14-15): 0, 1, 2, or 3 (invalid).
constexpr unsigned qpfBlockLengthCode(unsigned word) {
  return (word >> 14) & 3u;
}

// The bytes of the length field that follows the tag word under a valid
// length code (0, 1 or 2): 1, 2 or 4.
constexpr size_t qpfBlockLengthFieldBytes(unsigned code) {
  return code == 0 ? 1 : (code == 1 ? 2 : 4);
}

// The length a header's field holds, from its first byte `field` (as many
// bytes as qpfBlockLengthFieldBytes gives); the 4-byte form is signed.
inline int64_t qpfBlockLengthField(const uint8_t* field, unsigned code) {
  uint32_t raw = field[0];
  if (code >= 1) raw |= static_cast<uint32_t>(field[1]) << 8;
  if (code == 2) raw |= static_cast<uint32_t>(field[2]) << 16 | static_cast<uint32_t>(field[3]) << 24;
  return code == 2 ? static_cast<int64_t>(static_cast<int32_t>(raw)) : raw;
}

// The class of a tag word under the given build's tables; a word with any of
// bits 8-11 set is Unknown.
Kwl2Class qpfBlockClass(unsigned word, const kqt::Edition& edition);

// The bytes of a block header for a body of `bodyLength` bytes: 3 up to 255,
// 4 up to 65535, else 6. `bodyLength` must not be negative.
constexpr int qpfBlockHeaderSize(int64_t bodyLength) {
  return bodyLength <= 0xFF ? 3 : (bodyLength <= 0xFFFF ? 4 : 6);
}

// The largest body a header can describe (the i32 length form).
inline constexpr int64_t kKwl2MaxBodyLength = 0x7FFFFFFF;

// Encodes the header of a block with the given tag (masked to its low 14
// bits) and body length into `out` (at least 6 bytes); gives the header size.
// `bodyLength` must lie in 0 .. kKwl2MaxBodyLength.
// note: inline, as the writer encodes one or two headers per geometry.
inline int qpfEncodeBlockHeader(uint8_t* out, unsigned tag, int64_t bodyLength) {
  assert(bodyLength >= 0 && bodyLength <= kKwl2MaxBodyLength);
  const int size = qpfBlockHeaderSize(bodyLength);
  unsigned word = tag & 0x3FFFu;
  if (size == 4) word += 0x4000u;
  if (size == 6) word += 0x8000u;
  out[0] = static_cast<uint8_t>(word & 0xFF);
  out[1] = static_cast<uint8_t>(word >> 8);
  const auto length = static_cast<uint32_t>(bodyLength);
  for (int i = 0; i < size - 2; ++i) out[2 + i] = static_cast<uint8_t>(length >> (8 * i));
  return size;
}

// True when every one of the `count` indices lies in 0 .. vertexCount - 1
// (none does for a pool of no vertices or fewer; no indices always pass).
// note: for an index v >= 0, (vertexCount - 1) - v turns negative exactly
// when v is past the pool, and a negative v has its own sign bit, so one OR
// of both signs over the list answers for all of it; the loop has no
// compare to wait on and is taken four or eight lanes at a time.
inline bool qpfIndicesInPool(const int32_t* indices, int64_t count, int32_t vertexCount) {
  const uint32_t last = static_cast<uint32_t>(vertexCount < 0 ? 0 : vertexCount) - 1u;
  uint32_t signs = 0;
  for (int64_t i = 0; i < count; ++i) {
    const auto v = static_cast<uint32_t>(indices[i]);
    signs |= v | (last - v);
  }
  return (signs >> 31) == 0;
}

// Result of decoding a block header from a byte span.
struct Kwl2BlockHeader {
  unsigned word;       // the tag word as stored
  unsigned tag;        // qpfBlockTag(word)
  int64_t bodyLength;  // the length field (an i32 form may be negative)
  int headerSize;      // bytes the header took: 3, 4 or 6
};

// Decodes one block header from `bytes` (`byteCount` available). Gives 0 and
// fills `header`; 1 when the bytes end inside the header; 2 for length code 3.
int qpfDecodeBlockHeader(const uint8_t* bytes, size_t byteCount, Kwl2BlockHeader* header);
