// matident: the identity matrix.
#include "util/qm.h"
#include "util/qmwpos.h"

using qmdetail::at;

void matident(qmMatrix* out) {
  for (int i = 0; i < 16; ++i) out->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}
