// The check's bound part: each bound's sphere, box and outline pmesh, then
// its children; with repair a bound left without valid content is removed
// (its children move to its parent) and the root is filled again.
#include "pfile/pfbound.h"
#include "pfile/pfcheck.h"
#include "ptool/ptchkint.h"
#include "ptool/ptcheck.h"

using kqt::check::anyNonFinite;
using kqt::check::bump;
using kqt::check::nonFinite;

namespace {

// Gives true when the sphere is valid and passes.
bool checkSphere(qpfBound* b, qptCheckStats* s) {
  float radius = 0;
  float centre[3];
  if (qpfGetBoundSphere(b, &radius, centre) == 0) return false;
  bool bad = false;
  if (anyNonFinite(centre, 3)) {
    bump(s->badPoints);
    bad = true;
  }
  if (!(radius > 0) || nonFinite(radius)) bad = true;
  if (!bad) return true;
  bump(s->boundSphereErrors);
  if (s->repair != 0) {
    bump(s->droppedBounds);
    qpfSetBoundSphere(b, 0, radius, centre);
  }
  return false;
}

// Gives true when the box is valid and passes. The minimum, maximum and
// orientation are tested in that order; the first non-finite one counts a
// bad point and ends the tests.
bool checkBox(qpfBound* b, qptCheckStats* s) {
  float minimum[3], maximum[3], orientation[3];
  if (qpfGetBoundBox(b, minimum, maximum, orientation) == 0) return false;
  bool bad = false;
  if (anyNonFinite(minimum, 3) || anyNonFinite(maximum, 3) || anyNonFinite(orientation, 3)) {
    bump(s->badPoints);
    bad = true;
  } else {
    for (int k = 0; k < 3; ++k) {
      if (minimum[k] > maximum[k]) bad = true;
    }
  }
  if (!bad) return true;
  bump(s->boundBoxErrors);
  if (s->repair != 0) {
    bump(s->droppedBounds);
    qpfSetBoundBox(b, 0, minimum, maximum, orientation);
  }
  return false;
}

bool checkOutline(qpfBound* b, qptCheckStats* s) {
  qpfGeometry* pmesh = qpfGetBoundPmesh(b);
  if (pmesh == nullptr) return false;
  if (kqt::check::checkGeometry(pmesh, 0, s) == kqt::check::kGeometryValid) return true;
  bump(s->boundPmeshErrors);
  if (s->repair != 0) {
    bump(s->droppedBounds);
    qpfSetBoundPmesh(b, nullptr);  // frees the pmesh
  }
  return false;
}

void checkBound(qpfFile* file, qpfBound* b, qptCheckStats* s) {
  bool valid = checkSphere(b, s);
  valid = checkBox(b, s) || valid;
  valid = checkOutline(b, s) || valid;
  qpfBound* next = nullptr;
  for (qpfBound* child = qpfGetFrstBound(b); child != nullptr; child = next) {
    next = qpfGetNextBound(child);
    checkBound(file, child, s);
  }
  if (s->repair == 0 || valid) return;
  qpfBound* parent = qpfGetBoundParent(b);
  if (parent == nullptr) {
    (void)qpfCalcFileBound(file);
    return;
  }
  while (qpfBound* child = qpfGetFrstBound(b)) qpfAddBoundChild(parent, child);
  qpfFreeBound(b);
}

}  // namespace

void kqt::check::checkBounds(qpfFile* file, qptCheckStats* stats) {
  qpfBound* root = qpfGetFileBound(file);
  if (root != nullptr) checkBound(file, root, stats);
}
