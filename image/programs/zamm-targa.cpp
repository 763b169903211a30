// zamm-targa: packs 24-bit TGA pictures into one 32-bit texel array.
#include <cstdio>

#include "image/zamm.h"
#include "util/edition.h"

int main(int argc, char** argv) {
  kqt::qSetEdition(kqt::kEditionZammTarga);
  return zammRun(argc, argv, stdout);
}
