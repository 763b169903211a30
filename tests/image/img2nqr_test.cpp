// img2nqr: option parsing into settings, then the program end to end on
// pictures in a scratch directory: sizes, filter, opacity, types, output
// names, the backup protocol, skipped pictures and the usage errors.
#include "image/img2nqr.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/piboxflt.h"
#include "image/piresample.h"
#include "image/support/imagetest.h"
#include "util/flfile.h"
#include "util/pgeneral.h"
#include "util/platform.h"

namespace {

using imgtest::Bytes;
using Texel = std::array<uint8_t, 4>;

// Puts the program name in front as argv[0] and resets the argument iterator, which is shared
// between calls, so that each parse starts at its own first argument. Settings start from their
// defaults each time. The file list is dropped, and a parse that does not tell the program to go
// on fails the test.
Img2nqrSettings parse(std::vector<const char*> args) {
  args.insert(args.begin(), "img2nqr");
  qgpResetIterator();
  Img2nqrSettings settings;
  qgpArgList files;
  imgtest::LogCapture log;
  EXPECT_EQ(img2nqrParseOptions(static_cast<int>(args.size()), args.data(), &settings, &files), kImgContinue);
  return settings;
}

TEST(Img2nqrOptions, ValuesAreTakenAsTheProgramDefinesThem) {
  // A value may be joined to its option or follow as the next argument. Opacities are scaled to
  // 0-255 and cut, not rounded: 0.5 * 255 = 127.5 gives 127.
  Img2nqrSettings s = parse({"-t0.5", "-gt", "1.0", "a.bmp"});
  EXPECT_EQ(s.backgroundOpacity, 127);
  EXPECT_EQ(s.globalOpacity, 255);
  s = parse({"-F1,2,3", "a.bmp"});
  // Three coefficients stand for centre, edges and corners in that order, so 1,2,3 puts 1 in the
  // middle, 2 beside it and 3 in the corners.
  const float symmetric[9] = {3, 2, 3, 2, 1, 2, 3, 2, 3};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(s.coefficients[i], symmetric[i]) << i;
  EXPECT_EQ(s.filterPasses, 1);
  // A bare -F sets all nine coefficients to 1. An intensity then scales them so that they add up
  // to it, here 2 / 9 each; without -i, as in the next parse, they stay at 1.
  s = parse({"-F", "-i2", "a.bmp"});
  for (float c : s.coefficients) EXPECT_FLOAT_EQ(c, 2.0f / 9.0f);
  s = parse({"-F", "a.bmp"});
  for (float c : s.coefficients) EXPECT_EQ(c, 1.0f);
  // Nine values are taken in their own order, with no mirroring. Where an option is repeated the
  // last one counts, so -fla overrides -frgba.
  s = parse({"-F1,2,3,4,5,6,7,8,9", "-n3", "-frgba", "-fla", "-Ob", "-u", "-c10,20,30", "a.bmp"});
  EXPECT_EQ(s.coefficients[8], 9.0f);
  EXPECT_EQ(s.filterPasses, 3);
  EXPECT_EQ(s.outputType, kNqrTypeLA);
  EXPECT_EQ(s.format, kNqrFormatBmp);
  EXPECT_EQ(s.sizeMode, kImgSizeUniform);
  EXPECT_EQ(s.background[1], 20);
  s = parse({"-s", "30,40", "-ve3", "-vw", "-vm", "1f", "a.bmp"});
  EXPECT_EQ(s.sizeMode, kImgSizeFixed);
  EXPECT_EQ(s.height, 40);
}

TEST(Img2nqrNames, ExtensionBaseAndDirectoryFollowTheOptions) {
  struct Case {
    const char* input;
    const char* output;
    const char* path;
    int format, type;
    const char* name;
    int typeAfter;
  };
  // The input's directory is dropped, while one in the output name stays unless a path replaces
  // it. An extension given in the output name is kept, otherwise the format supplies it, and for
  // SGI the type does: 3 gives rgba, 0 gives int. TGA turns type 1, grey with alpha, into 3.
  const Case cases[] = {
      {"pics/a.bmp", "", "", kNqrFormatNqr, 2, "a.nqr", 2},
      {"a.gif", "", "out", kNqrFormatNqr, 2, "out/a.nqr", 2},
      {"b.tga", "", "", kNqrFormatSgi, 3, "b.rgba", 3},
      {"b.tga", "", "", kNqrFormatSgi, 0, "b.int", 0},
      {"b.bmp", "", "", kNqrFormatTga, 1, "b.tga", 3},
      {"a.bmp", "dir/x.bmp", "", kNqrFormatBmp, 2, "dir/x.bmp", 2},
      {"a.bmp", "dir/x", "other", kNqrFormatPxw, 2, "other/x.pxw", 2},
  };
  // The type goes in and comes out through the pointer, so each case works on a copy and checks
  // both the name and the type left behind.
  for (const Case& c : cases) {
    int type = c.type;
    EXPECT_EQ(imgOutputName(c.input, c.output, c.path, c.format, &type), c.name);
    EXPECT_EQ(type, c.typeAfter) << c.name;
  }
  imgtest::LogCapture log;
  // The smaller side decides: 300x200 gives 128 and 64x500 gives 64, while 1000x1000 still stops
  // at 128. Only a side below 64 is enlarged, and only that case logs a line, which is why the log
  // must be empty up to there.
  EXPECT_EQ(imgUniformSize(300, 200), 128);
  EXPECT_EQ(imgUniformSize(1000, 1000), 128);
  EXPECT_EQ(imgUniformSize(64, 500), 64);
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(imgUniformSize(50, 80), 64);
  EXPECT_EQ(log.text(), "Image smaller than any valid size, up-sampling");
}

// The program run in a scratch directory.
class Img2nqrRun : public testing::Test {
 protected:
  // Works through the shell from inside the scratch directory, so relative names, outputs and
  // backup folders all land there. The environment text goes before the command as NAME=value and
  // holds for that run only. Standard input is empty, so the program cannot wait for a key.
  // Returns the exit status.
  int run(const std::string& arguments, const std::string& environment = "") {
    return imgtest::runCommand("cd " + dir_.path() + " && " + environment + " " KQT_BIN_DIR "/img2nqr " + arguments +
                                   " </dev/null",
                               &output_);
  }
  // A 24-bit BMP of width x height whose texel (x, y) is colour(x, y).
  void bmp(const std::string& name, int width, int height, const imgtest::TexelFn& colour) {
    auto file = imgtest::makeTexture(width, height, kNqrTypeRGB, colour);
    imgtest::writeFile(dir_.at(name), imgtest::saveBytes(file.get(), kNqrFormatBmp));
  }
  // Decodes a file of the scratch directory with the library's own loader, so that tests compare
  // texels and types. Null means that it could not be decoded.
  std::unique_ptr<NQRfile> load(const std::string& name) {
    return imgtest::loadBytes(imgtest::readBytes(dir_.at(name)), name);
  }
  // Red follows x, green follows y and blue alternates like a chessboard, so a swapped axis, a
  // flip or a lost filter pass changes texels. Values wrap at 256: x 52 gives 4.
  static Texel pattern(int x, int y) {
    return {static_cast<uint8_t>(x * 5), static_cast<uint8_t>(y * 3), static_cast<uint8_t>((x + y) % 2 ? 0 : 90), 255};
  }
  imgtest::ScratchDir dir_;
  // Holds the text of a run, so its checks must come before the next call of run().
  std::string output_;
};

TEST_F(Img2nqrRun, UniformSizesAndTheUpSamplingLine) {
  bmp("a.bmp", 300, 200, pattern);
  bmp("small.bmp", 50, 80, pattern);
  ASSERT_EQ(run("-u a.bmp small.bmp"), 0) << output_;
  EXPECT_NE(output_.find("Converting Image [a.bmp] (300x200x3) -> [a.nqr] (128x128x3)\n"), std::string::npos)
      << output_;
  // The up-sampling line is printed while the size is being chosen, so it lands between the image
  // name and the sizes.
  EXPECT_NE(output_.find("Converting Image [small.bmp]\nImage smaller than any valid size, up-sampling (50x80x3) -> "
                         "[small.nqr] (64x64x3)\n"),
            std::string::npos)
      << output_;
  auto a = load("a.nqr");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->texture->width, 128);
  EXPECT_EQ(a->texture->type, kNqrTypeRGB);
  auto small = load("small.nqr");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->texture->height, 64);
}

