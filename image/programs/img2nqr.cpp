// img2nqr: converts BMP and GIF pictures and nqr textures into nqr textures
// (or BMP pictures), resized, filtered and with the background's opacity set.
#include "image/img2nqr.h"
#include "util/edition.h"

int main(int argc, char** argv) {
  kqt::qSetEdition(kqt::kEditionImageMain);
  Img2nqrSettings settings;
  qgpArgList files;
  const int status = img2nqrParseOptions(argc, argv, &settings, &files);
  if (status != kImgContinue) return status;
  // A picture that fails is reported and skipped; it fails the run's status.
  int exitStatus = kImgExitOk;
  for (const std::string& name : files.names)
    if (imgConvertFile(settings, name.c_str()) != 0) exitStatus = kImgExitFailed;
  return exitStatus;
}
