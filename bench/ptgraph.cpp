// The viewer's colour table and drawing at 10^5 and 10^6 texels: a picture
// of few colours (one pass), and a photograph-like picture of smooth
// gradients and noise that needs every reduction and ends in the colour
// cube; with the growth over the sizes. Where libimagequant is installed it
// maps the same photograph to 256 colours in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "image/ptgraph.h"

#ifdef KQT_HAVE_LIBIMAGEQUANT
#include <libimagequant.h>
#endif

namespace {

// Builds a synthetic picture of four-byte texels, opens a headless display of the same size, and
// times turning the picture into palette indexes or drawing it. The generators are passed as
// function pointers, so both pictures run through the same two timing routines. Those routines
// restore the texels from an untouched source before each pass with the clock paused, while the
// libimagequant run reads its source in place. Sizes must be whole multiples of the row width,
// since the row count is an integer division: 100000 texels make 1000 by 100.
constexpr int kWidth = 1000;

std::vector<uint8_t> fewColours(int64_t count) {
  std::vector<uint8_t> texels(static_cast<size_t>(count) * 4);
  for (int64_t i = 0; i < count; ++i) {
    const int64_t x = i % kWidth, y = i / kWidth;
    // The band number stays in 0 to 15, so there are just 16 colours and no channel wraps: x = 37,
    // y = 23 gives band 2 and the texel 32, 223, 10.
    const int c = static_cast<int>((x / 37 + y / 23) % 16);
    uint8_t* t = &texels[static_cast<size_t>(i) * 4];
    t[0] = static_cast<uint8_t>(c * 16);
    t[1] = static_cast<uint8_t>(255 - c * 16);
    t[2] = static_cast<uint8_t>(c * 5);
    t[3] = 255;
  }
  return texels;
}

std::vector<uint8_t> photograph(int64_t count) {
  // The fixed seed gives the same picture on every run, so timings stay comparable.
  std::mt19937 random(7);
  std::vector<uint8_t> texels(static_cast<size_t>(count) * 4);
  const int64_t height = count / kWidth;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t x = i % kWidth, y = i / kWidth;
    // One draw from -4 to 4 shifts all three channels; the cast comes before the subtraction
    // because unsigned arithmetic would wrap below zero.
    const int noise = static_cast<int>(random() % 9) - 4;
    uint8_t* t = &texels[static_cast<size_t>(i) * 4];
    // Without the clamp the left edge could reach -4 and be stored as 252, a bright speck in the
    // dark end of the gradient.
    t[0] = static_cast<uint8_t>(std::clamp<int64_t>(x * 255 / kWidth + noise, 0, 255));
    // A count below one row gives height 0, so the divisor falls back to 1.
    t[1] = static_cast<uint8_t>(std::clamp<int64_t>(y * 255 / (height > 0 ? height : 1) + noise, 0, 255));
    t[2] = static_cast<uint8_t>(std::clamp<int64_t>(((x + y) % 256) + noise, 0, 255));
    t[3] = 255;
  }
  return texels;
}

void palette(benchmark::State& state, std::vector<uint8_t> (*make)(int64_t), bool wantIndexed) {
  const int64_t count = state.range(0);
  const std::vector<uint8_t> source = make(count);
  auto display = grMakeHeadless();
  PtGrState gr;
  // The state borrows the display; the local owner must outlive every call that uses it.
  gr.display = display.get();
  ptGrOpen(&gr, kWidth, count / kWidth, 1);
  std::vector<uint8_t> texels, indexes;
  {
    texels = source;
    // An untimed trial confirms that the picture takes the expected path; on a mismatch the error
    // keeps the timed loop from running.
    if (qptGrCreate2DPalette(&gr, texels.data(), count, &indexes) != wantIndexed) state.SkipWithError("wrong path");
  }
  for (auto _ : state) {
    state.PauseTiming();
    texels = source;
    state.ResumeTiming();
    benchmark::DoNotOptimize(qptGrCreate2DPalette(&gr, texels.data(), count, &indexes));
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetComplexityN(count);
}

void draw(benchmark::State& state, std::vector<uint8_t> (*make)(int64_t)) {
  const int64_t count = state.range(0);
  const std::vector<uint8_t> source = make(count);
  auto display = grMakeHeadless();
  PtGrState gr;
  gr.display = display.get();
  ptGrOpen(&gr, kWidth, count / kWidth, 1);
  std::vector<uint8_t> texels;
  for (auto _ : state) {
    state.PauseTiming();
    texels = source;
    state.ResumeTiming();
    // Clearing the background is part of the measured time.
    ptGrBackground(&gr);
    qptGrDraw(&gr, texels.data(), kWidth, count / kWidth);
    benchmark::DoNotOptimize(display->frame().data());
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetComplexityN(count);
}

void BM_PaletteFewColours(benchmark::State& s) { palette(s, fewColours, true); }
void BM_PalettePhotograph(benchmark::State& s) { palette(s, photograph, false); }
void BM_DrawFewColours(benchmark::State& s) { draw(s, fewColours); }
void BM_DrawPhotograph(benchmark::State& s) { draw(s, photograph); }

BENCHMARK(BM_PaletteFewColours)->Arg(100000)->Arg(1000000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PalettePhotograph)->Arg(100000)->Arg(1000000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawFewColours)->Arg(100000)->Arg(1000000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawPhotograph)->Arg(100000)->Arg(1000000)->Complexity()->Unit(benchmark::kMillisecond);

#ifdef KQT_HAVE_LIBIMAGEQUANT
// libimagequant quantising and remapping the same photograph to 256 colours.
void BM_LibimagequantPhotograph(benchmark::State& state) {
  const int64_t count = state.range(0);
  const std::vector<uint8_t> source = photograph(count);
  const int height = static_cast<int>(count / kWidth);
  std::vector<uint8_t> indexes(static_cast<size_t>(count));
  for (auto _ : state) {
    liq_attr* attr = liq_attr_create();
    liq_set_max_colors(attr, 256);
    liq_set_speed(attr, 10);  // its fastest setting, the nearest to a viewer's need
    // The image refers to the source pixels without copying them, so they must stay alive and
    // unchanged until it is destroyed.
    liq_image* image = liq_image_create_rgba(attr, source.data(), kWidth, height, 0);
    liq_result* result = nullptr;
    if (liq_image_quantize(image, attr, &result) != LIQ_OK) {
      state.SkipWithError("libimagequant failed");
      break;
    }
    // One byte per texel is enough because an index into 256 colours is at most 255.
    liq_write_remapped_image(result, image, indexes.data(), indexes.size());
    benchmark::DoNotOptimize(indexes.data());
    liq_result_destroy(result);
    liq_image_destroy(image);
    liq_attr_destroy(attr);
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetComplexityN(count);
}
BENCHMARK(BM_LibimagequantPhotograph)->Arg(100000)->Arg(1000000)->Complexity()->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