TEST_F(Img2nqrRun, ResizeAndFilterPassesMatchTheLibrary) {
  bmp("p.bmp", 37, 23, pattern);
  // The same steps are repeated below through the library calls: resize first, then two passes of
  // the filter. The order matters, since filtering before the resize would give other texels.
  ASSERT_EQ(run("-s20,10 -F1,2,1 -i1 -n2 p.bmp"), 0) << output_;
  auto made = load("p.nqr");
  ASSERT_TRUE(made);
  auto expected = imgtest::loadBytes(imgtest::readBytes(dir_.at("p.bmp")), "p.bmp");
  ASSERT_TRUE(expected);
  NQRtexture& t = *expected->texture;
  // The BMP decoder leaves alpha 0, but the program works on opaque texels, so alpha is set before
  // the resize.
  for (size_t i = 3; i < t.texels.size(); i += 4) t.texels[i] = 255;
  ASSERT_EQ(NQRinterpolate(&t, 20, 10), 0);
  // The nine values 1,2,1 mirrored add up to 1 + 4 * 2 + 4 * 1 = 13, so -i1 scales each by 1/13.
  // The texels are compared exactly, so this scaling has to round as the program's does.
  float k[9] = {1, 2, 1, 2, 1, 2, 1, 2, 1};
  for (float& c : k) c *= 1.0f / 13.0f;
  ASSERT_EQ(NQRboxFilter(&t, k), 0);
  ASSERT_EQ(NQRboxFilter(&t, k), 0);
  // note: an RGB texture keeps no alpha in the file, so it reads back opaque.
  for (size_t i = 3; i < t.texels.size(); i += 4) t.texels[i] = 255;
  EXPECT_EQ(made->texture->texels, t.texels);
}

