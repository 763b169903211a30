// Fuzz target of the version-2 text reader and its tokenizer: read the bytes
// as a text file; when that succeeds, write the records as text, read that
// back and require the same text again (the writer's output is a fixed point).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/pfalfile.h"
#include "pfile/pfcount.h"
#include "pfile/pfmodel.h"
#include "pfile/pfparser.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

constexpr std::size_t kMaxInput = 1 << 16;

qpfFile* readText(const std::uint8_t* data, std::size_t size, int* result) {
  qflFile* in = qflOpenMemory(data, size, "fuzz");
  qpfFile* f = qpfOpenAnyHandle(in, "fuzz", 0, 0);
  *result = -1;
  if (f == nullptr) return nullptr;
  // Only the text encoding is under test here; other magics are the binary
  // reader's target.
  if (f->type == kqpfTypeText2) *result = qpfGetFileBody(f, nullptr);
  return f;
}

std::string writeText(qpfFile* f) {
  std::vector<std::uint8_t> bytes;
  qflFile* out = qflOpenMemoryWrite(&bytes, "fuzz-out");
  f->type = kqpfTypeText2;
  if (qpfWriteAnyHandle(out, "fuzz-out", f, nullptr) != 0) return std::string();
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
  std::string input = "MRV-RWL2";
  input.append(reinterpret_cast<const char*>(data), size);
  int result = -1;
  qpfFile* f = readText(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), &result);
  if (f != nullptr && result == 0) {
    // The counts the read gathered are those of a count of the records.
    std::int32_t counts[kqpfCountSlots];
    std::memcpy(counts, f->counts, sizeof counts);
    (void)qpfCountFileContent(f);
    if (std::memcmp(counts, f->counts, sizeof counts) != 0) std::abort();
    std::string once = writeText(f);
    if (!once.empty()) {
      int again = -1;
      qpfFile* back = readText(reinterpret_cast<const std::uint8_t*>(once.data()), once.size(), &again);
      // note: a geometry file writes only its geometry sections, so a text
      // holding only materials under a geometry header reads back empty.
      if (again != 0 && qpgLogState.lastError != kErrEmptyFile) std::abort();
      if (again == 0 && writeText(back) != once) std::abort();
      if (back != nullptr) qpfFreeFile(back);
    }
  }
  if (f != nullptr) qpfFreeFile(f);

  // The tokenizer alone with its default sets, raw strings and a comment
  // character, over a stream (in windows) and every helper.
  static const qppKeyword kWords[] = {{258, "OBJECT", 0}, {259, "object", 1}, {0, "", 0}};
  qflFile* in = qflOpenMemory(data, size, "raw");
  qppParser* p = qppOpenFile("raw", in, 0, nullptr, nullptr, nullptr, '#', kWords);
  for (int n = 0; n < 100000; ++n) {
    int t = qppNextToken(p);
    if (t == kQppEof) break;
    if (qppTokenString(p, t) == nullptr) std::abort();
    std::int32_t whole = 0;
    if (n % 7 == 0 && qppNextInteger(p, &whole) == 0 && whole != qppNumberExact(p)) std::abort();
    if (n % 11 == 0) (void)qppReadToNextChar(p, ';');
    if (n % 13 == 0) qppSkipLine(p);
    if (n % 17 == 0) (void)qppPushBackToken(p, t);
  }
  qppCloseFile(p);
  (void)qflClose(in);

  // The braced readers against the tokens: where one takes a group, the
  // tokens give the same "{", numbers and "}"; where it does not, both go on
  // by one token; the lines stay in step.
  static constexpr char kWhite[] = ", \t\n\r\x1a\f";
  static constexpr char kStart[] = "/*abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static constexpr char kEnd[] = ";,{}()= \t\n\r\x1a\f";
  qflFile* windows = qflOpenMemory(data, size, "braced");
  qppParser* braced = qppOpenFile("braced", windows, 3, kWhite, kStart, kEnd, 0, kWords);
  qppParser* tokens = qppOpenMemory("tokens", data, size, 3, kWhite, kStart, kEnd, 0, kWords);
  std::vector<std::int32_t> run;
  for (int n = 0; n < 100000; ++n) {
    const int count = 1 + n % 4;
    float values[4];
    std::int32_t indexes[4];
    const bool asIndexes = n % 3 == 0;
    if (n % 5 == 4) {  // a run of indexes, as a strip list holds them
      run.clear();
      const std::size_t taken = qppReadIndexRun(braced, 1 << 20, &run);
      if (taken != run.size()) std::abort();
      for (const std::int32_t index : run) {
        if (qppNextToken(tokens) != kQppNumber || static_cast<float>(index) != tokens->lastNumber) std::abort();
      }
      if (taken > 0 && qppNumberExact(braced) != qppNumberExact(tokens)) std::abort();
      if (braced->lineNumber != tokens->lineNumber) std::abort();
      continue;
    }
    if (n % 7 == 6 || n % 11 == 10) {  // a run of up to three groups, bare or as a whole list
      float groupValues[12];
      const bool list = n % 7 != 6;
      const int groups = list ? qppReadBracedList(braced, count, 3, groupValues)
                              : qppReadBracedGroups(braced, count, 3, groupValues);
      if (groups < 0 || groups > 3) std::abort();
      if (groups > 0 && list && qppNextToken(tokens) != '{') std::abort();
      for (int g = 0; g < groups; ++g) {
        if (qppNextToken(tokens) != '{') std::abort();
        for (int i = 0; i < count; ++i) {
          if (qppNextToken(tokens) != kQppNumber) std::abort();
          if (std::memcmp(&groupValues[g * count + i], &tokens->lastNumber, sizeof(float)) != 0) std::abort();
        }
        if (qppNextToken(tokens) != '}') std::abort();
      }
      if (groups > 0 && list && qppNextToken(tokens) != '}') std::abort();
      if (groups > 0) {
        if (qppNumberExact(braced) != qppNumberExact(tokens) || braced->lineNumber != tokens->lineNumber) std::abort();
        continue;
      }
    }
    if (n % 13 == 12) {  // a run of up to three index groups
      std::int32_t faces[12];
      const int groups = qppReadBracedIndexGroups(braced, count, 3, faces, 1 << 20);
      if (groups < 0 || groups > 3) std::abort();
      for (int g = 0; g < groups; ++g) {
        if (qppNextToken(tokens) != '{') std::abort();
        for (int i = 0; i < count; ++i) {
          if (qppNextToken(tokens) != kQppNumber || static_cast<float>(faces[g * count + i]) != tokens->lastNumber)
            std::abort();
        }
        if (qppNextToken(tokens) != '}') std::abort();
      }
      if (groups > 0) {
        if (qppNumberExact(braced) != qppNumberExact(tokens) || braced->lineNumber != tokens->lineNumber) std::abort();
        continue;
      }
    }
    const int got = asIndexes ? qppReadBracedIndexes(braced, count, indexes, 1 << 20)
                              : qppReadBracedNumbers(braced, count, values);
    if (got == 1) {
      if (qppNextToken(tokens) != '{') std::abort();
      for (int i = 0; i < count; ++i) {
        if (qppNextToken(tokens) != kQppNumber) std::abort();
        const float want = asIndexes ? static_cast<float>(indexes[i]) : values[i];
        if (std::memcmp(&want, &tokens->lastNumber, sizeof want) != 0) std::abort();
      }
      if (qppNextToken(tokens) != '}' || qppNumberExact(braced) != qppNumberExact(tokens)) std::abort();
    } else {
      const int a = qppNextToken(braced);
      if (a != qppNextToken(tokens)) std::abort();
      if (a == kQppEof) break;
    }
    if (braced->lineNumber != tokens->lineNumber) std::abort();
  }
  qppCloseFile(braced);
  qppCloseFile(tokens);
  (void)qflClose(windows);
  return 0;
}
