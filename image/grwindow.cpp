// The window back end: the screen shown in a desktop window through SDL2,
// which is loaded when the back end is made (dlopen), so the programs build
// and run where it is missing. Built only where its headers were found.
#include "image/grdisplay.h"

#ifndef KQT_HAVE_SDL2

std::unique_ptr<GrDisplay> grMakeWindow() {
  return nullptr;
}

#else

#include <SDL.h>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>

namespace {

// The SDL entry points used here, looked up by name in the loaded library.
struct Sdl {
  void* library = nullptr;
  decltype(&SDL_Init) Init;
  decltype(&SDL_Quit) Quit;
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_GetDesktopDisplayMode) GetDesktopDisplayMode;
  decltype(&SDL_CreateWindow) CreateWindow;
  decltype(&SDL_DestroyWindow) DestroyWindow;
  decltype(&SDL_SetWindowSize) SetWindowSize;
  decltype(&SDL_SetWindowTitle) SetWindowTitle;
  decltype(&SDL_ShowWindow) ShowWindow;
  decltype(&SDL_HideWindow) HideWindow;
  decltype(&SDL_RaiseWindow) RaiseWindow;
  decltype(&SDL_GetWindowSurface) GetWindowSurface;
  decltype(&SDL_UpdateWindowSurface) UpdateWindowSurface;
  decltype(&SDL_CreateRGBSurfaceWithFormatFrom) CreateRGBSurfaceWithFormatFrom;
  decltype(&SDL_ConvertSurfaceFormat) ConvertSurfaceFormat;
  decltype(&SDL_FreeSurface) FreeSurface;
  decltype(&SDL_SetPaletteColors) SetPaletteColors;
  decltype(&SDL_UpperBlit) UpperBlit;
  decltype(&SDL_WaitEventTimeout) WaitEventTimeout;
  decltype(&SDL_LockSurface) LockSurface;
  decltype(&SDL_UnlockSurface) UnlockSurface;
  decltype(&SDL_PushEvent) PushEvent;
  decltype(&SDL_GetWindowID) GetWindowID;

  bool load() {
    for (const char* name : {"libSDL2-2.0.so.0", "libSDL2.so"}) {
      library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (library != nullptr) break;
    }
    if (library == nullptr) return false;
    bool ok = true;
    auto get = [&](auto* entry, const char* name) {
      *entry = reinterpret_cast<std::remove_pointer_t<decltype(entry)>>(::dlsym(library, name));
      ok = ok && *entry != nullptr;
    };
    get(&Init, "SDL_Init");
    get(&Quit, "SDL_Quit");
    get(&SetHint, "SDL_SetHint");
    get(&GetDesktopDisplayMode, "SDL_GetDesktopDisplayMode");
    get(&CreateWindow, "SDL_CreateWindow");
    get(&DestroyWindow, "SDL_DestroyWindow");
    get(&SetWindowSize, "SDL_SetWindowSize");
    get(&SetWindowTitle, "SDL_SetWindowTitle");
    get(&ShowWindow, "SDL_ShowWindow");
    get(&HideWindow, "SDL_HideWindow");
    get(&RaiseWindow, "SDL_RaiseWindow");
    get(&GetWindowSurface, "SDL_GetWindowSurface");
    get(&UpdateWindowSurface, "SDL_UpdateWindowSurface");
    get(&CreateRGBSurfaceWithFormatFrom, "SDL_CreateRGBSurfaceWithFormatFrom");
    get(&ConvertSurfaceFormat, "SDL_ConvertSurfaceFormat");
    get(&FreeSurface, "SDL_FreeSurface");
    get(&SetPaletteColors, "SDL_SetPaletteColors");
    get(&UpperBlit, "SDL_UpperBlit");
    get(&WaitEventTimeout, "SDL_WaitEventTimeout");
    get(&LockSurface, "SDL_LockSurface");
    get(&UnlockSurface, "SDL_UnlockSurface");
    get(&PushEvent, "SDL_PushEvent");
    get(&GetWindowID, "SDL_GetWindowID");
    return ok;
  }
};

// How long one wait for window events lasts before the caller looks at its
// flags (Ctrl-C) again; the process sleeps in between.
constexpr int kTickMs = 100;

class Window : public GrDisplay {
 public:
  explicit Window(Sdl sdl) : sdl_(sdl) {}
  ~Window() override {
    if (window_ != nullptr) sdl_.DestroyWindow(window_);
    sdl_.Quit();
  }

  void setTitle(const std::string& title) override { title_ = title; }