TEST_F(Img2nqrRun, OpacityAndTypeOptions) {
  bmp("k.bmp", 4, 4, [](int x, int) { return x == 0 ? Texel{0, 0, 0, 255} : Texel{200, 100, 50, 255}; });
  // No -c is given, so the key colour is the default black: column 0 gets alpha 127 and the rest
  // stay opaque. Keying adds alpha, which turns the RGB input into RGBA.
  ASSERT_EQ(run("-t0.5 k.bmp"), 0) << output_;
  auto keyed = load("k.nqr");
  ASSERT_TRUE(keyed);
  EXPECT_EQ(keyed->texture->type, kNqrTypeRGBA);
  EXPECT_EQ(imgtest::texelAt(*keyed->texture, 0, 2)[3], 127);
  EXPECT_EQ(imgtest::texelAt(*keyed->texture, 1, 2)[3], 255);
  // Here the key is the other colour and its opacity 0, yet -fl asks for a type without alpha, so
  // the keyed texel still reads back as 255.
  ASSERT_EQ(run("-c200,100,50 -t0 -fl -o grey k.bmp"), 0) << output_;
  auto grey = load("grey.nqr");
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->texture->type, kNqrTypeL);
  EXPECT_EQ(imgtest::texelAt(*grey->texture, 1, 0), (Texel{117, 117, 117, 255}));  // (200 + 100 + 50 + 1) / 3
  // A type asked for with -frgba is kept even though the global opacity of 1.0 would otherwise
  // leave no alpha.
  ASSERT_EQ(run("-gt1.0 -frgba -o full k.bmp"), 0) << output_;
  EXPECT_EQ(load("full.nqr")->texture->type, kNqrTypeRGBA);
  // A global opacity of 1.0 makes a texture with alpha opaque and drops its
  // alpha; any other value gives every texel that alpha.
  imgtest::writeFile(dir_.at("t.nqr"), imgtest::readBytes(KQT_TEST_DATA "/image/rgba.nqr"));
  ASSERT_EQ(run("-gt1.0 -o opaque t.nqr"), 0) << output_;
  EXPECT_NE(output_.find("Converting Image [t.nqr] (4x3x4) -> [opaque.nqr] (4x3x3)\n"), std::string::npos) << output_;
  auto opaque = load("opaque.nqr");
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->texture->type, kNqrTypeRGB);
  ASSERT_EQ(run("-gt0.5 -o half k.bmp"), 0) << output_;
  auto half = load("half.nqr");
  ASSERT_TRUE(half);
  EXPECT_EQ(half->texture->type, kNqrTypeRGBA);
  for (size_t i = 3; i < half->texture->texels.size(); i += 4) EXPECT_EQ(half->texture->texels[i], 127) << i;
}

