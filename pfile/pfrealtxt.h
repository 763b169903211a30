// pfrealtxt: the text of a real in the text files. A float is written in the
// "%g" style with the fewest significant digits, from 6 to 9, that read back
// to the same float, so binary -> text -> binary keeps every bit; where six
// digits read back the same the text is exactly "%g"'s.
//
// Order of calls: any. Ownership: the caller's buffer; nothing is allocated
// and nothing is kept. Limits: the text is what the text readers take back
// (digits, '.', an exponent "e+NN" / "e-NN", a leading '-'); an infinity or
// a NaN, which no field of a model holds, comes out as "%.9g" would write it.
#pragma once

#include <cstddef>

// Bytes a buffer for qpfFormatReal needs (the longest text is 15 bytes).
inline constexpr std::size_t kQpfRealTextBytes = 24;

// Writes the text of value into buffer, which holds at least
// kQpfRealTextBytes bytes; no terminator. Gives the character count.
std::size_t qpfFormatReal(float value, char* buffer);
