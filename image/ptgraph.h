// ptgraph: the viewer's display module. It opens a screen of the picture's
// size times the zoom on a display back end (falling back from the sized
// mode to the sized 256-colour mode), paints the window background, blends
// the texels over it, maps them to at most 256 colours (reducing them when
// there are more, and as a last resort showing them through the 3-3-2 colour
// cube) and draws them with row 0 at the bottom of the screen.
//
// Order of calls: ptGrOpen (fatal when no 256-colour mode can be set),
// ptGrBackground, qptGrDraw (which blends and builds the palette itself),
// ptGrClose. The state names the back end but does not own it.
//
// Limits: screen sizes are computed in 64 bits and capped by the back end;
// what does not fit is clipped. Blending and palette reduction change the
// caller's texels in place.
#pragma once

#include <cstdint>
#include <vector>

#include "image/grdisplay.h"

struct PtGrState {
  GrDisplay* display = nullptr;  // the back end (not owned)
  int64_t zoom = 1;              // the zoom in force
  int screenWidth = 0;           // of the mode set
  int screenHeight = 0;
  bool modeSet = false;          // a graphics mode is set
  uint8_t window[3] = {0, 0, 0};  // window background red, green, blue
};

// Opens the display for a picture of width x height texels at zoom: a screen
// of width x zoom by height x zoom (640 and 486 for a side of 0 or less).
// Nothing is done when a mode is set already. When neither mode gives 256
// colours the display goes back to text and the run ends fatally with
// "Failed to initialise graphics, got %d colours (need 256)\n". zoom >= 1.
void ptGrOpen(PtGrState* state, int64_t width, int64_t height, int64_t zoom);

// Back to text when a graphics mode is set; forgets the mode.
void ptGrClose(PtGrState* state);

// Sets colour index 0 to the window background and clears the screen to it.
void ptGrBackground(PtGrState* state);

// Blends count texels (4 bytes each) over the window background: alpha 0
// takes the window colour, 255 stays, else each of red, green and blue
// becomes (window x (255 - a)) / 255 + (colour x a) / 255, truncated.
void qptGrBlend(const PtGrState& state, uint8_t* texels, int64_t count);

// The cube index of a colour: (r & 0xe0) | ((g & 0xe0) / 8) | (b / 64), or 1
// more when bit 5 or 4 of b is set.
uint8_t qptGrCubeIndex(uint8_t red, uint8_t green, uint8_t blue);

// Maps count texels to colour indexes in first-appearance order, entry 0
// being the window background. With more than 256 colours the texels lose
// their lowest 1, 2, 3, 4 and 5 bits of red, green and blue in turn until
// they fit. Gives true with one index per texel in *indexes and the screen's
// colours set from the table; false (indexes empty) when even five
// reductions leave too many, after switching the screen to the colour cube
// and clearing it to the window background's cube index.
bool qptGrCreate2DPalette(PtGrState* state, uint8_t* texels, int64_t count, std::vector<uint8_t>* indexes);

// Blends, maps and draws width x height texels: texture row 0 on the bottom
// screen row, each texel zoom x zoom pixels, clipped to the screen.
void qptGrDraw(PtGrState* state, uint8_t* texels, int64_t width, int64_t height);
