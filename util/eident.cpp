// eident: zero Euler angles.
#include "util/qm.h"
#include "util/qmwpos.h"

using qmdetail::at;

void eident(qmEuler* out) {
  *out = {0.0f, 0.0f, 0.0f};
}
