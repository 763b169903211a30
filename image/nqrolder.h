// nqrolder: where img2pxw's build of the image library parts from the
// others, read from the edition: its statuses for a null record (5) and an
// unknown format number (6) in place of -1, and its older message texts,
// printed without the "%s Error: " prefix.
//
// Order: the dispatch, the record, the readers and writers and the dumps
// call these where a report is made.
#pragma once

#include <cstdint>

#include "util/pgeneral.h"

// True in the build whose messages take the older form.
bool NQRolderTexts();

// Stores code as the last error and, when the error level is 0 or more,
// prints the text as it is on the log stream. Gives -1.
int NQRolderFail(int32_t code, const char* format, ...) KQT_PRINTF(2, 3);

// The program name the older texts start with.
const char* NQRprogram();

// A monitor message of group bit in the older form: printed as it is on the
// log stream, without the "%s MONITOR: " prefix, when that bit is set.
void NQRolderTrace(uint32_t bit, const char* format, ...) KQT_PRINTF(2, 3);

// A null record given to function: the build's report and status (the
// null-pointer report and -1, or "%s Error on %s! NULL pointer given\n" with
// the program name and 5).
int NQRnullRecord(const char* function);

// An unknown format number: text reported with code 0x7006; gives the
// build's status (-1, or 6).
int NQRunknownFormat(const char* text);
