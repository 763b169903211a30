// The check's level-of-detail part: the form and order of each object's
// levels of detail, and their repair (implicit levels merged into the first,
// swapped distances exchanged, empty levels freed, a bad order sorted).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

#include "pfile/pfobject.h"
#include "ptool/ptchkint.h"
#include "ptool/ptcheck.h"
#include "util/edition.h"
#include "util/pgeneral.h"

using kqt::check::anyNonFinite;
using kqt::check::bump;

namespace {

// An implicit level of detail: patches given directly in an object.
bool isImplicit(float in) { return in < 0 || std::isnan(in); }

struct SortEntry {
  float key;
  qpfLOD* lod;
};

void repairObject(qpfObject* object, int32_t lodBadFormat, int32_t lodBadOrder) {
  qpfLOD* firstImplicit = nullptr;
  std::vector<SortEntry> chain;
  qpfLOD* next = nullptr;
  for (qpfLOD* lod = qpfGetFrstLOD(object); lod != nullptr; lod = next) {
    next = qpfGetNextLOD(lod);
    float in = 0, out = 0;
    qpfGetLODDistance(lod, &in, &out);
    if (isImplicit(in) && lodBadFormat != 0) {
      if (firstImplicit != nullptr) {
        (void)qpfJoinLOD(firstImplicit, lod);
        continue;
      }
      firstImplicit = lod;
      in = 0;
      out = -1;
      qpfSetLODDistance(lod, in, out);
    } else if (!isImplicit(in) && in >= 0 && out >= 0 && in > out) {
      std::swap(in, out);
      qpfSetLODDistance(lod, in, out);
    }
    if (qpfGetFrstPatch(lod) == nullptr) {
      // note: the later implicit levels cannot be joined into a freed one;
      // the next implicit level becomes the first instead.
      if (lod == firstImplicit) firstImplicit = nullptr;
      qpfFreeLOD(lod);
      continue;
    }
    if (lodBadOrder != 0) {
      chain.push_back({isImplicit(in) ? 0.0f : in, lod});
      qpfUnlinkLOD(lod);
    }
  }
  if (lodBadOrder == 0) return;
  // Each level goes before the first one already in the chain whose
  // in-distance is not smaller: ascending, equal keys in reverse order.
  std::reverse(chain.begin(), chain.end());
  std::stable_sort(chain.begin(), chain.end(),
                   [](const SortEntry& a, const SortEntry& b) { return a.key < b.key; });
  for (const SortEntry& e : chain) qpfAddLOD(object, e.lod);
}

}  // namespace

void qptCheckObjectLODs(qpfObject* object, qptCheckStats* stats) {
  const bool kwl = kqt::qEdition().toolLine == kqt::ToolLine::Kwl;
  float prevIn = -1, prevOut = -1;
  bool seenAny = false;
  bool seenImplicit = false;
  for (qpfLOD* lod = qpfGetFrstLOD(object); lod != nullptr; lod = qpfGetNextLOD(lod)) {
    float in = 0, out = 0;
    qpfGetLODDistance(lod, &in, &out);
    if (isImplicit(in)) {
      if (seenAny) bump(stats->lodBadFormat);
      seenImplicit = true;
    } else {
      if (seenImplicit) bump(stats->lodBadFormat);
      if (out < 0) out = FLT_MAX;
      if (in == out) {
        bump(stats->lodSameDistance);
      } else if (in > out) {
        bump(stats->distanceSwaps);
        std::swap(in, out);
      }
      if (!kwl) {
        if (in < prevIn) {
          stats->lodBadOrder = 1;
        } else if (in < prevOut) {
          bump(stats->possibleOverlaps);
        }
      }
      float reference[3];
      if (qpfGetLODReference(lod, reference) != 0 && anyNonFinite(reference, 3)) {
        bump(stats->badPoints);
        if (stats->repair != 0) qpfSetLODReference(lod, 0, reference);
      }
    }
    if (qpfGetFrstPatch(lod) == nullptr) bump(stats->emptyLODs);
    prevIn = in;
    prevOut = out;
    seenAny = true;
  }
}

void qptRepairLODs(qpfFile* file, int32_t lodBadFormat, int32_t lodBadOrder) {
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    repairObject(o, lodBadFormat, lodBadOrder);
  }
}

int qptCheckLODs(qpfFile* file, qptCheckStats* stats) {
  if (file == nullptr || stats == nullptr) return qpgNullPointer("qptCheckLODs");
  // The repair acts on what this pass finds over the whole file.
  qptCheckStats found{};
  found.repair = stats->repair;
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    qptCheckObjectLODs(o, &found);
  }
  if (stats->repair != 0) qptRepairLODs(file, found.lodBadFormat, found.lodBadOrder);
  bump(stats->lodBadFormat, found.lodBadFormat);
  if (found.lodBadOrder != 0) stats->lodBadOrder = 1;
  bump(stats->lodSameDistance, found.lodSameDistance);
  bump(stats->distanceSwaps, found.distanceSwaps);
  bump(stats->possibleOverlaps, found.possibleOverlaps);
  bump(stats->emptyLODs, found.emptyLODs);
  bump(stats->badPoints, found.badPoints);
  return 0;
}
