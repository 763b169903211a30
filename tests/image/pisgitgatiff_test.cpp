// SGI, TGA and TIFF pictures: one table of files made by outside encoders
// (ImageMagick, netpbm, Pillow, tiffcp; a case is skipped when its tool is
// missing) that must decode to their source's texels, row 0 the bottom; the
// refused variants; hand-made files for what no tool writes; the writers.
#include <gtest/gtest.h>

#include "image/pisgi.h"
#include "image/pitga.h"
#include "image/pitiff.h"
#include "image/support/imagetest.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

using imgtest::Bytes;
using Texel = std::array<uint8_t, 4>;

constexpr int kWidth = 7;
constexpr int kHeight = 5;

// Sources; row counts from the top. Colour uses 12 colours (a 4-bit palette)
// whose components survive 4-bit depth (multiples of 17).
std::array<uint8_t, 3> colour(int x, int row) {
  const int i = (x * 3 + row * 5) % 12;
  return {static_cast<uint8_t>(i % 4 * 85), static_cast<uint8_t>(i / 4 % 4 * 85), static_cast<uint8_t>(i * 17)};
}
std::array<uint8_t, 3> grey(int x, int row) {
  const auto v = static_cast<uint8_t>((x * 3 + row * 5) % 12 * 17);
  return {v, v, v};
}

bool have(const std::string& tool) {
  std::string out;
  return kqttest::runCommand("command -v " + tool, &out) == 0;
}

struct ToolCase {
  const char* file;      // name of the made file
  const char* tool;      // program that must be present
  const char* command;   // %s: the source, %o: the output
  bool greySource;
  bool alpha;            // alpha 255 is expected (an opaque alpha channel)
};

std::string expand(std::string command, const std::string& source, const std::string& output) {
  for (size_t at; (at = command.find("%s")) != std::string::npos;) command.replace(at, 2, source);
  for (size_t at; (at = command.find("%o")) != std::string::npos;) command.replace(at, 2, output);
  return command;
}

