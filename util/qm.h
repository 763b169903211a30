// qm: the single-precision 3D maths library: quaternions, 4x4 matrices, Euler
// angles and scale vectors, conversions between them, inversion,
// transformation of points and directions, a combined sine and cosine and a
// fast arc tangent. Each operation is a module of its own (makeq.cpp, ...).
//
// Conventions: quaternions (x, y, z, w) come out with w not negative.
// Matrices are row-major (element [r][c] at 4r + c), applied to row vectors
// from the left (p' = p M), translation in row 3. Euler angles are radians
// about x, y, z, applied z first, then x, then y. Intermediate sums and
// products are formed in double precision and rounded to float when stored.
// "Near zero" is 2^-21 (pesfromm: 2^-20). Outputs may alias inputs where
// noted. No allocation, no state.
#pragma once

struct qmQuat {
  float x, y, z, w;  // vector part, then scalar part
};
struct qmMatrix {
  float m[16];  // row-major; [r][c] at 4r + c
};
struct qmEuler {
  float x, y, z;  // radians about x, y and z
};
struct qmScale {
  float x, y, z;
};
struct qmVector {
  float x, y, z;
};

inline constexpr float kQmEpsilon = 4.76837158203125e-7f;    // 2^-21
inline constexpr float kQmEpsilonPes = 9.5367431640625e-7f;  // 2^-20

// Rotation about axis by angle (identity for an axis shorter than 2^-21).
void makeq(qmQuat* out, const qmVector* axis, float angle);
// Rotation matrix of q (not normalised first).
void mfromq(qmMatrix* out, const qmQuat* q);
void matident(qmMatrix* out);
// Inverse of an affine matrix (no test for a zero determinant). out may be in.
void matinvh(qmMatrix* out, const qmMatrix* in);
// Direction by the 3x3 part; out may be in.
void vxfrmmat(qmVector* out, const qmVector* in, const qmMatrix* m);
// Point by the matrix, translation added; out may be in.
void pxfrmmat(qmVector* out, const qmVector* in, const qmMatrix* m);
void qfromeul(qmQuat* out, const qmEuler* e);
void qinvert(qmQuat* out, const qmQuat* q);
void efromq(qmEuler* out, const qmQuat* q);
// General 4x4 inverse: 1, or 0 when singular (out untouched). out may be in.
int matinv(qmMatrix* out, const qmMatrix* in);
// Affine product a then b; out may be a or b.
void matmulth(qmMatrix* out, const qmMatrix* a, const qmMatrix* b);
// Position, angles, scale of an affine matrix (each out may be null): 1, or 0
// when it is not a right-handed rotation with scale (scale 1, angles 0 stored).
int pesfromm(qmVector* position, qmEuler* angles, qmScale* scale, const qmMatrix* m);
// v rotated by q; out may be v.
void rotquat3(qmVector* out, const qmVector* v, const qmQuat* q);
void qident(qmQuat* out);
// Sine and cosine of one angle (own reduction and series).
void sincos(float* sine, float* cosine, float angle);
// Angles of m, its rows divided by scale when one is given.
void efromm(qmEuler* out, const qmScale* scale, const qmMatrix* m);
// Lengths of rows 0-2, the third signed by handedness.
void sfromm(qmScale* out, const qmMatrix* m);
void sclident(qmScale* out);
void eident(qmEuler* out);
// a times b; out may be a or b.
void quatmult(qmQuat* out, const qmQuat* a, const qmQuat* b);
// Arc tangent of y / x in the right quadrant, radians.
float satanf(float y, float x);
