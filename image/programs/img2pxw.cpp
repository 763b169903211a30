// img2pxw: the older converter of pictures into square pxw textures.
#include "image/img2pxw.h"
#include "util/edition.h"

int main(int argc, char** argv) {
  kqt::qSetEdition(kqt::kEditionImagePxw);
  return img2pxwMain(argc, argv);
}
