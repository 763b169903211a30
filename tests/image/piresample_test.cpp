// Resampling, the box filter and the opacity rules.
#include "image/piresample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "image/piboxflt.h"
#include "image/piopacity.h"
#include "image/support/imagetest.h"

namespace {

using Texel = std::array<uint8_t, 4>;

Texel grey(uint8_t v, uint8_t a = 255) { return {v, v, v, a}; }

NQRtexture& textureOf(std::unique_ptr<NQRfile>& file) { return *file->texture; }

TEST(Halve, AveragesTruncateTheHalfDifferenceTowardZero) {
  // 0,3 gives 1 and 3,0 gives 2; an odd last texel or row is dropped.
  auto file = imgtest::makeTexture(5, 3, kNqrTypeRGBA, [](int x, int y) {
    // Even columns hold 0 and odd ones 3, plus 10 per row, while the second channel runs the other
    // way. One call thus meets both a rising and a falling pair.
    const uint8_t v = static_cast<uint8_t>((x % 2 == 0 ? 0 : 3) + y * 10);
    return Texel{v, static_cast<uint8_t>(3 - (v % 10)), 100, 200};
  });
  NQRtexture& t = textureOf(file);
  NQRhalveWidth(t.texels.data(), 5, 3);
  // row packed at width 2: texel (0, 1) is the average of old (0, 1) and (1, 1)
  const size_t row1 = 2 * 4;
  EXPECT_EQ(t.texels[row1], 11);      // 10, 13
  EXPECT_EQ(t.texels[row1 + 1], 2);   // 3, 0
  // The width passed must be the packed one, 2. Of the three rows the last has no partner and
  // drops out.
  NQRhalveHeight(t.texels.data(), 2, 3);
  EXPECT_EQ(t.texels[0], 1 + (11 - 1) / 2);
}

struct ResizeCase {
  int w, h, newW, newH;
  bool interpolates;  // false: the halving alone reaches the size
};

TEST(Interpolate, HalvesWhileTwiceTheTargetThenInterpolates) {
  // Each side halves only while it is at least twice its target. 200 goes to 100 and stops, since
  // 100 is less than 128, and interpolation does the rest; 256 goes to 128 and then 64, which
  // leaves nothing to interpolate.
  const ResizeCase cases[] = {
      {256, 256, 64, 64, false},
      {200, 100, 64, 64, true},
      {128, 64, 64, 64, false},
      {10, 10, 64, 64, true},
  };
  for (const ResizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    auto file = imgtest::makeTexture(c.w, c.h, kNqrTypeRGBA, [](int x, int y) {
      return Texel{static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x + y), 255};
    });
    NQRtexture& t = textureOf(file);
    ASSERT_EQ(NQRinterpolate(&t, c.newW, c.newH), 0);
    EXPECT_EQ(t.width, c.newW);
    EXPECT_EQ(t.height, c.newH);
    EXPECT_EQ(t.texels.size(), static_cast<size_t>(c.newW * c.newH * 4));
    EXPECT_EQ(imgtest::texelAt(t, 0, 0)[3], 255);
    if (!c.interpolates) {
      // pure halving: texel (1, 1) averages the blocks of (x, y) values
      const int fx = c.w / c.newW, fy = c.h / c.newH;
      EXPECT_EQ(imgtest::texelAt(t, 1, 0)[0], fx + (fx - 1) / 2) << "column average";
      EXPECT_EQ(imgtest::texelAt(t, 0, 1)[1], fy + (fy - 1) / 2) << "row average";
    }
  }
}

