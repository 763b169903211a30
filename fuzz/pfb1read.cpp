// Fuzz target of the version-1 binary reader: the bytes follow the banner;
// when they read, the records written in that form must read back and write
// the same bytes again (the writer's output is a fixed point).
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

qpfFile* readBinary(const std::string& bytes, int* result) {
  qpfFile* f = qpfOpenAnyHandle(qflOpenMemory(bytes.data(), bytes.size(), "fuzz"), "fuzz", 0, 0);
  *result = -1;
  if (f != nullptr && f->type == kqpfTypeBinary1) *result = qpfGetFileBody(f, "wood");
  return f;
}

std::string writeBinary(qpfFile* f) {
  std::vector<std::uint8_t> bytes;
  f->type = kqpfTypeBinary1;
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
  std::string input(kqpfV1Banner, sizeof kqpfV1Banner);
  input.append(reinterpret_cast<const char*>(data), size);
  int result = -1;
  qpfFile* f = readBinary(input, &result);
  if (f != nullptr && result == 0) {
    std::string once = writeBinary(f);
    if (once.empty()) std::abort();
    int again = -1;
    qpfFile* back = readBinary(once, &again);
    // note: version 1 keeps no materials apart, so a file whose content
    // check left only materials writes an empty file.
    if (again != 0 && qpgLogState.lastError != kErrEmptyFile) std::abort();
    if (again == 0 && writeBinary(back) != once) std::abort();
    qpfFreeFile(back);
  }
  if (f != nullptr) qpfFreeFile(f);
  return 0;
}
