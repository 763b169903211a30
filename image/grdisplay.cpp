// The indexed screen shared by every back end, the headless back end, the
// display without graphics and the choice of back end for a run.
#include "image/grdisplay.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image/nqrmsg.h"
#include "util/pgeneral.h"
#include "util/platform.h"

// Keeps a screen as a frame of colour indexes plus a 256-entry colour table, and shows it through
// a back end picked by grMakeDisplay. setMode drops the old screen before anything else, so a text
// mode or a refused one leaves no screen; otherwise openMode caps the size and the frame is made
// to fit. Drawing changes the indexes and setColour the table; shownPixels joins the two, so a new
// colour also changes pixels already drawn.
int GrDisplay::setMode(int mode, int64_t width, int64_t height, int colours) {
  frame_.clear();
  frame_.shrink_to_fit();
  width_ = height_ = 0;
  colours_ = 0;
  rgbMode_ = false;
  if (mode != kGrModeSize && mode != kGrModeSizeColours) {
    closeMode();
    return 0;
  }
  colours_ = openMode(mode, &width, &height, colours);
  // A refusal still gives 0 from setMode; width_ stays 0, so graphics() tells the caller that
  // there is no screen.
  if (colours_ <= 0 || width <= 0 || height <= 0) return 0;
  // note: the back end has capped both sides to kGrMaxSide or less, so the
  // frame is at most 64 MiB.
  if (width > kGrMaxSide) width = kGrMaxSide;
  if (height > kGrMaxSide) height = kGrMaxSide;
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);
  frame_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
  std::memset(palette_, 0, sizeof palette_);
  return 0;
}

void GrDisplay::setColour(int index, uint8_t red, uint8_t green, uint8_t blue) {
  if (index < 0 || index > 255) return;
  palette_[index][0] = red;
  palette_[index][1] = green;
  palette_[index][2] = blue;
}

void GrDisplay::setRgbMode() {
  rgbMode_ = true;
  // Index 37 gives red 37 & 0xe0 = 32, green 296 & 0xe0 = 32 and blue 2368 & 0xc0 = 64. The
  // colours set before are overwritten.
  for (int i = 0; i < 256; ++i)
    setColour(i, static_cast<uint8_t>(i & 0xe0), static_cast<uint8_t>((i * 8) & 0xe0),
              static_cast<uint8_t>((i * 64) & 0xc0));
}

void GrDisplay::clear(int index) {
  std::memset(frame_.data(), index & 0xff, frame_.size());
}

int GrDisplay::indexAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return frame_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

void GrDisplay::colour(int index, uint8_t rgb[3]) const {
  std::memcpy(rgb, palette_[index & 0xff], 3);
}

std::vector<uint8_t> GrDisplay::shownPixels() const {
  std::vector<uint8_t> rgb(frame_.size() * 3);
  for (size_t i = 0; i < frame_.size(); ++i) std::memcpy(&rgb[i * 3], palette_[frame_[i]], 3);
  return rgb;
}

GrWait GrDisplay::waitUser(int inputFd) {
  if (inputFd < 0) return GrWait::kInputEnded;
  pollfd input = {inputFd, POLLIN, 0};
  if (::poll(&input, 1, -1) < 0) return errno == EINTR ? GrWait::kInterrupted : GrWait::kInputEnded;
  char c = 0;
  // Only one byte is taken, so further characters already waiting end the next waits at once.
  const ssize_t got = ::read(inputFd, &c, 1);
  if (got == 1) return GrWait::kGoOn;
  if (got < 0 && errno == EINTR) return GrWait::kInterrupted;
  return GrWait::kInputEnded;
}

namespace {

class Headless : public GrDisplay {
 public:
  explicit Headless(std::string directory) : directory_(std::move(directory)) {}

  int present() override {
    if (directory_.empty() || !graphics()) return 0;
    char base[32];
    // The number rises before the file is opened, so a failed screen uses up its number too.
    std::snprintf(base, sizeof base, "screen%04d.ppm", ++screens_);
    const std::string name = directory_ + "/" + base;
    std::FILE* out = std::fopen(name.c_str(), "wb");
    if (out == nullptr) return qpgFail(kNqrErrOpen, nqrmsg::kOpenWriteFailed, name.c_str());
    std::fprintf(out, "P6\n%d %d\n255\n", screenWidth(), screenHeight());
    const std::vector<uint8_t> rgb = shownPixels();
    bool ok = std::fwrite(rgb.data(), 1, rgb.size(), out) == rgb.size();
    // Buffered bytes may reach the file only at fclose, so its result counts as well; a file cut
    // short is removed.
    if (std::fclose(out) != 0) ok = false;
    if (!ok) {
      (void)qsysRemove(name.c_str());
      return qpgFail(kNqrErrWrite, nqrmsg::kWriteFailed, name.c_str());
    }
    return 0;
  }

 protected:
  // Zero and negative sizes pass through here and are refused by setMode.
  int openMode(int, int64_t* width, int64_t* height, int) override {
    if (*width > kGrMaxSide) *width = kGrMaxSide;
    if (*height > kGrMaxSide) *height = kGrMaxSide;
    return 256;
  }

 private:
  std::string directory_;
  int screens_ = 0;
};

class NoDisplay : public GrDisplay {
 protected:
  int openMode(int, int64_t*, int64_t*, int) override { return 0; }
};

}  // namespace

std::unique_ptr<GrDisplay> grMakeHeadless(const std::string& ppmDirectory) {
  return std::make_unique<Headless>(ppmDirectory);
}

std::unique_ptr<GrDisplay> grMakeNoDisplay() {
  return std::make_unique<NoDisplay>();
}

std::unique_ptr<GrDisplay> grMakeDisplay() {
  const std::optional<std::string> choice = qsysGetenv("KQT_DISPLAY");
  if (choice) {
    if (*choice == "headless") return grMakeHeadless();
    // "headless:" has 9 characters; with nothing behind it the directory is empty and present
    // writes no file.
    if (choice->rfind("headless:", 0) == 0) return grMakeHeadless(choice->substr(9));
    if (*choice == "window") {
      std::unique_ptr<GrDisplay> window = grMakeWindow();
      // The move is needed: a unique_ptr cannot be copied into the result of the choice.
      return window ? std::move(window) : grMakeNoDisplay();
    }
    // Any other value means no display, even on a desktop.
    return grMakeNoDisplay();
  }
  const bool desktop = qsysGetenv("DISPLAY").has_value() || qsysGetenv("WAYLAND_DISPLAY").has_value();
  if (desktop) {
    std::unique_ptr<GrDisplay> window = grMakeWindow();
    if (window) return window;
  }
  return grMakeNoDisplay();
}
