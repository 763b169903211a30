// Private helpers of the placement walks (transform, translation): which
// geometry kinds carry vertices, and the turn of a box or text orientation.
// Not an interface of the library: its modules include it, nothing else.
#pragma once

#include <cstdint>

#include "pfile/pfgeom.h"
#include "util/qm.h"

namespace kqt::ptwalk {

// Polygons, strips, pmeshes, lines and point lists: the kinds whose points
// are vertices.
inline bool carriesVertices(std::int32_t kind) {
  return kind == kqpfPolygon || kind == kqpfTristrip || kind == kqpfPolystrip || kind == kqpfPmesh ||
         kind == kqpfLine || kind == kqpfPointList;
}

// The rotation matrix of Euler angles in radians (qfromeul, mfromq).
inline qmMatrix orientationMatrix(const float angles[3]) {
  const qmEuler e{angles[0], angles[1], angles[2]};
  qmQuat q;
  qfromeul(&q, &e);
  qmMatrix m;
  mfromq(&m, &q);
  return m;
}

}  // namespace kqt::ptwalk
