// Colour ramps of a file: records, accessors, the same-name rule and lookup.
//
// Same list discipline and same-name rule as materials (pfmater.h). Only the
// red, green and blue of the two colours take part in the comparison.
//
// Ownership: the file owns its ramps; a ramp owns its name and special block.
#pragma once

#include <cstdint>

#include "pfile/pfstring.h"

struct qpfFile;

struct qpfRamp {
  char* name;          // unique within the file
  float first[4];      // red, green, blue, alpha
  float second[4];
  qpfString* special;
  int32_t blockLength; // writer: body length of its block
  qpfFile* file;
  qpfRamp* next;
  qpfRamp* prev;
};

qpfRamp* qpfCreateRamp();
int qpfCmpRamp(const qpfRamp* a, const qpfRamp* b);
qpfRamp* qpfAddRamp(qpfFile* file, qpfRamp* r);
int qpfUnlinkRamp(qpfRamp* r);
int qpfFreeRamp(qpfRamp* r);
int qpfFreeRampList(qpfRamp* first);
qpfFile* qpfGetRampParent(const qpfRamp* r);
qpfRamp* qpfGetFrstRamp(const qpfFile* file);
qpfRamp* qpfGetNextRamp(const qpfRamp* r);
qpfRamp* qpfGetPrevRamp(const qpfRamp* r);
qpfRamp* qpfFindRamp(const qpfFile* file, const char* name);

// Releases a previous different name and takes `name` over.
void qpfSetRampName(qpfRamp* r, char* name);
char* qpfGetRampName(const qpfRamp* r);
void qpfSetRampColours(qpfRamp* r, const float first[4], const float second[4]);
void qpfGetRampColours(const qpfRamp* r, float first[4], float second[4]);
// Takes the block over (a previous different one is released).
void qpfSetRampSpecial(qpfRamp* r, qpfString* special);
qpfString* qpfGetRampSpecial(const qpfRamp* r);
