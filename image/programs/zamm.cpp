// zamm: packs raw single-channel textures into one 32-bit texel array.
#include <cstdio>

#include "image/zamm.h"
#include "util/edition.h"

int main(int argc, char** argv) {
  kqt::qSetEdition(kqt::kEditionZammRaw);
  return zammRun(argc, argv, stdout);
}