TEST(PictureFixtures, EveryEncoderVariantDecodesToItsSource) {
  imgtest::ScratchDir dir;
  const std::string src = dir.at("colour.ppm"), greySrc = dir.at("grey.ppm");
  imgtest::writePpm(src, kWidth, kHeight, colour);
  imgtest::writePpm(greySrc, kWidth, kHeight, grey);
  const char* py = "/usr/bin/python3 -c \"from PIL import Image; import sys; ";
  const std::string pil = py;
  const ToolCase cases[] = {
      {"v.sgi", "convert", "convert %s -compress None %o", false, false},
      {"r.sgi", "convert", "convert %s -compress RLE %o", false, false},
      {"z1.sgi", "convert", "convert %s -type Grayscale -compress RLE %o", true, false},
      {"z2.sgi", "convert", "convert %s -type Grayscale -alpha opaque -compress None %o", true, true},
      {"z4.sgi", "convert", "convert %s -alpha opaque -compress RLE %o", false, true},
      {"netpbm-v.sgi", "pnmtosgi", "pnmtosgi -verbatim %s > %o", false, false},
      {"netpbm-r.sgi", "pnmtosgi", "pnmtosgi -rle %s > %o", false, false},
      {"netpbm-z1.sgi", "pnmtosgi", "ppmtopgm %s | pnmtosgi -rle > %o", true, false},
      {"t2.tga", "convert", "convert %s -orient TopLeft -compress None %o", false, false},
      {"t10.tga", "convert", "convert %s -orient TopLeft -compress RLE %o", false, false},
      {"t1.tga", "convert", "convert %s -orient TopLeft -type Palette -compress None %o", false, false},
      {"t9.tga", "convert", "convert %s -orient TopLeft -type Palette -compress RLE %o", false, false},
      {"t3.tga", "convert", "convert %s -orient TopLeft -type Grayscale -compress None %o", true, false},
      {"t11.tga", "convert", "convert %s -orient TopLeft -type Grayscale -compress RLE %o", true, false},
      {"t32.tga", "convert", "convert %s -orient TopLeft -alpha opaque -compress RLE %o", false, true},
      {"netpbm-cmap.tga", "pamtotga", "pamtotga -cmap -norle %s > %o", false, false},
      {"netpbm-rle.tga", "pamtotga", "pamtotga -rgb %s > %o", false, false},
      {"pil-rgb.tga", "/usr/bin/python3", "PIL Image.open('%s').save('%o', compression='tga_rle')", false, false},
      {"pil-top.tga", "/usr/bin/python3", "PIL Image.open('%s').save('%o', orientation=1)", false, false},
      {"pil-la.tga", "/usr/bin/python3", "PIL Image.open('%s').convert('LA').save('%o')", true, true},
      {"pil-p.tga", "/usr/bin/python3", "PIL Image.open('%s').quantize(12).save('%o')", false, false},
      {"ii.tif", "convert", "convert %s -compress None %o", false, false},
      {"mm.tif", "convert", "convert %s -endian MSB -compress None %o", false, false},
      {"pb.tif", "convert", "convert %s -compress RLE %o", false, false},
      {"strips.tif", "convert", "convert %s -define tiff:rows-per-strip=2 -compress RLE %o", false, false},
      {"p8.tif", "convert", "convert %s -type Palette -depth 8 -compress None %o", false, false},
      {"p4.tif", "convert", "convert %s -type Palette -depth 4 -compress None %o", false, false},
      {"g8.tif", "convert", "convert %s -type Grayscale -compress None %o", true, false},
      {"g4.tif", "convert", "convert %s -type Grayscale -depth 4 -compress None %o", true, false},
      {"two.tif", "convert", "convert %g %s -compress None %o", false, false},
      {"tiffcp.tif", "tiffcp", "convert %s -compress None %o.in.tif && tiffcp -B -c packbits -r 1 %o.in.tif %o", false,
       false},
  };
  int made = 0;
  for (const ToolCase& c : cases) {
    const std::string tool = c.tool;
    if (!have(tool) || (tool == "convert" && imgtest::magick().empty())) continue;
    const std::string out = dir.at(c.file);
    std::string command = expand(c.command, c.greySource ? greySrc : src, out);
    for (size_t at; (at = command.find("%g")) != std::string::npos;) command.replace(at, 2, greySrc);
    if (command.starts_with("PIL ")) command = pil + command.substr(4) + "\"";
    if (command.starts_with("convert ")) command = imgtest::magick() + command.substr(7);
    std::string log;
    // note: the runner sends standard error to standard output, so the
    // command runs in a subshell of its own.
    ASSERT_EQ(kqttest::runCommand("(" + command + ")", &log), 0) << command << "\n" << log;
    ++made;
    const Bytes bytes = imgtest::readBytes(out);
    auto file = imgtest::loadBytes(bytes, c.file);
    ASSERT_TRUE(file) << c.file;
    const NQRtexture& t = *file->texture;
    ASSERT_EQ(t.width, kWidth) << c.file;
    ASSERT_EQ(t.height, kHeight) << c.file;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const auto want = (c.greySource ? grey : colour)(x, kHeight - 1 - y);
        const Texel got = imgtest::texelAt(t, x, y);
        EXPECT_EQ((std::array<uint8_t, 3>{got[0], got[1], got[2]}), want) << c.file << " at " << x << "," << y;
        if (c.alpha) {
          EXPECT_EQ(got[3], 255) << c.file;
        }
      }
  }
  if (made == 0) GTEST_SKIP() << "no encoder installed";
}

TEST(PictureFixtures, RefusedVariantsGiveTheirTexts) {
  if (imgtest::magick().empty()) GTEST_SKIP() << "ImageMagick not installed";
  imgtest::ScratchDir dir;
  const std::string src = dir.at("colour.ppm");
  imgtest::writePpm(src, kWidth, kHeight, colour);
  const std::pair<const char*, const char*> cases[] = {
      {"-type Bilevel -depth 1 -compress None m.tif", "TIFF Picture is Monochrome and is not dealt with by this TIF parser\n"},
      {"-depth 16 -compress None d16.tif", "Invalid number of bits per pixel 48\n"},
      {"-alpha opaque -compress None a.tif", "Invalid number of bits per pixel 32\n"},
      {"-compress LZW l.tif", "TIF Picture compression type is 5, which is not dealt with by this TIF parser\n"},
      {"-depth 16 -compress None d16.sgi", "SGI file is of unknown type, cannot convert.\n"},
  };
  for (const auto& [args, message] : cases) {
    const std::string tail = args;
    const std::string name = tail.substr(tail.rfind(' ') + 1);
    ASSERT_TRUE(imgtest::runMagick(src + " " + tail.substr(0, tail.rfind(' ')) + " " + dir.at(name))) << args;
    imgtest::LogCapture log;
    EXPECT_FALSE(imgtest::loadBytes(imgtest::readBytes(dir.at(name)), name)) << name << log.text();
    EXPECT_NE(log.text().find(message), std::string::npos) << name << ": " << log.text();
  }
}

