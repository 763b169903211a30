// img2pxw end to end in a scratch directory: names, sizes, the backup beside
// the file, opacity, usage texts and statuses; its option iterator's kinds
// and errors.
#include "image/img2pxw.h"

#include <gtest/gtest.h>

#include "image/pipxw.h"
#include "image/pxwopt.h"
#include "image/support/imagetest.h"

namespace {

using imgtest::Bytes;
using Texel = std::array<uint8_t, 4>;

class Img2pxwRun : public testing::Test {
 protected:
  // The shell changes into the scratch directory first, so file names in arguments are relative to
  // it, and the && keeps the program from starting if that fails. Input comes from /dev/null, so a
  // read of standard input ends at once instead of hanging the test.
  int run(const std::string& arguments) {
    return imgtest::runCommand("cd " + dir_.path() + " && " KQT_BIN_DIR "/img2pxw " + arguments + " </dev/null",
                               &output_);
  }
  void bmp(const std::string& name, int width, int height, const imgtest::TexelFn& colour) {
    auto file = imgtest::makeTexture(width, height, kNqrTypeRGB, colour);
    imgtest::writeFile(dir_.at(name), imgtest::saveBytes(file.get(), kNqrFormatBmp));
  }
  // The name travels with the bytes because a pxw file is told by its name, not by its content.
  // Callers assert the result before they use it.
  std::unique_ptr<NQRfile> load(const std::string& name) {
    return imgtest::loadBytes(imgtest::readBytes(dir_.at(name)), name);
  }
  imgtest::ScratchDir dir_;
  std::string output_;
};

// Splits a 300 wide picture into a black and a coloured half, since -t acts on black texels. At a
// width of 8, as in the usage test, the whole picture is black.
Texel halfBlack(int x, int) { return x < 150 ? Texel{0, 0, 0, 255} : Texel{200, 100, 50, 255}; }

TEST_F(Img2pxwRun, SizesNamesAndTheBackupBesideTheFile) {
  bmp("sky.bmp", 300, 200, halfBlack);
  ASSERT_EQ(run("sky.bmp"), 0) << output_;
  EXPECT_NE(output_.find("Converting Image [sky.bmp] (300x200) -> [sky.pxw] (128x128)\n"), std::string::npos)
      << output_;
  auto first = load("sky.pxw");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->texture->width, 128);
  EXPECT_EQ(first->texture->type, kNqrTypeRGB);  // without -t every texel is opaque
  // Kept before the next run overwrites sky.pxw, so that the backup can be compared byte for byte
  // with it.
  const Bytes old = imgtest::readBytes(dir_.at("sky.pxw"));
  // A stale backup is planted here, so the check below fails if an existing .pbk blocks the new
  // one.
  imgtest::writeFile(dir_.at("sky.pbk"), Bytes{1, 2, 3});
  ASSERT_EQ(run("-t0.5 -s64 sky.bmp"), 0) << output_;
  EXPECT_EQ(imgtest::readBytes(dir_.at("sky.pbk")), old);  // the older backup replaced
  auto second = load("sky.pxw");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->texture->width, 64);
  EXPECT_EQ(second->texture->type, kNqrTypeRGB);  // alpha 128 > 127: every alpha bit is set
  EXPECT_FALSE(imgtest::exists(dir_.at("sky.0")));

  ASSERT_EQ(::mkdir(dir_.at("out").c_str(), 0777), 0);
  // The part after the last dot alone is replaced: tex.a.b becomes tex.a.pxw. The same command
  // then runs again, because a backup needs an earlier output to save, and it must land in out
  // beside that output.
  ASSERT_EQ(run("-o out/tex.a.b sky.bmp"), 0) << output_;
  EXPECT_TRUE(imgtest::exists(dir_.at("out/tex.a.pxw")));
  ASSERT_EQ(run("-o out/tex.a.b sky.bmp"), 0) << output_;
  EXPECT_TRUE(imgtest::exists(dir_.at("out/tex.a.pbk")));
  // With -p the source name is kept and the directory changes; -Ot picks the tga writer and its
  // extension.
  ASSERT_EQ(run("-b -Ot -p out sky.bmp"), 0) << output_;
  auto tga = load("out/sky.tga");
  ASSERT_TRUE(tga);
  EXPECT_EQ(tga->texture->width, 128);
  ASSERT_EQ(run("-Os -s256 -o big sky.bmp"), 0) << output_;
  EXPECT_TRUE(imgtest::exists(dir_.at("big.rgba")));
  ASSERT_EQ(run("-Ov -v sky.bmp"), 0) << output_;
  EXPECT_TRUE(imgtest::exists(dir_.at("sky.nqr")));
  EXPECT_NE(output_.find("\b\b\b - done.\n"), std::string::npos) << output_;
}

