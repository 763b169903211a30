// Display layer of the viewer: an indexed 256-colour screen in memory (the
// index frame and its colour table) and the back end that shows it. The
// screen offers what the viewer's display module needs: setting a graphics
// mode (mode 6: width and height; mode 9: width, height and colour count;
// mode 0: text, no screen), the colour count and size of the mode set, one
// colour index set to red, green and blue, the RGB colour mode (a 3-3-2 cube)
// and the reset of the colour table, clearing to an index and plotting one
// pixel (y counted downwards from the top).
//
// Order of calls: a back end is made by grMakeDisplay (or a test makes its
// own), setMode, the drawing calls, present (shows the screen), waitUser,
// setMode(0). The screen owns its frame; the caller owns the back end.
//
// Limits: a mode's width and height are capped by the back end (the
// headless one to kGrMaxSide, a window to the desktop) before anything is
// allocated; drawing outside the screen is clipped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr int kGrModeText = 0;
inline constexpr int kGrModeSize = 6;        // width and height
inline constexpr int kGrModeSizeColours = 9;  // width, height and colour count
inline constexpr int64_t kGrMaxSide = 8192;   // largest screen side of any back end

// What ended a wait for the user.
enum class GrWait {
  kGoOn,         // a character on standard input or a key in the window
  kInputEnded,   // standard input ended and nothing else can go on (headless)
  kClosed,       // the window was closed: the run ends
  kInterrupted,  // a signal came (Ctrl-C) or a tick passed: the caller checks its flags and waits again
};

class GrDisplay {
 public:
  virtual ~GrDisplay() = default;

  // Sets a mode; for the graphics modes the back end takes width and height
  // (capped), the colour count it can give (256 for a good mode) and makes
  // the screen. Mode 0 drops the screen. Gives 0.
  int setMode(int mode, int64_t width, int64_t height, int colours);
  int colourCount() const { return colours_; }
  int screenWidth() const { return width_; }
  int screenHeight() const { return height_; }
  bool graphics() const { return width_ > 0; }

  void setColour(int index, uint8_t red, uint8_t green, uint8_t blue);
  // The 3-3-2 cube: index i shows i & 0xe0, (i * 8) & 0xe0, (i * 64) & 0xc0.
  void setRgbMode();
  // Back to the indexed table; the colours the screen shows stay as they are
  // until set again.
  void resetColours() { rgbMode_ = false; }
  bool rgbMode() const { return rgbMode_; }
  void clear(int index);
  void plot(int x, int y, int index) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_)
      frame_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] =
          static_cast<uint8_t>(index);
  }
  // The start of screen row y (0 <= y < height), width bytes of indexes.
  uint8_t* row(int y) { return frame_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_); }

  // Read back: the index at (x, y), the colour of an index, the colour shown.
  int indexAt(int x, int y) const;
  void colour(int index, uint8_t rgb[3]) const;
  void rgbAt(int x, int y, uint8_t rgb[3]) const { colour(indexAt(x, y), rgb); }
  const std::vector<uint8_t>& frame() const { return frame_; }

  // Shows the screen as drawn (a window repaints, the headless back end may
  // write a PPM file). Gives 0, or -1 after a report.
  virtual int present() { return 0; }
  // Waits for the user: inputFd (-1: none) is standard input, read one byte.
  virtual GrWait waitUser(int inputFd);
  // The title of the next screen (the window's; others ignore it).
  virtual void setTitle(const std::string& title) { (void)title; }
  // What the back end shows, 3 bytes of red, green and blue per pixel from
  // the top row down (the headless back end: the screen through its colours).
  virtual std::vector<uint8_t> shownPixels() const;
  // Tests: queues a synthetic user event (kGoOn a key, kClosed a window
  // close) for the next waitUser. False when the back end has no events.
  virtual bool queueEvent(GrWait event) {
    (void)event;
    return false;
  }

 protected:
  // The back end's part of setMode: caps *width and *height and gives the
  // colour count of the mode (0 when it has no graphics). Called for modes 6
  // and 9 only.
  virtual int openMode(int mode, int64_t* width, int64_t* height, int colours) = 0;
  // Called when the screen goes (mode 0).
  virtual void closeMode() {}

 private:
  int colours_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool rgbMode_ = false;
  std::vector<uint8_t> frame_;
  uint8_t palette_[256][3] = {};
};

// The headless back end: the screen in memory; with a directory, present
// writes it there as "screenNNNN.ppm" (from 0001). Every graphics mode has
// 256 colours.
std::unique_ptr<GrDisplay> grMakeHeadless(const std::string& ppmDirectory = {});

// A display without graphics: every mode has 0 colours.
std::unique_ptr<GrDisplay> grMakeNoDisplay();

// The back end for this run: KQT_DISPLAY "headless", "headless:DIR" or
// "window"; unset, a window when a desktop is there and the window library
// loads, else none (grMakeNoDisplay).
std::unique_ptr<GrDisplay> grMakeDisplay();

// The window back end (grwindow.cpp): none when the window library cannot be
// loaded or started. One at a time per process (the library is process-wide).
std::unique_ptr<GrDisplay> grMakeWindow();
