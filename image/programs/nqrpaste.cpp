// nqrpaste: shows pictures and textures one after another on a 256-colour
// screen, blended over a window colour and magnified by a zoom.
#include <unistd.h>

#include "image/nqrpaste.h"
#include "util/edition.h"

int main(int argc, char** argv) {
  kqt::qSetEdition(kqt::kEditionImageViewer);
  NqrpasteSettings settings;
  qgpArgList files;
  const int status = nqrpasteParseOptions(argc, argv, &settings, &files);
  if (status != kPasteContinue) return status;
  nqrpasteInstallSafety();
  const std::unique_ptr<GrDisplay> display = grMakeDisplay();
  return nqrpasteRun(settings, files, display.get(), STDIN_FILENO);
}
