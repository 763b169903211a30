// sfromm: the scale of a matrix, the third factor signed by handedness.
#include <cmath>

#include "util/qm.h"
#include "util/qmwpos.h"

using qmdetail::at;

void sfromm(qmScale* out, const qmMatrix* m) {
  double length[3];
  for (int r = 0; r < 3; ++r) {
    const double x = at(m, r, 0), y = at(m, r, 1), z = at(m, r, 2);
    length[r] = std::sqrt(x * x + y * y + z * z);
  }
  // A zero-length row makes the whole scale zero, not just its own factor.
  if (length[0] == 0.0 || length[1] == 0.0 || length[2] == 0.0) {
    *out = {0.0f, 0.0f, 0.0f};
    return;
  }
  qmScale s{static_cast<float>(length[0]), static_cast<float>(length[1]), static_cast<float>(length[2])};
  // Cross product of rows 0 and 1; with orthogonal rows, row 2 lies along it or against it.
  const double k[3] = {double(at(m, 0, 1)) * at(m, 1, 2) - double(at(m, 0, 2)) * at(m, 1, 1),
                       double(at(m, 0, 2)) * at(m, 1, 0) - double(at(m, 0, 0)) * at(m, 1, 2),
                       double(at(m, 0, 0)) * at(m, 1, 1) - double(at(m, 0, 1)) * at(m, 1, 0)};
  for (int i = 0; i < 3; ++i) {
    // The first component clear of zero settles the sign: rows (2,0,0), (0,3,0), (0,0,-4) give
    // k[2] = 6 against -4, so (2, 3, -4). Parallel rows find none and end in zeros.
    if (std::fabs(k[i]) > kQmEpsilon) {
      const float row2 = at(m, 2, i);
      if ((k[i] > 0.0 && row2 < 0.0f) || (k[i] < 0.0 && row2 > 0.0f)) s.z = -s.z;
      *out = s;
      return;
    }
  }
  *out = {0.0f, 0.0f, 0.0f};
}