TEST_F(Img2pxwRun, OpacityOfOneIsHeldAtFull) {
  // The right half is nearly black on purpose: 9, 9, 9 must stay opaque, so the opacity applies to
  // exact black and not to dark colours.
  bmp("a.bmp", 64, 64, [](int x, int) { return x < 32 ? Texel{0, 0, 0, 255} : Texel{9, 9, 9, 255}; });
  ASSERT_EQ(run("-t1.0 a.bmp"), 0) << output_;
  auto out = load("a.pxw");
  ASSERT_TRUE(out);
  // Elsewhere 0.25 gives 64 and 0.5 gives 128, which fits a scale of 256. On that scale 1.0 would
  // be 256, and a byte would wrap it to 0, turning full opacity into full transparency.
  EXPECT_EQ(imgtest::texelAt(*out->texture, 0, 0)[3], 255);
  ASSERT_EQ(run("-t0 a.bmp"), 0) << output_;
  out = load("a.pxw");
  EXPECT_EQ(out->texture->type, kNqrTypeRGBA);
  EXPECT_EQ(imgtest::texelAt(*out->texture, 0, 0)[3], 0);
  EXPECT_EQ(imgtest::texelAt(*out->texture, 63, 0)[3], 255);
  ASSERT_EQ(run("-t0.25 -Ov a.bmp"), 0) << output_;  // the type keeps the alpha for every writer
  out = load("a.nqr");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->texture->type, kNqrTypeRGBA);
  // The nqr output returns the value 64 itself, while the pxw outputs above came back as 0 or 255.
  EXPECT_EQ(imgtest::texelAt(*out->texture, 0, 0)[3], 64);
}

TEST_F(Img2pxwRun, UsageTextsAndStatuses) {
  bmp("a.bmp", 8, 8, halfBlack);
  // These all end with status 1, even the plain request for help with -h. The texts are searched
  // for as parts of the output, so what surrounds them is free to change.
  const std::pair<const char*, const char*> cases[] = {
      {"", "\nUsage : "},
      {"-s100 a.bmp", " : Invalid size given. Valid sizes are 64 128 256 .\nOption -h gives further help\n"},
      {"-n2 a.bmp", " : Error, options found which require -f box filter option\n"},
      {"-f1,2 a.bmp", " : Error, wrong number of floats found in -f option (2)\n"},
      {"-ix -f a.bmp", " : Error, intensity not found after -i option\n"},
      {"-o x a.bmp a.bmp", " : Error! Cannot specify output file name for multiple input files\n"},
      {"-q a.bmp", "img2pxw : Error - unrecognised parameter q\nOption -h gives further help\n"},
      {"a.bmp -o", "img2pxw : Error - String expected joining or after option o\n"},
      {"-h", "image to PXW format converter, converts BMPs,GIFs,PXWs,TGAs,TIFs\n\n"},
  };
  for (const auto& [arguments, text] : cases) {
    EXPECT_EQ(run(arguments), 1) << arguments;
    EXPECT_NE(output_.find(text), std::string::npos) << arguments << "\n" << output_;
  }
  // None of the refused command lines may have converted a.bmp before giving up.
  EXPECT_FALSE(imgtest::exists(dir_.at("a.pxw")));
  EXPECT_EQ(run("-I"), 0);
  EXPECT_NE(output_.find("\nv3.01 : 2:01 : Sep 09 1994\n\n"), std::string::npos) << output_;
  imgtest::writeFile(dir_.at("b.wqk"), Bytes{'M', 'R', 'V', '-', 'W', 'Q', 'K', '2'});
  // A bad source does not stop the run: the first two fail, a.bmp is still converted, and the
  // status is 2 instead of the 1 of a usage error.
  EXPECT_EQ(run("missing.bmp b.wqk a.bmp"), 2) << output_;
  EXPECT_TRUE(imgtest::exists(dir_.at("a.pxw")));
  // The library speaks in its older form in this build.
  EXPECT_NE(output_.find("Converting Image [missing.bmp]" KQT_BIN_DIR "/img2pxw Error! Failed to open file missing.bmp\n"),
            std::string::npos)
      << output_;
  EXPECT_NE(output_.find("Converting Image [b.wqk]\n" KQT_BIN_DIR "/img2pxw : b.wqk Source file is an unrecognised file "
                         "format\n"),
            std::string::npos)
      << output_;
  EXPECT_EQ(output_.find("Error: "), std::string::npos) << output_;
}

