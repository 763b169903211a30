// zamm (both builds) and quadify: the packings' arithmetic, then the programs
// end to end on generated textures in a scratch directory: messages, output
// bytes, argument errors, skipped inputs and the exit statuses.
#include "image/zamm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/piwqkrw.h"
#include "image/quadify.h"
#include "image/zammpack.h"
#include "image/zammread.h"
#include "image/support/imagetest.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

using kqttest::readBytes;
using kqttest::runProgram;
using kqttest::ScratchDir;

// A raw texture: one little-endian word a texel, every texel (r, g, b).
std::string rawTexture(int side, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::string bytes;
  // The bytes 0, b, g, r read as a little-endian word give 0xrrggbb00, the layout zammGrey takes.
  // A side of 64 makes 64 * 64 * 4 = 16384 bytes.
  for (int i = 0; i < side * side; ++i) bytes += {'\0', static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)};
  return bytes;
}

// An uncompressed 24-bit TGA of width x height; texel(row, col) gives each
// pixel in bottom-first order; `descriptor` sets the origin bits.
template <typename F>
std::string targa(int width, int height, F texel, std::uint8_t descriptor = 0, std::uint8_t type = 2) {
  // The header is 18 bytes long. Fields that are not set below, such as the id length and the
  // colour map type, stay 0, so the pixels follow directly.
  std::string bytes(18, '\0');
  bytes[2] = static_cast<char>(type);
  bytes[12] = static_cast<char>(width & 0xff);
  bytes[13] = static_cast<char>(width >> 8);
  bytes[14] = static_cast<char>(height & 0xff);
  bytes[15] = static_cast<char>(height >> 8);
  bytes[16] = 24;
  bytes[17] = static_cast<char>(descriptor);
  const bool topFirst = (descriptor & 0x20) != 0;
  for (int fileRow = 0; fileRow < height; ++fileRow) {
    // With the top-first bit set, the file starts with the highest row: at height 64, file row 0
    // holds row 63. The texel function is therefore called with the same (row, col) for the same
    // place in the picture in both orders.
    const int row = topFirst ? height - 1 - fileRow : fileRow;
    for (int col = 0; col < width; ++col) {
      const std::array<std::uint8_t, 3> rgb = texel(row, col);
      // The format stores each pixel as blue, green, red.
      bytes += {static_cast<char>(rgb[2]), static_cast<char>(rgb[1]), static_cast<char>(rgb[0])};
    }
  }
  return bytes;
}

