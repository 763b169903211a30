// The shipped fixtures: every decoder of the same picture gives the texels of
// the picture it was made from (row 0 the bottom row), and the refused one
// gives its message.
#include <gtest/gtest.h>

#include "image/support/imagetest.h"
#include "util/pgeneral.h"

namespace {

using Texel = std::array<uint8_t, 4>;

// The picture is decoded under its bare name, not its path, and messages quote that name, as in
// [rle8.bmp] below. A refused picture gives null, so callers assert the result before use.
std::unique_ptr<NQRfile> fixture(const std::string& name) {
  return imgtest::loadBytes(imgtest::readBytes(std::string(KQT_TEST_DATA "/image/") + name), name);
}

// The generated source pictures; row counts from the top.
Texel twelveColours(int x, int row) {
  // The index picks one of 12 colours: x 2, row 1 gives 11 and so 255, 170, 184 (440 modulo 256).
  // Alpha is 0 because these decoders leave it so.
  const int i = (x * 3 + row * 5) % 12;
  return {static_cast<uint8_t>(i % 4 * 85), static_cast<uint8_t>(i / 4 % 4 * 85), static_cast<uint8_t>(i * 40 % 256), 0};
}
Texel thirtyColours(int x, int row) {
  // Red and green make only 16 pairs, so blue separates the indices from 16 up: 29 gives 85, 255,
  // 200.
  const int i = (x * 3 + row * 5) % 30;
  return {static_cast<uint8_t>(i % 4 * 85), static_cast<uint8_t>(i / 4 % 4 * 85), static_cast<uint8_t>(i / 16 * 200), 0};
}
Texel checker(int x, int row) {
  const uint8_t v = (x + row) % 2 != 0 ? 255 : 0;
  return {v, v, v, 0};
}

TEST(Fixtures, EachPictureDecodesToItsSource) {
  struct Case {
    const char* name;
    int width, height;
    Texel (*source)(int, int);
  };
  const Case cases[] = {
      {"rgb24.bmp", 7, 5, twelveColours},  {"rgb24-v5.bmp", 7, 5, twelveColours},
      {"pal4.bmp", 7, 5, twelveColours},   {"plain.gif", 7, 5, twelveColours},
      {"interlaced.gif", 7, 5, twelveColours}, {"two-frames.gif", 7, 5, twelveColours},
      {"pal8.bmp", 9, 6, thirtyColours},   {"mono1.bmp", 7, 5, checker},
  };
  imgtest::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = fixture(c.name);
    ASSERT_TRUE(file);
    const NQRtexture& t = *file->texture;
    ASSERT_EQ(t.width, c.width);
    ASSERT_EQ(t.height, c.height);
    EXPECT_EQ(t.type, kNqrTypeRGB);
    // Texture rows count from the bottom, source rows from the top: with height 5, y 0 is compared
    // with row 4.
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        EXPECT_EQ(imgtest::texelAt(t, x, y), c.source(x, c.height - 1 - y)) << x << "," << y;
  }
}

TEST(Fixtures, RunLengthBmpIsRefused) {
  imgtest::LogCapture log;
  EXPECT_FALSE(fixture("rle8.bmp"));
  EXPECT_NE(log.text().find("BMP file [rle8.bmp] is not handled: compressed data (method 1)\n"), std::string::npos);
}

TEST(Fixtures, TexturesKeepTheirTypeAndComponents) {
  const char* names[] = {"grey.nqr", "grey-alpha.nqr", "rgb.nqr", "rgba.nqr"};
  for (int type = 0; type < 4; ++type) {
    SCOPED_TRACE(names[type]);
    auto file = fixture(names[type]);
    ASSERT_TRUE(file);
    const NQRtexture& t = *file->texture;
    EXPECT_EQ(t.type, type);
    EXPECT_EQ(file->day, 26);
    EXPECT_EQ(file->hour, 7);
    for (size_t i = 0; i < t.texels.size(); i += 4) {
      Texel made;
      // Each byte follows from its offset, modulo 256: the first texel is made from 11, 48, 85,
      // 122.
      for (size_t c = 0; c < 4; ++c) made[c] = static_cast<uint8_t>((i + c) * 37 + 11);
      // Bit 1 of the type means colour, bit 0 alpha. Without colour the three become their
      // average, (11 + 48 + 85 + 1) / 3 = 48; without alpha the texel reads opaque.
      if ((type & 2) == 0) made[0] = made[1] = made[2] = static_cast<uint8_t>((made[0] + made[1] + made[2] + 1) / 3);
      if ((type & 1) == 0) made[3] = 255;
      EXPECT_EQ((Texel{t.texels[i], t.texels[i + 1], t.texels[i + 2], t.texels[i + 3]}), made) << i;
    }
  }
}

}  // namespace
