// BMP pictures: every depth the reader takes, built field by field and made
// by ImageMagick; the refused variants; the writer and round trips.
#include "image/pibmp.h"

#include <gtest/gtest.h>

#include "image/support/imagetest.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

using imgtest::Bytes;
using Texel = std::array<uint8_t, 4>;

// A BMP built one field per line, as a picture file holds them.
struct BmpFields {
  // The defaults describe a valid 3 x 2 picture of 24 bits once rows holds 24 bytes, so a test
  // changes only the fields it is about.
  int32_t width = 3;
  int32_t height = 2;
  unsigned bits = 24;
  // Above 40 the header is filled up with zeros; below 40 only this number changes and the 40
  // bytes are still written.
  uint32_t infoSize = 40;
  uint32_t compression = 0;
  // Not derived from clut, so that a test can claim more or fewer colours than the table holds.
  uint32_t coloursUsed = 0;
  std::vector<std::array<uint8_t, 3>> clut;  // blue, green, red
  int32_t offsetAdjust = 0;                  // added to the data offset
  Bytes rows;                                // file rows, padded
};

Bytes buildBmp(const BmpFields& f) {
  Bytes b = {'B', 'M'};
  // With four table entries and no adjustment this is 14 + 40 + 16 = 70. A negative adjustment is
  // added as an unsigned number and wraps round to the right result: 14 + 40 - 4 = 50.
  const uint32_t offset = 14 + f.infoSize + static_cast<uint32_t>(f.clut.size()) * 4 + f.offsetAdjust;
  imgtest::put32(&b, offset + static_cast<uint32_t>(f.rows.size()));
  imgtest::put16(&b, 0);
  imgtest::put16(&b, 0);
  imgtest::put32(&b, offset);
  imgtest::put32(&b, f.infoSize);
  imgtest::put32(&b, static_cast<uint32_t>(f.width));
  // A negative height keeps its two's complement bits, which is how a BMP marks rows stored from
  // the top down.
  imgtest::put32(&b, static_cast<uint32_t>(f.height));
  imgtest::put16(&b, 1);
  imgtest::put16(&b, f.bits);
  imgtest::put32(&b, f.compression);
  imgtest::put32(&b, static_cast<uint32_t>(f.rows.size()));
  imgtest::put32(&b, 2835);
  imgtest::put32(&b, 2835);
  imgtest::put32(&b, f.coloursUsed);
  imgtest::put32(&b, 0);
  // The test against 40 comes first because the subtraction is unsigned: for a size of 12 it would
  // wrap to a huge count.
  b.resize(b.size() + (f.infoSize > 40 ? f.infoSize - 40 : 0), 0);
  for (const auto& e : f.clut) b.insert(b.end(), {e[0], e[1], e[2], 0});
  // Only a positive adjustment adds bytes. They are 0xee and not 0, so pixels read from the gap by
  // mistake give a colour that no test expects.
  if (f.offsetAdjust > 0) b.resize(b.size() + static_cast<size_t>(f.offsetAdjust), 0xee);
  b.insert(b.end(), f.rows.begin(), f.rows.end());
  return b;
}

// Alpha is 0 because the reader leaves it for a later step; the expected texels must say so, as
// all four bytes are compared.
Texel rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 0}; }

TEST(BmpRead, TwentyFourBitRowsArePaddedAndBottomUp) {
  BmpFields f;  // 3 x 2: rows of 9 bytes and 3 of padding
  // Pixels are stored blue, green, red, so the bytes 1, 2, 3 are expected as rgb(3, 2, 1).
  // Skipping the three padding bytes is what puts 11 at the start of row 1.
  f.rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
  auto file = imgtest::loadBytes(buildBmp(f));
  ASSERT_TRUE(file);
  const NQRtexture& t = *file->texture;
  EXPECT_EQ(t.type, kNqrTypeRGB);
  EXPECT_EQ(imgtest::texelAt(t, 0, 0), rgb(3, 2, 1));  // the file's first row is row 0
  EXPECT_EQ(imgtest::texelAt(t, 2, 0), rgb(9, 8, 7));
  EXPECT_EQ(imgtest::texelAt(t, 1, 1), rgb(16, 15, 14));
}

