// The viewer's display module on the headless back end: screen size and
// layout, blending, the colour table with its reductions and the colour
// cube, and the fallback of graphics modes through a back end with other
// colour counts.
#include "image/ptgraph.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

#include "support/fatal.h"
#include "support/imagetest.h"

namespace {

using imgtest::makeTexture;
using Rgb = std::array<uint8_t, 3>;

// Goes through rgbAt and not indexAt, so a test compares the colour that is displayed, whichever
// entry of the colour table holds it.
Rgb shown(const GrDisplay& d, int x, int y) {
  Rgb rgb{};
  d.rgbAt(x, y, rgb.data());
  return rgb;
}

// The display is declared before state, so it is built first and destroyed last; state.display is
// a plain pointer to it. A test that wants another window colour passes it here, before anything
// is opened.
struct Screen {
  std::unique_ptr<GrDisplay> display = grMakeHeadless();
  PtGrState state;
  explicit Screen(Rgb window = {0, 0, 0}) {
    state.display = display.get();
    for (int c = 0; c < 3; ++c) state.window[c] = window[c];
  }
  // Opens, paints and draws the texture as the viewer does.
  void show(NQRtexture* t, int64_t zoom) {
    // The order matters: opening fixes the screen size, the background is painted on that screen,
    // and the texels are drawn over it. On a screen that is already open, ptGrOpen changes nothing
    // and the rest paints again.
    ptGrOpen(&state, t->width, t->height, zoom);
    ptGrBackground(&state);
    qptGrDraw(&state, t->texels.data(), t->width, t->height);
  }
};

TEST(PtGraph, ZoomThreeOpensThreeTimesTheSizeWithRowZeroAtTheBottom) {
  // The pattern has 4 * 5 = 20 colours, far below the 256 of the table, so no reduction takes
  // place and the colours can be compared exactly.
  auto colourOf = [](int x, int y) { return Rgb{static_cast<uint8_t>((x % 4) * 60), static_cast<uint8_t>((y % 5) * 50), 7}; };
  auto file = makeTexture(100, 50, kNqrTypeRGB, [&](int x, int y) {
    const Rgb c = colourOf(x, y);
    return std::array<uint8_t, 4>{c[0], c[1], c[2], 255};
  });
  Screen s;
  s.show(NQRgetTexture(file.get()), 3);
  ASSERT_EQ(s.display->screenWidth(), 300);
  ASSERT_EQ(s.display->screenHeight(), 150);
  // Screen rows run down while texture rows run up: y = 149 gives (149 - 149) / 3 = 0, the bottom
  // row, and y = 0 gives 149 / 3 = 49, the top one. Likewise x = 299 lands in column 99.
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 300; ++x) ASSERT_EQ(shown(*s.display, x, y), colourOf(x / 3, (149 - y) / 3)) << x << "," << y;
  ptGrClose(&s.state);
  EXPECT_FALSE(s.display->graphics());
  EXPECT_FALSE(s.state.modeSet);
}

// Each side falls back on its own, and the fallback is not multiplied by the zoom: at zoom 3 a
// width of 0 still opens 640, while 5 x 0 at zoom 2 opens 10 x 486.
TEST(PtGraph, ASideOfZeroOrLessOpens640By486) {
  Screen s;
  ptGrOpen(&s.state, 0, -4, 3);
  EXPECT_EQ(s.state.screenWidth, 640);
  EXPECT_EQ(s.state.screenHeight, 486);
  qptGrDraw(&s.state, nullptr, 0, -4);  // nothing to draw
  // Opening does nothing while a mode is set, so the screen has to be closed before the second
  // size can take effect.
  ptGrClose(&s.state);
  ptGrOpen(&s.state, 5, 0, 2);
  EXPECT_EQ(s.state.screenWidth, 10);
  EXPECT_EQ(s.state.screenHeight, 486);
}

// The texels differ in red and green, yet with alpha 0 the blend leaves nothing but the window
// colour. Each of them then matches entry 0 of the colour table, which is why the index is checked
// as well as the colour.
TEST(PtGraph, AlphaZeroShowsOnlyTheWindowColour) {
  auto file = makeTexture(7, 5, kNqrTypeRGBA, [](int x, int y) {
    return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 40), 9, 0};
  });
  Screen s({10, 20, 30});
  s.show(NQRgetTexture(file.get()), 2);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 14; ++x) {
      EXPECT_EQ(s.display->indexAt(x, y), 0);
      EXPECT_EQ(shown(*s.display, x, y), (Rgb{10, 20, 30}));
    }
}