TEST_F(Img2nqrRun, OutputPathNameAndBmpFormat) {
  bmp("a.bmp", 8, 8, pattern);
  ASSERT_EQ(::mkdir((dir_.path() + "/out").c_str(), 0777), 0);
  ASSERT_EQ(run("-pout a.bmp"), 0) << output_;
  EXPECT_TRUE(imgtest::exists(dir_.at("out/a.nqr")));
  imgtest::writeFile(dir_.at("plain.gif"), imgtest::readBytes(KQT_TEST_DATA "/image/plain.gif"));
  ASSERT_EQ(run("-p out plain.gif"), 0) << output_;
  auto fromGif = load("out/plain.nqr");
  ASSERT_TRUE(fromGif);
  auto gif = imgtest::loadBytes(imgtest::readBytes(dir_.at("plain.gif")), "plain.gif");
  ASSERT_TRUE(gif);
  // GIF texels are decoded with alpha 0, while the RGB output reads back opaque, so alpha is
  // levelled before the comparison.
  for (size_t i = 3; i < gif->texture->texels.size(); i += 4) gif->texture->texels[i] = 255;
  EXPECT_EQ(fromGif->texture->texels, gif->texture->texels);
  ASSERT_EQ(run("-Ob -o copy a.bmp"), 0) << output_;
  // The input was made by the same BMP writer, so a conversion from BMP to BMP without other
  // options must give back the same bytes.
  EXPECT_EQ(imgtest::readBytes(dir_.at("copy.bmp")), imgtest::readBytes(dir_.at("a.bmp")));
  ASSERT_EQ(run("-Ot a.bmp"), 0) << output_;
  auto tga = load("a.tga");
  ASSERT_TRUE(tga) << output_;
  EXPECT_EQ(tga->texture->width, 8);
  // Output is first written under a temporary name such as a.0; none may remain after a successful
  // run.
  EXPECT_FALSE(imgtest::exists(dir_.at("a.0")));
}

TEST_F(Img2nqrRun, OldOutputGoesToTheBackupDirectoryUnlessBackupsAreOff) {
  bmp("a.bmp", 8, 8, pattern);
  ASSERT_EQ(run("a.bmp"), 0) << output_;
  const Bytes first = imgtest::readBytes(dir_.at("a.nqr"));
  // A different picture under the same name makes the second output differ from the first, so the
  // test can tell which of them the backup holds.
  bmp("a.bmp", 8, 8, [](int, int) { return Texel{1, 2, 3, 255}; });
  ASSERT_EQ(run("a.bmp"), 0) << output_;
  EXPECT_EQ(imgtest::readBytes(dir_.at("morvaine.sav/a.nqr")), first);
  EXPECT_NE(imgtest::readBytes(dir_.at("a.nqr")), first);
  // -b makes no backup and leaves the earlier one alone.
  ASSERT_EQ(run("-b a.bmp"), 0) << output_;
  // Had this run made a backup, the folder would now hold the second output instead of the first.
  EXPECT_EQ(imgtest::readBytes(dir_.at("morvaine.sav/a.nqr")), first);
  EXPECT_TRUE(imgtest::exists(dir_.at("a.nqr")));
  // The variable names the backup folder to use in place of morvaine.sav; the value DISABLE turns
  // backups off.
  ASSERT_EQ(run("a.bmp", "MORVAINESAVE=keep"), 0) << output_;
  EXPECT_TRUE(imgtest::exists(dir_.at("keep/a.nqr")));
  ASSERT_EQ(run("a.bmp", "MORVAINESAVE=DISABLE"), 0) << output_;
  EXPECT_TRUE(imgtest::exists(dir_.at("a.nqr")));
  EXPECT_FALSE(imgtest::exists(dir_.at("a.0")));
  EXPECT_FALSE(imgtest::exists(dir_.at("a.1")));
}

TEST_F(Img2nqrRun, APictureThatFailsIsReportedAndTheNextConverted) {
  imgtest::writeFile(dir_.at("bad.bmp"), Bytes{'B', 'M', 1, 2, 3});
  imgtest::writeFile(dir_.at("notes.txt"), Bytes{'h', 'i'});
  bmp("good.bmp", 3, 3, pattern);
  bmp("first.bmp", 5, 2, pattern);
  // A picture that fails does not stop the run: the ones before and after it are converted, and
  // the exit status 2 tells that at least one failed. The truncated BMP fails at position 5, which
  // is its whole length.
  ASSERT_EQ(run("first.bmp bad.bmp notes.txt missing.gif good.bmp"), 2) << output_;
  EXPECT_TRUE(imgtest::exists(dir_.at("first.nqr")));
  EXPECT_NE(output_.find("Converting Image [bad.bmp]\nimg2nqr Error: File [bad.bmp] position 5, Read failure\n"),
            std::string::npos)
      << output_;
  EXPECT_NE(output_.find("Error: File [notes.txt] is an unrecognised file format\n"), std::string::npos);
  EXPECT_NE(output_.find("Error: Failed to open file [missing.gif]\n"), std::string::npos);
  EXPECT_TRUE(imgtest::exists(dir_.at("good.nqr")));
  EXPECT_FALSE(imgtest::exists(dir_.at("bad.nqr")));
}