std::uint32_t bigEndianWord(const std::vector<std::uint8_t>& bytes, std::size_t texel) {
  // The index counts 4-byte texels, not bytes, and is not checked against the size; the tests
  // compare the file size first where a short file would matter.
  const std::uint8_t* p = bytes.data() + 4 * texel;
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

TEST(ZammPacking, GreyAndRoundingFollowEachBuild) {
  EXPECT_EQ(zammGrey(0xff000000u), 179u);  // red alone
  EXPECT_EQ(zammGrey(0xffffff00u), 255u);  // white
  EXPECT_EQ(zammGrey(0x0000ff00u), 24u);   // blue alone
  struct Case {
    std::uint32_t value, modeDriven, targa;
  };
  // 0x18 is 24 / 16 = 1.5 steps, the tie that separates the builds: one rounds it up to 2, the
  // other down to 1. 0x19 is past the tie and gives 2 in both. 0xff would round to 16, which does
  // not fit in four bits, so the result stops at 15.
  const Case cases[] = {{0x07, 0, 0}, {0x0f, 1, 1}, {0x18, 2, 1}, {0x19, 2, 2},
                        {0xf0, 15, 15}, {0xf8, 15, 15}, {0xe9, 15, 15}, {0xff, 15, 15}};
  for (const Case& c : cases) {
    EXPECT_EQ(zammRound4(c.value, ZammRounding::ModeDriven), c.modeDriven) << c.value;
    EXPECT_EQ(zammRound4(c.value, ZammRounding::Targa), c.targa) << c.value;
  }
}

TEST(ZammPacking, FieldsAreClearedAndFilledAtTheirShift) {
  const std::vector<std::uint32_t> source = {0xff000000u, 0x00ff0000u, 0x0000ff00u};
  // All bits start as ones, so a field that was filled without being cleared first would show up,
  // as would a change outside it.
  std::vector<std::uint32_t> destination(3, 0xffffffffu);
  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  zammPack(ZammPacking::FourBitMono, 20, ZammRounding::ModeDriven, source, destination, sink);
  EXPECT_EQ(destination[0], 0xffbfffffu);  // grey 179 rounds up to 11
  // Just the low byte is compared from here on, since the pack before this one has already changed
  // bits 20-23.
  zammPack(ZammPacking::EightBitColour, 0, ZammRounding::ModeDriven, source, destination, sink);
  EXPECT_EQ(destination[0] & 0xffu, 0x07u);  // red's top 3 bits in bits 0-2
  EXPECT_EQ(destination[1] & 0xffu, 0x38u);  // green's in 3-5
  EXPECT_EQ(destination[2] & 0xffu, 0xc0u);  // blue's top 2 in 6-7
  zammPack(ZammPacking::TwelveBitColour, 0, ZammRounding::Targa, source, destination, sink);
  // Green 255 rounds to 15 and goes to bits 4-7; red and blue, both 0, clear bits 0-3 and 8-11.
  EXPECT_EQ(destination[1] & 0xfffu, 0x0f0u);
  zammPack(ZammPacking::Copy, 0, ZammRounding::Targa, source, destination, sink);
  // Copy replaces whole words, so nothing of the three earlier packs may remain.
  EXPECT_EQ(destination, source);
  std::fclose(sink);
}

TEST(ZammInputs, SizesHeadersAndOriginsAreChecked) {
  std::vector<std::uint32_t> texels;
  // 16384 / 4 = 4096 texels is an accepted size. 65540 is one word more than 65536 and is refused
  // with a count of 0.
  EXPECT_EQ(zammRawTexelCount(16384), 4096u);
  EXPECT_EQ(zammRawTexelCount(65540), 0u);
  // 24594 less the 18 header bytes is 24576, and at 3 bytes a texel that makes 8192, the 128 x 64
  // picture built below.
  EXPECT_EQ(zammTargaTexelCount(24594), 8192u);
  const auto pattern = [](int row, int col) {
    return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col), 7};
  };
  for (std::uint8_t descriptor : {std::uint8_t{0}, std::uint8_t{0x20}}) {
    const std::string file = targa(128, 64, pattern, descriptor);
    const std::vector<std::uint8_t> bytes(file.begin(), file.end());
    ASSERT_EQ(zammDecodeTarga(bytes, &texels), ZammInput::Ok);
    // Row 0 is the bottom row whatever the file's order.
    EXPECT_EQ(texels[0], 0x00000700u);
    // Row 63 is 0x3f in the red byte, column 5 is in the green one and the constant 7 in the blue
    // one. A decoder that ignored the origin bit would give row 0 here for one of the two files.
    EXPECT_EQ(texels[63 * 128 + 5], 0x3f050700u);
  }
  struct Bad {
    std::size_t at;
    char value;
  };
  // Each entry breaks one header byte of a good file: the type, the depth, the colour map type,
  // the id length and the low byte of the width, where 128 becomes 0.
  for (const Bad bad : {Bad{2, 10}, Bad{16, 32}, Bad{1, 1}, Bad{0, 4}, Bad{12, 0}}) {
    std::string file = targa(128, 64, pattern);
    file[bad.at] = bad.value;
    const std::vector<std::uint8_t> bytes(file.begin(), file.end());
    EXPECT_EQ(zammDecodeTarga(bytes, &texels), ZammInput::BadHeader) << bad.at;
  }
}

