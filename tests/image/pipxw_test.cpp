// pxw textures: the sizes read and refused, the texel word both ways, the
// writer's refusal of sizes no reader takes and its failed writes.
#include "image/pipxw.h"

#include <gtest/gtest.h>

#include "image/support/imagetest.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

using imgtest::Bytes;
using Texel = std::array<uint8_t, 4>;

TEST(PxwRead, SizesTakenAndRefused) {
  struct Case {
    size_t bytes;
    const char* message;  // null: read
  };
  // The message numbers are the byte count, the count of four-byte texels and its whole square
  // root. 65540 bytes give 16385 texels and root 128, but 128 x 128 is 16384. 4096 bytes are a
  // true 32 x 32 square and fail only on the size, as 0 does, while 3 bytes don't even make one
  // texel.
  const Case cases[] = {
      {65536, nullptr},
      {16384, nullptr},
      {262144, nullptr},
      {65540, "PXW file is not a prefect square 65540, 16385, 128\n"},
      {4096, "PXW Source file is invalid size. Size is 32\n"},
      {0, "PXW Source file is invalid size. Size is 0\n"},
      {3, "PXW file is not a prefect square 3, 0, 0\n"},
  };
  for (const Case& c : cases) {
    imgtest::LogCapture log;
    auto file = imgtest::loadBytes(Bytes(c.bytes, 0xff), "a.pxw");
    EXPECT_EQ(file != nullptr, c.message == nullptr) << c.bytes;
    if (c.message != nullptr) {
      EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
      EXPECT_EQ(qpgLogState.lastError, 0x7006);
    } else {
      EXPECT_EQ(file->texture->type, kNqrTypeRGB);  // every alpha bit set
      EXPECT_EQ(int64_t{file->texture->width} * file->texture->height * 4, static_cast<int64_t>(c.bytes));
    }
  }
}

TEST(PxwRead, WordLayoutAndTransparency) {
  // 16384 bytes make a 64 x 64 texture. The zero words left here have a clear alpha bit, so they
  // are transparent too.
  Bytes b(16384, 0);
  const uint8_t first[4] = {0x55, 0x07, 0x20, 0x30};  // 0, blue|alpha, green, red
  std::copy(first, first + 4, b.begin());
  b[4 * 64 + 1] = 0x06;  // texel (0, 1): alpha bit clear
  auto file = imgtest::loadBytes(b, "t.PXW");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->texture->type, kNqrTypeRGBA);
  // The first byte, 0x55, appears nowhere in the result. Blue 0x07 gives up its low bit to alpha
  // and is read as 0x06.
  EXPECT_EQ(imgtest::texelAt(*file->texture, 0, 0), (Texel{0x30, 0x20, 0x06, 255}));
  EXPECT_EQ(imgtest::texelAt(*file->texture, 0, 1), (Texel{0, 0, 0x06, 0}));
}

TEST(PxwWrite, BlueLowBitCarriesAlpha) {
  // Alpha above 127 sets blue's low bit and the rest clears it, whatever blue held before: 6 with
  // alpha 128 is written as 7, and 7 with alpha 127 as 6.
  const std::pair<Texel, uint8_t> cases[] = {
      {{1, 2, 6, 128}, 7}, {{1, 2, 7, 127}, 6}, {{1, 2, 255, 255}, 255}, {{1, 2, 255, 0}, 254}};
  for (const auto& [texel, blue] : cases) {
    // The init capture copies the texel because C++17 doesn't let a lambda capture a structured
    // binding by name.
    auto src = imgtest::makeTexture(64, 64, kNqrTypeRGBA, [t = texel](int, int) { return t; });
    bool ok = false;
    Bytes out = imgtest::saveBytes(src.get(), kNqrFormatPxw, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(out.size(), 16384u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], blue);
    EXPECT_EQ(out[2], texel[1]);
    EXPECT_EQ(out[3], texel[0]);
    auto back = imgtest::loadBytes(out, "x.pxw");
    ASSERT_TRUE(back);
    // The round trip loses blue's low bit and reduces alpha to 0 or 255. Every texel is alike, so
    // one position is enough.
    EXPECT_EQ(imgtest::texelAt(*back->texture, 5, 5),
              (Texel{texel[0], texel[1], static_cast<uint8_t>(texel[2] & 0xfe), texel[3] > 127 ? uint8_t{255} : uint8_t{0}}));
  }
}

TEST(PxwWrite, SizesNoReaderTakesAreRefused) {
  // One size isn't square, one is square but not a listed side, and one is a power of two past the
  // largest side.
  for (auto [w, h] : {std::pair{64, 32}, std::pair{100, 100}, std::pair{512, 512}}) {
    auto src = imgtest::makeTexture(w, h, kNqrTypeRGB, [](int, int) { return Texel{1, 2, 3, 255}; });
    imgtest::LogCapture log;
    // Starts as true so that the check below passes only if the save clears it.
    bool ok = true;
    imgtest::saveBytes(src.get(), kNqrFormatPxw, &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(log.text().find("(64, 128 or 256 square only)"), std::string::npos) << log.text();
  }
}

// img2pxw's build words the size refusals in the older form, listing the
// valid sizes.
TEST(PxwRead, EachBuildWordsTheSizeRefusals) {
  // Each row gives one input and the two wordings expected for it. The refusals themselves agree
  // between builds; only the text differs.
  imgtest::expectBuildTexts({
      {"not square", Bytes(65540, 0xff), "a.pxw", "Error: PXW file is not a prefect square 65540, 16385, 128\n",
       "\nprog : Error! PXW file is not a prefect square 65540, 16385, 128\n"},
      {"invalid size", Bytes(4096, 0xff), "a.pxw", "Error: PXW Source file is invalid size. Size is 32\n",
       "\nprog : PXW Source file is invalid size. Size is 32,\nValid sizes are 64 128 256 .\n"},
  });
}

}  // namespace