// A TGA header and its pixel bytes.
Bytes tga(unsigned type, unsigned width, unsigned height, unsigned bits, unsigned descriptor, Bytes pixels,
          unsigned mapType = 0, unsigned mapFirst = 0, unsigned mapLength = 0, unsigned mapBits = 0, Bytes map = {}) {
  Bytes b;
  imgtest::put8(&b, 0);
  imgtest::put8(&b, mapType);
  imgtest::put8(&b, type);
  imgtest::put16(&b, mapFirst);
  imgtest::put16(&b, mapLength);
  imgtest::put8(&b, mapBits);
  imgtest::put16(&b, 0);
  imgtest::put16(&b, 0);
  imgtest::put16(&b, width);
  imgtest::put16(&b, height);
  imgtest::put8(&b, bits);
  imgtest::put8(&b, descriptor);
  b.insert(b.end(), map.begin(), map.end());
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

TEST(TgaRead, HandMadeVariants) {
  struct Case {
    const char* what;
    Bytes bytes;
    int type;
    std::vector<Texel> texels;  // row 0 first
  };
  const Case cases[] = {
      {"alpha bytes without alpha bits", tga(2, 3, 1, 32, 0, {1, 2, 3, 0x40, 1, 2, 3, 0x80, 1, 2, 3, 0xff}), 3,
       {{3, 2, 1, 255}, {3, 2, 1, 0}, {3, 2, 1, 254}}},
      {"alpha bytes with 8 alpha bits", tga(2, 2, 1, 32, 8, {1, 2, 3, 0x40, 1, 2, 3, 0xff}), 3,
       {{3, 2, 1, 0x40}, {3, 2, 1, 0xff}}},
      {"run of width 4", tga(10, 4, 1, 24, 0, {0x83, 9, 8, 7}), 2,
       {{7, 8, 9, 0}, {7, 8, 9, 0}, {7, 8, 9, 0}, {7, 8, 9, 0}}},
      {"run crossing a row", tga(10, 2, 2, 24, 0, {0x82, 9, 8, 7, 0x00, 1, 2, 3}), 2,
       {{7, 8, 9, 0}, {7, 8, 9, 0}, {7, 8, 9, 0}, {3, 2, 1, 0}}},
      {"run past the picture is clipped", tga(10, 1, 1, 24, 0, {0xff, 9, 8, 7}), 2, {{7, 8, 9, 0}}},
      {"top-left origin", tga(2, 1, 2, 24, 0x20, {1, 1, 1, 2, 2, 2}), 2, {{2, 2, 2, 0}, {1, 1, 1, 0}}},
      {"right to left", tga(3, 2, 1, 8, 0x10, {10, 20}), 0, {{20, 20, 20, 0}, {10, 10, 10, 0}}},
      {"16-bit colour", tga(2, 1, 1, 16, 0, {0x1f, 0x7c}), 2, {{0xf8, 0, 0xf8, 0}}},
      {"16-bit grey and alpha", tga(3, 1, 1, 16, 8, {100, 50}), 1, {{100, 100, 100, 50}}},
      {"24-bit map past 255", tga(1, 2, 1, 8, 0, {255, 0}, 1, 255, 2, 24, {1, 2, 3, 4, 5, 6}), 2,
       {{3, 2, 1, 0}, {0, 0, 0, 0}}},
      {"16-bit map", tga(1, 1, 1, 8, 0, {1}, 1, 0, 2, 16, {0, 0, 0x00, 0x7c}), 2, {{0xf8, 0, 0, 0}}},
      {"1 bit", tga(3, 3, 1, 1, 0, {0x05}), 0, {{255, 255, 255, 0}, {0, 0, 0, 0}, {255, 255, 255, 0}}},
  };
  for (const Case& c : cases) {
    auto file = imgtest::loadBytes(c.bytes, "h.tga");
    ASSERT_TRUE(file) << c.what;
    EXPECT_EQ(file->texture->type, c.type) << c.what;
    const NQRtexture& t = *file->texture;
    for (size_t i = 0; i < c.texels.size(); ++i)
      EXPECT_EQ(imgtest::texelAt(t, static_cast<int>(i) % t.width, static_cast<int>(i) / t.width), c.texels[i])
          << c.what << " texel " << i;
  }
}

TEST(TgaRead, RefusalsAndShortFiles) {
  const std::pair<Bytes, const char*> cases[] = {
      {Bytes(10, 0), "Failed to read TGA header.\n"},
      {tga(4, 1, 1, 24, 0, {1, 2, 3}), "TGA file is of unknown type, cannot convert.\n"},
      {tga(2, 1, 1, 12, 0, {1, 2}), "TGA file is of unknown type, cannot convert.\n"},
      {tga(1, 1, 1, 8, 0, {0}, 1, 0, 1, 8, {1}), "TGA file is of unknown type, cannot convert.\n"},
      {tga(2, 2, 2, 24, 0, {1, 2, 3}), "Reading TGA line 0\n"},
      {tga(10, 65535, 65535, 24, 0, {0xff, 1, 2, 3}), "Reading TGA line 0\n"},
      {tga(10, 4, 1, 24, 0, {0x83, 1}), "Reading TGA line 0\n"},
  };
  for (const auto& [bytes, message] : cases) {
    imgtest::LogCapture log;
    EXPECT_FALSE(imgtest::loadBytes(bytes, "r.tga"));
    EXPECT_NE(log.text().find(message), std::string::npos) << log.text();
  }
}

TEST(TgaWrite, AlphaBytesHeaderAndRoundTrips) {
  auto src = imgtest::makeTexture(3, 2, kNqrTypeRGBA, [](int x, int y) {
    const uint8_t alphas[3] = {254, 255, 0};
    return Texel{uint8_t(x * 10), uint8_t(y * 10), 7, alphas[x]};
  });
  bool ok = false;
  Bytes out = imgtest::saveBytes(src.get(), kNqrFormatTga, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(out.size(), 18u + 24);
  EXPECT_EQ(out[2], 2);
  EXPECT_EQ(out[16], 32);
  EXPECT_EQ(out[17], 0);
  EXPECT_EQ(out[18 + 3], 0xff);  // alpha 254
  EXPECT_EQ(out[18 + 7], 0);     // alpha 255
  EXPECT_EQ(out[18 + 11], 0x80);  // alpha 0
  auto back = imgtest::loadBytes(out, "b.tga");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->texture->texels, src->texture->texels);

  auto greyPic = imgtest::makeTexture(2, 1, kNqrTypeL, [](int x, int) { return Texel{uint8_t(x + 5), 0, 0, 255}; });
  out = imgtest::saveBytes(greyPic.get(), kNqrFormatTga, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(out[16], 8);
  back = imgtest::loadBytes(out, "g.tga");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->texture->type, kNqrTypeL);
  kqt::qSetEdition(kqt::kEditionImageViewer);
  out = imgtest::saveBytes(greyPic.get(), kNqrFormatTga, &ok);
  EXPECT_EQ(out[16], 24);
  back = imgtest::loadBytes(tga(3, 1, 1, 8, 0, {9}), "v.tga");
  kqt::qSetEdition(kqt::kEditionImageMain);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->texture->type, kNqrTypeRGB);
}

