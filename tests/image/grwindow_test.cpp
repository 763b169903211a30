// The window back end under SDL's dummy video driver (skipped where the
// window library cannot be loaded): what the window shows equals the
// headless screen, a key goes on, a close ends the run, standard input's end
// leaves the window's keys, and a screen is capped to the desktop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>

#include "image/nqrpaste.h"
#include "image/ptgraph.h"
#include "support/env.h"
#include "support/imagetest.h"
#include "util/edition.h"

namespace {

std::vector<uint8_t> drawOn(GrDisplay* display, NQRtexture* source, int64_t zoom) {
  std::vector<uint8_t> texels = source->texels;
  PtGrState state;
  state.display = display;
  state.window[2] = 255;
  ptGrOpen(&state, source->width, source->height, zoom);
  ptGrBackground(&state);
  qptGrDraw(&state, texels.data(), source->width, source->height);
  EXPECT_EQ(display->present(), 0);
  return display->shownPixels();
}

TEST(GrWindow, ShowsTheHeadlessScreenAndTakesKeysAndCloses) {
  kqttest::ScopedEnv driver("SDL_VIDEODRIVER", std::string("dummy"));
  std::unique_ptr<GrDisplay> window = grMakeWindow();
  if (!window) GTEST_SKIP() << "no window library";
  auto file = imgtest::makeTexture(100, 50, kNqrTypeRGBA, [](int x, int y) {
    return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 2), static_cast<uint8_t>(y * 5),
                                  static_cast<uint8_t>((x * y) & 0xff), static_cast<uint8_t>(x < 50 ? 255 : 128)};
  });
  NQRtexture* t = NQRgetTexture(file.get());
  window->setTitle("t.nqr (100 x 50)");
  const std::vector<uint8_t> shown = drawOn(window.get(), t, 3);
  auto headless = grMakeHeadless();
  const std::vector<uint8_t> want = drawOn(headless.get(), t, 3);
  ASSERT_EQ(shown.size(), size_t{300} * 150 * 3);
  EXPECT_TRUE(shown == want);

  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  auto waitFor = [&](int fd) {
    GrWait r = GrWait::kInterrupted;
    for (int tick = 0; tick < 50 && r == GrWait::kInterrupted; ++tick) r = window->waitUser(fd);
    return r;
  };
  ASSERT_TRUE(window->queueEvent(GrWait::kGoOn));
  EXPECT_EQ(waitFor(pipeFds[0]), GrWait::kGoOn);
  ASSERT_EQ(::write(pipeFds[1], "k", 1), 1);
  EXPECT_EQ(waitFor(pipeFds[0]), GrWait::kGoOn);  // a character on standard input
  ::close(pipeFds[1]);
  // Input ended: the wait goes on ticking until the window is closed.
  EXPECT_EQ(window->waitUser(pipeFds[0]), GrWait::kInterrupted);
  EXPECT_EQ(window->waitUser(pipeFds[0]), GrWait::kInterrupted);
  ASSERT_TRUE(window->queueEvent(GrWait::kClosed));
  EXPECT_EQ(waitFor(pipeFds[0]), GrWait::kClosed);
  ::close(pipeFds[0]);
  EXPECT_EQ(window->setMode(kGrModeText, 0, 0, 0), 0);
  EXPECT_FALSE(window->graphics());
  // A screen larger than the desktop is capped to it.
  EXPECT_EQ(window->setMode(kGrModeSize, int64_t{1} << 40, int64_t{1} << 40, 0), 0);
  EXPECT_GT(window->screenWidth(), 0);
  EXPECT_LE(window->screenWidth(), kGrMaxSide);
  EXPECT_LE(window->screenHeight(), kGrMaxSide);
  EXPECT_EQ(window->shownPixels().size(), size_t(window->screenWidth()) * size_t(window->screenHeight()) * 3);
}

TEST(GrWindow, ClosingTheWindowEndsTheRunWithStatusZero) {
  kqttest::ScopedEnv driver("SDL_VIDEODRIVER", std::string("dummy"));
  std::unique_ptr<GrDisplay> window = grMakeWindow();
  if (!window) GTEST_SKIP() << "no window library";
  kqt::qSetEdition(kqt::kEditionImageViewer);
  imgtest::ScratchDir dir;
  auto file = imgtest::makeTexture(3, 2, kNqrTypeRGB, [](int x, int y) {
    return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 9), static_cast<uint8_t>(y * 9), 1, 255};
  });
  imgtest::writeFile(dir / "a.nqr", imgtest::saveBytes(file.get(), kNqrFormatNqr));
  qgpArgList files;
  // The second name is never opened: the run ends with the first window.
  files.names = {dir / "a.nqr", dir / "missing.nqr"};
  ASSERT_TRUE(window->queueEvent(GrWait::kClosed));
  imgtest::LogCapture log;
  EXPECT_EQ(nqrpasteRun(NqrpasteSettings{}, files, window.get(), -1), kPasteExitOk);
  EXPECT_EQ(log.text().find("missing.nqr"), std::string::npos) << log.text();
  EXPECT_FALSE(window->graphics());
  kqt::qSetEdition(kqt::kEditionHqm);
}

TEST(GrWindow, ProgramEndsWithStatusZeroOnAKeyOrCharacter) {
  imgtest::ScratchDir dir;
  auto file = imgtest::makeTexture(3, 2, kNqrTypeRGB, [](int x, int y) {
    return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 9), static_cast<uint8_t>(y * 9), 1, 255};
  });
  imgtest::writeFile(dir / "a.nqr", imgtest::saveBytes(file.get(), kNqrFormatNqr));
  {
    kqttest::ScopedEnv driver("SDL_VIDEODRIVER", std::string("dummy"));
    if (!grMakeWindow()) GTEST_SKIP() << "no window library";
  }
  kqttest::RunOptions o;
  o.stdinText = "xy";
  o.env = {{"KQT_DISPLAY", "window"}, {"SDL_VIDEODRIVER", "dummy"}};
  const auto r = kqttest::runProgram("nqrpaste", {dir / "a.nqr", dir / "a.nqr"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
