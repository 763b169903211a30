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

#include "support/imagetest.h"
#include "util/edition.h"

namespace {

using imgtest::Bytes;
using imgtest::ScratchDir;
using kqttest::RunOptions;
using kqttest::runProgram;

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
    return std::array<uint8_t, 4>{200, static_cast<uint8_t>(y * 100), 40, static_cast<uint8_t>(x * 85)};
  });
  bool ok = false;
  const Bytes bytes = imgtest::saveBytes(file.get(), kNqrFormatNqr, &ok);
  EXPECT_TRUE(ok);
  imgtest::writeFile(dir / name, bytes);
  return dir / name;
}

TEST(Nqrpaste, OptionTextsAndStatuses) {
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
  RunOptions named;
  named.argv0 = "nqrpaste";
  const auto help = runProgram("nqrpaste", {"-h"}, named);
  EXPECT_EQ(help.out.rfind("nqrpaste v3.06 : image viewer\n\nImage viewer", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("Command line : nqrpaste <options> files\n\nwhere options can be :-\n"
                          "  @<file>    : Read options from the response file <file>.\n"),
            std::string::npos);
}

TEST(Nqrpaste, ScreensAreBlendedZoomedAndBottomUp) {
  ScratchDir dir;
  const std::string picture = writeTexture(dir, "t.nqr");
  const auto r = runProgram("nqrpaste", {"-z2", "-b0,0,255", picture}, headless(dir.path()));
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes ppm = imgtest::readBytes(dir / "screen0001.ppm");
  const std::string head = "P6\n8 6\n255\n";
  ASSERT_EQ(ppm.size(), head.size() + 8 * 6 * 3);
  EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + static_cast<long>(head.size())), head);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      const unsigned a = (x / 2) * 85, g = ((5 - y) / 2) * 100;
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
    return std::array<uint8_t, 4>{static_cast<uint8_t>(x == 0 ? 10 : 90), 20, 30, 255};
  });
  imgtest::writeFile(dir / "c.nqr", imgtest::saveBytes(file.get(), kNqrFormatNqr));
  const auto r = runProgram("nqrpaste", {"-c10,20,30", "-t0", "-b7,8,9", dir / "c.nqr"}, headless(dir.path()));
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes ppm = imgtest::readBytes(dir / "screen0001.ppm");
  ASSERT_EQ(ppm.size(), 11u + 6);
  EXPECT_EQ(Bytes(ppm.begin() + 11, ppm.end()), (Bytes{7, 8, 9, 90, 20, 30}));
}

TEST(Nqrpaste, EveryFileInTurnAndEndOfInputGoesOn) {
  ScratchDir dir;
  const std::string a = writeTexture(dir, "a.nqr");
  const std::string bmp = std::string(KQT_TEST_DATA) + "/image/pal8.bmp";
  // Standard input empty, closed or shorter than the list: never a hang.
  for (std::optional<std::string> input : {std::optional<std::string>(), std::optional<std::string>("x")}) {
    ScratchDir screens;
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
  const auto r = runProgram("nqrpaste", {dir / "missing.nqr", a}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to open file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Failed to initialise graphics, got 0 colours (need 256)\n"), std::string::npos) << r.err;
}

TEST(Nqrpaste, OneCharacterOfInputPerPicture) {
  kqt::qSetEdition(kqt::kEditionImageViewer);
  ScratchDir dir;
  qgpArgList files;
  files.names = {writeTexture(dir, "a.nqr"), writeTexture(dir, "b.nqr")};
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ASSERT_EQ(::write(pipeFds[1], "abc", 3), 3);
  ::close(pipeFds[1]);
  auto display = grMakeHeadless();
  imgtest::LogCapture log;
  EXPECT_EQ(nqrpasteRun(NqrpasteSettings{}, files, display.get(), pipeFds[0]), 0);
  EXPECT_FALSE(display->graphics());  // closed after the last picture
  char rest[4] = {};
  EXPECT_EQ(::read(pipeFds[0], rest, sizeof rest), 1);
  EXPECT_EQ(rest[0], 'c');
  ::close(pipeFds[0]);
  kqt::qSetEdition(kqt::kEditionHqm);
}

TEST(Nqrpaste, CtrlCWhileWaitingClosesAndGivesTheTerminalBack) {
  ScratchDir dir;
  const std::string picture = writeTexture(dir, "a.nqr");
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  const std::string program = std::string(KQT_BIN_DIR) + "/nqrpaste";
  const std::string display = "KQT_DISPLAY=headless:" + dir.path();
  std::fflush(nullptr);
  const pid_t child = ::fork();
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
  ASSERT_GE(slave, 0);
  termios mode{};
  bool raw = false;
  for (int i = 0; i < 500 && !raw; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    raw = imgtest::exists(dir / "screen0001.ppm") && ::tcgetattr(slave, &mode) == 0 && (mode.c_lflag & ICANON) == 0;
  }
  EXPECT_TRUE(raw);
  ::kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  ASSERT_EQ(::tcgetattr(slave, &mode), 0);
  EXPECT_NE(mode.c_lflag & ICANON, 0u);
  EXPECT_NE(mode.c_lflag & ECHO, 0u);
  ::close(slave);
  ::close(master);
}

}  // namespace
