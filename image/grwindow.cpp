// The window back end: not available in this build.
#include "image/grdisplay.h"

std::unique_ptr<GrDisplay> grMakeWindow() {
  return nullptr;
}
