// pxwopt: img2pxw's option iterator, an earlier form of qgpGetopt
// (util/getparam.h) over packed 23-byte table entries. It takes the same
// argument kinds; there are no response files and no "--". An argument that
// does not begin with "-" is a file name, gathered with wildcard expansion.
// Errors are printed on standard error with the program name first.
//
// Order of calls: pxwResetParams, then pxwGetParam in a loop until it gives
// 0 (arguments exhausted) or a negative value (an error, already printed).
#pragma once

#include <cstdint>

#include "util/getparam.h"

#pragma pack(push, 1)
struct PxwOption {
  char name[15];  // the option without its dash, NUL-padded
  int32_t kind;   // 1-9 as for qgpGetopt; 0 ends the table
  int32_t code;   // positive value given back when the option is found
};
#pragma pack(pop)
static_assert(sizeof(PxwOption) == 23);

// Starts again at argv[1].
void pxwResetParams();

// The code of the next option (values in *first and *second, null when not
// taken), 0 at the end, -1 a missing value, -2 an unrecognised option, -3 an
// entry of an unknown kind.
[[nodiscard]] int pxwGetParam(int argc, const char* const* argv, const PxwOption* table, qgpArgList* files,
                              const char** first, const char** second);
