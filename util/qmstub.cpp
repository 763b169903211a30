// Placeholder bodies of the maths operations while they are written.
#include "util/qm.h"

// Answers with neutral results, such as identity rotations, zero angles and unit scales, or with a
// copy of the first input; the values passed are not used in any calculation. An operation that
// has a module of its own cannot be linked together with its body here, as the two definitions
// would clash.
void makeq(qmQuat* out, const qmVector*, float) { *out = {0, 0, 0, 1}; }
void mfromq(qmMatrix* out, const qmQuat*) { matident(out); }
void matident(qmMatrix* out) {
  // The diagonal is where r equals c in 4r + c, which gives 0, 5, 10 and 15.
  for (int i = 0; i < 16; ++i) out->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}
void matinvh(qmMatrix* out, const qmMatrix* in) { *out = *in; }
void vxfrmmat(qmVector* out, const qmVector* in, const qmMatrix*) { *out = *in; }
void pxfrmmat(qmVector* out, const qmVector* in, const qmMatrix*) { *out = *in; }
void qfromeul(qmQuat* out, const qmEuler*) { *out = {0, 0, 0, 1}; }
void qinvert(qmQuat* out, const qmQuat* q) { *out = *q; }
void efromq(qmEuler* out, const qmQuat*) { *out = {0, 0, 0}; }
// 0 is the singular answer, so out stays untouched.
int matinv(qmMatrix*, const qmMatrix*) { return 0; }
void matmulth(qmMatrix* out, const qmMatrix* a, const qmMatrix*) { *out = *a; }
int pesfromm(qmVector*, qmEuler*, qmScale*, const qmMatrix*) { return 0; }
void rotquat3(qmVector* out, const qmVector* v, const qmQuat*) { *out = *v; }
void qident(qmQuat* out) { *out = {0, 0, 0, 1}; }
void sincos(float* s, float* c, float) { *s = 0; *c = 1; }
void efromm(qmEuler* out, const qmScale*, const qmMatrix*) { *out = {0, 0, 0}; }
void sfromm(qmScale* out, const qmMatrix*) { *out = {1, 1, 1}; }
void sclident(qmScale* out) { *out = {1, 1, 1}; }
void eident(qmEuler* out) { *out = {0, 0, 0}; }
void quatmult(qmQuat* out, const qmQuat* a, const qmQuat*) { *out = *a; }
float satanf(float, float) { return 0; }