// An SGI header of z channels.
Bytes sgi(unsigned storage, unsigned width, unsigned height, unsigned z) {
  Bytes b;
  for (unsigned v : {474u, storage, 3u, width, height, z}) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  }
  b.resize(512, 0);
  return b;
}
void be32(Bytes* b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b->push_back(static_cast<uint8_t>(v >> s));
}

TEST(SgiRead, HandMadeVariantsAndRefusals) {
  Bytes la = sgi(1, 2, 1, 2);
  la.insert(la.end(), {10, 20, 30, 40});
  auto file = imgtest::loadBytes(la, "la.sgi");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->texture->type, kNqrTypeLA);
  EXPECT_EQ(imgtest::texelAt(*file->texture, 1, 0), (Texel{20, 20, 20, 40}));

  Bytes rle = sgi(257, 3, 1, 1);
  be32(&rle, 516);
  rle.insert(rle.end(), {0x05, 9, 0});  // a run of 5 clipped to 3
  file = imgtest::loadBytes(rle, "r.sgi");
  ASSERT_TRUE(file);
  EXPECT_EQ(imgtest::texelAt(*file->texture, 2, 0), (Texel{9, 9, 9, 0}));
  Bytes ended = sgi(257, 3, 1, 1);
  be32(&ended, 516);
  ended.insert(ended.end(), {0x81, 4, 0x00});  // count 0 ends the row
  file = imgtest::loadBytes(ended, "e.sgi");
  ASSERT_TRUE(file);
  EXPECT_EQ(imgtest::texelAt(*file->texture, 0, 0), (Texel{4, 4, 4, 0}));
  EXPECT_EQ(imgtest::texelAt(*file->texture, 1, 0), (Texel{0, 0, 0, 0}));

  Bytes pastEnd = sgi(257, 3, 1, 1);
  be32(&pastEnd, 99999);
  const std::pair<Bytes, const char*> refusals[] = {
      {sgi(1, 1, 1, 5), "SGI file is of unknown type, cannot convert.\n"},
      {sgi(1, 1, 1, 0), "SGI file is of unknown type, cannot convert.\n"},
      {sgi(2, 1, 1, 1), "SGI file is of unknown type, cannot convert.\n"},
      {sgi(1, 4, 4, 3), "Read error while reading file [x.sgi]\n"},
      {pastEnd, "Read error while reading file [x.sgi]\n"},
      {Bytes{0x01, 0xda, 0, 1}, "Read error while reading file [x.sgi]\n"},
  };
  for (const auto& [bytes, message] : refusals) {
    imgtest::LogCapture log;
    EXPECT_FALSE(imgtest::loadBytes(bytes, "x.sgi"));
    EXPECT_NE(log.text().find(message), std::string::npos) << log.text();
  }
}