TEST(PtGraph, BlendTruncatesEachQuotient) {
  PtGrState state;
  state.window[2] = 255;
  // Against the window (0, 0, 255) the first texel gives 200 * 128 / 255 = 100.4, 100 * 128 / 255
  // = 50.2 and 255 * 127 / 255 = 127, cut to 100, 50 and 127. Alpha 255 keeps the texel, alpha 0
  // gives the window colour, and the alpha byte itself stays as it was.
  uint8_t texels[] = {200, 100, 0, 128, 1, 2, 3, 255, 50, 60, 70, 0};
  qptGrBlend(state, texels, 3);
  const uint8_t want[] = {100, 50, 127, 128, 1, 2, 3, 255, 0, 0, 255, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(texels[i], want[i]) << i;
}

TEST(PtGraph, PaletteKeepsFirstAppearanceOrderWithTheWindowFirst) {
  Screen s({5, 5, 5});
  ptGrOpen(&s.state, 4, 1, 1);
  // The window colour holds entry 0 before the walk starts. 9,9,9 then becomes entry 1, 5,5,5 is
  // found at 0, 1,2,3 becomes 2, the second 9,9,9 is found at 1, and 4,4,4 becomes 3.
  uint8_t texels[] = {9, 9, 9, 255, 5, 5, 5, 255, 1, 2, 3, 255, 9, 9, 9, 255, 4, 4, 4, 255};
  std::vector<uint8_t> indexes;
  ASSERT_TRUE(qptGrCreate2DPalette(&s.state, texels, 5, &indexes));
  EXPECT_EQ(indexes, (std::vector<uint8_t>{1, 0, 2, 1, 3}));
  // The fifth colour belongs to entry 4, which no texel filled; it reads as black.
  const Rgb want[] = {{5, 5, 5}, {9, 9, 9}, {1, 2, 3}, {4, 4, 4}, {0, 0, 0}};
  for (int i = 0; i < 5; ++i) {
    Rgb c{};
    s.display->colour(i, c.data());
    EXPECT_EQ(c, want[i]) << i;
  }
}

// The plain walk: a linear search of the table, reductions and all.
bool plainPalette(const uint8_t window[3], std::vector<uint8_t>* texels, std::vector<uint8_t>* indexes,
                  std::vector<Rgb>* table) {
  const size_t count = texels->size() / 4;
  // Starts over from an empty table for each reduction. Pass 0 leaves the texels alone, and pass n
  // clears their lowest n bits, so pass 5 keeps the mask 0xe0 and 8 levels a channel. The masks
  // are applied on top of each other, which gives the same result as the last one alone.
  for (int reduction = 0; reduction <= 5; ++reduction) {
    if (reduction > 0)
      for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) (*texels)[i * 4 + c] &= static_cast<uint8_t>(0xff << reduction);
    // The window colour goes in unreduced, so at a later pass a texel that once equalled it may
    // get an entry of its own.
    table->assign(1, Rgb{window[0], window[1], window[2]});
    indexes->assign(count, 0);
    bool full = false;
    for (size_t i = 0; i < count && !full; ++i) {
      const Rgb c{(*texels)[i * 4], (*texels)[i * 4 + 1], (*texels)[i * 4 + 2]};
      size_t e = 0;
      while (e < table->size() && (*table)[e] != c) ++e;
      if (e == table->size()) {
        // The window takes one of the 256 entries, which leaves room for 255 other colours. The
        // next new one ends the pass; its index 256 would be stored as 0, but that list is thrown
        // away or rebuilt.
        if (e == 256) full = true;
        else table->push_back(c);
      }
      (*indexes)[i] = static_cast<uint8_t>(e);
    }
    if (!full) return true;
  }
  // The texels stay reduced by 5 bits here, and the caller compares them in that state too.
  return false;
}

TEST(PtGraph, PaletteEqualsThePlainWalkAtEveryReduction) {
  // The fixed seed gives the same sequence on each run, so a failing spread can be repeated.
  std::mt19937 random(24);
  // Colour spreads that need 0, 1, ... 5 reductions, then the cube.
  for (int spread : {200, 400, 900, 2000, 5000, 20000, 200000}) {
    std::vector<uint8_t> texels(4 * 3000);
    for (size_t i = 0; i < 3000; ++i) {
      const uint32_t v = random() % static_cast<uint32_t>(spread);
      texels[i * 4] = static_cast<uint8_t>(v * 37);
      texels[i * 4 + 1] = static_cast<uint8_t>((v * 37) >> 8);
      texels[i * 4 + 2] = static_cast<uint8_t>(v >> 3);
      texels[i * 4 + 3] = 255;
    }
    // Both walks change the texels in place, so the plain one gets its own copy, taken before the
    // tested call.
    std::vector<uint8_t> plainTexels = texels, plainIndexes;
    std::vector<Rgb> table;
    Screen s({3, 4, 5});
    ptGrOpen(&s.state, 3000, 1, 1);
    std::vector<uint8_t> indexes;
    const bool indexed = qptGrCreate2DPalette(&s.state, texels.data(), 3000, &indexes);
    ASSERT_EQ(indexed, plainPalette(s.state.window, &plainTexels, &plainIndexes, &table)) << spread;
    EXPECT_EQ(texels, plainTexels) << spread;
    if (!indexed) {
      EXPECT_TRUE(indexes.empty());
      continue;
    }
    EXPECT_EQ(indexes, plainIndexes) << spread;
    for (size_t e = 0; e < table.size(); ++e) {
      Rgb c{};
      s.display->colour(static_cast<int>(e), c.data());
      EXPECT_EQ(c, table[e]) << spread << " entry " << e;
    }
  }
}