TEST_F(Img2nqrRun, UsageErrorsAreFatalWithTheirText) {
  bmp("a.bmp", 4, 4, pattern);
  struct Case {
    const char* arguments;
    const char* text;
  };
  // Each row breaks one rule of the command line. The texts are compared letter for letter, double
  // spaces and spelling included, so a change of wording in the program has to be made here too.
  const Case cases[] = {
      {"-s1 a.bmp", "Fatal: 2 sizes expected with -s option\nOption -h gives further help\n"},
      {"-s0,5 a.bmp", "Fatal: Sizes must be greater than zero with  -s option\n"},
      {"-F1,2 a.bmp", "Fatal: Wrong number of floats found in -f option (2)\n"},
      {"-n3 a.bmp", "Fatal: Options found which require -f box filter option\n"},
      {"-m6 x.bmp a.bmp", "Fatal: No need to munge bilinear files (-m6)\n"},
      {"-m9 x.bmp a.bmp", "Fatal: Invalid type (9) for -m, must be 0-8\n"},
      {"-m0 x.bmp", "Fatal: Input wqk file or ouput file name must be given when merging\n"},
      {"-m0 x.bmp -o out", "Fatal: Must specify output size when no input wqk file is given\n"},
      {"-m0 x.bmp a.bmp a.bmp", "Fatal: Cannot specify more that one input wqk file when merging\n"},
      {"-m0 x.bmp -u a.bmp", "Fatal: Cannot specify output size when input wqk file is given\n"},
      {"-c1,2 a.bmp", "Fatal: r,g & b values expected with -c option\n"},
      {"-ix a.bmp", "Fatal: Intensity not found after -i option\n"},
      {"", "Fatal: No input files given\nOption -h gives further help\n"},
      {"-o x a.bmp a.bmp", "Fatal: Cannot specify output file name for multiple input files\n"},
      {"-z a.bmp", "unrecognised parameter z\nOption -h gives further help\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.arguments), 1) << c.arguments;
    EXPECT_NE(output_.find(c.text), std::string::npos) << c.arguments << "\n" << output_;
  }
  // Most rows name a valid a.bmp, so its missing output shows that options are checked before any
  // picture is converted.
  EXPECT_FALSE(imgtest::exists(dir_.at("a.nqr")));
}

TEST_F(Img2nqrRun, MergeCreatesABundleInSliceOrderAndMergesIntoAnInputBundle) {
  bmp("a.bmp", 32, 32, [](int, int) { return Texel{255, 255, 255, 255}; });
  bmp("b.bmp", 64, 64, [](int, int) { return Texel{255, 0, 0, 255}; });
  bmp("c.bmp", 16, 16, [](int, int) { return Texel{0x20, 0x40, 0x60, 255}; });
  // -u after -s: the slices still take the bundle's size.
  ASSERT_EQ(run("-m5 b.bmp -m0 a.bmp -o out -s64,64 -u"), 0) << output_;
  EXPECT_NE(output_.find("Merging Image [a.bmp] (32x32x3) -> [out.wqk] (64x64x4)\n"
                         "Merging Image [b.bmp] (64x64x3) -> [out.wqk] (64x64x4)\n"),
            std::string::npos)
      << output_;
  auto out = load("out.wqk");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->texture->width, 64);
  ASSERT_EQ(out->texture->imageList->count, 2u);
  EXPECT_EQ(out->texture->imageList->first->name, "a");
  EXPECT_EQ(out->texture->imageList->first->next->name, "b");
  EXPECT_EQ(imgtest::texelAt(*out->texture, 5, 5), (Texel{0, 0xf0, 0, 0x03}));
  const Bytes first = imgtest::readBytes(dir_.at("out.wqk"));

  // With an input bundle the slices take its size, so no -s is given and the 16x16 picture becomes
  // 64x64. The bundle is also the output, so its old bytes must turn up in the backup folder.
  ASSERT_EQ(run("-m7 c.bmp -m0 b.bmp -vm2 out.wqk"), 0) << output_;
  EXPECT_NE(output_.find("WQK image info - width 64 height 64, with 2 images\n"), std::string::npos) << output_;
  EXPECT_NE(output_.find("Image 1: type 5, name [b]\n"), std::string::npos) << output_;
  EXPECT_LT(output_.find("Merging Image [b.bmp]"), output_.find("Merging Image [c.bmp]"));
  EXPECT_NE(output_.find("(16x16x3) -> [out.wqk] (64x64x12)\n"), std::string::npos) << output_;
  auto merged = load("out.wqk");
  ASSERT_TRUE(merged);
  std::vector<int> types;
  for (const NQRwqkImage* i = merged->texture->imageList->first.get(); i != nullptr; i = i->next.get())
    types.push_back(i->sliceType);
  EXPECT_EQ(types, (std::vector<int>{0, 7}));  // 5 went with 7, the old 0 with the new 0
  EXPECT_EQ(imgtest::readBytes(dir_.at("morvaine.sav/out.wqk")), first);
  EXPECT_FALSE(imgtest::exists(dir_.at("out.0")));

  // Slices 2 and 8 cannot stand together: the later one wins and the loser is reported, but the
  // run still succeeds.
  ASSERT_EQ(run("-m2 a.bmp -m8 c.bmp -o two -s4,4"), 0) << output_;
  EXPECT_NE(output_.find("Image [a.bmp] of slice 2 is replaced by [c.bmp] of slice 8\n"), std::string::npos)
      << output_;
}