TEST(SgiWrite, PlanesAfterTheHeaderAndRoundTrips) {
  for (int type : {kNqrTypeL, kNqrTypeLA, kNqrTypeRGB, kNqrTypeRGBA}) {
    auto src = imgtest::makeTexture(3, 2, type, [](int x, int y) { return Texel{uint8_t(x), uint8_t(y), 9, 200}; });
    bool ok = false;
    Bytes out = imgtest::saveBytes(src.get(), kNqrFormatSgi, &ok);
    ASSERT_TRUE(ok);
    const int z = ((type & 2) != 0 ? 3 : 1) + (type & 1);
    EXPECT_EQ(out.size(), 512u + 6u * z);
    EXPECT_EQ(out[11], z);
    auto back = imgtest::loadBytes(out, "b.sgi");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->texture->type, type);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        Texel want = imgtest::texelAt(*src->texture, x, y);
        if ((type & 1) == 0) want[3] = 0;
        EXPECT_EQ(imgtest::texelAt(*back->texture, x, y), want) << type;
      }
  }
}

// ImageMagick 6 ignores a TGA's bottom-left origin, so netpbm reads our TGA.
TEST(Writers, OutsideDecodersReadBackOurSgiAndTga) {
  if (imgtest::magick().empty() || !have("tgatoppm")) GTEST_SKIP() << "ImageMagick or netpbm not installed";
  imgtest::ScratchDir dir;
  auto src = imgtest::makeTexture(kWidth, kHeight, kNqrTypeRGB, [](int x, int y) {
    const auto c = colour(x, y);
    return Texel{c[0], c[1], c[2], 255};
  });
  for (auto [format, name] : {std::pair{kNqrFormatSgi, "o.sgi"}, std::pair{kNqrFormatTga, "o.tga"}}) {
    ASSERT_EQ(NQRsaveImage(dir.at(name).c_str(), src.get(), format), 0);
    const std::string ppm = dir.at(std::string(name) + ".ppm");
    std::string log;
    if (format == kNqrFormatSgi)
      ASSERT_TRUE(imgtest::runMagick(dir.at(name) + " " + ppm));
    else
      ASSERT_EQ(kqttest::runCommand("(tgatoppm " + dir.at(name) + " > " + ppm + ")", &log), 0) << log;
    auto viaPpm = imgtest::readBytes(dir.at(std::string(name) + ".ppm"));
    imgtest::writePpm(dir.at("want.ppm"), kWidth, kHeight, [](int x, int row) { return colour(x, kHeight - 1 - row); });
    EXPECT_EQ(viaPpm, imgtest::readBytes(dir.at("want.ppm"))) << name;
  }
}