TEST(PtGraph, ThreeHundredColoursInLowestBitPairsShowAfterOneReduction) {
  // 150 pairs differing only in the lowest bit of red.
  auto colourOf = [](int k) { return Rgb{static_cast<uint8_t>((k % 100) * 2), static_cast<uint8_t>((k / 100) * 6), 2}; };
  auto file = makeTexture(300, 1, kNqrTypeRGB, [&](int x, int) {
    const Rgb c = colourOf(x / 2);
    return std::array<uint8_t, 4>{static_cast<uint8_t>(c[0] | (x & 1)), c[1], c[2], 255};
  });
  Screen s({0, 0, 255});
  s.show(NQRgetTexture(file.get()), 1);
  EXPECT_FALSE(s.display->rgbMode());
  for (int x = 0; x < 300; ++x) {
    // Entry 0 is the window, so the pairs start at 1: x = 0 and 1 share entry 1, and x = 298 and
    // 299 share entry 150.
    EXPECT_EQ(s.display->indexAt(x, 0), 1 + x / 2) << x;
    EXPECT_EQ(shown(*s.display, x, 0), colourOf(x / 2)) << x;
  }
}

TEST(PtGraph, PhotographBeyondFiveReductionsGoesThroughTheCube) {
  // 512 colours on the 3-bit grid survive every reduction.
  auto file = makeTexture(64, 8, kNqrTypeRGB, [](int x, int y) {
    // The offsets 17, 9 and 31 lie below 32, so clearing 5 bits removes them and leaves 8 * 8 * 8
    // = 512 different colours, twice what the table holds.
    const int i = y * 64 + x;
    return std::array<uint8_t, 4>{static_cast<uint8_t>((i % 8) * 32 + 17), static_cast<uint8_t>(((i / 8) % 8) * 32 + 9),
                                  static_cast<uint8_t>((i / 64) * 32 + 31), 255};
  });
  NQRtexture* t = NQRgetTexture(file.get());
  Screen s({0, 0, 255});
  ptGrOpen(&s.state, 64, 8, 1);
  ptGrBackground(&s.state);
  // The direct call works on a copy because it reduces its texels in place; the texture must still
  // be unreduced for the full draw below.
  std::vector<uint8_t> copy = t->texels, indexes;
  ASSERT_FALSE(qptGrCreate2DPalette(&s.state, copy.data(), 64 * 8, &indexes));
  EXPECT_TRUE(indexes.empty());
  EXPECT_TRUE(s.display->rgbMode());
  EXPECT_EQ(qptGrCubeIndex(0, 0, 255), 3);
  EXPECT_EQ(s.display->indexAt(0, 0), 3);  // cleared to the window's cube index
  Rgb three{};
  s.display->colour(3, three.data());
  EXPECT_EQ(three, (Rgb{0, 0, 0xc0}));

  s.show(t, 1);
  EXPECT_FALSE(s.display->rgbMode());  // the colour table is reset after the draw
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 64; ++x) {
      const auto texel = imgtest::texelAt(*t, x, 7 - y);  // reduced in place by 5 bits
      EXPECT_EQ(texel[0] & 0x1f, 0);
      // The index holds red in bits 5-7, green in 2-4 and blue in 0-1. The last texel, (241, 233,
      // 255), is reduced to 0xe0 in each channel, gets index 255 and shows as (0xe0, 0xe0, 0xc0):
      // blue loses its third bit.
      const uint8_t index = qptGrCubeIndex(texel[0], texel[1], texel[2]);
      ASSERT_EQ(s.display->indexAt(x, y), index);
      EXPECT_EQ(shown(*s.display, x, y),
                (Rgb{static_cast<uint8_t>(index & 0xe0), static_cast<uint8_t>((index * 8) & 0xe0),
                     static_cast<uint8_t>((index * 64) & 0xc0)}));
    }
}

