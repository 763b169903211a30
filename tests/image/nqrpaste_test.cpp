// nqrpaste end to end: the option texts and statuses, the per-file loop on
// the headless back end (screens written as PPM files), one character of
// standard input per picture, end of input, and no display at all.
#include "image/nqrpaste.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <thread>

#include "image/piopacity.h"
#include "image/piwqkrw.h"
#include "support/imagetest.h"
#include "util/edition.h"

namespace {

using imgtest::Bytes;
using imgtest::ScratchDir;
using kqttest::RunOptions;
using kqttest::runProgram;

// Runs the viewer against a directory instead of a screen: KQT_DISPLAY names the directory, and
// the tests then read screen0001.ppm, screen0002.ppm and so on from it. The default input is an
// empty text, which is a different value from nullopt; the end of input test passes nullopt on
// purpose.
RunOptions headless(const std::string& directory, std::optional<std::string> input = std::string()) {
  RunOptions o;
  o.stdinText = std::move(input);
  o.env = {{"KQT_DISPLAY", "headless:" + directory}};
  return o;
}

// A 4 x 3 RGBA texture whose alpha runs 0, 85, 170, 255 along a row, saved
// as an nqr file.
std::string writeTexture(const ScratchDir& dir, const std::string& name) {
  auto file = imgtest::makeTexture(4, 3, kNqrTypeRGBA, [](int x, int y) {
    // Green is y * 100, so rows 0, 1 and 2 give 0, 100 and 200. With alpha telling the column and
    // green the row, a mirrored or flipped screen cannot match.
    return std::array<uint8_t, 4>{200, static_cast<uint8_t>(y * 100), 40, static_cast<uint8_t>(x * 85)};
  });
  bool ok = false;
  const Bytes bytes = imgtest::saveBytes(file.get(), kNqrFormatNqr, &ok);
  // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and does not compile in
  // a function that returns a string.
  EXPECT_TRUE(ok);
  imgtest::writeFile(dir / name, bytes);
  return dir / name;
}

TEST(Nqrpaste, OptionTextsAndStatuses) {
  // The status is compared exactly, while out and err are fragments that may stand anywhere in
  // their stream.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {{"-I"}, 0, "nqrpaste v3.06 : image viewer\n\nv3.06 : 2:07 : Jun  9 1995\n\n", ""},
      {{"-h"}, 1, "Image viewer, displays BMPs,GIFs,RGBs,PXWs,TGAs,TIFs & NQRs\n\n", ""},
      {{"-?"}, 1, "  -z<val>    : Set the zoom factor <val> >= 1, default 1\n", ""},
      {{}, 1, "", "No input files given\nOption -h gives further help\n"},
      {{"-z0", "a.nqr"}, 1, "", "Illegal zoom value, must be 1 or greater\nOption -h gives further help\n"},
      {{"-z", "-3", "a.nqr"}, 1, "", "Illegal zoom value, must be 1 or greater\n"},
      {{"-b1,2", "a.nqr"}, 1, "", "r,g & b values expected with -b option\nOption -h gives further help\n"},
      {{"-cx", "a.nqr"}, 1, "", "r,g & b values expected with -c option\nOption -h gives further help\n"},
      {{"-q", "a.nqr"}, 1, "", "Option -h gives further help\n"},
  };
  for (const Case& c : cases) {
    const auto r = runProgram("nqrpaste", c.args);
    EXPECT_EQ(r.status, c.status) << c.args.size() << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // The help prints the program's name, so argv0 is fixed here; otherwise the texts below would
  // depend on the path the program was started by.
  RunOptions named;
  named.argv0 = "nqrpaste";
  const auto help = runProgram("nqrpaste", {"-h"}, named);
  // rfind with position 0 can only match at the very start, so this checks that banner and help
  // open the output with nothing before them.
  EXPECT_EQ(help.out.rfind("nqrpaste v3.06 : image viewer\n\nImage viewer", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("Command line : nqrpaste <options> files\n\nwhere options can be :-\n"
                          "  @<file>    : Read options from the response file <file>.\n"),
            std::string::npos);
}

TEST(Nqrpaste, ScreensAreBlendedZoomedAndBottomUp) {
  ScratchDir dir;
  const std::string picture = writeTexture(dir, "t.nqr");
  // Zoom 2 turns the 4 x 3 texture into 8 x 6 pixels, and the window colour is pure blue, so what
  // shows through a partly opaque texel is seen in the blue channel.
  const auto r = runProgram("nqrpaste", {"-z2", "-b0,0,255", picture}, headless(dir.path()));
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes ppm = imgtest::readBytes(dir / "screen0001.ppm");
  const std::string head = "P6\n8 6\n255\n";
  ASSERT_EQ(ppm.size(), head.size() + 8 * 6 * 3);
  EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + static_cast<long>(head.size())), head);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      // Undoes zoom and flip: x / 2 is the texel column and (5 - y) / 2 the texture row, so screen
      // row 0 shows row 2 (green 200) and screen row 5 shows row 0. For x = 2, y = 0 alpha is 85:
      // red and green are 200 * 85 / 255 = 66, blue is 170 + 13 = 183.
      const unsigned a = (x / 2) * 85, g = ((5 - y) / 2) * 100;
      // Integer division cuts each product by itself before the sum, so the order of multiplying
      // and dividing matters for an exact match.
      const unsigned want[3] = {a == 0 ? 0 : a == 255 ? 200 : 200 * a / 255,
                                a == 0 ? 0 : a == 255 ? g : g * a / 255,
                                a == 0 ? 255 : a == 255 ? 40 : 255 * (255 - a) / 255 + 40 * a / 255};
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(ppm[head.size() + static_cast<size_t>((y * 8 + x) * 3 + c)], want[c]) << x << "," << y << "," << c;
    }
}