TEST(Writers, AFailedWriteIsReported) {
  auto src = imgtest::makeTexture(64, 64, kNqrTypeRGBA, [](int, int) { return Texel{1, 2, 3, 4}; });
  for (int format : {kNqrFormatSgi, kNqrFormatTga, kNqrFormatPxw}) {
    std::vector<uint8_t> sink;
    auto dest = NQRopenMemorySave(&sink, format, "out");
    imgtest::LogCapture log;
    qflSetWriteFault(1, 0);
    EXPECT_EQ(NQRputFileBody(dest.get(), src.get()), -1) << format;
    qflResetFaults();
    EXPECT_EQ(qpgLogState.lastError, 0x7003) << format;
    EXPECT_NE(log.text().find("Failed in writing to destination file [out]\n"), std::string::npos) << log.text();
  }
}

// A TIFF of one directory at offset 8: entries {tag, type, count, value}
// (a SHORT value sits in the field's first two bytes), then tail at
// offset 8 + 2 + 12 x entries + 4.
Bytes tiff(bool big, const std::vector<std::array<uint32_t, 4>>& entries, const Bytes& tail, uint32_t next = 0) {
  Bytes b;
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (big ? 8 * (bytes - 1 - i) : 8 * i)));
  };
  b.push_back(big ? 'M' : 'I');
  b.push_back(big ? 'M' : 'I');
  put(42, 2);
  put(8, 4);
  put(static_cast<uint32_t>(entries.size()), 2);
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
    if (e[1] == 3) {
      put(e[3], 2);
      put(0, 2);
    } else {
      put(e[3], 4);
    }
  }
  put(next, 4);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}
uint32_t tailAt(size_t entries) { return static_cast<uint32_t>(8 + 2 + 12 * entries + 4); }

TEST(TiffRead, HandMadeLayouts) {
  // Big-endian RGB, width a SHORT, PackBits with a run past the row.
  Bytes b = tiff(true, {{256, 3, 1, 2}, {257, 3, 1, 1}, {258, 3, 1, 8}, {259, 3, 1, 32773}, {273, 4, 1, tailAt(7)},
                        {277, 3, 1, 3}, {278, 4, 1, 1}},
                 {0xfa, 7});  // a run of 7 clipped to the row's 6
  auto file = imgtest::loadBytes(b, "a.tif");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->texture->width, 2);
  EXPECT_EQ(imgtest::texelAt(*file->texture, 1, 0), (Texel{7, 7, 7, 0}));

  // A 4-bit grey picture of width 5: rows of 3 bytes, high nibble first, 0 to 15 spread to 0 to 255.
  b = tiff(false, {{256, 3, 1, 5}, {257, 3, 1, 2}, {258, 3, 1, 4}, {273, 4, 1, tailAt(4)}},
           {0x01, 0x23, 0x40, 0xf0, 0x00, 0x00});
  file = imgtest::loadBytes(b, "g.tif");
  ASSERT_TRUE(file);
  EXPECT_EQ(imgtest::texelAt(*file->texture, 3, 1), (Texel{51, 51, 51, 0}));  // file row 0 is the top
  EXPECT_EQ(imgtest::texelAt(*file->texture, 0, 0), (Texel{255, 255, 255, 0}));

  // Two strips through a table of 32-bit offsets, one row each.
  const uint32_t t = tailAt(6);
  b = tiff(false, {{256, 3, 1, 1}, {257, 3, 1, 2}, {258, 3, 1, 8}, {273, 4, 2, t}, {278, 3, 1, 1}, {279, 4, 2, 0}},
           {0, 0, 0, 0, 0, 0, 0, 0, 11, 22});
  b[t] = static_cast<uint8_t>(t + 9);  // strip 0 holds 22
  b[t + 4] = static_cast<uint8_t>(t + 8);
  file = imgtest::loadBytes(b, "s.tif");
  ASSERT_TRUE(file);
  EXPECT_EQ(imgtest::texelAt(*file->texture, 0, 1), (Texel{22, 22, 22, 0}));
  EXPECT_EQ(imgtest::texelAt(*file->texture, 0, 0), (Texel{11, 11, 11, 0}));
}

