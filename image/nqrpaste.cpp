// nqrpaste front end: option table, help text and the per-file loop that
// loads, blends, draws and waits; the terminal and Ctrl-C handling around it.
#include "image/nqrpaste.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "image/nqrfile.h"
#include "image/piopacity.h"
#include "image/ptgraph.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

constexpr char kMoreHelp[] = "Option -h gives further help\n";

enum OptionCode : int32_t {
  kOptInfo = 1,
  kOptHelp,
  kOptWindow,
  kOptColour,
  kOptZoom,
  kOptOpacity,
  kOptGlobalOpacity,
};

constexpr qgpOption kOptions[] = {
    {"I", kOptFlag, kOptInfo},
    {"h", kOptFlag, kOptHelp},
    {"?", kOptFlag, kOptHelp},
    {"b", kOptJoinedOrNext, kOptWindow},
    {"c", kOptJoinedOrNext, kOptColour},
    {"z", kOptJoinedOrNext, kOptZoom},
    {"t", kOptJoinedOrNext, kOptOpacity},
    {"gt", kOptJoinedOrNext, kOptGlobalOpacity},
    {"", 0, 0},
};

constexpr const char* kHelpLines[] = {
    "where options can be :-\n",
    "  @<file>    : Read options from the response file <file>.\n",
    "  -?, -h     : for this help screen.\n",
    "  -b<r,g,b>  : Set the window back-ground colour, default is (0,0,0)\n               (See option -t).\n",
    "  -c<r,g,b>  : Set the image back-ground colour, default is (0,0,0)\n               (See option -t).\n",
    "  -gt<val>   : Global set opacity to the given value (0.0<val<1.0) (see -t)\n",
    ("  -t<val>    : Set background colour's opacity (0.0<val<1.0), default preserves\n               current image "
     "opacity (1.0 for formats which don't have an opaque\n               setting).\n"),
    "  -z<val>    : Set the zoom factor <val> >= 1, default 1\n",
};

void colourValue(const char* text, uint8_t rgb[3], const char* fatalText) {
  int r = 0, g = 0, b = 0;
  if (std::sscanf(text, "%d,%d,%d", &r, &g, &b) != 3) qpgFatal("%s", fatalText);
  rgb[0] = static_cast<uint8_t>(r);
  rgb[1] = static_cast<uint8_t>(g);
  rgb[2] = static_cast<uint8_t>(b);
}

int applyOption(int code, const char* value, const char* program, NqrpasteSettings* s) {
  switch (code) {
    case kOptInfo:
      std::printf("%s\n", kqt::qEdition().imageBanner);
      std::printf("\nv3.06 : 2:07 : %s\n\n", kqt::qEdition().imageBuildDate);
      std::fflush(stdout);
      return kPasteExitOk;
    case kOptHelp:
      std::printf("%s\n", kqt::qEdition().imageBanner);
      nqrpasteHelp(program);
      return kPasteExitUsage;
    case kOptWindow:
      colourValue(value, s->window, "r,g & b values expected with -b option\nOption -h gives further help\n");
      break;
    case kOptColour:
      colourValue(value, s->imageBackground, "r,g & b values expected with -c option\nOption -h gives further help\n");
      s->imageBackgroundGiven = true;
      break;
    case kOptZoom: {
      const long long zoom = std::strtoll(value, nullptr, 10);
      if (zoom <= 0) qpgFatal("Illegal zoom value, must be 1 or greater\nOption -h gives further help\n");
      // note: a zoom past 2^31 is taken as 2^31; every screen it asks for is
      // capped anyway, and the products stay inside 64 bits.
      s->zoom = zoom > INT32_MAX ? int64_t{INT32_MAX} : zoom;
      break;
    }
    case kOptOpacity: s->backgroundOpacity = NQRopacityOption(value); break;
    case kOptGlobalOpacity: s->globalOpacity = NQRopacityOption(value); break;
    default: qpgPrint("%s", kMoreHelp); return kPasteExitUsage;
  }
  return kPasteContinue;
}

// The display and terminal the safety net restores.
PtGrState* activeState = nullptr;
volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t terminalSaved = 0;  // savedTerminal holds terminalFd's line mode
int terminalFd = -1;
termios savedTerminal{};

void restoreTerminal() {
  if (terminalSaved != 0) (void)::tcsetattr(terminalFd, TCSANOW, &savedTerminal);
}

void closeEverything() {
  if (activeState != nullptr) ptGrClose(activeState);
  restoreTerminal();
}

extern "C" void onInterrupt(int) {
  // note: only async-signal-safe work here; the loop closes the display.
  interrupted = 1;
  if (terminalSaved != 0) (void)::tcsetattr(terminalFd, TCSANOW, &savedTerminal);
}

