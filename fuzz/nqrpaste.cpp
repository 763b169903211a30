// Fuzz target of the viewer's path: the first four bytes choose the zoom, the
// window colour and the name the rest is detected by; the rest is loaded as
// the viewer loads a file, then blended, mapped to colours and drawn on the
// headless back end. Every shown pixel is touched, and the bottom row must
// show the indexes that blending and the colour table give by hand.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "image/nqrfile.h"
#include "image/ptgraph.h"
#include "util/pgeneral.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  if (size < 4 || size > (1u << 20)) return 0;
  qpgLogState.logStream = sink;
  NQRsetTexelLimit(int64_t{1} << 22);  // a megapixel
  static const char* const kNames[] = {"fuzz.bmp", "fuzz.gif", "fuzz.nqr", "fuzz.pxw",
                                       "fuzz.tga", "fuzz.rgb", "fuzz.tif", "fuzz.wqk"};
  const int64_t zoom = 1 + (data[0] & 3);
  auto file = NQRopenMemory(data + 4, size - 4, kNames[(data[0] >> 2) & 7], kNqrAcceptAll);
  if (!file || NQRgetFileBody(file.get()) != 0 || NQRgetTexture(file.get()) == nullptr) return 0;
  NQRtexture& t = *file->texture;
  if (t.width <= 0 || t.height <= 0 || int64_t{t.width} * t.height * zoom * zoom > (int64_t{1} << 22)) return 0;
  std::unique_ptr<GrDisplay> display = grMakeHeadless();
  PtGrState state;
  state.display = display.get();
  for (int c = 0; c < 3; ++c) state.window[c] = data[1 + c];
  ptGrOpen(&state, t.width, t.height, zoom);
  // The same steps by hand on a copy: the bottom row must show them.
  std::vector<uint8_t> copy = t.texels, indexes;
  qptGrBlend(state, copy.data(), int64_t{t.width} * t.height);
  const bool indexed = qptGrCreate2DPalette(&state, copy.data(), int64_t{t.width} * t.height, &indexes);
  ptGrBackground(&state);
  qptGrDraw(&state, t.texels.data(), t.width, t.height);
  if (copy != t.texels) std::abort();
  const int bottom = display->screenHeight() - 1;
  for (int x = 0; x < display->screenWidth() && x < t.width * zoom; ++x) {
    const size_t texel = static_cast<size_t>(x / zoom);
    const int want = indexed ? indexes[texel] : qptGrCubeIndex(copy[texel * 4], copy[texel * 4 + 1], copy[texel * 4 + 2]);
    if (display->indexAt(x, bottom) != want) std::abort();
  }
  const std::vector<uint8_t> shown = display->shownPixels();
  if (shown.size() != static_cast<size_t>(display->screenWidth()) * display->screenHeight() * 3) std::abort();
  unsigned sum = 0;
  for (uint8_t v : shown) sum += v;
  ptGrClose(&state);
  return sum == 0xffffffffu;
}