TEST_F(Img2nqrRun, FailedMergesWriteNothing) {
  bmp("a.bmp", 8, 8, pattern);
  bmp("b.bmp", 8, 8, pattern);
  // The failures are an input that is a plain picture, a slice that is missing and a bundle that
  // is missing. All are met before the save, so the status is 1; a failed save gives 255.
  const std::pair<const char*, const char*> cases[] = {
      {"-m0 a.bmp b.bmp", "File [b.bmp] holds no wqk bundle to merge into\n"},
      {"-m0 missing.bmp -o out -s8,8", "Failed to open file [missing.bmp]\n"},
      {"-m0 a.bmp none.wqk", "Failed to open file [none.wqk]\n"},
  };
  for (const auto& [arguments, text] : cases) {
    EXPECT_EQ(run(arguments), 1) << arguments;
    EXPECT_NE(output_.find(text), std::string::npos) << arguments << "\n" << output_;
  }
  EXPECT_FALSE(imgtest::exists(dir_.at("out.wqk")));
  EXPECT_FALSE(imgtest::exists(dir_.at("b.wqk")));
  ::mkdir(dir_.at("ro").c_str(), 0555);
  // Root may write into a folder of mode 0555, so the refused save can only be provoked as an
  // ordinary user.
  if (::access(dir_.at("ro/x").c_str(), F_OK) != 0 && ::geteuid() != 0) {
    EXPECT_EQ(run("-m0 a.bmp -o ro/out -s8,8"), 255) << output_;
    EXPECT_NE(output_.find("Failed to save image ro/out.wqk\n"), std::string::npos) << output_;
  }
}

TEST_F(Img2nqrRun, OtherOutputFormatsAndTheirNames) {
  bmp("b.bmp", 300, 200, pattern);
  struct Case {
    const char* arguments;
    const char* name;
    int type;
  };
  // For -Oi the extension follows the type of the output, and TGA stores grey with alpha as RGBA.
  // The pxw row needs -u, because the 300x200 picture itself has no size that format takes.
  const Case cases[] = {
      {"-Oi -frgba b.bmp", "b.rgba", kNqrTypeRGBA}, {"-Oi -fl b.bmp", "b.int", kNqrTypeL},
      {"-Oi b.bmp", "b.rgb", kNqrTypeRGB},          {"-Ot -fla b.bmp", "b.tga", kNqrTypeRGBA},
      {"-Os -u b.bmp", "b.pxw", kNqrTypeRGB},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run(c.arguments), 0) << c.arguments << output_;
    auto file = load(c.name);
    ASSERT_TRUE(file) << c.arguments << output_;
    EXPECT_EQ(file->texture->type, c.type) << c.arguments;
  }
  EXPECT_EQ(load("b.pxw")->texture->width, 128);
  // A size no pxw reader takes is refused: no output, a failed file (2).
  ASSERT_EQ(run("-Os -o odd b.bmp"), 2) << output_;
  EXPECT_NE(output_.find("(64, 128 or 256 square only)"), std::string::npos) << output_;
  EXPECT_FALSE(imgtest::exists(dir_.at("odd.pxw")));
}

TEST_F(Img2nqrRun, InfoAndHelpPages) {
  EXPECT_EQ(run("-I"), 0);
  EXPECT_NE(output_.find("img2nqr v3.06"), std::string::npos);
  EXPECT_NE(output_.find("\nv3.06 : 2:07 : Jul 25 1995\n\n"), std::string::npos);
  // The help page ends with status 1, like a usage error, whereas the info page ends with 0.
  EXPECT_EQ(run("-h"), 1);
  for (const char* line : {"\nImage to NQR format converter, converts BMPs,GIFs,RGBs,PXWs,TGAs,TIFs\n\n",
                           "where options can be :-\n", "  @<file>    : Read options from the response file <file>.\n",
                           "  -u         : Create uniform nqr files which are nqr/mzp compatible. Valid\n",
                           "               -ve-1 disables all error reporting, default 1\n",
                           "  -vw[n]     : Increments or sets the warning reporting level, see -ve\n\n"})
    EXPECT_NE(output_.find(line), std::string::npos) << line;
  EXPECT_NE(output_.find("Command line : " KQT_BIN_DIR "/img2nqr <options> files\n\n"), std::string::npos);
}