TEST(Nqrpaste, ImageBackgroundAtOpacityZeroShowsTheWindow) {
  ScratchDir dir;
  auto file = imgtest::makeTexture(2, 1, kNqrTypeRGB, [](int x, int) {
    // Only the red of the two texels differs, so the second one shows that a colour must match in
    // all three channels to be taken as background.
    return std::array<uint8_t, 4>{static_cast<uint8_t>(x == 0 ? 10 : 90), 20, 30, 255};
  });
  imgtest::writeFile(dir / "c.nqr", imgtest::saveBytes(file.get(), kNqrFormatNqr));
  // The -c colour is that of texel 0, which -t0 makes fully transparent, so the window colour
  // 7,8,9 takes its place; texel 1 keeps its own colour.
  const auto r = runProgram("nqrpaste", {"-c10,20,30", "-t0", "-b7,8,9", dir / "c.nqr"}, headless(dir.path()));
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes ppm = imgtest::readBytes(dir / "screen0001.ppm");
  // The header "P6\n2 1\n255\n" is 11 bytes long, and two pixels of three bytes follow.
  ASSERT_EQ(ppm.size(), 11u + 6);
  EXPECT_EQ(Bytes(ppm.begin() + 11, ppm.end()), (Bytes{7, 8, 9, 90, 20, 30}));
}

// The screen the viewer must show for texels (row 0 the bottom) at zoom 1
// over the window colour: each texel blended by its alpha, the top row first.
Bytes expectedScreen(const NQRtexture& t, std::array<uint8_t, 3> window) {
  const std::string head = "P6\n" + std::to_string(t.width) + " " + std::to_string(t.height) + "\n255\n";
  Bytes screen(head.begin(), head.end());
  for (int row = 0; row < t.height; ++row)
    for (int x = 0; x < t.width; ++x) {
      // PPM rows run from the top while texture row 0 is the bottom, hence the flipped row.
      const auto texel = imgtest::texelAt(t, x, t.height - 1 - row);
      // The alpha must already hold its final value. Texels fresh from a reader that leaves alpha
      // alone have to be given one first, as the pxw case below does.
      const unsigned a = texel[3];
      for (int c = 0; c < 3; ++c)
        screen.push_back(static_cast<uint8_t>(a == 0     ? window[c]
                                              : a == 255 ? texel[c]
                                                         : window[c] * (255 - a) / 255 + texel[c] * a / 255));
    }
  return screen;
}

