// Rounding: every point of a file to a number of significant figures relative
// to the model's extent on each axis, and every vertex normal, colour and
// texture co-ordinate to a number of decimal places, so that values that
// differ only by noise become equal and merge when meshed. The meshing tools
// run it as their pre-rounding step.
//
// Order of calls: on a loaded model; the file's box is queried first.
// Ownership: values are changed in place; nothing is allocated.
// Limits: a value whose rounding would not be finite (a multiplier beyond the
// float range for very many digits, or an infinite co-ordinate) is left as it
// is; extents whose sum overflows a float are measured in double.
#pragma once

#include <cstdint>

struct qpfFile;

// Rounds the file: points to `sigFigs` significant figures of each axis'
// extent (0 or less: 6), normals, colours (R, G, B) and texture co-ordinates
// to `decimals` places (0 or less: 4), as the patch surfaces' vertex flags
// say; sphere centres and text positions as points. 0; -1 for a null file
// ("qptRoundFvertex"); the box query's result when it fails.
[[nodiscard]] int qptRoundFvertex(qpfFile* file, int32_t sigFigs, int32_t decimals);

// The point multiplier of one axis: 10^sigFigs scaled down by the digits of
// |maximum| + |minimum| before the decimal point (up for small extents);
// 10^sigFigs when the extent sum is 0 or not finite.
[[nodiscard]] float qptRoundAxisMultiplier(int32_t sigFigs, float maximum, float minimum);

// floor(value * multiplier + 0.5) / multiplier as a float, or the value
// unchanged when that is not finite.
[[nodiscard]] float qptRoundValue(float value, float multiplier);