// Runs the conversion inside the test process, since the faults for writes and renames are set
// through calls that a separate program would not see.
TEST(Img2nqrCommit, AFailedWriteOrMoveLeavesTheOldOutputAndNoTemporaryFile) {
  imgtest::ScratchDir dir;
  auto picture = [&](uint8_t v) {
    auto file = imgtest::makeTexture(16, 8, kNqrTypeRGB, [v](int x, int) { return Texel{v, uint8_t(x), 3, 255}; });
    imgtest::writeFile(dir.at("a.bmp"), imgtest::saveBytes(file.get(), kNqrFormatBmp));
  };
  Img2nqrSettings settings;
  settings.outputPath = dir.path();
  const std::string input = dir.at("a.bmp"), output = dir.at("a.nqr");
  imgtest::LogCapture log;
  picture(1);
  ASSERT_EQ(imgConvertFile(settings, input.c_str()), 0);
  const Bytes old = imgtest::readBytes(output);
  picture(2);
  // A backup counts as a leftover here: while the old output is still in place, a failed
  // conversion must not have left a copy of it.
  auto leftovers = [&] {
    return imgtest::exists(dir.at("a.0")) || imgtest::exists(dir.at("a.1")) || imgtest::exists(dir.at("morvaine.sav/a.nqr"));
  };
  // Every write of the save fails in turn, then each rename of the commit.
  qflResetFaults();
  // This run without faults counts the writes of one save, so that the loop can fail each in turn.
  // It also replaces the output and makes a backup, so both are put back before the loop starts.
  ASSERT_EQ(imgConvertFile(settings, input.c_str()), 0);
  const int64_t writes = qflWriteCount();
  ASSERT_EQ(qsysRemove(dir.at("morvaine.sav/a.nqr").c_str()), 0);
  imgtest::writeFile(output, old);
  for (int64_t n = 1; n <= writes; ++n) {
    qflResetFaults();
    qflSetWriteFault(n, 0);
    EXPECT_EQ(imgConvertFile(settings, input.c_str()), -1) << n;
    EXPECT_EQ(imgtest::readBytes(output), old) << n;
    EXPECT_FALSE(leftovers()) << n;
  }
  qflResetFaults();
  for (int n = 1; n <= 2; ++n) {
    qsysSetRenameFault(n);
    EXPECT_EQ(imgConvertFile(settings, input.c_str()), -1) << n;
    // The fault is switched off before the checks, so that it cannot strike later file operations.
    qsysSetRenameFault(0);
    EXPECT_EQ(imgtest::readBytes(output), old) << n;
    // A failed rename into place keeps the temporary file, the only copy of
    // the new output, and names it.
    for (const char* kept : {"a.0", "a.1"}) {
      if (!imgtest::exists(dir.at(kept))) continue;
      EXPECT_NE(log.text().find("Could not rename output file " + dir.at(kept)), std::string::npos) << n;
      ASSERT_EQ(qsysRemove(dir.at(kept).c_str()), 0);
    }
    EXPECT_FALSE(leftovers()) << n;
  }
  // The check in the loop is passed over when no temporary file was kept, so this one makes sure
  // that the message did appear.
  EXPECT_NE(log.text().find("Could not rename output file"), std::string::npos);
  // With the faults gone the same conversion succeeds, and only now does the old output move to
  // the backup folder.
  ASSERT_EQ(imgConvertFile(settings, input.c_str()), 0);
  EXPECT_NE(imgtest::readBytes(output), old);
  EXPECT_EQ(imgtest::readBytes(dir.at("morvaine.sav/a.nqr")), old);
}