TEST(BmpRead, IndexedDepthsTakeTheMostSignificantBitsFirst) {
  BmpFields f;
  // Entries are blue, green, red, and the three bytes of each non-black one differ, so swapped
  // channels show.
  f.clut = {{0, 0, 0}, {10, 20, 30}, {1, 2, 3}, {4, 5, 6}};
  f.coloursUsed = 4;
  f.height = 1;
  struct Case {
    unsigned bits;
    Bytes row;
    std::vector<int> indexes;
  };
  // The same three pixels packed at each depth: 0x13 0x20 is 1, 3, 2, 0 in nibbles, and 0x78 is 01
  // 11 10 00 in pairs. One bit can only reach entries 0 and 1, so 0xa0, binary 1010 0000, gives 1,
  // 0, 1. All rows are padded to four bytes.
  const Case cases[] = {
      {8, {1, 3, 2, 0}, {1, 3, 2}},
      {4, {0x13, 0x20, 0, 0}, {1, 3, 2}},
      {2, {0x78, 0, 0, 0}, {1, 3, 2}},
      {1, {0xa0, 0, 0, 0}, {1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    f.bits = c.bits;
    f.rows = c.row;
    auto file = imgtest::loadBytes(buildBmp(f));
    ASSERT_TRUE(file);
    for (int x = 0; x < 3; ++x) {
      const auto& e = f.clut[static_cast<size_t>(c.indexes[static_cast<size_t>(x)])];
      EXPECT_EQ(imgtest::texelAt(*file->texture, x, 0), rgb(e[2], e[1], e[0])) << x;
    }
  }
}

TEST(BmpRead, IndexPastTheFileTableIsBlack) {
  BmpFields f;
  f.bits = 8;
  f.height = 1;
  f.width = 1;
  f.coloursUsed = 1;
  // The only entry is not black, so a reader that fell back to it for index 200 would be told from
  // one that gives black.
  f.clut = {{9, 9, 9}};
  f.rows = {200, 0, 0, 0};
  auto file = imgtest::loadBytes(buildBmp(f));
  ASSERT_TRUE(file);
  EXPECT_EQ(imgtest::texelAt(*file->texture, 0, 0), rgb(0, 0, 0));
}

TEST(BmpRead, TopDownLargerHeaderAndGapBeforeThePixelsAreHandled) {
  BmpFields f;
  f.height = -2;
  f.infoSize = 124;
  // The pixels start at 14 + 124 + 6 = 144, so the reader has to follow the offset in the file and
  // cannot count on the end of the header.
  f.offsetAdjust = 6;
  f.rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
  auto file = imgtest::loadBytes(buildBmp(f));
  ASSERT_TRUE(file);
  // The texture's height is positive; the sign in the file only sets the direction of the rows.
  EXPECT_EQ(file->texture->height, 2);
  EXPECT_EQ(imgtest::texelAt(*file->texture, 0, 1), rgb(3, 2, 1));  // the first file row is the top
  EXPECT_EQ(imgtest::texelAt(*file->texture, 0, 0), rgb(13, 12, 11));
}

TEST(BmpRead, UnhandledVariantsAreRefusedWithTheirMessage) {
  struct Case {
    const char* what;
    std::function<void(BmpFields*)> change;
    const char* message;
  };
  const Case cases[] = {
      {"rle", [](BmpFields* f) { f->compression = 1; }, "is not handled: compressed data (method 1)\n"},
      {"16 bits", [](BmpFields* f) { f->bits = 16; }, "is not handled: 16 bits per pixel\n"},
      {"32 bits", [](BmpFields* f) { f->bits = 32; }, "is not handled: 32 bits per pixel\n"},
      {"core header", [](BmpFields* f) { f->infoSize = 12; }, "is not handled: information header of 12 bytes\n"},
      {"300 colours", [](BmpFields* f) { f->coloursUsed = 300; }, "is not handled: colour table of 300 entries\n"},
      {"offset in table", [](BmpFields* f) { f->offsetAdjust = -4; }, "is not handled: pixel data at offset 50\n"},
      {"width 0", [](BmpFields* f) { f->width = 0; }, "is not handled: size 0 x 2\n"},
      {"height min", [](BmpFields* f) { f->height = INT32_MIN; }, "is not handled: size 3 x -2147483648\n"},
  };
  // Starts from a picture that is valid apart from the one changed field, so the refusal can only
  // come from that field. INT32_MIN needs its own case because its negation does not fit in 32
  // bits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BmpFields f;
    f.rows.assign(24, 0);
    c.change(&f);
    imgtest::LogCapture log;
    EXPECT_FALSE(imgtest::loadBytes(buildBmp(f), "p.bmp"));
    EXPECT_NE(log.text().find(std::string("BMP file [p.bmp] ") + c.message), std::string::npos) << log.text();
    EXPECT_EQ(qpgLogState.lastError, 0x7006);
  }
}

TEST(BmpRead, TruncatedPicturesFailCleanlyAndNameTheLine) {
  BmpFields f;
  f.width = 2;
  f.height = 3;
  // Two pixels take 6 bytes and 2 of padding, so 24 bytes are three rows and the whole file is 54
  // + 24 = 78 bytes.
  f.rows.assign(24, 7);
  const Bytes good = buildBmp(f);
  imgtest::LogCapture log;
  // Begins at 2 so that the BM signature is there, and cuts the file at each later byte of headers
  // and pixels.
  for (size_t n = 2; n < good.size(); ++n) {
    const Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(imgtest::loadBytes(prefix)) << n;
  }
  const Bytes twoRows(good.begin(), good.end() - 8);
  // A capture of its own, so that the line number is looked for in this load's text and not in
  // that of the loop above.
  imgtest::LogCapture lineLog;
  EXPECT_FALSE(imgtest::loadBytes(twoRows));
  EXPECT_NE(lineLog.text().find("Error: Reading line 2\n"), std::string::npos) << lineLog.text();
  EXPECT_EQ(qpgLogState.lastError, 0x7002);
}

TEST(BmpRead, HugeClaimedSizeFailsBeforeAllocating) {
  BmpFields f;
  // The header claims rows of 90000 bytes, 2.7 thousand million in all, which is more than a
  // signed 32-bit number holds. Only 64 bytes follow, so the very first line is short.
  f.width = 30000;
  f.height = 30000;
  f.rows.assign(64, 0);
  imgtest::LogCapture log;
  EXPECT_FALSE(imgtest::loadBytes(buildBmp(f)));
  EXPECT_NE(log.text().find("Reading line 0\n"), std::string::npos);
}

TEST(BmpWrite, RowsArePaddedAndTransparentTexelsAreBlack) {
  auto file = imgtest::makeTexture(3, 2, kNqrTypeRGBA, [](int x, int y) {
    // Alpha runs 127, 128, 129 along a row, on both sides of the writer's limit: 127 is written as
    // black and 128 keeps its colour.
    return Texel{static_cast<uint8_t>(10 + x), static_cast<uint8_t>(20 + y), 30, static_cast<uint8_t>(127 + x)};
  });
  bool ok = false;
  const Bytes out = imgtest::saveBytes(file.get(), kNqrFormatBmp, &ok);
  ASSERT_TRUE(ok);
  // Three pixels take 9 bytes and 3 of padding, 12 a row, after 54 bytes of headers.
  ASSERT_EQ(out.size(), 54u + 12 * 2);
  // The size field has four bytes; 78 fits in the lowest, so one byte is enough to check.
  EXPECT_EQ(out[2], 54 + 24);  // file size
  EXPECT_EQ(out[28], 24);      // bits per pixel
  EXPECT_EQ(Bytes(out.begin() + 54, out.begin() + 66), (Bytes{0, 0, 0, 30, 20, 11, 30, 20, 12, 0, 0, 0}));
}

TEST(BmpRoundTrip, WrittenPictureRereadsAndRewritesByteForByte) {
  auto file = imgtest::makeTexture(5, 4, kNqrTypeRGB, [](int x, int y) {
    return Texel{static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 60), static_cast<uint8_t>(x + y), 255};
  });
  const Bytes first = imgtest::saveBytes(file.get(), kNqrFormatBmp);
  auto back = imgtest::loadBytes(first, "r.bmp");
  ASSERT_TRUE(back);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      Texel want = imgtest::texelAt(*file->texture, x, y);
      want[3] = 0;  // alpha is left for the opacity step
      EXPECT_EQ(imgtest::texelAt(*back->texture, x, y), want);
    }
  // The reader left alpha at 0, and the writer makes texels of low alpha black. Without this step
  // the second file would be all black and differ from the first.
  for (size_t i = 3; i < back->texture->texels.size(); i += 4) back->texture->texels[i] = 255;
  EXPECT_EQ(imgtest::saveBytes(back.get(), kNqrFormatBmp), first);
}

