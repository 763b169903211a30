// Fuzz target of the binary reader and the content check behind it. A file
// that reads is written to memory, and that output must read back and write
// again to the same bytes: the writer never makes a file the reader refuses.
#include "fuzz/quietlog.h"
#include "pfile/pfb2read.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pfile/pfb2writ.h"
#include "pfile/pfbody.h"
#include "pfile/pfmodel.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

std::vector<uint8_t> writeToMemory(qpfFile* content) {
  std::vector<uint8_t> sink;
  qpfFile* out = qpfCreateFileHandle(qflOpenMemoryWrite(&sink, "fuzz-out"), "fuzz-out", content->format,
                                     kqpfTypeBinary2);
  out->precision = content->precision;
  if (KWLfileWrite(out, content) != 0) std::abort();
  qpfFreeFile(out);
  return sink;
}

// Reads with the binary reader alone; null when the bytes do not read.
qpfFile* readFromMemory(const std::vector<uint8_t>& bytes) {
  qpfFile* file = qpfOpenFileHandle(qflOpenMemory(bytes.data(), bytes.size(), "fuzz-back"), "fuzz-back");
  if (file == nullptr) return nullptr;
  const int result = qpfBreadFileBody(file);
  (void)qpfCloseFile(file);
  if (result == 0) return file;
  qpfFreeFile(file);
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // note: larger inputs only slow the search; every guard is reached small.
  if (size > (size_t{1} << 20)) return 0;
  fuzzQuietLog();
  // The builds differ in their tag tables, version rule and end rule.
  const kqt::Edition* editions[] = {&kqt::kEditionHqm, &kqt::kEditionKwl, &kqt::kEditionConverterNewest};
  kqt::qSetEdition(*editions[size % 3]);
  qpfFile* file = qpfOpenFileHandle(qflOpenMemory(data, size, "fuzz"), "fuzz.hqm");
  if (file == nullptr) return 0;
  const int result = qpfGetFileBody(file);
  (void)qpfCloseFile(file);
  if (result == 0) {
    const std::vector<uint8_t> first = writeToMemory(file);
    qpfFile* again = readFromMemory(first);
    if (again == nullptr) std::abort();  // the writer made a file the reader refuses
    const std::vector<uint8_t> second = writeToMemory(again);
    qpfFile* third = readFromMemory(second);
    if (third == nullptr || writeToMemory(third) != second) std::abort();
    qpfFreeFile(third);
    qpfFreeFile(again);
  }
  qpfFreeFile(file);
  return 0;
}
