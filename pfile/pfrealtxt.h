// pfrealtxt: the text of a real in the text files. A float is written in the
// "%g" style with the fewest significant digits, from 6 to 9, that read back
// to the same float, so binary -> text -> binary keeps every bit; where six
// digits read back the same the text is exactly "%g"'s.
//
// Order of calls: any. Ownership: the caller's buffer; qpfFormatReal
// allocates and keeps nothing. QpfRealTexts, a cache of the texts of recent
// reals for a writer that formats value after value, owns its table (96 KiB)
// and is one writer's own (not shared between threads). Limits: the text is what the text readers take back
// (digits, '.', an exponent "e+NN" / "e-NN", a leading '-'); an infinity or
// a NaN, which no field of a model holds, comes out as "%.9g" would write it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// Bytes a buffer for qpfFormatReal needs (the longest text is 15 bytes).
inline constexpr std::size_t kQpfRealTextBytes = 24;

// Writes the text of value into buffer, which holds at least
// kQpfRealTextBytes bytes; no terminator. Gives the character count.
std::size_t qpfFormatReal(float value, char* buffer);

// The texts of recently written reals, by their bits: a model's values
// repeat (a soup writes every corner once for each polygon around it, a
// pmesh flattened into strips each pool vertex once for each strip through
// it), and a hit copies the text qpfFormatReal made for the same bits, so
// the text is always qpfFormatReal's.
class QpfRealTexts {
 public:
  // Writes the text of value at out, which has room for kQpfRealTextBytes
  // bytes, any of which may be written; gives the end of the text.
  char* put(char* out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Entry& e = entries_[(bits * 0x9E3779B1u) >> (32 - kBits)];
    if (e.length != 0 && e.bits == bits) {
      std::memcpy(out, e.text, sizeof e.text);
      return out + e.length;
    }
    const std::size_t n = qpfFormatReal(value, out);
    if (n <= sizeof e.text) {
      e.bits = bits;
      e.length = static_cast<std::uint8_t>(n);
      std::memcpy(e.text, out, n);
    }
    return out + n;
  }

 private:
  static constexpr int kBits = 12;
  struct Entry {
    std::uint32_t bits = 0;
    std::uint8_t length = 0;  // 0: empty
    char text[16] = {};       // note: copied whole, which the caller's room allows
  };
  static_assert(sizeof(Entry::text) <= kQpfRealTextBytes);
  std::unique_ptr<Entry[]> entries_{new Entry[std::size_t{1} << kBits]};
};
