// qident: the identity quaternion.
#include "util/qm.h"
#include "util/qmwpos.h"

using qmdetail::at;

void qident(qmQuat* out) {
  *out = {0.0f, 0.0f, 0.0f, 1.0f};
}
