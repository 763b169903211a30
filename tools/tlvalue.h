// Number readers of the placement tools' option values: one decimal number
// (the tools' decimal-to-float conversion), and the comma-separated forms
// "%f,%f,%f", "%f,%f,%f,%f" and "%f,%c" as C's scanf reads them.
//
// Order of calls: any, on the text of one option value (never null).
// Ownership: results go to caller storage. Limits: only decimal numbers are
// read ("inf", "nan" and hexadecimal floats are no numbers here, so
// "0x10" reads as 0 followed by text); a number that is not finite as a
// float (1e999) is no number either. Text after the number is left unread.
#pragma once

// One decimal number at the start of `text` (leading blanks skipped), as
// atof reads it: true with *value set, false when no finite number is there.
[[nodiscard]] bool qtlReadDecimal(const char* text, float* value);

// Up to `count` numbers separated by single commas ("%f,%f,%f" with count 3):
// the number of values read before the first that is missing or not finite.
[[nodiscard]] int qtlScanFloats(const char* text, float* values, int count);

// "%f,%c": a number, then, after a comma, one character. Gives 0 (no
// number), 1 (a number alone; *side unchanged) or 2 (number and character).
[[nodiscard]] int qtlScanFactorSide(const char* text, float* value, char* side);