TEST(ZammModeDriven, PacksTwoInputsIntoBigEndianWords) {
  ScratchDir dir;
  dir.write("grey.raw", rawTexture(64, 0x18, 0x18, 0x18));
  dir.write("colour.raw", rawTexture(64, 0xff, 0x10, 0x88));
  // A switch takes the name after it as its input; a name with no switch before it is the output,
  // which may therefore stand between two inputs. Both inputs go into the same words, one into
  // bits 20-23 and the other into bits 0-11.
  const auto run = runProgram("zamm", {"/m:0", dir / "grey.raw", dir / "out.zam", "/m:7", dir / "colour.raw"});
  EXPECT_EQ(run.status, 0) << run.out;
  // The printed mask has ones where the other fields are kept: four bits at shift 0x14 leave
  // 0xff0fffff.
  EXPECT_EQ(run.out,
            "fourbitmono, field 0x14 mask 0xff0fffff shift 0x14\nMunging 4096 texels\n"
            "twelvebitcolor, field 0x0 mask 0xfffff000 shift 0x0\nMunging 4096 texels\n"
            "Saving 4096 texels\n");
  const std::vector<std::uint8_t> out = readBytes(dir / "out.zam");
  ASSERT_EQ(out.size(), 16384u);
  // grey 0x18 rounds to 2; red 0xff -> 15, green 0x10 -> 1, blue 0x88 -> 9.
  EXPECT_EQ(bigEndianWord(out, 0), 0x0020091fu);
  // The last texel is checked too, so a pack that stopped early would be noticed.
  EXPECT_EQ(bigEndianWord(out, 4095), 0x0020091fu);
}