TEST(Interpolate, EnlargingKeepsTheFirstTexelAndBlendsBilinearly) {
  // 2 x 2 to 3 x 3: the centre blends the four corners, truncated.
  auto file = imgtest::makeTexture(2, 2, kNqrTypeRGB, [](int x, int y) {
    // The first index is the row. The step from 2 to 3 texels is (2 - 1) / (3 - 1) = 0.5, so the
    // middle row and column fall halfway between the corners.
    static constexpr uint8_t kCorner[2][2] = {{0, 100}, {200, 255}};
    return grey(kCorner[y][x]);
  });
  NQRtexture& t = textureOf(file);
  ASSERT_EQ(NQRinterpolate(&t, 3, 3), 0);
  EXPECT_EQ(imgtest::texelAt(t, 0, 0), grey(0));
  EXPECT_EQ(imgtest::texelAt(t, 1, 0)[0], 50);
  EXPECT_EQ(imgtest::texelAt(t, 1, 1)[0], 138);  // 50 + 0.5 * (227.5 - 50)
  EXPECT_EQ(imgtest::texelAt(t, 2, 2), grey(255));
  EXPECT_EQ(imgtest::texelAt(t, 2, 0), grey(100));
}

TEST(Interpolate, ReducingWithoutHalvingInterpolatesInPlace) {
  auto file = imgtest::makeTexture(5, 5, kNqrTypeRGB, [](int x, int y) { return grey(static_cast<uint8_t>(x * 10 + y)); });
  NQRtexture& t = textureOf(file);
  // 5 is less than twice 3, so nothing is halved. The step (5 - 1) / (3 - 1) is whole, which makes
  // each result an exact source texel: (1, 1) comes from (2, 2), value 22. Overwriting a source
  // texel too early would change these values.
  ASSERT_EQ(NQRinterpolate(&t, 3, 3), 0);  // step 2 in both directions
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(imgtest::texelAt(t, x, y)[0], x * 20 + y * 2) << x << "," << y;
}

// Resizing as defined, written plainly on copies (no work in place).
std::vector<uint8_t> referenceResize(std::vector<uint8_t> src, int w, int h, int newW, int newH) {
  // The operands are int, so the difference can be negative and the division truncates toward
  // zero: 0 and 3 give 1, but 3 and 0 give 2.
  auto avg = [](int p, int q) { return static_cast<uint8_t>(p + (q - p) / 2); };
  while (w >= 2 * newW) {
    std::vector<uint8_t> half(static_cast<size_t>(w / 2) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w / 2; ++x)
        for (int c = 0; c < 4; ++c)
          half[(static_cast<size_t>(y) * (w / 2) + x) * 4 + c] =
              avg(src[(static_cast<size_t>(y) * w + 2 * x) * 4 + c], src[(static_cast<size_t>(y) * w + 2 * x + 1) * 4 + c]);
    src = half;
    w /= 2;
  }
  while (h >= 2 * newH) {
    std::vector<uint8_t> half(static_cast<size_t>(w) * (h / 2) * 4);
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w * 4; ++x)
        half[static_cast<size_t>(y) * w * 4 + x] =
            avg(src[static_cast<size_t>(2 * y) * w * 4 + x], src[static_cast<size_t>(2 * y + 1) * w * 4 + x]);
    src = half;
    h /= 2;
  }
  // Returning here also keeps an unchanged side of 1 away from the division by newW - 1 or newH -
  // 1 below.
  if (w == newW && h == newH) return src;
  auto at = [&](int x, int y, int c) -> long double {
    // The last row and column ask for a neighbour outside the image. The zero only keeps the read
    // inside src, since the weight of that neighbour is zero or next to it.
    return x < w && y < h ? src[(static_cast<size_t>(y) * w + x) * 4 + c] : 0;
  };
  std::vector<uint8_t> out(static_cast<size_t>(newW) * newH * 4);
  for (int i = 0; i < newH; ++i)
    for (int j = 0; j < newW; ++j) {
      // Maps the first row to the first and the last to the last. From 37 x 23 to 20 x 10 the
      // height is first halved to 11, so the step is 10 / 9. Dividing before multiplying affects
      // the rounding, and the results are compared exactly.
      const long double y = static_cast<long double>(h - 1) / (newH - 1) * i;
      const long double x = static_cast<long double>(w - 1) / (newW - 1) * j;
      const int m = static_cast<int>(y), t = static_cast<int>(x);
      const long double fy = y - m, fx = x - t;
      for (int c = 0; c < 4; ++c) {
        const long double a = at(t, m, c) + fx * (at(t + 1, m, c) - at(t, m, c));
        const long double b = at(t, m + 1, c) + fx * (at(t + 1, m + 1, c) - at(t, m + 1, c));
        out[(static_cast<size_t>(i) * newW + j) * 4 + c] = static_cast<uint8_t>(static_cast<int>(a + fy * (b - a)));
      }
    }
  return out;
}

