// nqrpaste: the picture and texture viewer's front end. Each picture (any
// format the image library loads) is blended over the window background,
// drawn magnified by the zoom on a display back end, and stays until the user
// goes on: one character on standard input, or a key in a window.
//
// Order of calls: nqrpasteParseOptions fills the settings and the file list
// (ending the run itself through the fatal report on a usage error);
// nqrpasteRun shows the files in turn and gives the exit status. The program
// installs nqrpasteInstallSafety first, so a fatal report and Ctrl-C close
// the display and give the terminal back before the process ends.
//
// Ownership: the settings are the caller's, the back end too. Limits: a
// picture larger than the back end's screen is clipped.
#pragma once

#include <cstdint>

#include "image/grdisplay.h"
#include "util/getparam.h"

inline constexpr int kPasteExitOk = 0;
inline constexpr int kPasteExitUsage = 1;   // help, usage errors, no graphics
inline constexpr int kPasteExitFailed = 2;  // a picture could not be read
inline constexpr int kPasteContinue = -1;   // nqrpasteParseOptions: go on with the files

struct NqrpasteSettings {
  bool imageBackgroundGiven = false;     // -c
  uint8_t imageBackground[3] = {0, 0, 0};
  uint8_t window[3] = {0, 0, 0};         // -b
  int backgroundOpacity = -1;            // -t, 0..255; negative when not given
  int globalOpacity = -1;                // -gt, 0..255; negative when not given
  int64_t zoom = 1;                      // -z, 1 or more
};

// Parses the command line. Gives kPasteContinue, or the exit status when the
// run ends here (-I 0, -h 1, an iterator error 1). Usage errors are fatal.
[[nodiscard]] int nqrpasteParseOptions(int argc, const char* const* argv, NqrpasteSettings* settings,
                                       qgpArgList* files);

// The help page on standard output (after the banner line).
void nqrpasteHelp(const char* program);

// Shows every file on display, waiting for the user after each; inputFd is
// standard input (-1: none). Gives 0 when every file was shown or the window
// was closed (the run ends there), 2 when any could not be read; a display
// without 256 colours is fatal (status 1).
[[nodiscard]] int nqrpasteRun(const NqrpasteSettings& settings, const qgpArgList& files, GrDisplay* display,
                              int inputFd);

// The program's safety net: the fatal report's exit hook and a Ctrl-C
// handler that close the display in use and restore the terminal.
void nqrpasteInstallSafety();