TEST(ZammModeDriven, CopyAndEightBitMono) {
  ScratchDir dir;
  dir.write("a.raw", rawTexture(128, 0xff, 0, 0));
  auto run = runProgram("zamm", {"/m:4", dir / "a.raw", dir / "mono"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "eightbitmono, field 0x8 mask 0xffff00ff shift 0x8\nMunging 16384 texels\nSaving 16384 texels\n");
  // The eight-bit field holds the grey value 179 itself, unrounded, in bits 8-15.
  EXPECT_EQ(bigEndianWord(readBytes(dir / "mono"), 100), 179u << 8);
  run = runProgram("zamm", {"/m:5", dir / "a.raw", dir / "copy"});
  EXPECT_EQ(run.out, "Dont bother - just make the loader do it\nSaving 16384 texels\n");
  // The copy keeps the value of each word but turns its byte order round: 00 00 00 ff in the raw
  // file becomes ff 00 00 00.
  EXPECT_EQ(bigEndianWord(readBytes(dir / "copy"), 7), 0xff000000u);
}

TEST(ZammModeDriven, ArgumentErrorsStopBeforeAnyWrite) {
  ScratchDir dir;
  dir.write("a.raw", rawTexture(64, 1, 2, 3));
  dir.write("old", "old output");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string a = dir / "a.raw", old = dir / "old";
  // The output is compared in full. In the last case the packing lines come before the error,
  // because a missing output name is noticed only once the arguments have been worked through; a
  // switch that lacks its input stops the run at once.
  const Case cases[] = {
      {{old, "other", "/m:0", a}, "zamm:  Error - Output filename specified twice : " + old + " : other .\n"},
      {{"/m:x", a, old}, "zamm:  Error - Mode switch '/m:x' invalid."},
      {{"/m:9", a, old}, "zamm:  Error - Mode '/m:9' out of range (0-7)."},
      {{old, "/m:1"}, "zamm:  Error - Input filename not specified after mode switch.\n"},
      {{old, "/m:1", "/m:2", a}, "zamm:  Error - Input filename not specified after mode switch.\n"},
      {{"/m:1", a}, "fourbitmono, field 0x10 mask 0xfff0ffff shift 0x10\nMunging 4096 texels\n"
                    "zamm:  Error - No output filename specified.\n"},
  };
  for (const Case& c : cases) {
    const auto run = runProgram("zamm", c.args);
    EXPECT_EQ(run.status, kZammModeDrivenError) << c.out;
    EXPECT_EQ(run.out, c.out);
    // The earlier file must survive whichever argument was wrong, even when its name had already
    // been accepted as the output.
    EXPECT_EQ(kqttest::readFile(old), "old output");
  }
}

TEST(ZammModeDriven, UnreadableInputsAreSkippedAndReported) {
  ScratchDir dir;
  // 65540 bytes is 0x10004, the size that the message prints.
  dir.write("odd.raw", std::string(65540, 'x'));
  dir.write("big.raw", rawTexture(128, 1, 1, 1));
  dir.write("small.raw", rawTexture(64, 1, 1, 1));
  dir.write("old", "old output");
  // Inputs of bad size or that cannot be opened are skipped; the output still
  // comes from the others, and the status tells that an input was lost.
  auto run = runProgram("zamm", {"/m:0", dir / "odd.raw", "/m:1", dir / "none.raw", "/m:2", dir / "small.raw",
                                 dir / "out"});
  // The status reports the lost inputs even though an output was written from the third one.
  EXPECT_EQ(run.status, kZammModeDrivenError);
  EXPECT_EQ(run.out, "Bad texture file size 0x10004\nzamm:  Error trying to open file " + dir / "none.raw" +
                         "\nfourbitmono, field 0xc mask 0xffff0fff shift 0xc\nMunging 4096 texels\nSaving 4096 texels\n");
  EXPECT_EQ(readBytes(dir / "out").size(), 16384u);
  // The first input read fixes the texel count at 4096, so the second with 16384 does not match.
  // Unlike a skipped input this stops the save, although the first input was packed.
  run = runProgram("zamm", {"/m:0", dir / "small.raw", "/m:1", dir / "big.raw", dir / "old"});
  EXPECT_EQ(run.status, kZammModeDrivenError);
  EXPECT_NE(run.out.find("File size mismatch\n"), std::string::npos);
  EXPECT_EQ(kqttest::readFile(dir / "old"), "old output");
  // Nothing read: the old output is left alone.
  run = runProgram("zamm", {"/m:0", dir / "odd.raw", dir / "old"});
  EXPECT_EQ(run.out, "Bad texture file size 0x10004\nNo operations performed to generate file " + dir / "old" + "\n");
  EXPECT_EQ(kqttest::readFile(dir / "old"), "old output");
  // An output that cannot be written is an error.
  run = runProgram("zamm", {"/m:0", dir / "small.raw", dir / "no/such/dir/out"});
  EXPECT_EQ(run.status, kZammModeDrivenError);
  EXPECT_NE(run.out.find("failed to open write file " + dir / "no/such/dir/out\n"), std::string::npos);
}

TEST(ZammTarga, PacksSlicesAndColour) {
  ScratchDir dir;
  const auto red = [](int, int) { return std::array<std::uint8_t, 3>{255, 0, 0}; };
  const auto grey = [](int, int) { return std::array<std::uint8_t, 3>{0x18, 0x18, 0x18}; };
  dir.write("red.tga", targa(64, 64, red));
  // The top-first bit is set here, but the picture is a single colour, so row order cannot affect
  // the expected word.
  dir.write("grey.tga", targa(64, 64, grey, 0x20));
  // "grey" is opened as grey.tga; "/mnt/x" is a name, not a switch.
  const auto run = runProgram("zamm-targa", {"/m5", dir / "red.tga", "/m1", dir / "grey", dir / "out"});
  EXPECT_EQ(run.status, 0) << run.out;
  // The fields go down four bits a slice from bit 20: slice 1 is at 20 - 4 = 16 and slice 5 at 20
  // - 20 = 0. The load line prints the name as it was typed, without the added .tga.
  EXPECT_EQ(run.out, "Zamm v2.0 tga input\nload tga file " + dir / "red.tga" +
                         "\nfourbitmono, field 0x0 mask 0xfffffff0 shift 0x0\nMunging 4096 texels\nload tga file " +
                         dir / "grey" +
                         "\nfourbitmono, field 0x10 mask 0xfff0ffff shift 0x10\nMunging 4096 texels\n"
                         "Writing 4096 texels to zammed file " + dir / "out" + "\n");
  const std::vector<std::uint8_t> out = readBytes(dir / "out");
  ASSERT_EQ(out.size(), 16384u);
  // The same grey of 0x18 gives 2 in the mode-driven build; this build rounds the tie down.
  EXPECT_EQ(bigEndianWord(out, 0), 0x0001000bu);  // 179 -> 11 in slice 5, 0x18 -> 1 in slice 1
}

TEST(ZammTarga, ArgumentsAndRefusedInputs) {
  ScratchDir dir;
  const auto red = [](int, int) { return std::array<std::uint8_t, 3>{255, 0, 0}; };
  dir.write("red.tga", targa(64, 64, red));
  // Type 10 marks run-length coding. The pixels after the header are still plain, but the type
  // byte alone is enough to have the file refused.
  dir.write("rle.tga", targa(64, 64, red, 0, 10));
  dir.write("old", "old output");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string tail;  // the end of what is printed
  };
  const std::string redTga = dir / "red.tga", old = dir / "old";
  // An input name that cannot be opened is reported with .tga added, as for none. The bilinear
  // switch /m6 ends with status 0 and yet writes nothing, so the status alone does not tell
  // whether there is an output.
  const Case cases[] = {
      {{old, "/m0"}, kZammTargaError, "malformed arguments\n"},
      {{old, "/m0", redTga, "/mnt/x"}, kZammTargaError, "destination file name specified twice : " + old + " : /mnt/x\n"},
      {{"/m6", redTga, old}, 0, "No need to munge bilinear files\n"},
      {{"/m0", dir / "none", old}, kZammTargaError,
       "failed to open file " + dir / "none.tga\nNo files processed, will not save file\n"},
      {{"/m0", dir / "rle.tga", old}, kZammTargaError,
       "not an uncompressed 24-bit tga file " + dir / "rle.tga\nNo files processed, will not save file\n"},
      {{"/m0", redTga}, kZammTargaError, "No destination name specified\n"},
  };
  for (const Case& c : cases) {
    const auto run = runProgram("zamm-targa", c.args);
    EXPECT_EQ(run.status, c.status) << c.tail;
    // Stops the test before the subtraction below, which in an unsigned type would wrap round for
    // an output shorter than the tail.
    ASSERT_GE(run.out.size(), c.tail.size());
    EXPECT_EQ(run.out.substr(run.out.size() - c.tail.size()), c.tail);
    EXPECT_EQ(kqttest::readFile(old), "old output");
  }
  // Another character packs nothing, but the input counts: the output is
  // written (all zero).
  const auto run = runProgram("zamm-targa", {"/mz", redTga, dir / "zero"});
  EXPECT_EQ(run.status, 0);
  const std::vector<std::uint8_t> zero = readBytes(dir / "zero");
  ASSERT_EQ(zero.size(), 16384u);
  EXPECT_EQ(bigEndianWord(zero, 10), 0u);
}

