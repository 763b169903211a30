// nqr textures: block lengths and codes, round trips, hostile files, write
// failures.
#include "image/pinqrrw.h"

#include <gtest/gtest.h>

#include "image/support/imagetest.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

using imgtest::Bytes;

// The casts keep each value modulo 256, and every channel has its own formula, so swapped axes or
// channels show up in a comparison. Texel (1, 2) comes to 9, 7, 199 and 22.
std::array<uint8_t, 4> pattern(int x, int y) {
  return {static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(x ^ (y * 3)), static_cast<uint8_t>(200 - x),
          static_cast<uint8_t>(y * 11)};
}

// Reads two bytes in little-endian order without a range check, so callers must know that at + 1
// lies inside b.
uint16_t word(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// A file of blocks built in code: magic, then the given bytes.
Bytes nqrWith(const Bytes& blocks) {
  Bytes b = {'M', 'R', 'V', '-', 'N', 'Q', 'R', '2'};
  b.insert(b.end(), blocks.begin(), blocks.end());
  return b;
}

// Writes the shortest block form: a token word whose top two bits are 0, then one length byte. The
// content must therefore stay within 255 bytes, and the token word must leave its top two bits
// clear.
void block(Bytes* b, unsigned tokenWord, const Bytes& content) {
  imgtest::put16(b, tokenWord);
  imgtest::put8(b, static_cast<unsigned>(content.size()));
  b->insert(b->end(), content.begin(), content.end());
}

// A texture section of a 1 x 1 texture with the given items.
Bytes textureSection(const Bytes& items) {
  // The items go inside one block of token 0x60, and an empty block of token 5 ends the file.
  // Nested items have the same layout as blocks, which is why the tests can spell them as raw
  // bytes.
  Bytes b;
  block(&b, 0x60, items);
  block(&b, 5, {});
  return b;
}

struct LengthCase {
  int width, height, type;
  // The section length is the pixel bytes, the pixel block's own header and 19 bytes of other
  // items. For 64 x 64 RGBA that is 16384 + 4 + 19 = 16407; for the single grey texel it is 1 + 3
  // + 19 = 23.
  int32_t pixelLength, sectionLength;
  // The token fills the low 14 bits and the length code the top two. 0x406b is token 0x6b with
  // code 1, a two-byte length; 0x806b has code 2, a four-byte length, needed because 65536 no
  // longer fits in 16 bits.
  uint16_t pixelWord;
};

TEST(NqrWrite, LengthsAndLengthCodesFollowTheSizes) {
  const LengthCase cases[] = {
      {64, 64, kNqrTypeRGBA, 16384, 16407, 0x406b},
      {1, 1, kNqrTypeL, 1, 23, 0x0068},
      {128, 128, kNqrTypeRGBA, 65536, 65561, 0x806b},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    auto file = imgtest::makeTexture(c.width, c.height, c.type, pattern);
    bool ok = false;
    const Bytes out = imgtest::saveBytes(file.get(), kNqrFormatNqr, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(file->headerLength, 16);
    EXPECT_EQ(file->texture->pixelLength, c.pixelLength);
    EXPECT_EQ(file->texture->sectionLength, c.sectionLength);
    // magic 8, header section 3 + 16, texture section header, 4 + 4 + 11 items
    const size_t section = 8 + 3 + 16;
    // The section's header grows with its own length just as the pixel block's does, so the
    // offsets after it can't be constants.
    const size_t sectionHeader = NQRblockHeaderSize(static_cast<uint32_t>(c.sectionLength));
    // The mask drops the length code, which differs between the cases, and leaves the token.
    EXPECT_EQ(word(out, section) & 0x3fff, 0x60);
    const size_t pixels = section + sectionHeader + 19;
    EXPECT_EQ(word(out, pixels), c.pixelWord);
    EXPECT_EQ(out.size(), section + sectionHeader + c.sectionLength + 3);
    // the end block: token word 5 and the length byte 0
    EXPECT_EQ(Bytes(out.end() - 3, out.end()), (Bytes{5, 0, 0}));
  }
}

TEST(NqrWrite, FlagItemIsWrittenAsOne) {
  auto file = imgtest::makeTexture(2, 2, kNqrTypeRGB, pattern);
  file->flag = 5;
  const Bytes out = imgtest::saveBytes(file.get(), kNqrFormatNqr);
  // The flag item adds a two-byte token, a length byte and one value byte to the usual 16, so 20.
  // Any test that sets flag must expect this longer header.
  EXPECT_EQ(file->headerLength, 20);
  // header section: 0x2002, 0x2003, 0x2004, then 0x2006 with the byte 1
  const size_t flagItem = 8 + 3 + 5 + 6 + 5;
  EXPECT_EQ(word(out, flagItem), 0x2006);
  EXPECT_EQ(out[flagItem + 2], 1);
  EXPECT_EQ(out[flagItem + 3], 1);
}

TEST(NqrRoundTrip, EveryTypeRereadsAndRewritesByteForByte) {
  // The loop needs the four type constants to be consecutive. Their bits also carry meaning below:
  // bit 1 stands for colour and bit 0 for alpha.
  for (int type = kNqrTypeL; type <= kNqrTypeRGBA; ++type) {
    SCOPED_TRACE(type);
    auto file = imgtest::makeTexture(5, 3, type, pattern);
    const Bytes first = imgtest::saveBytes(file.get(), kNqrFormatNqr);
    auto back = imgtest::loadBytes(first, "a.nqr");
    ASSERT_TRUE(back);
    const NQRtexture& t = *back->texture;
    EXPECT_EQ(t.type, type);
    EXPECT_EQ(t.width, 5);
    EXPECT_EQ(t.height, 3);
    EXPECT_EQ(back->day, file->day);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        auto want = imgtest::texelAt(*file->texture, x, y);  // greyed by the save for L and LA
        // A type without the colour bit stores one value per texel, so the reader can only repeat
        // it in all three colours. Without the alpha bit nothing is stored for alpha and it comes
        // back as 255.
        if ((type & 2) == 0) want[1] = want[2] = want[0];
        if ((type & 1) == 0) want[3] = 255;
        EXPECT_EQ(imgtest::texelAt(t, x, y), want) << x << "," << y;
      }
    // Saving the reread texture must give the same bytes, which also covers the fields that the
    // checks above don't compare.
    EXPECT_EQ(imgtest::saveBytes(back.get(), kNqrFormatNqr), first);
  }
}

TEST(NqrRead, GreyTextureFillsAllThreeColoursAndOpaqueAlpha) {
  // Item 0x2060 gives type 0, 0x2061 the component width 1 and 0x2062 the size as two 32-bit
  // little-endian numbers, 1 and 1. Block 0x68 then holds the one grey byte, 77.
  const Bytes file = nqrWith(textureSection({0x60, 0x20, 1, 0, 0x61, 0x20, 1, 1, 0x62, 0x20, 8, 1, 0, 0, 0, 1, 0, 0,
                                             0, 0x68, 0, 1, 77}));
  auto loaded = imgtest::loadBytes(file);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(imgtest::texelAt(*loaded->texture, 0, 0), (std::array<uint8_t, 4>{77, 77, 77, 255}));
}

TEST(NqrRead, UnknownTopLevelBlockIsSkippedWithAWarningAtLevelTwo) {
  Bytes blocks;
  block(&blocks, 7, {1, 2, 3});
  const Bytes tail = textureSection({0x60, 0x20, 1, 2, 0x62, 0x20, 8, 1, 0, 0, 0, 1, 0, 0, 0, 0x6a, 0, 3, 9, 8, 7});
  blocks.insert(blocks.end(), tail.begin(), tail.end());
  // The block's length lets the reader step over it and still find the texture section, so loading
  // succeeds at both levels and only the message depends on the level.
  for (int level : {1, 2}) {
    imgtest::LogCapture log;
    qpgLogState.warningLevel = level;
    auto loaded = imgtest::loadBytes(nqrWith(blocks));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(imgtest::texelAt(*loaded->texture, 0, 0), (std::array<uint8_t, 4>{9, 8, 7, 255}));
    const bool warned = log.text().find("Warning: Skipping block with token 7, length 3\n") != std::string::npos;
    EXPECT_EQ(warned, level == 2);
  }
}

struct RefusalCase {
  const char* what;
  Bytes items;
  const char* message;
};

TEST(NqrRead, CorruptTexturesAreRefusedWithTheirMessage) {
  // Most rows break one thing in an otherwise readable 1 x 1 section. The last three put a good
  // pixel block first and then change size, type or component width, so checking only at the
  // moment the pixels are read would let them through: three pixel bytes can't fill 4 x 3.
  const RefusalCase cases[] = {
      {"pixels of another type", {0x60, 0x20, 1, 2, 0x62, 0x20, 8, 1, 0, 0, 0, 1, 0, 0, 0, 0x6b, 0, 4, 1, 2, 3, 4},
       "NQR texture type does not match pixel description type.\n"},
      {"pixels before any type item", {0x62, 0x20, 8, 1, 0, 0, 0, 1, 0, 0, 0, 0x6a, 0, 3, 1, 2, 3},
       "NQR texture type does not match pixel description type.\n"},
      {"unknown item", {0x70, 0x20, 1, 0}, "NQR got unexpected token.\n"},
      {"component width 2", {0x61, 0x20, 1, 2, 0x62, 0x20, 8, 1, 0, 0, 0, 1, 0, 0, 0, 0x6b, 0, 4, 1, 2, 3, 4},
       "NQR texture width not 8.\n"},
      {"type 4 pixels", {0x60, 0x20, 1, 4, 0x62, 0x20, 8, 1, 0, 0, 0, 1, 0, 0, 0, 0x6c, 0, 1, 1},
       "NQR texture type 4 is not valid\n"},
      {"no size", {0x6b, 0, 4, 1, 2, 3, 4}, "Texture size 0 x 0 is not valid\n"},
      {"no pixel block", {0x60, 0x20, 1, 2}, "NQR texture section holds no pixel block.\n"},
      {"size changed after the pixels",
       {0x60, 0x20, 1, 2, 0x62, 0x20, 8, 1, 0, 0, 0, 1, 0, 0, 0, 0x6a, 0, 3, 1, 2, 3, 0x62, 0x20, 8, 4, 0, 0, 0, 3, 0, 0, 0},
       "Texture size 4 x 3 is not valid\n"},
      {"type changed after the pixels", {0x60, 0x20, 1, 2, 0x62, 0x20, 8, 1, 0, 0, 0, 1, 0, 0, 0, 0x6a, 0, 3, 1, 2, 3, 0x60, 0x20, 1, 33},
       "NQR texture type does not match pixel description type.\n"},
      {"component width changed after the pixels",
       {0x60, 0x20, 1, 2, 0x62, 0x20, 8, 1, 0, 0, 0, 1, 0, 0, 0, 0x6a, 0, 3, 1, 2, 3, 0x61, 0x20, 1, 2},
       "NQR texture type does not match pixel description type.\n"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    imgtest::LogCapture log;
    EXPECT_FALSE(imgtest::loadBytes(nqrWith(textureSection(c.items))));
    EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
  }
}

TEST(NqrRead, ImagePxwBuildTakesAComponentWidthOfEight) {
  // The edition is global state, so it is switched around each load and left at kEditionHqm for
  // whatever runs next. The same bytes, with 8 in item 0x2061, load under one edition and are
  // refused under the other.
  kqt::qSetEdition(kqt::kEditionImagePxw);
  const Bytes items = {0x60, 0x20, 1, 2, 0x61, 0x20, 1, 8, 0x62, 0x20, 8, 1, 0, 0, 0, 1, 0, 0, 0, 0x6a, 0, 3, 1, 2, 3};
  EXPECT_TRUE(imgtest::loadBytes(nqrWith(textureSection(items))));
  kqt::qSetEdition(kqt::kEditionImageMain);
  imgtest::LogCapture log;
  EXPECT_FALSE(imgtest::loadBytes(nqrWith(textureSection(items))));
  kqt::qSetEdition(kqt::kEditionHqm);
}

TEST(NqrRead, LengthCodeThreeIsReportedAndTheLengthKept) {
  imgtest::LogCapture log;
  Bytes blocks;
  block(&blocks, 7, {1, 2});  // length 2 is remembered
  imgtest::put16(&blocks, 0xc007);  // code 3: no length follows
  // These two bytes match the remembered length of 2. The reader skips them and lands on the end
  // block; with another length it would take the wrong bytes for the next token.
  blocks.insert(blocks.end(), {9, 9});
  block(&blocks, 5, {});
  auto file = NQRopenMemory(nqrWith(blocks).data(), nqrWith(blocks).size(), "x", kNqrAcceptAll);
  ASSERT_TRUE(file);
  // The bad code is logged and recorded in lastError, yet the body read still returns 0, so a
  // caller that looks only at the return value won't notice it.
  EXPECT_EQ(NQRgetFileBody(file.get()), 0);
  EXPECT_NE(log.text().find("Got incorrect identity tag, value 3.\n"), std::string::npos);
  EXPECT_EQ(qpgLogState.lastError, 0x7006);
}

TEST(NqrRead, EveryPrefixOfAGoodFileFailsCleanly) {
  auto file = imgtest::makeTexture(3, 2, kNqrTypeRGBA, pattern);
  const Bytes good = imgtest::saveBytes(file.get(), kNqrFormatNqr);
  imgtest::LogCapture log;
  // Starting at 8 keeps the magic whole, so each failure comes from the cut blocks. The last
  // prefix lacks just the final byte of the end block and must fail as well.
  for (size_t n = 8; n < good.size(); ++n) {
    const Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(imgtest::loadBytes(prefix)) << n;
  }
  EXPECT_TRUE(imgtest::loadBytes(good));
}

TEST(NqrRead, HugeClaimedSizeFailsWithoutAllocating) {
  imgtest::LogCapture log;
  // 16384 x 16384 RGBA: 1 GiB of texels claimed by a 40-byte file.
  const Bytes items = {0x60, 0x20, 1, 3, 0x62, 0x20, 8, 0, 0x40, 0, 0, 0, 0x40, 0, 0, 0x6b, 0x80, 0, 0, 0, 0x40, 1};
  EXPECT_FALSE(imgtest::loadBytes(nqrWith(textureSection(items))));
  EXPECT_NE(log.text().find("Read failure"), std::string::npos);
  // 65536 x 65536 is 2^32 texels, a product that wraps to 0 in 32-bit arithmetic, so the refusal
  // has to come from the size itself.
  const Bytes tooLarge = {0x60, 0x20, 1, 3, 0x62, 0x20, 8, 0, 0, 1, 0, 0, 0, 1, 0, 0x6b, 0, 1, 1};
  EXPECT_FALSE(imgtest::loadBytes(nqrWith(textureSection(tooLarge))));
  EXPECT_NE(log.text().find("Texture size 65536 x 65536 is not valid\n"), std::string::npos);
}

TEST(NqrSave, AFailedWriteOrCloseLeavesNoFile) {
  imgtest::ScratchDir dir;
  auto file = imgtest::makeTexture(40, 30, kNqrTypeRGB, pattern);
  const std::string path = dir.at("t.nqr");
  qflResetFaults();
  ASSERT_EQ(NQRsaveImage(path.c_str(), file.get(), kNqrFormatNqr), 0);
  const Bytes good = imgtest::readBytes(path);
  // The clean save tells how many writes one save makes; the loop then fails each of them in turn,
  // from the first to the last.
  const int64_t writes = qflWriteCount();
  ASSERT_GT(writes, 3);
  imgtest::LogCapture log;
  for (int64_t n = 1; n <= writes; ++n) {
    // With the old file gone, a file found after the failed save can only have been left by that
    // save.
    std::remove(path.c_str());
    qflResetFaults();
    qflSetWriteFault(n, 0);
    EXPECT_NE(NQRsaveImage(path.c_str(), file.get(), kNqrFormatNqr), 0) << n;
    EXPECT_FALSE(imgtest::exists(path)) << n;
  }
  qflResetFaults();
  // No write fails this time, only the close, so the saver must check that result too before it
  // reports success.
  qflSetWriteFault(0, 1);
  EXPECT_NE(NQRsaveImage(path.c_str(), file.get(), kNqrFormatNqr), 0);
  EXPECT_FALSE(imgtest::exists(path));
  qflResetFaults();
  EXPECT_EQ(NQRsaveImage(path.c_str(), file.get(), kNqrFormatNqr), 0);
  EXPECT_EQ(imgtest::readBytes(path).size(), good.size());
}

}  // namespace
