// sclident: the identity scale.
#include "util/qm.h"
#include "util/qmwpos.h"

using qmdetail::at;

void sclident(qmScale* out) {
  *out = {1.0f, 1.0f, 1.0f};
}
