// Fuzz target of the text readers' numeral index: the numbers of the bytes,
// read by runs of braced groups, whole lists and tokens, must be the same bit
// for bit whether the walks convert every numeral themselves or take them
// from the index the read-ahead's helpers make (here made over the whole span,
// or as for a reader that has gone past the index a third of the way in).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pfile/pfparser.h"

namespace {

constexpr std::size_t kMaxInput = 1 << 16;

const qppKeyword kKeys[] = {{258, "VERSION", 0}, {259, "POLYGON", 1}, {0, "", 0}};
constexpr const char kWhite[] = ", \t\n\r\x1a\f";
constexpr const char kStart[] = "/*abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr const char kEnd[] = ";,{}()= \t\n\r\x1a\f";

// Every number and token in order with the line count; the group readers
// take groups of three numbers, or of one to four where the first byte is
// that digit.
enum class Index { none, whole, pastReader };
std::vector<std::uint32_t> numbersOf(const std::uint8_t* data, std::size_t size, Index index) {
  qppParser* p = qppOpenMemory("fuzz", data, size, 3, kWhite, kStart, kEnd, 0, kKeys);
  if (index == Index::whole) qppIndexWindow(p);
  if (index == Index::pastReader) qppIndexWindowPast(p, size / 3);
  const int count = size > 0 && data[0] >= '1' && data[0] <= '4' ? data[0] - '0' : 3;
  std::vector<std::uint32_t> out;
  float values[16 * 4];
  const auto keep = [&](const float* v, int n) {
    for (int i = 0; i < n; ++i) {
      std::uint32_t b;
      std::memcpy(&b, &v[i], sizeof b);
      out.push_back(b);
    }
  };
  for (int n = 0; n < 1 << 20; ++n) {
    const int taken = n % 3 == 0 ? qppReadBracedList(p, count, 16, values) : qppReadBracedGroups(p, count, 16, values);
    if (taken > 0) {
      keep(values, count * taken);
      continue;
    }
    const int t = qppNextToken(p);
    if (t == kQppEof) break;
    if (t == kQppNumber) keep(&p->lastNumber, 1);
    out.push_back(static_cast<std::uint32_t>(t));
  }
  out.push_back(static_cast<std::uint32_t>(p->lineNumber));
  qppCloseFile(p);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  const std::vector<std::uint32_t> plain = numbersOf(data, size, Index::none);
  if (plain != numbersOf(data, size, Index::whole)) std::abort();
  if (plain != numbersOf(data, size, Index::pastReader)) std::abort();
  return 0;
}