// A texel of the varied inputs below: (r, g, b) of texel i in file order.
std::array<std::uint8_t, 3> variedTexel(int i, int seed) {
  // The casts wrap modulo 256. The factors 7, 13 and 29 are odd, so each channel runs through all
  // 256 values in 256 texels and meets each rounding case, ties included; the seed sets the inputs
  // apart.
  return {static_cast<std::uint8_t>(i * 7 + seed), static_cast<std::uint8_t>(i * 13 + 3 * seed),
          static_cast<std::uint8_t>(i * 29 + 5 * seed)};
}

// zamm's output behind a wqk header naming one image per slice type: a
// bundle the texture library reads.
imgtest::Bytes wrapInWqk(const std::vector<std::uint8_t>& texels, int side, const std::vector<int>& types) {
  imgtest::Bytes b = {'M', 'R', 'V', '-', 'W', 'Q', 'K', '2'};
  imgtest::put32(&b, static_cast<std::uint32_t>(side));
  imgtest::put32(&b, static_cast<std::uint32_t>(side));
  imgtest::put32(&b, 4);
  // The length covers the count word and 11 bytes an image: a length word, a type word and a name
  // of two characters with its zero. Four images give 4 + 4 * 11 = 48.
  imgtest::put32(&b, static_cast<std::uint32_t>(4 + types.size() * (9 + 2)));
  imgtest::put32(&b, static_cast<std::uint32_t>(types.size()));
  for (int type : types) {
    // This length leaves itself out: 4 bytes of type, 2 of name and the closing zero.
    imgtest::put32(&b, 4 + 2 + 1);
    imgtest::put32(&b, static_cast<std::uint32_t>(type));
    // The name is s and one digit, so it works for types 0 to 9.
    for (char c : {'s', static_cast<char>('0' + type), '\0'}) b.push_back(static_cast<std::uint8_t>(c));
  }
  b.insert(b.end(), texels.begin(), texels.end());
  return b;
}

