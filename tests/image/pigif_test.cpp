// GIF pictures: the LZW decoder on streams built in code (interlace, code
// growth, bad codes), the block loop, and pictures made by ImageMagick.
#include "image/pigif.h"

#include <gtest/gtest.h>

#include "image/support/imagetest.h"
#include "util/pgeneral.h"

namespace {

using imgtest::Bytes;
using Texel = std::array<uint8_t, 4>;

// LSB-first code packer.
class BitWriter {
 public:
  // The lowest bit of a code goes in first and codes run across byte borders. The 3-bit codes 4, 1
  // and 6 give 0x8c, 0x01: the 4 sets bit 2, the 1 sets bit 3, and the 6 sets bit 7 and bit 0 of
  // the next byte.
  void put(int code, int bits) {
    for (int i = 0; i < bits; ++i) {
      if (held_ == 0) bytes.push_back(0);
      if ((code >> i) & 1) bytes.back() |= static_cast<uint8_t>(1u << held_);
      held_ = (held_ + 1) % 8;
    }
  }
  Bytes bytes;

 private:
  // The number of bits used in the last byte; 0 means the next bit needs a new byte. Unused high
  // bits stay 0.
  int held_ = 0;
};

// Encodes indexes with literal codes only, tracking the table exactly as a
// decoder grows it (so every decoder reads it back), and clearing when full.
Bytes lzwLiterals(const std::vector<int>& indexes, int minCodeSize, bool endCode = true) {
  BitWriter w;
  // For a minimum size of 2 the clear code is 4, the end code 5 and the first free entry 6, and
  // codes start at 3 bits.
  const int clear = 1 << minCodeSize;
  int bits = minCodeSize + 1;
  int next = clear + 2;
  // The first code after a clear has no predecessor to join, so a decoder adds no entry for it and
  // next must not move.
  bool first = true;
  w.put(clear, bits);
  for (int index : indexes) {
    w.put(index, bits);
    // The increment sits inside the condition, ahead of the width limit, so entries are still
    // counted at 12 bits. At minimum size 2 the second literal makes next 7 and the third makes it
    // 8, which no longer fits 3 bits, so the fourth is written with 4.
    if (!first && next < 4096 && ++next == (1 << bits) && bits < 12) ++bits;
    first = false;
    // Clears just before the table is full. The clear code still goes out at the old width,
    // because the decoder shrinks its codes only after reading it.
    if (next >= 4095) {
      w.put(clear, bits);
      bits = minCodeSize + 1;
      next = clear + 2;
      first = true;
    }
  }
  if (endCode) w.put(clear + 1, bits);
  return w.bytes;
}

// Splits data into sub-blocks with the terminator.
Bytes subBlocks(const Bytes& data) {
  Bytes out;
  // A length byte holds at most 255, so 600 bytes become blocks of 255, 255 and 90 and then the 0.
  // Empty data gives the 0 alone.
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = std::min<size_t>(255, data.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
  return out;
}

// A GIF with a global table of 2^(tableBits) grey-level entries (entry i is
// i*10, i*10+1, i*10+2) and one image.
struct GifSpec {
  // The defaults make a 4 x 2 picture of four colours, which the eight indexes used in most tests
  // fill exactly.
  int width = 4;
  int height = 2;
  int tableBits = 2;
  bool interlaced = false;
  int minCodeSize = 2;
  Bytes lzw;       // the packed codes; filled from indexes when empty
  Bytes before;    // blocks between the table and the image
  Bytes after;     // blocks after the image, before the trailer
  int localTableBits = 0;  // a local table of entries 200 - i when not 0
};

Bytes buildGif(const GifSpec& g) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  imgtest::put16(&b, static_cast<unsigned>(g.width));
  imgtest::put16(&b, static_cast<unsigned>(g.height));
  // The top bit says that a global table follows, and the low bits hold its size less one: 2 bits
  // give 0x81.
  imgtest::put8(&b, 0x80u | static_cast<unsigned>(g.tableBits - 1));
  imgtest::put8(&b, 0);
  imgtest::put8(&b, 0);
  // The values are cut to a byte, so from entry 26 on they wrap: 260 becomes 4. The expected
  // colours are cut in the same way.
  for (int i = 0; i < (1 << g.tableBits); ++i) b.insert(b.end(), {uint8_t(i * 10), uint8_t(i * 10 + 1), uint8_t(i * 10 + 2)});
  b.insert(b.end(), g.before.begin(), g.before.end());
  b.push_back(',');
  // The image sits at 0, 0 and is as large as the screen.
  imgtest::put16(&b, 0);
  imgtest::put16(&b, 0);
  imgtest::put16(&b, static_cast<unsigned>(g.width));
  imgtest::put16(&b, static_cast<unsigned>(g.height));
  unsigned imageFlags = g.interlaced ? 0x40 : 0;
  if (g.localTableBits > 0) imageFlags |= 0x80u | static_cast<unsigned>(g.localTableBits - 1);
  imgtest::put8(&b, imageFlags);
  // Without the test for 0 the shift would give 1 << 0 and write one entry for a table that the
  // flags do not announce.
  for (int i = 0; i < (g.localTableBits > 0 ? 1 << g.localTableBits : 0); ++i)
    b.insert(b.end(), {uint8_t(200 - i), uint8_t(200 - i), uint8_t(200 - i)});
  imgtest::put8(&b, static_cast<unsigned>(g.minCodeSize));
  const Bytes blocks = subBlocks(g.lzw);
  b.insert(b.end(), blocks.begin(), blocks.end());
  b.insert(b.end(), g.after.begin(), g.after.end());
  b.push_back(';');
  return b;
}

// The texel expected for table entry i, with alpha 0 because the reader leaves alpha for a later
// step.
Texel entry(int i) { return {uint8_t(i * 10), uint8_t(i * 10 + 1), uint8_t(i * 10 + 2), 0}; }

TEST(GifRead, RowsGoFromTheTopDownAndColoursComeFromTheTable) {
  GifSpec g;
  // The second row is the first one reversed, so rows in the wrong order cannot go unnoticed.
  g.lzw = lzwLiterals({0, 1, 2, 3, 3, 2, 1, 0}, 2);
  auto file = imgtest::loadBytes(buildGif(g));
  ASSERT_TRUE(file);
  const NQRtexture& t = *file->texture;
  EXPECT_EQ(t.type, kNqrTypeRGB);
  EXPECT_EQ(imgtest::texelAt(t, 0, 1), entry(0));  // the first GIF row is the texture's top row
  EXPECT_EQ(imgtest::texelAt(t, 3, 1), entry(3));
  EXPECT_EQ(imgtest::texelAt(t, 0, 0), entry(3));
}

TEST(GifRead, LocalColourTableReplacesTheGlobalOneAndShortTablesGiveBlack) {
  GifSpec g;
  g.localTableBits = 1;  // two entries: 200 and 199
  // The codes still cover indexes 0 to 3 though the local table has two entries, so 2 and 3 are
  // valid codes with no colour of their own. The global table has entries for them, which must not
  // be used.
  g.lzw = lzwLiterals({0, 1, 2, 3, 3, 2, 1, 0}, 2);
  auto file = imgtest::loadBytes(buildGif(g));
  ASSERT_TRUE(file);
  EXPECT_EQ(imgtest::texelAt(*file->texture, 0, 1), (Texel{200, 200, 200, 0}));
  EXPECT_EQ(imgtest::texelAt(*file->texture, 1, 1), (Texel{199, 199, 199, 0}));
  EXPECT_EQ(imgtest::texelAt(*file->texture, 2, 1), (Texel{0, 0, 0, 0}));  // index 2 is past the table
}

TEST(GifRead, InterlacedRowsTakeTheFourPasses) {
  GifSpec g;
  g.width = 1;
  g.height = 8;
  g.tableBits = 3;
  g.minCodeSize = 3;
  g.interlaced = true;
  // Row k of the stream holds index k, so the colour found on an image row tells which decoded row
  // landed there.
  g.lzw = lzwLiterals({0, 1, 2, 3, 4, 5, 6, 7}, 3);
  auto file = imgtest::loadBytes(buildGif(g));
  ASSERT_TRUE(file);
  // decoded rows land on image rows 0, 4, 2, 6, 1, 3, 5, 7 counted from the top
  const int imageRowOf[8] = {0, 4, 2, 6, 1, 3, 5, 7};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(imgtest::texelAt(*file->texture, 0, 7 - imageRowOf[k]), entry(k)) << k;
}

TEST(GifRead, LongStreamsGrowTheCodesToTwelveBitsAndClear) {
  GifSpec g;
  g.width = 100;
  g.height = 90;
  g.tableBits = 8;
  g.minCodeSize = 8;
  std::vector<int> indexes;
  // 37 is odd, so all 256 indexes turn up and neighbouring pixels always differ.
  for (int i = 0; i < g.width * g.height; ++i) indexes.push_back((i * 37) % 256);
  // The first free entry is 258 and the encoder clears at 4095, after 3838 literals. The 9000
  // pixels therefore meet two clears, each following codes of 12 bits.
  g.lzw = lzwLiterals(indexes, 8);
  auto file = imgtest::loadBytes(buildGif(g));
  ASSERT_TRUE(file);
  // A step of 97 samples the stream across many columns and rows, and on both sides of each clear.
  for (int i = 0; i < g.width * g.height; i += 97) {
    const int x = i % g.width, row = i / g.width;
    const Texel want = {uint8_t(indexes[i] * 10), uint8_t(indexes[i] * 10 + 1), uint8_t(indexes[i] * 10 + 2), 0};
    EXPECT_EQ(imgtest::texelAt(*file->texture, x, g.height - 1 - row), want) << i;
  }
}

TEST(GifRead, StringCodesAndTheCodeOfTheNextFreeEntryDecode) {
  // min size 2: clear 4, end 5. Codes 1, 6 (the next free: 1,1), 6 again.
  BitWriter w;
  w.put(4, 3);
  w.put(1, 3);
  w.put(6, 3);  // entry 6 = 1,1 (defined by this very code)
  w.put(6, 3);  // entry 7 = 1,1,1; next is 8, so codes grow to 4 bits
  w.put(5, 4);
  GifSpec g;
  // The codes 1, 6 and 6 stand for one, two and two pixels, five in all.
  g.width = 5;
  g.height = 1;
  g.lzw = w.bytes;
  auto file = imgtest::loadBytes(buildGif(g));
  ASSERT_TRUE(file);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(imgtest::texelAt(*file->texture, x, 0), entry(1)) << x;
}

struct ErrorCase {
  const char* what;
  std::function<void(GifSpec*)> change;
  const char* text;
};

// Each case alters a picture that loads, and the text is matched up to its line end, so a longer
// or different result does not pass.
TEST(GifRead, BadStreamsGiveTheirResultText) {
  const ErrorCase cases[] = {
      {"symbol size 9", [](GifSpec* g) { g->minCodeSize = 9; }, "Bad symbol size"},
      {"symbol size 1", [](GifSpec* g) { g->minCodeSize = 1; }, "Bad symbol size"},
      {"code past the next free",
       [](GifSpec* g) {
         BitWriter w;
         // After the clear and one literal the next free entry is 6. A 6 would be legal here, but
         // 7 has not been defined.
         w.put(4, 3), w.put(1, 3), w.put(7, 3);
         g->lzw = w.bytes;
       },
       "Bad LZW code"},
      {"string code first after a clear",
       [](GifSpec* g) {
         BitWriter w;
         // With no earlier code after the clear, 6 has no string to stand for, so only a literal
         // can come first.
         w.put(4, 3), w.put(6, 3);
         g->lzw = w.bytes;
       },
       "Bad first code"},
      {"no end code", [](GifSpec* g) { g->lzw = lzwLiterals({0, 1, 2, 3, 0, 1, 2, 3}, 2, false); }, "Unexpected end"},
      {"data too short for the image", [](GifSpec* g) { g->width = 20000, g->height = 10000; }, "Unexpected end"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    GifSpec g;
    g.lzw = lzwLiterals({0, 1, 2, 3, 3, 2, 1, 0}, 2);
    c.change(&g);
    imgtest::LogCapture log;
    EXPECT_FALSE(imgtest::loadBytes(buildGif(g)));
    EXPECT_NE(log.text().find(std::string("Error occured during loading, - ") + c.text + "\n"), std::string::npos)
        << log.text();
    EXPECT_EQ(qpgLogState.lastError, 0x7002);
  }
}

TEST(GifRead, EveryPrefixFailsCleanlyOrKeepsTheDecodedImage) {
  GifSpec g;
  g.lzw = lzwLiterals({0, 1, 2, 3, 3, 2, 1, 0}, 2);
  const Bytes good = buildGif(g);
  imgtest::LogCapture log;
  // note: once the image data with its end code is in, the trailer may be missing.
  const size_t imageEnd = good.size() - 1;
  // Starts at 3, where the letters GIF are complete. The last two lengths lack only the closing 0
  // block or the trailer; for those the load may go either way but must not crash.
  for (size_t n = 3; n < good.size(); ++n) {
    const Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    auto file = imgtest::loadBytes(prefix);
    if (n < imageEnd - 1) {
      EXPECT_FALSE(file) << n;
    }
  }
}

TEST(GifRead, SecondImageIsIgnoredWithAWarningAtLevelTwo) {
  GifSpec g;
  g.lzw = lzwLiterals({0, 1, 2, 3, 3, 2, 1, 0}, 2);
  // A second image descriptor: position 0, 0, size 4 x 2, no flags, minimum code size 2. Its
  // pixels are all index 1, so entry(0) in the result can only come from the first image.
  Bytes second = {',', 0, 0, 0, 0, 4, 0, 2, 0, 0, 2};
  const Bytes blocks = subBlocks(lzwLiterals({1, 1, 1, 1, 1, 1, 1, 1}, 2));
  second.insert(second.end(), blocks.begin(), blocks.end());
  g.after = second;
  // The picture must load alike at both levels; only the warning depends on the level.
  for (int level : {1, 2}) {
    imgtest::LogCapture log;
    qpgLogState.warningLevel = level;
    auto file = imgtest::loadBytes(buildGif(g), "two.gif");
    ASSERT_TRUE(file);
    EXPECT_EQ(imgtest::texelAt(*file->texture, 0, 1), entry(0));
    const bool warned = log.text().find("Warning: Gif file two.gif has got multiple images in it, reading only the "
                                        "first\n") != std::string::npos;
    EXPECT_EQ(warned, level == 2);
  }
}

TEST(GifRead, ExtensionsAreDescribedAndSkipped) {
  GifSpec g;
  // In the control block the flags 0x09 hold the transparency bit and the disposal, and 0x2c, 0x01
  // is a delay of 300 hundredths of a second. The application block has 11 bytes, of which the
  // first eight are the identification looked for below.
  g.lzw = lzwLiterals({0, 1, 2, 3, 3, 2, 1, 0}, 2);
  g.before = {'!', 0xf9, 4, 0x09, 0x2c, 0x01, 2, 0,        // control: dispose to background, delay 3 s, transparent 2
              '!', 0xfe, 5, 'h', 'e', 'l', 'l', 'o', 0,     // comment
              '!', 0xff, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0,
              '!', 0x42, 2, 1, 2, 0};                       // unknown
  imgtest::LogCapture log;
  auto file = imgtest::loadBytes(buildGif(g));
  ASSERT_TRUE(file);
  const std::string text = log.text();
  for (const char* line : {"CONTROL BLOCK\n_____________\n", "This block requires 4 bytes\n",
                           "Dispose to background colour\n", "No user input required\n", "Transparent colour: 2\n",
                           "COMMENT BLOCK\n_____________\n", "hello\n", "APPLICATION BLOCK\n_________________\n",
                           "Application identification string: NETSCAPE\n", "Skipping unknown extension type 42\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n---\n" << text;
  // the transparent colour is not applied
  EXPECT_EQ(imgtest::texelAt(*file->texture, 2, 1), entry(2));
}

TEST(GifRead, CutExtensionIsReportedAsThatBlock) {
  GifSpec g;
  g.lzw = lzwLiterals({0, 1, 2, 3, 3, 2, 1, 0}, 2);
  Bytes file = buildGif(g);
  // The signature and the screen descriptor take 6 + 7 bytes and the four colours take 12, so the
  // cut file ends exactly where the first block would begin.
  const size_t tableEnd = 13 + 12;
  Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(tableEnd));
  // The block announces four bytes and holds one.
  cut.insert(cut.end(), {'!', 0xf9, 4, 0x09});
  imgtest::LogCapture log;
  EXPECT_FALSE(imgtest::loadBytes(cut));
  EXPECT_NE(log.text().find("Error: Reading GIF control block\n"), std::string::npos) << log.text();
}

class GifFromMagick : public testing::Test {
 protected:
  void SetUp() override {
    if (imgtest::magick().empty()) GTEST_SKIP() << "ImageMagick convert is not installed";
  }
  static std::array<uint8_t, 3> colour(int x, int row, int colours) {
    // Red is i * 13 cut to a byte. As 13 is odd, it differs for all indexes below 256, so each
    // index has a colour of its own even where the values wrap.
    const int i = (x * 7 + row * 3) % colours;
    return {static_cast<uint8_t>(i * 13), static_cast<uint8_t>(255 - i * 5), static_cast<uint8_t>(i * i % 256)};
  }
  // Makes the GIF (prefix: ImageMagick's output format, such as GIF87:) and
  // checks every texel; the file's bytes are left in bytes_.
  void check(const std::string& sources, const std::string& options, int width, int height, int colours,
             const std::string& prefix = "") {
    const std::string gif = dir_.at("out.gif");
    // The prefix is joined to the path without a space, as the converter reads it as part of the
    // file name.
    ASSERT_TRUE(imgtest::runMagick(sources + " " + options + " " + prefix + gif));
    bytes_ = imgtest::readBytes(gif);
    auto file = imgtest::loadBytes(bytes_, "out.gif");
    ASSERT_TRUE(file);
    // The size is asserted first, because the loops below would otherwise read texels outside a
    // smaller picture.
    ASSERT_EQ(file->texture->width, width);
    ASSERT_EQ(file->texture->height, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const auto c = colour(x, height - 1 - y, colours);
        EXPECT_EQ(imgtest::texelAt(*file->texture, x, y), (Texel{c[0], c[1], c[2], 0})) << x << "," << y;
      }
  }
  std::string ppm(int width, int height, int colours, const char* name = "in.ppm") {
    const std::string path = dir_.at(name);
    imgtest::writePpm(path, width, height, [&](int x, int row) { return colour(x, row, colours); });
    return path;
  }
  imgtest::ScratchDir dir_;
  Bytes bytes_;
};

TEST_F(GifFromMagick, ManyColours) { check(ppm(61, 37, 200), "", 61, 37, 200); }
// 29 rows are not a multiple of 8, so the passes end unevenly: 4, 4, 7 and 14 rows.
TEST_F(GifFromMagick, Interlaced) { check(ppm(23, 29, 50), "-interlace GIF", 23, 29, 50); }
// Two colours need one bit, yet GIF codes start from a minimum size of 2, so table size and code
// size differ here.
TEST_F(GifFromMagick, TwoColours) { check(ppm(17, 5, 2), "", 17, 5, 2); }
TEST_F(GifFromMagick, WithComment) {
  // Opened before check, since the comment is logged while the picture loads in there.
  imgtest::LogCapture log;
  check(ppm(9, 9, 20), "-set comment kqt-note", 9, 9, 20);
  EXPECT_NE(log.text().find("kqt-note"), std::string::npos) << log.text();
}
TEST_F(GifFromMagick, AnimationLoadsTheFirstFrame) {
  const std::string first = ppm(12, 8, 30, "a.ppm");
  // The second frame is one flat colour, so a reader that let it replace the first would fail the
  // texel check.
  imgtest::writePpm(dir_.at("b.ppm"), 12, 8, [](int, int) { return std::array<uint8_t, 3>{9, 9, 9}; });
  check(first + " " + dir_.at("b.ppm"), "", 12, 8, 30);
}
TEST_F(GifFromMagick, LargePictureWithFullCodeTable) { check(ppm(640, 480, 256), "", 640, 480, 256); }

TEST_F(GifFromMagick, Gif87aVersion) {
  check(ppm(19, 11, 60), "", 19, 11, 60, "GIF87:");
  ASSERT_GE(bytes_.size(), 6u);
  EXPECT_EQ(std::string(bytes_.begin(), bytes_.begin() + 6), "GIF87a");
}

// The picture takes the image's own size; the screen and the image's place on
// it are not used.
TEST_F(GifFromMagick, ImageSmallerThanTheScreen) {
  check(ppm(9, 6, 20), "-page 40x30+3+5", 9, 6, 20);
  ASSERT_GE(bytes_.size(), 10u);
  // The screen size is stored low byte first. These checks prove that the file really has a screen
  // larger than its image, so the 9 x 6 result was a choice.
  EXPECT_EQ(bytes_[6] | bytes_[7] << 8, 40);
  EXPECT_EQ(bytes_[8] | bytes_[9] << 8, 30);
}

// A transparent colour index is described but not applied: its texels take
// the colour table's entry and alpha stays for the opacity step.
TEST_F(GifFromMagick, TransparentIndexKeepsItsTableColour) {
  // One pixel keeps a colour of its own. It is in row 1 from the top of six, so it is looked for
  // in texture row 4.
  imgtest::writePpm(dir_.at("t.ppm"), 9, 6, [](int x, int row) {
    return x == 2 && row == 1 ? std::array<uint8_t, 3>{10, 20, 30} : std::array<uint8_t, 3>{0, 255, 0};
  });
  const std::string gif = dir_.at("t.gif");
  ASSERT_TRUE(imgtest::runMagick(dir_.at("t.ppm") + " -transparent 'rgb(0,255,0)' " + gif));
  const Bytes b = imgtest::readBytes(gif);
  ASSERT_GT(b.size(), 13u);
  ASSERT_NE(b[10] & 0x80, 0) << "no global colour table";
  // The table has 2 to the power (low three bits + 1) entries of three bytes: a field of 0 means 6
  // bytes and puts the control block at 19.
  const size_t table = 13, control = table + (size_t{3} << ((b[10] & 7) + 1));
  ASSERT_GT(b.size(), control + 8);
  ASSERT_EQ(b[control], 0x21);
  ASSERT_EQ(b[control + 1], 0xf9);
  ASSERT_NE(b[control + 3] & 1, 0) << "no transparent index";
  // The flags are at offset 3 of the control block and the transparent index at offset 6, after
  // the two delay bytes.
  const size_t entry = table + 3 * size_t{b[control + 6]};
  imgtest::LogCapture log;
  auto file = imgtest::loadBytes(b, "t.gif");
  ASSERT_TRUE(file);
  EXPECT_NE(log.text().find("Transparent colour: " + std::to_string(b[control + 6]) + "\n"), std::string::npos)
      << log.text();
  // Compared with the entry stored in the file and not with pure green, so the check holds
  // whatever colour the converter kept for the transparent index.
  EXPECT_EQ(imgtest::texelAt(*file->texture, 0, 0), (Texel{b[entry], b[entry + 1], b[entry + 2], 0}));
  EXPECT_EQ(imgtest::texelAt(*file->texture, 2, 4), (Texel{10, 20, 30, 0}));
}

// img2pxw's build words the reader's result text in the older form.
TEST(GifRead, EachBuildWordsTheResultText) {
  GifSpec g;
  g.lzw = lzwLiterals({0, 1, 2, 3, 3, 2, 1, 0}, 2);
  // The stream is valid for size 2; only the announced size is wrong, so both builds stop at the
  // same error and differ only in its wording.
  g.minCodeSize = 9;
  imgtest::expectBuildTexts({
      {"symbol size 9", buildGif(g), "g.gif", "Error: Error occured during loading, - Bad symbol size\n",
       "\nprog : Error occured during loading, - Bad symbol size\n"},
  });
}

}  // namespace
