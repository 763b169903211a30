// Class tables and block header encoding of the "MRV-KWL2" block format.
// The tables are built once at compile time from the tag lists; builds
// without strip lists or point lists see 0x4E, 0x50 and 0x2049 as unknown.
#include "pfile/pfb2fmt.h"

#include <array>

namespace {

using Table = std::array<Kwl2Class, 256>;

constexpr void setRange(Table& table, unsigned first, unsigned last, Kwl2Class cls) {
  for (unsigned i = first; i <= last; ++i) table[i] = cls;
}

constexpr Table makePlainTable() {
  Table t{};
  constexpr Kwl2Class L = Kwl2Class::Leaf;
  constexpr Kwl2Class N = Kwl2Class::Nesting;
  for (unsigned tag : {0x00u, 0x01u, 0x02u, 0x04u, 0x05u}) t[tag] = L;
  setRange(t, 0x11, 0x18, L);
  setRange(t, 0x21, 0x28, L);
  for (unsigned tag : {0x31u, 0x49u, 0x4Cu, 0x71u, 0x72u}) t[tag] = L;
  // Vertex lists: 0x80 plus the flags 1, 2 and 8; 0x83 and 0x8B (normal and
  // colour together) are not in the table.
  for (unsigned tag : {0x80u, 0x81u, 0x82u, 0x84u, 0x88u, 0x89u, 0x8Au, 0x8Cu, 0x90u, 0x91u, 0x92u, 0x94u})
    t[tag] = L;
  for (unsigned tag : {0x03u, 0x10u, 0x20u, 0x30u, 0x4Au, 0x4Bu, 0x4Du, 0x70u}) t[tag] = N;
  setRange(t, 0x40, 0x48, N);
  t[0x4E] = N;
  t[0x50] = N;
  return t;
}

constexpr Table makeAttributeTable() {
  Table t{};
  constexpr Kwl2Class L = Kwl2Class::Leaf;
  setRange(t, 0x00, 0x0A, L);
  setRange(t, 0x30, 0x37, L);
  t[0x39] = L;
  setRange(t, 0x40, 0x49, L);
  setRange(t, 0x70, 0x72, L);
  return t;
}

constexpr Table kPlainTable = makePlainTable();
constexpr Table kAttributeTable = makeAttributeTable();

}  // namespace

Kwl2Class qpfBlockClass(unsigned word, const kqt::Edition& edition) {
  if (word & 0x0F00u) return Kwl2Class::Unknown;
  const unsigned number = word & 0xFFu;
  if (word & 0x2000u) {
    if (number == 0x49 && !edition.hasPointLists) return Kwl2Class::Unknown;
    return kAttributeTable[number];
  }
  if (number == 0x4E && !edition.hasStripLists) return Kwl2Class::Unknown;
  if (number == 0x50 && !edition.hasPointLists) return Kwl2Class::Unknown;
  return kPlainTable[number];
}

int qpfDecodeBlockHeader(const uint8_t* bytes, size_t byteCount, Kwl2BlockHeader* header) {
  if (byteCount < 2) return 1;
  const unsigned word = bytes[0] | (static_cast<unsigned>(bytes[1]) << 8);
  const unsigned code = qpfBlockLengthCode(word);
  if (code == 3) return 2;
  const size_t fieldSize = code == 0 ? 1 : (code == 1 ? 2 : 4);
  if (byteCount - 2 < fieldSize) return 1;
  uint32_t length = 0;
  for (size_t i = 0; i < fieldSize; ++i) length |= static_cast<uint32_t>(bytes[2 + i]) << (8 * i);
  header->word = word;
  header->tag = qpfBlockTag(word);
  // note: the i32 form is signed; a negative length is the caller's to refuse.
  header->bodyLength =
      code == 2 ? static_cast<int64_t>(static_cast<int32_t>(length)) : static_cast<int64_t>(length);
  header->headerSize = static_cast<int>(2 + fieldSize);
  return 0;
}