// A pxw texture, a TIFF and a wqk bundle on the screen. The bundle's texels
// are packed slices: the opacity options leave them and its type alone.
TEST(Nqrpaste, PxwTiffAndWqkScreens) {
  ScratchDir dir;
  // 8-bit RGB TIFF, 2 x 2, one strip, file row 0 the top.
  Bytes tif = {'I', 'I', 42, 0, 8, 0, 0, 0, 6, 0};
  // Each entry is tag, type and value, in rising tag order as TIFF asks. The strip offset is 86: 8
  // bytes of header, 2 for the entry count, 6 entries of 12 bytes and 4 for the next directory's
  // offset.
  const uint32_t entries[][3] = {{256, 3, 2}, {257, 3, 2}, {258, 3, 8}, {273, 4, 8 + 2 + 6 * 12 + 4},
                                 {277, 3, 3}, {278, 4, 2}};
  for (const auto& e : entries) {
    imgtest::put16(&tif, e[0]);
    imgtest::put16(&tif, e[1]);
    imgtest::put32(&tif, 1);
    // The 16-bit values are written as 32 bits too: in a little-endian file the low half comes
    // first, which is where a short value is looked for.
    imgtest::put32(&tif, e[2]);
  }
  imgtest::put32(&tif, 0);
  for (uint8_t v : {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}) tif.push_back(v);
  imgtest::writeFile(dir / "p.tif", tif);
  {
    // Each run gets a directory of its own, so its first picture is read from a fresh
    // screen0001.ppm and not from an earlier run's.
    ScratchDir screens;
    // The background colour is the second texel of the top row. It alone turns into the window
    // colour 1,2,3, and its place in the output also shows that file row 0 is at the top.
    const auto r = runProgram("nqrpaste", {"-c40,50,60", "-t0", "-b1,2,3", dir / "p.tif"}, headless(screens.path()));
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes ppm = imgtest::readBytes(screens / "screen0001.ppm");
    ASSERT_EQ(ppm.size(), 11u + 12);
    EXPECT_EQ(Bytes(ppm.begin() + 11, ppm.end()), (Bytes{10, 20, 30, 1, 2, 3, 70, 80, 90, 100, 110, 120}));
  }

  // A 64 x 64 pxw of four colours: the screen shows what the reader gives,
  // opaque (pxw keeps no alpha), and that is the picture within its precision.
  auto picture = imgtest::makeTexture(64, 64, kNqrTypeRGB, [](int x, int y) {
    return std::array<uint8_t, 4>{static_cast<uint8_t>(x < 32 ? 248 : 8), static_cast<uint8_t>(y < 32 ? 128 : 64),
                                  static_cast<uint8_t>(x < 32 && y < 32 ? 200 : 16), 255};
  });
  bool ok = false;
  imgtest::writeFile(dir / "p.pxw", imgtest::saveBytes(picture.get(), kNqrFormatPxw, &ok));
  ASSERT_TRUE(ok);
  auto pxw = imgtest::loadBytes(imgtest::readBytes(dir / "p.pxw"), "p.pxw");
  ASSERT_TRUE(pxw);
  // Alpha is forced to 255 so that expectedScreen treats the loaded texels as opaque, as the
  // viewer must.
  for (size_t i = 3; i < pxw->texture->texels.size(); i += 4) pxw->texture->texels[i] = 255;
  for (size_t i = 0; i < pxw->texture->texels.size(); ++i) {
    // Every fourth byte is alpha, which was just overwritten above and says nothing about the
    // reader.
    if (i % 4 != 3) {
      EXPECT_NEAR(pxw->texture->texels[i], picture->texture->texels[i], 8) << i;
    }
  }
  {
    ScratchDir screens;
    const auto r = runProgram("nqrpaste", {dir / "p.pxw"}, headless(screens.path()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(imgtest::readBytes(screens / "screen0001.ppm"), expectedScreen(*pxw->texture, {0, 0, 0}));
  }

  // A 4 x 4 bundle of slice 0: its packed bytes are drawn as they are, under
  // -gt and -t too.
  auto bundle = NQRcreateWQK("b.wqk", 4, 4, 4);
  ASSERT_TRUE(bundle);
  auto slice = imgtest::makeTexture(4, 4, kNqrTypeRGB, [](int x, int y) {
    return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 60), static_cast<uint8_t>(y * 70), 90, 255};
  });
  ASSERT_EQ(NQRmergeWQK(bundle.get(), 0, slice.get()), 0);
  imgtest::writeFile(dir / "b.wqk", imgtest::saveBytes(bundle.get(), kNqrFormatWqk, &ok));
  ASSERT_TRUE(ok);
  auto shown = imgtest::loadBytes(imgtest::readBytes(dir / "b.wqk"), "b.wqk");
  ASSERT_TRUE(shown);
  // Has to be computed before NQRsetOpacity below, which changes the alpha of this same texture in
  // place.
  const Bytes untouched = expectedScreen(*shown->texture, {0, 0, 255});
  ASSERT_EQ(NQRsetOpacity(shown->texture.get(), 127, -1), 0);
  ASSERT_NE(expectedScreen(*shown->texture, {0, 0, 255}), untouched);  // the options would show
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"-gt0.5"}, {"-t0"}, {"-c0,0,0", "-t0.3"}}) {
    ScratchDir screens;
    std::vector<std::string> args = options;
    // The window colour is added to every option set, so all four runs are compared with the one
    // screen built over 0,0,255.
    args.insert(args.end(), {"-b0,0,255", dir / "b.wqk"});
    const auto r = runProgram("nqrpaste", args, headless(screens.path()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(imgtest::readBytes(screens / "screen0001.ppm"), untouched) << options.size();
  }
}

TEST(Nqrpaste, EveryFileInTurnAndEndOfInputGoesOn) {
  ScratchDir dir;
  const std::string a = writeTexture(dir, "a.nqr");
  const std::string bmp = std::string(KQT_TEST_DATA) + "/image/pal8.bmp";
  // Standard input empty, closed or shorter than the list: never a hang.
  for (std::optional<std::string> input : {std::optional<std::string>(), std::optional<std::string>("x")}) {
    ScratchDir screens;
    // Four names but three pictures: the missing file is reported and skipped without using up a
    // screen number, and the status of 2 is given only after the rest were shown.
    const auto r = runProgram("nqrpaste", {a, dir / "missing.nqr", bmp, a}, headless(screens.path(), input));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("missing.nqr"), std::string::npos) << r.err;
    EXPECT_EQ(kqttest::listDir(screens.path()),
              (std::vector<std::string>{"screen0001.ppm", "screen0002.ppm", "screen0003.ppm"}));
  }
  const auto ok = runProgram("nqrpaste", {a}, headless(dir.path(), "x"));
  EXPECT_EQ(ok.status, 0) << ok.err;
}

