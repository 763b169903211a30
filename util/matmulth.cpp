// matmulth: the product of two affine matrices, a then b.
#include "util/qm.h"
#include "util/qmwpos.h"

using qmdetail::at;

void matmulth(qmMatrix* out, const qmMatrix* a, const qmMatrix* b) {
  qmMatrix r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += double(at(a, i, k)) * at(b, k, j);
      if (i == 3) sum += at(b, 3, j);
      at(&r, i, j) = static_cast<float>(sum);
    }
    at(&r, i, 3) = (i == 3) ? 1.0f : 0.0f;
  }
  *out = r;
}