TEST(TiffRead, Refusals) {
  const uint32_t t = tailAt(4);
  Bytes loop = tiff(false, {{256, 3, 1, 1}, {257, 3, 1, 1}, {258, 3, 1, 8}, {273, 4, 1, t}}, {5}, 8);
  const std::pair<Bytes, const char*> cases[] = {
      {Bytes{'I', 'M', 42, 0, 8, 0, 0, 0}, "TIFF file lacks 'II' or 'MM' magic string\n"},
      {loop, "TIFF directory at 8 is not in the file or was read before\n"},
      {Bytes{'I', 'I', 42, 0, 0xff, 0, 0, 0}, "TIFF directory at 255 is not in the file or was read before\n"},
      {tiff(false, {{256, 3, 1, 1}, {257, 3, 1, 3}, {258, 3, 1, 8}, {273, 4, 1, t}}, {5}), "Reading TIFF line 1\n"},
      {tiff(false, {{256, 3, 1, 1}, {257, 3, 1, 2}, {258, 3, 1, 8}, {273, 3, 2, t}}, {5, 0, 6, 0}),
       "TIFF strip layout is not dealt with"},
      {tiff(false, {{256, 3, 1, 1}, {257, 3, 1, 1}, {258, 3, 1, 8}, {277, 3, 1, 3}, {284, 3, 1, 2}}, {}),
       "TIFF strip layout is not dealt with"},
      {tiff(false, {{256, 3, 1, 1}, {257, 3, 1, 1}, {258, 3, 1, 8}, {273, 4, 1, t}, {320, 3, 768, 99999}}, {}),
       "TIFF strip layout is not dealt with"},
      {tiff(false, {{256, 3, 1, 1}, {257, 3, 1, 1}, {258, 3, 1, 8}}, {}), ""},  // no strip: no picture
  };
  for (const auto& [bytes, message] : cases) {
    imgtest::LogCapture log;
    EXPECT_FALSE(imgtest::loadBytes(bytes, "x.tif")) << message;
    EXPECT_NE(log.text().find(message), std::string::npos) << log.text();
  }
}

// img2pxw's build words the SGI, TGA and TIFF refusals and the TGA trace in
// the older form.
TEST(PictureEditions, EachBuildWordsTheTexts) {
  const uint32_t t = tailAt(4);
  imgtest::expectBuildTexts({
      {"sgi type", sgi(1, 1, 1, 5), "x.sgi", "Error: SGI file is of unknown type, cannot convert.\n",
       "prog : Error! SGI file is of unknown type, cannot convert.\n"},
      {"tga line", tga(2, 2, 2, 24, 0, {1, 2, 3}), "r.tga", "Error: Reading TGA line 0\n",
       "\nprog : Error occured during TGA loading - r\n"},
      {"tga trace", tga(2, 1, 1, 24, 0, {1, 2, 3}), "r.tga",
       "MONITOR: TGA Loading file, type=2, width=1, hight=1, bits=24, bytes=3\n",
       "\nLoading TGA file, width=1, hight=1, bits=24, bytes=3\n", kNqrFormatUnknown, kMonitorImage, false},
      {"tiff mono", tiff(false, {{256, 3, 1, 1}, {257, 3, 1, 1}, {258, 3, 1, 1}, {273, 4, 1, t}}, {5}), "m.tif",
       "Error: TIFF Picture is Monochrome and is not dealt with by this TIF parser\n",
       "\nprog : Picture is Monochrome and is not dealt with by this TIF parser\n"},
  });
}

}  // namespace