TEST(Nqrpaste, ScreenFileThatCannotBeWrittenFailsTheRun) {
  ScratchDir dir;
  const std::string a = writeTexture(dir, "a.nqr");
  // Both writes fail, and the message looked for is the one about screen0002.ppm, so the viewer
  // must have gone on to the second picture after the first failure.
  const auto r = runProgram("nqrpaste", {a, a}, headless(dir / "no/such/dir"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Failed to open file [" + dir / "no/such/dir/screen0002.ppm" + "] for writing\n"),
            std::string::npos)
      << r.err;
}

TEST(Nqrpaste, NoDisplayIsFatal) {
  ScratchDir dir;
  const std::string a = writeTexture(dir, "a.nqr");
  RunOptions o;
  o.env = {{"KQT_DISPLAY", std::nullopt}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  // The unreadable file comes first, so both messages are expected. The status is 1 and not the 2
  // of a failed file: having no display decides the result.
  const auto r = runProgram("nqrpaste", {dir / "missing.nqr", a}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to open file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Failed to initialise graphics, got 0 colours (need 256)\n"), std::string::npos) << r.err;
}

TEST(Nqrpaste, OneCharacterOfInputPerPicture) {
  // The edition is global to the process and this test calls nqrpasteRun directly, so it is set
  // here and put back at the end for the tests that follow.
  kqt::qSetEdition(kqt::kEditionImageViewer);
  ScratchDir dir;
  qgpArgList files;
  files.names = {writeTexture(dir, "a.nqr"), writeTexture(dir, "b.nqr")};
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // Three characters for two pictures, with the write end closed afterwards, so a read beyond them
  // meets end of input instead of blocking.
  ASSERT_EQ(::write(pipeFds[1], "abc", 3), 3);
  ::close(pipeFds[1]);
  auto display = grMakeHeadless();
  imgtest::LogCapture log;
  EXPECT_EQ(nqrpasteRun(NqrpasteSettings{}, files, display.get(), pipeFds[0]), 0);
  EXPECT_FALSE(display->graphics());  // closed after the last picture
  char rest[4] = {};
  // Four bytes are asked for and one is left. A viewer that read ahead through a buffer would have
  // taken the 'c' as well.
  EXPECT_EQ(::read(pipeFds[0], rest, sizeof rest), 1);
  EXPECT_EQ(rest[0], 'c');
  ::close(pipeFds[0]);
  kqt::qSetEdition(kqt::kEditionHqm);
}

TEST(Nqrpaste, CtrlCWhileWaitingClosesAndGivesTheTerminalBack) {
  ScratchDir dir;
  const std::string picture = writeTexture(dir, "a.nqr");
  // A pseudo-terminal is used because a pipe has no line mode to change or restore. O_NOCTTY keeps
  // it from becoming the test's own controlling terminal.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  const std::string program = std::string(KQT_BIN_DIR) + "/nqrpaste";
  const std::string display = "KQT_DISPLAY=headless:" + dir.path();
  // Output still buffered at the fork would be held by both processes, so it is written out first.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  // The child makes only plain system calls and leaves by _exit, so none of the test program's
  // exit handlers run in it. Either exit code fails the signal check in the parent.
  if (child == 0) {
    const int in = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
    const int out = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(picture.c_str()), nullptr};
    char* const envp[] = {const_cast<char*>(display.c_str()), nullptr};
    ::execve(program.c_str(), argv, envp);
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  // The screen is written just before the wait: then the terminal is raw.
  const int slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
  // The parent keeps its own descriptor open, so that the mode can still be read once the child
  // has gone.
  ASSERT_GE(slave, 0);
  termios mode{};
  bool raw = false;
  // Waits up to 500 * 10 ms = 5 s. A signal sent before the mode changed would leave nothing to
  // restore, and the last checks would pass without testing anything.
  for (int i = 0; i < 500 && !raw; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    raw = imgtest::exists(dir / "screen0001.ppm") && ::tcgetattr(slave, &mode) == 0 && (mode.c_lflag & ICANON) == 0;
  }
  // Not an ASSERT: after a timeout the child must still be killed and waited for.
  EXPECT_TRUE(raw);
  ::kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The viewer has to die of the signal itself; restoring the terminal and then exiting with a
  // status would not pass.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  ASSERT_EQ(::tcgetattr(slave, &mode), 0);
  EXPECT_NE(mode.c_lflag & ICANON, 0u);
  EXPECT_NE(mode.c_lflag & ECHO, 0u);
  ::close(slave);
  ::close(master);
}

}  // namespace
