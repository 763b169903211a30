// quadify: copies the first 32768 bytes of one file into another (the first
// 8192 texels of a 32-bit texel array, the lower half of a 128 x 128
// texture). Messages go to `out`.
//
// The copy holds only what was read (a shorter input gives a shorter
// output) and goes through a temporary name and a rename, so the output name
// holds its old content until the whole copy is in place; the input may be
// the output itself. Exit status: 1 after the usage text or when the input
// cannot be opened (the output untouched), 2 when the input opens but cannot
// be read (the output untouched) or the output cannot be written, 0
// otherwise.
#pragma once

#include <cstdio>

inline constexpr long kQuadifyBytes = 32768;

[[nodiscard]] int quadifyRun(int argc, char** argv, std::FILE* out);