  int present() override {
    if (window_ == nullptr || !graphics()) return 0;
    // note: an 8-bit surface over the index frame with the screen's colours,
    // blitted unscaled: every pixel of the window is one screen pixel.
    SDL_Surface* frame = sdl_.CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(this->frame().data()), screenWidth(), screenHeight(), 8, screenWidth(),
        SDL_PIXELFORMAT_INDEX8);
    SDL_Surface* target = sdl_.GetWindowSurface(window_);
    if (frame == nullptr || target == nullptr) {
      if (frame != nullptr) sdl_.FreeSurface(frame);
      return -1;
    }
    SDL_Color colours[256];
    for (int i = 0; i < 256; ++i) {
      uint8_t rgb[3];
      colour(i, rgb);
      colours[i] = SDL_Color{rgb[0], rgb[1], rgb[2], 255};
    }
    (void)sdl_.SetPaletteColors(frame->format->palette, colours, 0, 256);
    (void)sdl_.UpperBlit(frame, nullptr, target, nullptr);
    sdl_.FreeSurface(frame);
    return sdl_.UpdateWindowSurface(window_) == 0 ? 0 : -1;
  }

  GrWait waitUser(int inputFd) override {
    SDL_Event event;
    if (sdl_.WaitEventTimeout(&event, inputFd >= 0 && !inputEnded_ ? 0 : kTickMs) != 0) {
      do {
        if (event.type == SDL_QUIT) return GrWait::kClosed;
        if (event.type == SDL_WINDOWEVENT) {
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) return GrWait::kClosed;
          if (event.window.event == SDL_WINDOWEVENT_EXPOSED) (void)present();
        }
        if (event.type == SDL_KEYDOWN) return GrWait::kGoOn;
      } while (sdl_.WaitEventTimeout(&event, 0) != 0);
    }
    if (inputFd < 0 || inputEnded_) return GrWait::kInterrupted;
    // note: the window library gives no descriptor to wait on, so standard
    // input is polled a tick at a time; the process sleeps in the poll.
    pollfd input = {inputFd, POLLIN, 0};
    const int ready = ::poll(&input, 1, kTickMs);
    if (ready <= 0) return GrWait::kInterrupted;
    char c = 0;
    const ssize_t got = ::read(inputFd, &c, 1);
    if (got == 1) return GrWait::kGoOn;
    if (got < 0 && errno == EINTR) return GrWait::kInterrupted;
    inputEnded_ = true;  // with a window, the end of input leaves its keys
    return GrWait::kInterrupted;
  }

  bool queueEvent(GrWait kind) override {
    SDL_Event event{};
    if (window_ == nullptr) {
      if (kind != GrWait::kClosed) return false;
      event.type = SDL_QUIT;  // before any window: the desktop asks the program to end
    } else if (kind == GrWait::kGoOn) {
      event.type = SDL_KEYDOWN;
      event.key.windowID = sdl_.GetWindowID(window_);
      event.key.keysym.sym = SDLK_SPACE;
    } else if (kind == GrWait::kClosed) {
      event.type = SDL_WINDOWEVENT;
      event.window.windowID = sdl_.GetWindowID(window_);
      event.window.event = SDL_WINDOWEVENT_CLOSE;
    } else {
      return false;
    }
    return sdl_.PushEvent(&event) == 1;
  }

  std::vector<uint8_t> shownPixels() const override {
    std::vector<uint8_t> rgb;
    SDL_Surface* target = window_ != nullptr ? sdl_.GetWindowSurface(window_) : nullptr;
    if (target == nullptr) return rgb;
    SDL_Surface* copy = sdl_.ConvertSurfaceFormat(target, SDL_PIXELFORMAT_RGB24, 0);
    if (copy == nullptr) return rgb;
    if (sdl_.LockSurface(copy) == 0) {
      const int width = screenWidth() < copy->w ? screenWidth() : copy->w;
      const int height = screenHeight() < copy->h ? screenHeight() : copy->h;
      rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
      for (int y = 0; y < height; ++y)
        std::memcpy(&rgb[static_cast<size_t>(y) * static_cast<size_t>(width) * 3],
                    static_cast<const uint8_t*>(copy->pixels) + static_cast<size_t>(y) * static_cast<size_t>(copy->pitch),
                    static_cast<size_t>(width) * 3);
      sdl_.UnlockSurface(copy);
    }
    sdl_.FreeSurface(copy);
    return rgb;
  }

 protected:
  int openMode(int, int64_t* width, int64_t* height, int) override {
    // Capped to the desktop; what does not fit is clipped by the drawing.
    SDL_DisplayMode desktop{};
    int64_t maxW = kGrMaxSide, maxH = kGrMaxSide;
    if (sdl_.GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) {
      maxW = std::min<int64_t>(maxW, desktop.w);
      maxH = std::min<int64_t>(maxH, desktop.h);
    }
    *width = std::min(*width, maxW);
    *height = std::min(*height, maxH);
    const int w = static_cast<int>(*width), h = static_cast<int>(*height);
    if (window_ == nullptr) {
      window_ = sdl_.CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_SHOWN);
      if (window_ == nullptr) return 0;
    } else {
      sdl_.SetWindowTitle(window_, title_.c_str());
      sdl_.SetWindowSize(window_, w, h);
      sdl_.ShowWindow(window_);
      sdl_.RaiseWindow(window_);
    }
    return 256;
  }
  void closeMode() override {
    if (window_ != nullptr) sdl_.HideWindow(window_);
  }

 private:
  Sdl sdl_;
  SDL_Window* window_ = nullptr;
  std::string title_ = "nqrpaste";
  bool inputEnded_ = false;
};

}  // namespace

std::unique_ptr<GrDisplay> grMakeWindow() {
  Sdl sdl;
  if (!sdl.load()) return nullptr;
  // note: the viewer handles Ctrl-C itself (closing the display first).
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (sdl.Init(SDL_INIT_VIDEO) != 0) {
    sdl.Quit();
    return nullptr;
  }
  return std::make_unique<Window>(sdl);
}

#endif
