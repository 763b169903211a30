// The text of a real: the round-trip formatter over random floats (which
// mostly need eight or nine digits) and over short decimal values (six
// digits enough), beside the six-digit "%g" of to_chars that the text writer
// used before and printf's "%.9g", in the same run; and the way back, the
// tokenizer's vertex lines ("{x, y, z}" as the writer lays them out) read
// with the braced reader and token by token. Items are reals.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pfile/pfparser.h"
#include "pfile/pfrealtxt.h"

namespace {

constexpr int kValues = 1 << 16;

const std::vector<float>& values(bool shortDecimals) {
  static std::vector<float> sets[2];
  std::vector<float>& set = sets[shortDecimals ? 1 : 0];
  if (set.empty()) {
    std::mt19937 random(7);
    while (set.size() < kValues) {
      float value = 0;
      if (shortDecimals) {
        value = static_cast<float>(static_cast<int>(random() % 200000) - 100000) / 1000.0f;
      } else {
        std::uint32_t bits = static_cast<std::uint32_t>(random());
        std::memcpy(&value, &bits, sizeof value);
        if (value != value || value - value != 0) continue;  // no NaN, no infinity
      }
      set.push_back(value);
    }
  }
  return set;
}

void report(benchmark::State& state) { state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kValues); }

void RoundTripText(benchmark::State& state) {
  const std::vector<float>& set = values(state.range(0) != 0);
  char buffer[kQpfRealTextBytes];
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (float v : set) bytes += qpfFormatReal(v, buffer);
    benchmark::DoNotOptimize(bytes);
  }
  report(state);
}

void SixDigitToChars(benchmark::State& state) {
  const std::vector<float>& set = values(state.range(0) != 0);
  char buffer[32];
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (float v : set) {
      auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(v), std::chars_format::general, 6);
      bytes += static_cast<std::size_t>(r.ptr - buffer);
    }
    benchmark::DoNotOptimize(bytes);
  }
  report(state);
}

void NineDigitPrintf(benchmark::State& state) {
  const std::vector<float>& set = values(state.range(0) != 0);
  char buffer[32];
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (float v : set) bytes += static_cast<std::size_t>(std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(v)));
    benchmark::DoNotOptimize(bytes);
  }
  report(state);
}

// The reals as the writer lays out a soup's vertex lines, three a line.
const std::string& vertexLines(bool shortDecimals) {
  static std::string texts[2];
  std::string& text = texts[shortDecimals ? 1 : 0];
  if (text.empty()) {
    const std::vector<float>& set = values(shortDecimals);
    char buffer[kQpfRealTextBytes];
    for (std::size_t i = 0; i + 3 <= set.size(); i += 3) {
      text += "      {";
      for (std::size_t k = 0; k < 3; ++k) {
        if (k > 0) text += ", ";
        text.append(buffer, qpfFormatReal(set[i + k], buffer));
      }
      text += "}\n";
    }
  }
  return text;
}

const qppKeyword kNoWords[] = {{0, "", 0}};

// Arg 1: each line through qppReadBracedNumbers; 0: token by token.
void ReadVertexLines(benchmark::State& state) {
  const std::string& text = vertexLines(state.range(1) != 0);
  const bool braced = state.range(0) != 0;
  std::size_t reals = 0;
  for (auto _ : state) {
    qppParser* p = qppOpenMemory("bench", text.data(), text.size(), 3, ", \t\n\r", nullptr, nullptr, 0, kNoWords);
    float v[3];
    float sum = 0;
    reals = 0;
    for (;;) {
      if (braced && qppReadBracedNumbers(p, 3, v) == 1) {
        sum += v[0];
        reals += 3;
        continue;
      }
      const int t = qppNextToken(p);
      if (t == kQppEof) break;
      if (t == kQppNumber) {
        sum += p->lastNumber;
        ++reals;
      }
    }
    benchmark::DoNotOptimize(sum);
    qppCloseFile(p);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(reals));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// Arg 0: random float bits; 1: short decimals.
BENCHMARK(RoundTripText)->Arg(0)->Arg(1);
BENCHMARK(SixDigitToChars)->Arg(0)->Arg(1);
BENCHMARK(NineDigitPrintf)->Arg(0)->Arg(1);
// Args: braced reader (1) or tokens (0); random bits (0) or short decimals (1).
BENCHMARK(ReadVertexLines)->Args({1, 0})->Args({1, 1})->Args({0, 0})->Args({0, 1});

}  // namespace

BENCHMARK_MAIN();
