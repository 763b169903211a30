// Fuzz target of the version-1 text reader: read the bytes as a version-1
// text file; when that succeeds, write the records in that form and require
// the writing to read back (reals of the text reader are finite).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/pfalfile.h"
#include "pfile/pfmodel.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

constexpr std::size_t kMaxInput = 1 << 16;

qpfFile* readText(const void* data, std::size_t size, int* result) {
  qpfFile* f = qpfOpenAnyHandle(qflOpenMemory(data, size, "fuzz"), "fuzz", 0, 0);
  *result = -1;
  if (f != nullptr && f->type == kqpfTypeText1) *result = qpfGetFileBody(f, "tex/wood.tga");
  return f;
}

std::string writeText(qpfFile* f) {
  std::vector<std::uint8_t> bytes;
  f->type = kqpfTypeText1;
  if (qpfWriteAnyHandle(qflOpenMemoryWrite(&bytes, "fuzz-out"), "fuzz-out", f, nullptr) != 0) return std::string();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    kqt::qSetEdition(kqt::kEditionConverterNewest);
    qpgLogState.errorLevel = -1;
    qpgLogState.warningLevel = -1;
    return true;
  }();
  (void)ready;
  if (size > kMaxInput) return 0;
  int result = -1;
  qpfFile* f = readText(data, size, &result);
  if (f != nullptr && result == 0) {
    std::string once = writeText(f);
    if (once.empty()) std::abort();
    int again = -1;
    qpfFile* back = readText(once.data(), once.size(), &again);
    // note: version 1 keeps no materials apart, so a file whose content
    // check left only materials writes an empty file.
    if (again != 0 && qpgLogState.lastError != kErrEmptyFile) std::abort();
    qpfFreeFile(back);
  }
  if (f != nullptr) qpfFreeFile(f);
  return 0;
}