[[noreturn]] void endInterrupted() {
  closeEverything();
  std::signal(SIGINT, SIG_DFL);
  std::raise(SIGINT);
  std::_Exit(130);
}

void checkInterrupt() {
  if (interrupted != 0) endInterrupted();
}

// Waits for the user: pending input discarded and single keys taken only on
// a terminal. A Ctrl-C while waiting ends the run here.
GrWait waitForUser(GrDisplay* display, int inputFd) {
  std::fflush(stdout);
  const bool terminal = inputFd >= 0 && ::isatty(inputFd) != 0;
  if (terminal && ::tcgetattr(inputFd, &savedTerminal) == 0) {
    termios raw = savedTerminal;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    terminalFd = inputFd;
    terminalSaved = 1;
    (void)::tcflush(inputFd, TCIFLUSH);
    (void)::tcsetattr(inputFd, TCSANOW, &raw);
  }
  GrWait result = GrWait::kInterrupted;
  while (result == GrWait::kInterrupted) {
    checkInterrupt();
    result = display->waitUser(inputFd);
  }
  restoreTerminal();
  terminalSaved = 0;
  return result;
}

// Shows one file; gives -1 when it could not be read or shown, 1 when the
// window was closed (the run ends).
int showFile(const NqrpasteSettings& settings, const char* name, PtGrState* state, int inputFd) {
  std::unique_ptr<NQRfile> file;
  if (NQRopenImage(name, &file, kNqrAcceptAll) != 0) return -1;
  checkInterrupt();
  NQRtexture* texture = NQRgetTexture(file.get());
  if (settings.imageBackgroundGiven) {
    uint8_t colour[4];
    NQRgetTextureBgColour(texture, colour);
    for (int c = 0; c < 3; ++c) colour[c] = settings.imageBackground[c];
    NQRsetTextureBgColour(texture, colour);
  }
  // note: a wqk bundle's texels are packed slices, not colours; opacity would
  // rewrite their fourth byte and its type, so a bundle is shown untouched.
  if (texture->type != kNqrTypeBundle)
    (void)NQRsetOpacity(texture, settings.globalOpacity, settings.backgroundOpacity);
  const int64_t width = texture->width, height = texture->height;
  state->display->setTitle(std::string(name) + " (" + std::to_string(width) + " x " + std::to_string(height) + ")");
  ptGrOpen(state, width, height, settings.zoom);
  ptGrBackground(state);
  qptGrDraw(state, texture->texels.data(), width, height);
  checkInterrupt();
  // note: a screen the back end could not show or write (a PPM file) is
  // reported and fails the run's status, but the user still gets the wait.
  const bool presented = state->display->present() == 0;
  const GrWait wait = waitForUser(state->display, inputFd);
  ptGrClose(state);
  if (wait == GrWait::kClosed) return 1;
  return presented ? 0 : -1;
}

}  // namespace

void nqrpasteHelp(const char* program) {
  std::printf("\nImage viewer, displays BMPs,GIFs,RGBs,PXWs,TGAs,TIFs & NQRs\n\n");
  std::printf("Command line : %s <options> files\n\n", program);
  for (const char* line : kHelpLines) std::fputs(line, stdout);
  std::fflush(stdout);
}

int nqrpasteParseOptions(int argc, const char* const* argv, NqrpasteSettings* settings, qgpArgList* files) {
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "nqrpaste";
  for (;;) {
    const char* value = nullptr;
    const char* second = nullptr;
    const int code = qgpGetopt(argc, argv, kOptions, files, &value, &second);
    if (code == 0) break;
    if (code < 0) {
      qpgPrint("%s", kMoreHelp);
      return kPasteExitUsage;
    }
    const int status = applyOption(code, value, program, settings);
    if (status != kPasteContinue) return status;
  }
  if (files->count() == 0) qpgFatal("No input files given\nOption -h gives further help\n");
  return kPasteContinue;
}

int nqrpasteRun(const NqrpasteSettings& settings, const qgpArgList& files, GrDisplay* display, int inputFd) {
  PtGrState state;
  state.display = display;
  for (int c = 0; c < 3; ++c) state.window[c] = settings.window[c];
  activeState = &state;
  int status = kPasteExitOk;
  for (const std::string& name : files.names) {
    const int shown = showFile(settings, name.c_str(), &state, inputFd);
    if (shown < 0) status = kPasteExitFailed;
    if (shown > 0) break;
  }
  ptGrClose(&state);
  activeState = nullptr;
  return status;
}

void nqrpasteInstallSafety() {
  qpgSetExitHook([](int) { closeEverything(); });
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // note: no SA_RESTART, so a wait returns to the loop
  (void)::sigaction(SIGINT, &action, nullptr);
}