// Pictures made by ImageMagick from a PPM whose colours are known.
class BmpFromMagick : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the suite passes on a machine without
    // the converter.
    if (imgtest::magick().empty()) GTEST_SKIP() << "ImageMagick convert is not installed";
  }
  // Well separated colours: index i spreads over a 4 x 4 x 4 cube.
  std::array<uint8_t, 3> colour(int x, int row, int colours) const {
    // The base 4 digits of i become the channels: i = 23 is 3, 1, 1 from the lowest digit up and
    // gives 255, 85, 85. Indexes below 64 give different colours, and the largest count used is
    // 40.
    const int i = (x * 3 + row * 5) % colours;
    return {static_cast<uint8_t>(i % 4 * 85), static_cast<uint8_t>(i / 4 % 4 * 85),
            static_cast<uint8_t>(i / 16 % 4 * 85)};
  }
  // Converts a PPM of colours into the picture and checks every texel.
  void check(const std::string& options, int colours, int bitsExpected) {
    // At 13 pixels wide a row needs padding at each depth tested: 39, 13, 7 and 2 bytes for 24, 8,
    // 4 and 1 bits.
    const int width = 13, height = 7;
    const std::string ppm = dir_.at("in.ppm"), bmp = dir_.at("out.bmp");
    imgtest::writePpm(ppm, width, height, [&](int x, int row) { return colour(x, row, colours); });
    // The options end in the output format, such as BMP3:, which must touch the file name, so no
    // space is put between them.
    ASSERT_TRUE(imgtest::runMagick(ppm + " " + options + bmp));
    const Bytes bytes = imgtest::readBytes(bmp);
    ASSERT_GT(bytes.size(), 54u);
    // Makes sure the converter really chose the depth the test is named for; otherwise the texels
    // could match while another path was tried.
    EXPECT_EQ(bytes[28], bitsExpected);
    auto file = imgtest::loadBytes(bytes, "out.bmp");
    ASSERT_TRUE(file);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const auto c = colour(x, height - 1 - y, colours);  // row 0 is the bottom row
        EXPECT_EQ(imgtest::texelAt(*file->texture, x, y), rgb(c[0], c[1], c[2])) << x << "," << y;
      }
  }
  imgtest::ScratchDir dir_;
};