TEST(PxwOptions, KindsAndErrors) {
  const PxwOption table[] = {{"ab", 1, 1}, {"a", 1, 2}, {"j", 3, 3}, {"n", 4, 4}, {"m", 5, 5},
                             {"q", 6, 6},  {"w", 8, 8}, {"z", 9, 9}, {"bad", 12, 10}, {"", 0, 0}};
  struct Step {
    int code;
    const char* first;
    const char* second;
  };
  // A traced walk: -abab yields two steps from one argument, x is joined to -j, v follows -n, and
  // -m takes 3 joined and s after it. -q swallows -wjoined although it starts with a dash, so w's
  // own option is never reached. The plain words f1 and w go to files without making a step.
  const char* argv[] = {"prog", "-abab", "f1", "-jx", "-n", "v", "-m3", "s", "-q", "-wjoined", "w", "-z", nullptr};
  const Step want[] = {{1, nullptr, nullptr}, {1, nullptr, nullptr}, {3, "x", nullptr}, {4, "v", nullptr},
                       {5, "3", "s"},         {6, "-wjoined", nullptr}, {9, nullptr, nullptr}, {0, nullptr, nullptr}};
  // The iterator keeps its place between calls outside its arguments, so each new argument list
  // needs a reset first.
  pxwResetParams();
  qgpArgList files;
  for (const Step& s : want) {
    const char* a = nullptr;
    const char* b = nullptr;
    const int code = pxwGetParam(12, argv, table, &files, &a, &b);
    EXPECT_EQ(code, s.code);
    EXPECT_STREQ(a, s.first) << s.code;
    EXPECT_STREQ(b, s.second) << s.code;
  }
  EXPECT_EQ(files.names, (std::vector<std::string>{"f1", "w"}));
  // -j lacks its joined value, -nx joins one where a separate one is wanted, and -m lacks the
  // joined half of its pair though y follows. An unlisted name gives -2.
  const std::pair<std::vector<const char*>, int> errors[] = {
      {{"prog", "-j", nullptr}, -1}, {{"prog", "-nx", "y", nullptr}, -1}, {{"prog", "-m", "y", nullptr}, -1},
      {{"prog", "-bad", nullptr}, -3}, {{"prog", "-x", nullptr}, -2}};
  for (const auto& [args, code] : errors) {
    pxwResetParams();
    testing::internal::CaptureStderr();
    const char* a = nullptr;
    const char* b = nullptr;
    // The closing null is in the vector but not in the count, hence the minus one.
    EXPECT_EQ(pxwGetParam(static_cast<int>(args.size()) - 1, args.data(), table, &files, &a, &b), code) << args[1];
    EXPECT_NE(testing::internal::GetCapturedStderr().find("prog : "), std::string::npos);
  }
}

}  // namespace
