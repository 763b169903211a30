// The viewer's display module over the display layer: open and close, the
// window background, blending, the colour table and drawing.
#include "image/ptgraph.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "util/pgeneral.h"

namespace {

constexpr char kNoGraphics[] = "Failed to initialise graphics, got %d colours (need 256)\n";
constexpr int kTableSize = 256;
constexpr int kReductions = 5;

// First-appearance colour table with a hash side index: the table keeps the
// order in which colours first appear, and the index finds a colour's entry
// in constant time. note: entries are added only when their colour is not
// found, so every colour stands once and its entry is the first match the
// plain walk over the table would find.
class ColourTable {
 public:
  void start(const uint8_t window[3]) {
    std::memset(slots_, 0, sizeof slots_);
    count_ = 0;
    (void)add(pack(window[0], window[1], window[2]));
  }
  // The entry of a colour, added when new; -1 when the table is full.
  int find(uint32_t rgb) {
    const uint32_t key = rgb | kUsed;
    uint32_t slot = (rgb * 2654435761u) >> (32 - kSlotBits);
    for (;;) {
      if (slots_[slot] == 0) break;
      if (slots_[slot] == key) return entries_[slot];
      slot = (slot + 1) & (kSlots - 1);
    }
    if (count_ == kTableSize) return -1;
    slots_[slot] = key;
    entries_[slot] = static_cast<uint16_t>(count_);
    colours_[count_] = rgb;
    return count_++;
  }
  int add(uint32_t rgb) { return find(rgb); }
  int count() const { return count_; }
  uint32_t colour(int entry) const { return colours_[entry]; }
  static uint32_t pack(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
  }

 private:
  static constexpr uint32_t kUsed = 1u << 24;
  static constexpr int kSlotBits = 9;  // 512 slots for at most 256 colours: probes stay short
  static constexpr uint32_t kSlots = 1u << kSlotBits;
  uint32_t slots_[kSlots] = {};
  uint16_t entries_[kSlots] = {};
  uint32_t colours_[kTableSize] = {};
  int count_ = 0;
};

// One pass of step 2: gives false when the 257th colour turns up.
bool mapTexels(ColourTable* table, const uint8_t* texels, int64_t count, uint8_t* indexes) {
  uint32_t lastColour = 0xffffffffu;
  int lastEntry = 0;
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* t = texels + i * 4;
    const uint32_t rgb = ColourTable::pack(t[0], t[1], t[2]);
    if (rgb != lastColour) {  // note: runs of one colour skip the lookup
      lastEntry = table->find(rgb);
      if (lastEntry < 0) return false;
      lastColour = rgb;
    }
    indexes[i] = static_cast<uint8_t>(lastEntry);
  }
  return true;
}

}  // namespace

void ptGrOpen(PtGrState* state, int64_t width, int64_t height, int64_t zoom) {
  assert(state != nullptr && state->display != nullptr && zoom >= 1);
  if (state->modeSet) return;
  state->zoom = zoom;
  // note: width and height are at most 2^31 and the zoom too, so the
  // products fit 64 bits; the back end caps them before allocating.
  const int64_t screenW = width > 0 ? width * zoom : 640;
  const int64_t screenH = height > 0 ? height * zoom : 486;
  GrDisplay* display = state->display;
  (void)display->setMode(kGrModeSize, screenW, screenH, 0);
  if (display->colourCount() != 256) {
    (void)display->setMode(kGrModeSizeColours, screenW, screenH, 256);
    if (display->colourCount() != 256) {
      const int got = display->colourCount();
      (void)display->setMode(kGrModeText, 0, 0, 0);
      qpgFatal(kNoGraphics, got);
    }
  }
  state->screenWidth = display->screenWidth();
  state->screenHeight = display->screenHeight();
  state->modeSet = true;
}

void ptGrClose(PtGrState* state) {
  if (!state->modeSet) return;
  (void)state->display->setMode(kGrModeText, 0, 0, 0);
  state->modeSet = false;
}

void ptGrBackground(PtGrState* state) {
  state->display->setColour(0, state->window[0], state->window[1], state->window[2]);
  state->display->clear(0);
}

void qptGrBlend(const PtGrState& state, uint8_t* texels, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    uint8_t* t = texels + i * 4;
    const unsigned a = t[3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) {
      if (a == 0)
        t[c] = state.window[c];
      else
        t[c] = static_cast<uint8_t>((state.window[c] * (255u - a)) / 255u + (t[c] * a) / 255u);
    }
  }
}

uint8_t qptGrCubeIndex(uint8_t red, uint8_t green, uint8_t blue) {
  unsigned index = (red & 0xe0u) | ((green & 0xe0u) / 8u) | (blue / 64u);
  if ((blue & 0x30u) != 0) index |= 1u;
  return static_cast<uint8_t>(index);
}

bool qptGrCreate2DPalette(PtGrState* state, uint8_t* texels, int64_t count, std::vector<uint8_t>* indexes) {
  indexes->assign(static_cast<size_t>(count > 0 ? count : 0), 0);
  ColourTable table;
  for (int reduction = 0;; ++reduction) {
    if (reduction > 0) {
      const uint8_t mask = static_cast<uint8_t>(0xffu << reduction);
      for (int64_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) texels[i * 4 + c] &= mask;
    }
    table.start(state->window);
    if (mapTexels(&table, texels, count, indexes->data())) break;
    if (reduction == kReductions) {
      indexes->clear();
      indexes->shrink_to_fit();
      state->display->setRgbMode();
      state->display->clear(qptGrCubeIndex(state->window[0], state->window[1], state->window[2]));
      return false;
    }
  }
  for (int i = 0; i < kTableSize; ++i) {
    const uint32_t rgb = i < table.count() ? table.colour(i) : 0;
    state->display->setColour(i, static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                              static_cast<uint8_t>(rgb));
  }
  return true;
}

void qptGrDraw(PtGrState* state, uint8_t* texels, int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return;
  const int64_t count = width * height;
  qptGrBlend(*state, texels, count);
  std::vector<uint8_t> indexes;
  const bool indexed = qptGrCreate2DPalette(state, texels, count, &indexes);
  if (!indexed) {
    indexes.resize(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
      indexes[i] = qptGrCubeIndex(texels[i * 4], texels[i * 4 + 1], texels[i * 4 + 2]);
  }
  GrDisplay* display = state->display;
  const int64_t zoom = state->zoom;
  const int64_t screenH = display->screenHeight();
  const int64_t columns = std::min<int64_t>(width * zoom, display->screenWidth());
  std::vector<uint8_t> line(static_cast<size_t>(columns > 0 ? columns : 0));
  // Screen rows from the bottom: texture row r / zoom on row S - 1 - r.
  const int64_t rows = std::min(height * zoom, screenH);
  for (int64_t r = 0; r < rows; r += zoom) {
    const uint8_t* source = indexes.data() + (r / zoom) * width;
    // note: column x shows texel x / zoom; each texel is repeated zoom times.
    int64_t x = 0;
    for (int64_t texel = 0; x < columns; ++texel)
      for (int64_t k = 0; k < zoom && x < columns; ++k) line[x++] = source[texel];
    for (int64_t k = 0; k < zoom && r + k < rows; ++k)
      std::memcpy(display->row(static_cast<int>(screenH - 1 - (r + k))), line.data(), line.size());
  }
  if (!indexed) display->resetColours();
}
