// Colour ramps: creation and comparison, the file's ramp list with the
// same-name rule, lookup and the accessors.
#include "pfile/pframp.h"

#include <cstring>

#include "pfile/pffile.h"
#include "pfile/pfnameidx.h"
#include "pfile/pfrecpool.h"
#include "util/pgeneral.h"

namespace {

// Every ramp record of the process.
qpfRecordPool rampRecords{{}, sizeof(qpfRamp), alignof(qpfRamp)};

// Serves both the single free and the list free, so a new owned field released here is covered on
// both paths. The pointers are nulled so that a record going back to the pool keeps no stale text.
void releaseTexts(qpfRamp* r) {
  qpfFreeName(r->name);
  qpfFreeString(r->special);
  r->name = nullptr;
  r->special = nullptr;
}

// Exact comparison without tolerance, and index 3 (alpha) is left out. A NaN component makes a
// colour differ even from itself.
bool sameRgb(const float* a, const float* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

}  // namespace

qpfRamp* qpfCreateRamp() { return static_cast<qpfRamp*>(qpfTakeRecord(&rampRecords, "qpfCreateRamp")); }

// Gives only 0 (same) or 1 (different), so it can't serve as a sort order. The special block isn't
// compared: ramps that differ only there or in alpha count as the same.
int qpfCmpRamp(const qpfRamp* a, const qpfRamp* b) {
  if (a == b) return 0;
  if (a == nullptr || b == nullptr) return 1;
  if (qpfCmpName(a->name, b->name) != 0) return 1;
  return sameRgb(a->first, b->first) && sameRgb(a->second, b->second) ? 0 : 1;
}

qpfRamp* qpfAddRamp(qpfFile* file, qpfRamp* r) {
  if (file == nullptr || r == nullptr) {
    qpgNullPointer("qpfAddRamp");
    return nullptr;
  }
  // The second message takes the ramp name first and the file second; a rewording must keep both
  // %s in that order.
  return kqt::pfindex::addUnique<qpfRamp>(
      file, r, qpfCmpRamp, "NULL ramp name pointer given to qpfAddRamp\n",
      "2 ramps with the same name [%s] but different characturistics in file [%s].\n!!! NEW RAMP IGNORED!!!\n");
}

int qpfUnlinkRamp(qpfRamp* r) {
  if (r == nullptr) return qpgNullPointer("qpfUnlinkRamp");
  kqt::pfindex::unlinkRecord(r);
  return 0;
}

int qpfFreeRamp(qpfRamp* r) {
  if (r == nullptr) return qpgNullPointer("qpfFreeRamp");
  // Unlinking comes first, while the record still has its name and links; releaseTexts nulls the
  // name.
  kqt::pfindex::unlinkRecord(r);
  releaseTexts(r);
  qpfGiveRecord(&rampRecords, r);
  return 0;
}

// Unlike qpfFreeRamp, a null argument is not reported here.
int qpfFreeRampList(qpfRamp* first) {
  kqt::pfindex::chainFreed(first);
  qpfGiveRecordList(&rampRecords, first, releaseTexts);
  return 0;
}

qpfFile* qpfGetRampParent(const qpfRamp* r) {
  if (r == nullptr) {
    qpgNullPointer("qpfGetRampParent");
    return nullptr;
  }
  return r->file;
}

qpfRamp* qpfGetFrstRamp(const qpfFile* file) {
  if (file == nullptr) {
    qpgNullPointer("qpfGetFrstRamp");
    return nullptr;
  }
  return file->firstRamp;
}

qpfRamp* qpfGetNextRamp(const qpfRamp* r) {
  if (r == nullptr) {
    qpgNullPointer("qpfGetNextRamp");
    return nullptr;
  }
  return r->next;
}

qpfRamp* qpfGetPrevRamp(const qpfRamp* r) {
  if (r == nullptr) {
    qpgNullPointer("qpfGetPrevRamp");
    return nullptr;
  }
  // A ramp outside a file has no list head to search from, so it gives null without a report.
  if (r->file == nullptr) return nullptr;
  return kqt::pflist::previous(r->file->firstRamp, const_cast<qpfRamp*>(r));
}

qpfRamp* qpfFindRamp(const qpfFile* file, const char* name) {
  if (file == nullptr || name == nullptr) {
    qpgNullPointer("qpfFindRamp");
    return nullptr;
  }
  return kqt::pfindex::findRecord<qpfRamp>(file, name);
}

void qpfSetRampName(qpfRamp* r, char* name) { kqt::pfindex::setName(r, name); }
char* qpfGetRampName(const qpfRamp* r) { return r->name; }

void qpfSetRampColours(qpfRamp* r, const float first[4], const float second[4]) {
  // sizeof is taken of the member, an array of 4 floats (16 bytes); the parameter is a pointer,
  // and its size would copy too little.
  std::memcpy(r->first, first, sizeof r->first);
  std::memcpy(r->second, second, sizeof r->second);
}

void qpfGetRampColours(const qpfRamp* r, float first[4], float second[4]) {
  std::memcpy(first, r->first, sizeof r->first);
  std::memcpy(second, r->second, sizeof r->second);
}

void qpfSetRampSpecial(qpfRamp* r, qpfString* special) {
  // Setting the block the ramp already holds must not free it, or the ramp would keep a dangling
  // pointer.
  if (r->special != special) qpfFreeString(r->special);
  r->special = special;
}

qpfString* qpfGetRampSpecial(const qpfRamp* r) { return r->special; }