TEST_F(BmpFromMagick, TrueColour) { check("-type TrueColor BMP3:", 16, 24); }
TEST_F(BmpFromMagick, TrueColourWithTheLargerHeader) { check("-type TrueColor BMP:", 16, 24); }
// Compression is switched off because the reader refuses run-length data.
TEST_F(BmpFromMagick, EightBitPalette) { check("-type Palette -compress None BMP3:", 40, 8); }
// Nine colours are too many for a depth of one or two bits.
TEST_F(BmpFromMagick, FourBitPalette) { check("-type Palette BMP3:", 9, 4); }
TEST_F(BmpFromMagick, OneBitPalette) { check("-type Palette BMP3:", 2, 1); }
TEST_F(BmpFromMagick, EightBitPaletteWithTheLargerHeader) { check("-type Palette -compress None BMP:", 40, 8); }
TEST_F(BmpFromMagick, OneBitPaletteWithTheLargerHeader) { check("-type Palette BMP:", 2, 1); }

TEST_F(BmpFromMagick, RunLengthAndAlphaPicturesAreRefused) {
  const std::string ppm = dir_.at("in.ppm");
  imgtest::writePpm(ppm, 8, 8, [&](int x, int row) { return colour(x, row, 16); });
  struct Case {
    const char* options;
    const char* message;
  };
  // For the alpha picture only the common start of the refusal is checked, so the test does not
  // depend on which field of that file the reader objects to first.
  const Case cases[] = {
      {"-type Palette -compress RLE BMP3:", "compressed data (method 1)"},
      {"-alpha on -channel A -evaluate set 50% +channel BMP:", "BMP file [v.bmp] is not handled"},
      {"-define bmp:subtype=RGB565 BMP:", "compressed data (method 3)"},
      {"-alpha off BMP2:", "information header of 12 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string bmp = dir_.at("v.bmp");
    ASSERT_TRUE(imgtest::runMagick(ppm + " " + c.options + bmp));
    imgtest::LogCapture log;
    EXPECT_FALSE(imgtest::loadBytes(imgtest::readBytes(bmp), "v.bmp"));
    EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
  }
}

// img2pxw's build words the BMP reader's and writer's failures in the older
// form.
TEST(BmpEditions, EachBuildWordsTheFailures) {
  BmpFields f;
  f.width = 2;
  f.height = 3;
  f.rows.assign(24, 7);
  const Bytes good = buildBmp(f);
  // One byte is too short to hold the signature, so the format is passed along with it. Each row
  // gives the newer wording first and then the older one.
  imgtest::expectBuildTexts({
      {"no header", Bytes{'B'}, "b.bmp", "Error: Couldn't read BMP header\n", "\nprog : Couldnt read bmpfilehdr\n",
       kNqrFormatBmp},
      {"short row", Bytes(good.begin(), good.end() - 8), "b.bmp", "Error: Reading line 2\n",
       "\nprog : Error reading line 2\n"},
  });
  auto src = imgtest::makeTexture(2, 2, kNqrTypeRGB, [](int, int) { return Texel{1, 2, 3, 255}; });
  const std::pair<const kqt::Edition*, const char*> builds[] = {
      {&kqt::kEditionImageMain, "Error: Couldn't write to destination file [out]\n"},
      {&kqt::kEditionImagePxw, "\nprog : Couldnt write to dest file out\n"}};
  for (const auto& [edition, text] : builds) {
    std::vector<uint8_t> sink;
    auto dest = NQRopenMemorySave(&sink, kNqrFormatBmp, "out");
    kqttest::LogCapture log(kqttest::LogStart::fresh, "prog");
    kqt::qSetEdition(*edition);
    // The fault is set only after the destination is open, so it strikes while the picture body is
    // being written.
    qflSetWriteFault(1, 0);
    EXPECT_EQ(NQRputFileBody(dest.get(), src.get()), -1);
    // The fault is global like the edition, so it is cleared before the checks and cannot reach a
    // later write.
    qflResetFaults();
    EXPECT_EQ(qpgLogState.lastError, 0x7003);
    EXPECT_NE(log.text().find(text), std::string::npos) << log.text();
  }
  kqt::qSetEdition(kqt::kEditionHqm);
}

}  // namespace