// Each slice extracted from the wrapped output holds its input as this
// build rounds it: grey slices the rounded grey value times 16, the colour
// slice each rounded channel times 16; texel i of the bundle is the input's
// texel i in file order.
TEST(ZammIntoWqk, EverySliceExtractsToItsInputAsTheBuildRoundsIt) {
  constexpr int kSide = 64, kCount = kSide * kSide;
  struct Run {
    const char* program;
    // Also chooses the input format below: targa files for Targa, raw words for the other build.
    ZammRounding rounding;
    std::vector<std::pair<std::string, int>> modes;  // switch, slice type
  };
  // The switches of one run must name fields that do not overlap. The colour field covers bits
  // 0-11 and slice 5 bits 0-3, so these two cannot share an output, and the targa build gets two
  // runs.
  const Run runs[] = {
      {"zamm", ZammRounding::ModeDriven, {{"/m:0", 0}, {"/m:1", 1}, {"/m:2", 2}, {"/m:7", 7}}},
      {"zamm-targa", ZammRounding::Targa, {{"/m1", 1}, {"/m4", 4}, {"/m5", 5}}},
      {"zamm-targa", ZammRounding::Targa, {{"/m0", 0}, {"/m7", 7}}},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(std::string(run.program) + " " + run.modes.front().first);
    ScratchDir dir;
    std::vector<std::string> args;
    std::vector<int> types;
    for (size_t k = 0; k < run.modes.size(); ++k) {
      // Gives the seeds 1, 42, 83 and 124, so a slice that was filled from the wrong input does
      // not match. The check below works out the same seed again, and the two must stay equal.
      const int seed = static_cast<int>(k) * 41 + 1;
      const std::string name = dir / ("in" + std::to_string(k));
      if (run.rounding == ZammRounding::Targa) {
        dir.write("in" + std::to_string(k),
                  targa(kSide, kSide, [seed](int row, int col) { return variedTexel(row * kSide + col, seed); }));
      } else {
        std::string raw;
        for (int i = 0; i < kCount; ++i) {
          const auto rgb = variedTexel(i, seed);
          raw += {'\0', static_cast<char>(rgb[2]), static_cast<char>(rgb[1]), static_cast<char>(rgb[0])};
        }
        dir.write("in" + std::to_string(k), raw);
      }
      // The switch goes in just before its input, and types grows in the same order, so image k of
      // the bundle belongs to input k.
      args.insert(args.end(), {run.modes[k].first, name});
      types.push_back(run.modes[k].second);
    }
    args.push_back(dir / "out");
    const auto result = runProgram(run.program, args);
    ASSERT_EQ(result.status, 0) << result.out;
    const std::vector<std::uint8_t> out = readBytes(dir / "out");
    ASSERT_EQ(out.size(), 4u * kCount);
    imgtest::LogCapture log;
    auto bundle = imgtest::loadBytes(wrapInWqk(out, kSide, types), "out.wqk");
    ASSERT_TRUE(bundle) << log.text();
    for (size_t k = 0; k < types.size(); ++k) {
      // The index is the image's place in the header, not its slice type.
      auto image = NQRextractWQK(static_cast<std::int32_t>(k), bundle.get());
      ASSERT_TRUE(image) << k;
      ASSERT_EQ(image->texture->texels.size(), 4u * kCount);
      const int seed = static_cast<int>(k) * 41 + 1;
      int wrong = 0;
      // Stops after the texel that brings the count to 5 or more, so a wholly wrong slice does not
      // flood the log with thousands of failures.
      for (int i = 0; i < kCount && wrong < 5; ++i) {
        const auto rgb = variedTexel(i, seed);
        std::array<std::uint32_t, 4> want{};
        if (types[k] == 7) {
          // Four bits come back as multiples of 16, at most 240. With seed 124, texel 0 is (124,
          // 116, 108), which rounds to 8, 7 and 7 and should read (128, 112, 112).
          for (int c = 0; c < 3; ++c) want[c] = 16 * zammRound4(rgb[c], run.rounding);
        } else {
          // The word has the same layout as a raw texel, with the low byte 0, so zammGrey sees
          // what the program saw.
          const std::uint32_t word = (std::uint32_t{rgb[0]} << 24) | (std::uint32_t{rgb[1]} << 16) | (rgb[2] << 8);
          want[0] = want[1] = want[2] = 16 * zammRound4(zammGrey(word), run.rounding);
        }
        want[3] = 255;
        for (int c = 0; c < 4; ++c) {
          if (image->texture->texels[4 * static_cast<size_t>(i) + static_cast<size_t>(c)] != want[c]) {
            ADD_FAILURE() << "slice " << types[k] << " texel " << i << " channel " << c;
            ++wrong;
          }
        }
      }
    }
  }
}