// The bundle of merge mode is saved as every output: a step of writing or
// replacing it that fails leaves the old bundle whole under its name (only a
// failed folder flush after the rename leaves the new one), and the backup
// is the old bundle or nothing.
TEST(Img2nqrCommit, AFailedStepOfTheBundleSaveLeavesTheOldBundleWhole) {
  imgtest::ScratchDir dir;
  auto picture = [&](const char* name, uint8_t v) {
    auto file = imgtest::makeTexture(8, 8, kNqrTypeRGB, [v](int x, int) { return Texel{v, uint8_t(x * 20), 3, 255}; });
    imgtest::writeFile(dir.at(name), imgtest::saveBytes(file.get(), kNqrFormatBmp));
  };
  picture("a.bmp", 200);
  picture("b.bmp", 60);
  const std::string bundle = dir.at("out.wqk"), backup = dir.at("morvaine.sav/out.wqk");
  imgtest::LogCapture log;
  // These settings match -m0 a.bmp -o out -s8,8. The index into mergeFiles is the slice number,
  // and mergeCount tells how many slices are set.
  Img2nqrSettings create;
  create.outputName = dir.at("out");
  create.width = create.height = 8;
  create.sizeGiven = true;
  create.sizeMode = kImgSizeFixed;
  create.format = kNqrFormatWqk;
  create.mergeFiles[0] = dir.at("a.bmp");
  create.mergeCount = 1;
  ASSERT_EQ(img2nqrMerge(create, qgpArgList{}), kImgExitOk) << log.text();
  const Bytes old = imgtest::readBytes(bundle);

  Img2nqrSettings into;
  into.format = kNqrFormatWqk;
  // An output name taken from an input loses its directory, so the path has to be given for the
  // bundle to be replaced where it lies.
  into.outputPath = dir.path();
  into.mergeFiles[5] = dir.at("b.bmp");
  into.mergeCount = 1;
  const qgpArgList files{{bundle}};
  // A run without faults supplies the bytes every later outcome is measured against: old before
  // the merge, merged after it. They must differ, or the checks could not tell the two apart.
  ASSERT_EQ(img2nqrMerge(into, files), kImgExitOk) << log.text();
  const Bytes merged = imgtest::readBytes(bundle);
  ASSERT_NE(merged, old);
  ASSERT_EQ(imgtest::readBytes(backup), old);

  auto temporaries = [&] {
    std::vector<std::string> found;
    for (const char* name : {"out.0", "out.1", "out.2", "morvaine.sav/out.0", "morvaine.sav/out.1"})
      if (imgtest::exists(dir.at(name))) found.push_back(dir.at(name));
    return found;
  };
  // Each pair names a step of the save and which occurrence of it fails, counted from 1.
  const std::pair<QflStep, int> faults[] = {
      {QflStep::Write, 1}, {QflStep::Close, 1},  {QflStep::Fsync, 1},   {QflStep::Fsync, 2},
      {QflStep::Link, 1},  {QflStep::Copy, 1},   {QflStep::Rename, 1},  {QflStep::Rename, 2},
      {QflStep::DirSync, 1}, {QflStep::DirSync, 2},
  };
  for (bool copied : {false, true}) {
    for (const auto& [step, nth] : faults) {
      // A refused link is made good by a copy; the copy runs only then.
      if (copied ? step == QflStep::Link : step == QflStep::Copy) continue;
      SCOPED_TRACE(std::to_string(static_cast<int>(step)) + "#" + std::to_string(nth) + (copied ? " copy" : ""));
      // Every case starts from the old bundle and no backup, so whatever is found afterwards comes
      // from this case alone.
      imgtest::writeFile(bundle, old);
      if (imgtest::exists(backup)) {
        ASSERT_EQ(qsysRemove(backup.c_str()), 0);
      }
      qflResetFaults();
      // EXDEV is what a link across file systems gives; it pushes the save onto the copy path,
      // where the second fault then strikes.
      if (copied) qflSetStepFault(QflStep::Link, 1, EXDEV);
      qflSetStepFault(step, nth, ENOSPC);
      const int status = img2nqrMerge(into, files);
      // The count is read before the reset, which starts it afresh. A step reached fewer times
      // than nth never met its fault.
      const bool fired = qflStepCount(step) >= nth;
      qflResetFaults();
      // Success is accepted in two cases: the fault was never reached, or it hit the link, which
      // the copy makes good. Either way the bundle must be the merged one.
      if (!fired || status == kImgExitOk) {
        EXPECT_TRUE(!fired || step == QflStep::Link) << status;
        EXPECT_EQ(status, kImgExitOk);
        EXPECT_EQ(imgtest::readBytes(bundle), merged);
        continue;
      }
      EXPECT_EQ(status, kImgExitSave);
      // Only a folder flush may fail after the rename, leaving the new bundle.
      const Bytes now = imgtest::readBytes(bundle);
      EXPECT_TRUE(now == old || (step == QflStep::DirSync && now == merged));
      if (imgtest::exists(backup)) {
        EXPECT_EQ(imgtest::readBytes(backup), old);
      }
      // A temporary file left behind holds the new bundle and is named.
      for (const std::string& kept : temporaries()) {
        EXPECT_EQ(imgtest::readBytes(kept), merged) << kept;
        EXPECT_NE(log.text().find(kept), std::string::npos) << kept;
        // Removed so that the next case does not take this file for its own.
        ASSERT_EQ(qsysRemove(kept.c_str()), 0);
      }
    }
  }
}

}  // namespace
