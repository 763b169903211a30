// pfclamp: value clamps that keep material and geometry values inside their
// ranges.
//
// The reporting family (qpfClampRead*) is for values read from text files:
// above warning level 2 a clamped value is reported with the file's name and
// the line its tokenizer is on. The silent family is for values typed at
// console prompts and for conversions between format versions.
//
// Ownership: none; no state. Limits: comparisons are on single-precision
// values; a NaN passes unchanged.
#pragma once

#include <cstdint>

struct qpfFile;

// `value` clamped to minimum .. maximum; a clamped value is reported with
// `label` above warning level 2 ("File [%s] %s %d: %s value %f greater than
// max %f.\n", or "less than min" for the minimum). `file` may be null.
float qpfClampReadValue(const qpfFile* file, float value, float maximum, float minimum, const char* label);
float qpfClampReadColour(const qpfFile* file, float value);   // 0 .. 1, "colour"
float qpfClampReadAlpha(const qpfFile* file, float value);    // 0 .. 1, "Alpha"
float qpfClampReadV1Power(const qpfFile* file, float value);  // 1 .. 32; 0 becomes 1 silently
float qpfClampReadPower(const qpfFile* file, float value);    // 1 .. 128, "power"
float qpfClampReadOpacity(const qpfFile* file, float value);  // 0 .. 1, "opacity"

// Silent clamps.
float qpfClampValue(float value, float maximum, float minimum);
float qpfClampColour(float value);
float qpfClampAlpha(float value);
float qpfClampOpacity(float value);
float qpfClampPower(float value);
// A version-1 specular power (1 .. 32) brought to the version-2 range 1 .. 128.
float qpfClampV1Power(float value);
// A sphere-list dice value: 0, 1 and 2 become 0, larger values pass.
int32_t qpfClampDice(int32_t value);
