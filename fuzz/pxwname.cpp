// Fuzz target of img2pxw's name templates: the bytes split at the first NUL
// into a key and a name. Its messages go to standard error.
#include <cstdint>
#include <string_view>

#include "image/pxwname.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t nul = all.find('\0');
  const std::string_view key = all.substr(0, nul);
  const std::string_view name = nul == std::string_view::npos ? std::string_view() : all.substr(nul + 1);
  (void)qflNameCreate(name, "bk", 12, key, true);
  return 0;
}
