// Fuzz target of hqmcat's join: the input is read as a binary model and,
// when the reader takes it, joined twice into a fresh cat record (the second
// join exercises the same-name rule and the unit and scale switch); the
// joined record is then checked and released.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/quietlog.h"
#include "pfile/pfbody.h"
#include "pfile/pfcheck.h"
#include "pfile/pfmodel.h"
#include "tools/hqmcat.h"
#include "tools/tlsettings.h"
#include "util/flfile.h"
#include "util/getparam.h"
#include "util/pgeneral.h"

namespace {

qpfFile* load(const uint8_t* data, size_t size) {
  qpfFile* file = qpfOpenFileHandle(qflOpenMemory(data, size, "fuzz"), "fuzz.hqm");
  if (file == nullptr) return nullptr;
  const int read = qpfGetFileBody(file);
  (void)qpfCloseFile(file);
  if (read != 0) {
    qpfFreeFile(file);
    return nullptr;
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (size_t{1} << 18)) return 0;
  fuzzQuietLog();
  qpfFile* first = load(data, size);
  if (first == nullptr) return 0;
  qpfFile* second = load(data, size);
  qtlResetSettings();
  qgpResetIterator();
  char name[] = "hqmcat";
  char* argv[] = {name, nullptr};
  qtlGetHqmcatOptions(1, argv);
  // The second copy as if it were in the other units: the join scales it.
  if (second != nullptr) qpfSetFileUnits(second, qpfGetFileUnits(first) == 0 ? 1 : 0);
  if (qtlCatJoinFile(first) == 0 && second != nullptr) (void)qtlCatJoinFile(second);
  qpfFreeFile(first);
  if (second != nullptr) qpfFreeFile(second);
  qpfFile* joined = qtlCatRecord();
  if (joined == nullptr) std::abort();
  (void)qpfCheckFile(joined);
  qtlCatReleaseFile();
  return 0;
}