TEST(Interpolate, EverySizeChangeMatchesThePlainDefinition) {
  // The pairs mix the paths per side: 9 x 80 to 31 x 7 widens one side while the other halves from
  // 80 to 10 and then interpolates, and 5 x 3 to 2 x 2 reaches its width by halving alone but not
  // its height.
  const int sizes[][4] = {{37, 23, 20, 10}, {200, 100, 64, 64}, {10, 10, 64, 64}, {64, 30, 40, 90},
                          {9, 80, 31, 7},   {33, 33, 32, 32},   {256, 256, 64, 64}, {5, 3, 2, 2}};
  // A fixed seed repeats the same texels on every run. The unsigned arithmetic wraps by
  // definition, and the shift takes higher bits because the low ones of such a generator repeat
  // after short periods.
  uint32_t seed = 99;
  auto random = [&] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 23); };
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << " to " << s[2] << "x" << s[3]);
    auto file = imgtest::makeTexture(s[0], s[1], kNqrTypeRGBA, [&](int, int) {
      return Texel{random(), random(), random(), random()};
    });
    // The expected result must be computed first, because NQRinterpolate overwrites the texels it
    // is given.
    const std::vector<uint8_t> want = referenceResize(file->texture->texels, s[0], s[1], s[2], s[3]);
    ASSERT_EQ(NQRinterpolate(file->texture.get(), s[2], s[3]), 0);
    EXPECT_EQ(file->texture->texels, want);
  }
}

TEST(Interpolate, SizesOfOneFailButAnUnchangedSizeDoesNot) {
  auto file = imgtest::makeTexture(4, 4, kNqrTypeRGB, [](int, int) { return grey(9); });
  NQRtexture& t = textureOf(file);
  // A new side of 1 leaves no step to compute, as the divisor would be 1 - 1 = 0.
  EXPECT_EQ(NQRinterpolate(&t, 1, 4), 1);
  EXPECT_EQ(t.width, 1);  // the texture already carries the new size
  auto column = imgtest::makeTexture(1, 6, kNqrTypeRGB, [](int, int) { return grey(9); });
  // Nothing has to be interpolated here, so the side of 1 does no harm and the column can serve
  // for the next call, where enlarging from a side of 1 fails.
  EXPECT_EQ(NQRinterpolate(column->texture.get(), 1, 6), 0);
  EXPECT_EQ(NQRinterpolate(column->texture.get(), 4, 4), 1);
}

