// Box queries over the model: a scratch bound record receives the box from
// the file library's box calculation and the three vectors are copied out.
#include "ptool/ptbbox.h"

#include "pfile/pfbound.h"
#include "util/pgeneral.h"

namespace {

// Runs one of the library's box calculations into a zeroed scratch bound and
// copies the result out when it succeeds.
template <class Record, class Calc>
int queryBox(const Record* record, const char* name, Calc calc, float maximum[3], float minimum[3],
             float size[3]) {
  if (record == nullptr || maximum == nullptr || minimum == nullptr || size == nullptr) {
    return qpgNullPointer(name);
  }
  qpfBound scratch{};
  if (calc(&scratch, record) != 0) return -1;
  qptCopyBBox(maximum, minimum, size, &scratch);
  return 0;
}

}  // namespace

void qptCopyBBox(float maximum[3], float minimum[3], float size[3], const qpfBound* bound) {
  for (int k = 0; k < 3; ++k) {
    maximum[k] = bound->maximum[k];
    minimum[k] = bound->minimum[k];
    size[k] = maximum[k] - minimum[k];
  }
}

int qptGetBBoxGeometry(const qpfGeometry* geometry, float maximum[3], float minimum[3], float size[3]) {
  return queryBox(geometry, "qptGetBBoxGeometry", qpfGetGeometryBBox, maximum, minimum, size);
}

int qptGetBBoxPatch(const qpfPatch* patch, float maximum[3], float minimum[3], float size[3]) {
  return queryBox(patch, "qptGetBBoxPatch", qpfGetPatchBBox, maximum, minimum, size);
}

int qptGetBBoxGeogroup(const qpfPatch* patch, float maximum[3], float minimum[3], float size[3]) {
  return queryBox(patch, "qptGetBBoxGeogroup", qpfGetPatchBBox, maximum, minimum, size);
}

int qptGetBBoxLOD(const qpfLOD* lod, float maximum[3], float minimum[3], float size[3]) {
  return queryBox(lod, "qptGetBBoxLOD", qpfGetLODBBox, maximum, minimum, size);
}

int qptGetBBoxFile(const qpfFile* file, float maximum[3], float minimum[3], float size[3]) {
  return queryBox(file, "qptGetBBoxFile", qpfGetFileBBox, maximum, minimum, size);
}