TEST(PtGraph, HugeZoomIsCappedAndClipped) {
  auto file = makeTexture(3, 2, kNqrTypeRGB, [](int x, int y) {
    return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 80), static_cast<uint8_t>(y * 80), 0, 255};
  });
  Screen s;
  // 3 * 2^31 does not fit in 32 bits, so the size has to be worked out in 64 bits before it is
  // capped.
  s.show(NQRgetTexture(file.get()), int64_t{1} << 31);
  EXPECT_EQ(s.display->screenWidth(), kGrMaxSide);
  EXPECT_EQ(s.display->screenHeight(), kGrMaxSide);
  // One texel covers the whole screen: texel (0, 0), bottom left.
  EXPECT_EQ(shown(*s.display, 0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(shown(*s.display, kGrMaxSide - 1, kGrMaxSide - 1), (Rgb{0, 0, 0}));
}

TEST(PtGraph, ScreenShorterThanThePictureKeepsItsBottomRows) {
  auto file = makeTexture(2, 20000, kNqrTypeRGB, [](int, int y) {
    return std::array<uint8_t, 4>{static_cast<uint8_t>(y < 10 ? 1 : 2), 0, 0, 255};
  });
  Screen s;
  s.show(NQRgetTexture(file.get()), 1);
  ASSERT_EQ(s.display->screenHeight(), kGrMaxSide);
  EXPECT_EQ(shown(*s.display, 0, kGrMaxSide - 1)[0], 1);   // texture row 0
  // Texture row r is shown at screen row kGrMaxSide - 1 - r, so row 10, the first with red 2, is
  // at kGrMaxSide - 11. The rows that do not fit are cut off at the top of the picture.
  EXPECT_EQ(shown(*s.display, 1, kGrMaxSide - 11)[0], 2);  // row 10
  EXPECT_EQ(shown(*s.display, 1, 0)[0], 2);
}

// A back end whose modes give chosen colour counts; it records the modes set.
class CountedDisplay : public GrDisplay {
 public:
  CountedDisplay(int sized, int sizedColours) : sized_(sized), sizedColours_(sizedColours) {}
  std::vector<int> modes;

 protected:
  // Leaves the size pointers untouched, so the screen size checked below is the one the module
  // worked out. The return value is the colour count on which the module decides whether to try
  // the next mode.
  int openMode(int mode, int64_t*, int64_t*, int) override {
    modes.push_back(mode);
    return mode == kGrModeSize ? sized_ : sizedColours_;
  }
  void closeMode() override { modes.push_back(kGrModeText); }

 private:
  int sized_, sizedColours_;
};

TEST(PtGraph, ModeSixThenNineAndTheFatalText) {
  struct Case {
    int sized, sizedColours;
    std::vector<int> modes;
    bool fatal;
  };
  // Exactly 256 colours are accepted: 16 or 0 from mode 6 leads to mode 9, and there even 32768 is
  // refused. The closing 0 is the return to text mode, recorded by closeMode before the fatal
  // exit.
  const Case cases[] = {
      {256, 256, {6}, false},
      {16, 256, {6, 9}, false},
      {0, 256, {6, 9}, false},
      {16, 32768, {6, 9, 0}, true},
      {0, 0, {6, 9, 0}, true},
  };
  for (const Case& c : cases) {
    CountedDisplay display(c.sized, c.sizedColours);
    PtGrState state;
    state.display = &display;
    imgtest::LogCapture log;
    kqttest::FatalThrowScope scope;
    // Stays -1 unless the fatal exit, turned into an exception by the scope above, is caught; a
    // success and an exit with status 0 can thus be told apart.
    int status = -1;
    try {
      ptGrOpen(&state, 10, 10, 2);
    } catch (const kqttest::FatalExit& e) {
      status = e.status;
    }
    EXPECT_EQ(display.modes, c.modes);
    if (c.fatal) {
      EXPECT_EQ(status, 1);
      EXPECT_FALSE(display.graphics());
      EXPECT_NE(log.text().find("Failed to initialise graphics, got " + std::to_string(c.sizedColours) +
                                " colours (need 256)\n"),
                std::string::npos)
          << log.text();
    } else {
      EXPECT_EQ(status, -1);
      EXPECT_TRUE(state.modeSet);
      EXPECT_EQ(state.screenWidth, 20);
      ptGrOpen(&state, 50, 50, 1);  // a mode is set: nothing happens
      EXPECT_EQ(display.modes, c.modes);
      EXPECT_EQ(state.screenWidth, 20);
    }
  }
}

}  // namespace