TEST(BoxFilter, SumsTheNeighbourhoodWithEdgeTexelsAndKeepsTheLowByte) {
  const float ninth[9] = {1.f / 9, 1.f / 9, 1.f / 9, 1.f / 9, 1.f / 9, 1.f / 9, 1.f / 9, 1.f / 9, 1.f / 9};
  const float ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  auto uniform = imgtest::makeTexture(4, 3, kNqrTypeRGBA, [](int, int) { return Texel{100, 90, 9, 255}; });
  ASSERT_EQ(NQRboxFilter(uniform->texture.get(), ones), 0);
  // Sums wrap instead of saturating: 900 - 768 = 132 and 2295 - 2048 = 247. Alpha is filtered like
  // the colours, and the corner gets a full nine-texel sum because the missing neighbours are
  // replicated.
  EXPECT_EQ(imgtest::texelAt(*uniform->texture, 0, 0), (Texel{132, 42, 81, 247}));  // 900, 810, 81, 2295
  auto flat = imgtest::makeTexture(4, 3, kNqrTypeRGB, [](int, int) { return grey(90); });
  ASSERT_EQ(NQRboxFilter(flat->texture.get(), ninth), 0);
  // 9 x (90 / 9) in extended precision comes to just below or at 90: never above
  EXPECT_LE(imgtest::texelAt(*flat->texture, 1, 1)[0], 90);
  EXPECT_GE(imgtest::texelAt(*flat->texture, 1, 1)[0], 89);

  // Only the next row weighs: each texel takes its upper neighbour, the top
  // row itself (edge replication); every sum reads unfiltered rows.
  const float below[9] = {0, 0, 0, 0, 0, 0, 0, 1, 0};
  auto ramp = imgtest::makeTexture(2, 4, kNqrTypeRGB, [](int, int y) { return grey(static_cast<uint8_t>(10 * y)); });
  ASSERT_EQ(NQRboxFilter(ramp->texture.get(), below), 0);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(imgtest::texelAt(*ramp->texture, 0, y)[0], 10 * std::min(y + 1, 3)) << y;
  // Index 3 is the texel at x - 1 in the same row. Column 2 therefore takes -1 times the value 2.
  const float left[9] = {0, 0, 0, -1, 0, 0, 0, 0, 0};
  auto negative = imgtest::makeTexture(3, 2, kNqrTypeRGB, [](int x, int) { return grey(static_cast<uint8_t>(x + 1)); });
  ASSERT_EQ(NQRboxFilter(negative->texture.get(), left), 0);
  EXPECT_EQ(imgtest::texelAt(*negative->texture, 2, 0)[0], 254);  // -2 keeps its low byte
}

// The filter as defined, written plainly: every texel from the unfiltered
// copy, edge texels for missing neighbours, an extended-precision sum in
// coefficient order, truncated, low byte kept.
std::vector<uint8_t> referenceFilter(const NQRtexture& t, const float k[9]) {
  std::vector<uint8_t> out(t.texels.size());
  // Clamping the coordinates is what repeats the edge texels. The texture is only read and the
  // results go to out, so no sum sees a filtered value.
  auto at = [&](int x, int y, int c) {
    x = std::clamp(x, 0, t.width - 1);
    y = std::clamp(y, 0, t.height - 1);
    return t.texels[(static_cast<size_t>(y) * t.width + x) * 4 + c];
  };
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x)
      for (int c = 0; c < 4; ++c) {
        long double sum = 0;
        for (int r = 0; r < 3; ++r)
          for (int q = 0; q < 3; ++q) sum += static_cast<long double>(k[r * 3 + q]) * at(x + q - 1, y + r - 1, c);
        // Working in floating point keeps the low byte defined for sums far beyond any integer
        // type. fmod keeps the sign, so -2.7 truncates to -2 and the next line turns it into 254.
        long double low = std::fmod(std::trunc(sum), 256.0L);
        if (low < 0) low += 256;
        // Converting a NaN or an infinity to an integer is undefined, so such a sum is given the
        // value 0.
        out[(static_cast<size_t>(y) * t.width + x) * 4 + c] = std::isfinite(sum) ? static_cast<uint8_t>(low) : 0;
      }
  return out;
}