TEST(Quadify, CopiesTheFirstHalfOfABigTexture) {
  ScratchDir dir;
  std::string input(65536, '\0');
  // The pattern repeats after 256 bytes, so the size of the result is what tells a copy of the
  // first half from one of the second.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 7);
  dir.write("in", input);
  dir.write("old", "old output");
  dir.write("short", "only a few bytes");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // The amount copied is fixed at 32768 bytes and is not half of whatever comes in: the short file
  // is copied whole. A failed run must leave the old output alone, even when the input opens and
  // only the read fails.
  const Case cases[] = {
      {{dir / "in", dir / "half"}, 0, ""},
      {{dir / "none", dir / "old"}, 1, "Failed to open read file " + dir / "none\n"},
      {{dir / "in", dir / "no/dir/out"}, 2, "Failed to open write file " + dir / "no/dir/out\n"},
      {{dir / "short", dir / "copy"}, 0, ""},
      {{dir.path(), dir / "old"}, 2, "Failed to read file " + dir.path() + "\n"},  // a folder opens, reads fail
      {{dir / "in"}, 1, "Usage : " + std::string(KQT_BIN_DIR) + "/quadify infile outfile\n"},
  };
  for (const Case& c : cases) {
    const auto run = runProgram("quadify", c.args);
    EXPECT_EQ(run.status, c.status) << c.out;
    // Only the start is compared, so text printed after the expected message is ignored.
    EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
  }
  EXPECT_EQ(kqttest::readFile(dir / "half"), input.substr(0, 32768));
  EXPECT_EQ(kqttest::readFile(dir / "old"), "old output");
  EXPECT_EQ(kqttest::readFile(dir / "copy"), "only a few bytes");  // no stale bytes after a short read
  // The input may be the output: it becomes its own first half.
  EXPECT_EQ(runProgram("quadify", {dir / "in", dir / "in"}).status, 0);
  // The input has to be read before the output replaces it; a program that emptied the output
  // first would leave nothing to copy.
  EXPECT_EQ(kqttest::readFile(dir / "in"), input.substr(0, 32768));
  // The five are in, old, short, half and copy.
  EXPECT_EQ(kqttest::listDir(dir.path()).size(), 5u);  // no temporary file left
}

}  // namespace
