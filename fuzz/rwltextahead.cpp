// Fuzz target of the binary reader with the version-2 text written ahead
// (small steps, so that short inputs reach it): the file written ahead and
// then written whole must hold the plain write's bytes, and a read that
// fails frees nothing the text's threads still read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/quietlog.h"
#include "pfile/pfb2read.h"
#include "pfile/pfbody.h"
#include "pfile/pfmodel.h"
#include "pfile/pfv2writ.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

// The file the text goes ahead to, in memory.
struct Ahead {
  FILE* stream = nullptr;
  static qflFile* open(void* context, const qpfFile*) {
    auto* self = static_cast<Ahead*>(context);
    const int descriptor = memfd_create("ahead", 0);
    if (descriptor < 0) return nullptr;
    self->stream = fdopen(descriptor, "w+");
    if (self->stream == nullptr) {
      close(descriptor);
      return nullptr;
    }
    return qflOpenStream(self->stream, true, "ahead");
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> all;
    const int descriptor = fileno(stream);
    uint8_t chunk[1 << 14];
    for (off_t at = 0;;) {
      const ssize_t n = pread(descriptor, chunk, sizeof chunk, at);
      if (n <= 0) break;
      all.insert(all.end(), chunk, chunk + n);
      at += n;
    }
    return all;
  }
};

std::vector<uint8_t> plainText(qpfFile* file) {
  std::vector<uint8_t> sink;
  qpfFile* out = qpfCreateFileHandle(qflOpenMemoryWrite(&sink, "plain"), "plain", file->format, kqpfTypeText2);
  if (RWLfileWrite(out, file) != 0) std::abort();
  qpfFreeFile(out);
  return sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // note: larger inputs only slow the search; every guard is reached small.
  if (size > (size_t{1} << 20)) return 0;
  fuzzQuietLog();
  kqt::qSetEdition(kqt::kEditionConverterNewest);
  RWLsetTextAheadSteps(4, 1 + size % 3);
  qpfFile* file = qpfOpenFileHandle(qflOpenMemory(data, size, "fuzz"), "fuzz.hqm");
  if (file == nullptr) return 0;
  Ahead ahead;
  RWLTextAhead* text = RWLbeginTextAhead(file, &Ahead::open, &ahead);
  const int result = qpfGetFileBody(file);
  (void)qpfCloseFile(file);
  if (result == 0 && RWLtextAheadOpened(text)) {
    const std::vector<uint8_t> plain = plainText(file);
    if (RWLwriteTextAhead(text, file) != 0 || ahead.bytes() != plain) std::abort();
  }
  RWLendTextAhead(text);
  if (ahead.stream != nullptr) std::fclose(ahead.stream);
  qpfFreeFile(file);
  return 0;
}