TEST(BoxFilter, EveryCoefficientSetMatchesThePlainDefinition) {
  // The sets go from plain averages through mixed signs to sums where double or 64-bit integer
  // arithmetic could give another low byte, so a faster path in the filter has to know when it may
  // be used.
  const float sets[][9] = {
      {1, 1, 1, 1, 1, 1, 1, 1, 1},
      {1.f / 9, 1.f / 9, 1.f / 9, 1.f / 9, 1.f / 9, 1.f / 9, 1.f / 9, 1.f / 9, 1.f / 9},
      {1.f / 13, 2.f / 13, 1.f / 13, 2.f / 13, 1.f / 13, 2.f / 13, 1.f / 13, 2.f / 13, 1.f / 13},
      {-0.5f, 1.25f, -0.5f, 0.3f, 2.7f, 0.3f, -1, 0.1f, -1},
      {1e-30f, 1, 0.333f, 0, 0.25f, 0, 7, 0.001f, 1e-20f},  // sums not exact in double
      {1e30f, -3e29f, 1, 1, 1, 1, 1, 1, 2e25f},              // low bytes of huge sums
      {1e30f, 1e30f, 1e30f, 1e30f, 1e30f, 1e30f, 1e30f, 1e30f, 1e30f},  // exact, but past 64 bits
      {0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  uint32_t seed = 12345;
  auto random = [&] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 23); };
  for (const auto& k : sets) {
    // The odd, unequal sides help expose swapped dimensions and faults in the handling of leftover
    // columns.
    auto file = imgtest::makeTexture(17, 11, kNqrTypeRGBA, [&](int, int) {
      return Texel{random(), random(), random(), random()};
    });
    const std::vector<uint8_t> want = referenceFilter(*file->texture, k);
    ASSERT_EQ(NQRboxFilter(file->texture.get(), k), 0);
    EXPECT_EQ(file->texture->texels, want) << k[0] << " " << k[1];
  }
}

struct OpacityCase {
  const char* what;
  int type;
  // -1 means that the value wasn't given. When both are given, global wins: with 255 and 3 the
  // background texel ends at 255.
  int global, background;
  Texel in, inBackground;  // an ordinary texel and one of the background colour
  Texel out, outBackground;
  // The type follows the resulting alpha. Global 127 turns L into LA, global 255 turns RGBA into
  // RGB, and a background of 255 on RGB leaves every texel opaque and the type as it was.
  int typeAfter;
};

TEST(Opacity, GlobalBackgroundAndDefaultRules) {
  const OpacityCase cases[] = {
      {"background on RGB", kNqrTypeRGB, -1, 0, {9, 9, 9, 0}, {0, 0, 0, 0}, {9, 9, 9, 255}, {0, 0, 0, 0}, kNqrTypeRGBA},
      {"background 255 on RGB", kNqrTypeRGB, -1, 255, {9, 9, 9, 0}, {0, 0, 0, 0}, {9, 9, 9, 255}, {0, 0, 0, 255},
       kNqrTypeRGB},
      {"background on RGBA", kNqrTypeRGBA, -1, 40, {9, 9, 9, 255}, {0, 0, 0, 12}, {9, 9, 9, 255}, {0, 0, 0, 40},
       kNqrTypeRGBA},
      {"global 255 on RGBA", kNqrTypeRGBA, 255, 3, {9, 9, 9, 5}, {0, 0, 0, 6}, {9, 9, 9, 255}, {0, 0, 0, 255},
       kNqrTypeRGB},
      {"global 127 on L", kNqrTypeL, 127, -1, {9, 9, 9, 5}, {0, 0, 0, 6}, {9, 9, 9, 127}, {0, 0, 0, 127},
       kNqrTypeLA},
      {"neither on RGB", kNqrTypeRGB, -1, -1, {9, 9, 9, 5}, {0, 0, 0, 6}, {9, 9, 9, 255}, {0, 0, 0, 255}, kNqrTypeRGB},
      {"neither on LA", kNqrTypeLA, -1, -1, {9, 9, 9, 5}, {0, 0, 0, 6}, {9, 9, 9, 5}, {0, 0, 0, 6}, kNqrTypeLA},
  };
  for (const OpacityCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The left texel is the ordinary one and the right one is black, the background colour in
    // every row. The alpha given to a type without alpha must not show in the result: it comes out
    // as 255 unless a rule sets it.
    auto file = imgtest::makeTexture(2, 1, c.type, [&](int x, int) { return x == 0 ? c.in : c.inBackground; });
    ASSERT_EQ(NQRsetOpacity(file->texture.get(), c.global, c.background), 0);
    EXPECT_EQ(imgtest::texelAt(*file->texture, 0, 0), c.out);
    EXPECT_EQ(imgtest::texelAt(*file->texture, 1, 0), c.outBackground);
    EXPECT_EQ(file->texture->type, c.typeAfter);
  }
}

}  // namespace
