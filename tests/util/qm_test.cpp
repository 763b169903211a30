// Maths library: the given values of each operation and the identities that
// bind them (round trips, inverses, agreement of the two rotation paths).
#include "util/qm.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;
// This suits results near 1 in size; checks on larger vectors or longer chains of operations pass
// a wider tolerance.
constexpr float kTol = 2e-6f;

// Fills the sixteen elements row after row, so a translation sits in elements 12 to 14. A shorter
// list leaves the rest zero; a longer one would write past the array.
qmMatrix fromRows(std::initializer_list<float> values) {
  qmMatrix m{};
  int i = 0;
  for (float v : values) m.m[i++] = v;
  return m;
}

void expectNear(const qmVector& a, const qmVector& b, float tol = kTol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// A tolerance of 0 demands equal elements, which the callers use for results that must match
// exactly.
void expectMatrixNear(const qmMatrix& a, const qmMatrix& b, float tol) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

TEST(SinCos, ExactQuadrantsAndSeriesAccuracy) {
  struct Case {
    float angle;
    float s;
    float c;
  } exact[] = {
      {0.0f, 0.0f, 1.0f}, {1.5707963f, 1.0f, 0.0f}, {-1.5707963f, -1.0f, 0.0f}, {3.1415927f, 0.0f, -1.0f}};
  for (const Case& e : exact) {
    // The start value 9 lies outside the range of both functions, so an output left unwritten
    // fails the comparison.
    float s = 9, c = 9;
    sincos(&s, &c, e.angle);
    EXPECT_EQ(s, e.s) << e.angle;
    // The comparison is exact on purpose. The float nearest to a quarter turn is slightly off, and
    // its true cosine is about -4e-8, but the result must be a clean 0 so that right-angle
    // rotations stay exact.
    EXPECT_EQ(c, e.c) << e.angle;
  }
  // The range covers a little over three turns each way, and the odd step lands at varied places
  // within the quadrants.
  for (float a = -20.0f; a <= 20.0f; a += 0.0137f) {
    float s = 0, c = 0;
    sincos(&s, &c, a);
    EXPECT_NEAR(s, std::sin(a), 1e-6) << a;
    EXPECT_NEAR(c, std::cos(a), 1e-6) << a;
  }
  float s = 0, c = 0;
  sincos(&s, &c, 1e30f);  // far out: no undefined conversion, a bounded value
  EXPECT_LE(std::fabs(s), 1.01f);
  sincos(&s, &c, NAN);
  EXPECT_TRUE(std::isnan(s));
}

TEST(Satanf, QuadrantsAndAccuracy) {
  EXPECT_EQ(satanf(0.0f, 0.0f), 0.0f);
  // The arguments are y, then x: y = 1 and x = -1 lie in the second quadrant, at three quarters of
  // pi.
  EXPECT_NEAR(satanf(1.0f, -1.0f), 2.3561945f, 1e-6);
  EXPECT_NEAR(satanf(-1.0f, 0.0f), -1.5707964f, 1e-6);
  for (float y = -3.0f; y <= 3.0f; y += 0.173f)
    for (float x = -3.0f; x <= 3.0f; x += 0.191f)
      EXPECT_NEAR(satanf(y, x), std::atan2(y, x), 2e-6) << y << "," << x;
}

TEST(Quaternions, MakeqIdentityInverseAndProduct) {
  qmQuat q;
  qmVector zero{0, 0, 0};
  // An axis of length zero cannot be normalised, so the angle is ignored and the identity comes
  // back instead of a division by zero.
  makeq(&q, &zero, 1.0f);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.w, 1.0f);
  // The axis has length 2 and must be normalised first. Half of the 90 degree turn is 45 degrees,
  // whose sine and cosine are both 0.7071.
  qmVector z2{0, 0, 2};
  makeq(&q, &z2, kPi / 2);
  EXPECT_NEAR(q.z, 0.70710677f, 1e-7);
  EXPECT_NEAR(q.w, 0.70710677f, 1e-7);
  EXPECT_EQ(q.x, 0.0f);
  // q times its inverse is the identity; out may alias an input.
  qmQuat inv;
  qinvert(&inv, &q);
  qmQuat p = q;
  quatmult(&p, &p, &inv);
  EXPECT_NEAR(p.w, 1.0f, kTol);
  EXPECT_NEAR(p.z, 0.0f, kTol);
  // A product whose w comes out negative is negated whole.
  qmQuat a{0, 0, 1, 0};
  qmQuat r;
  quatmult(&r, &a, &a);  // (0,0,1,0)^2 = (0,0,0,-1)
  EXPECT_EQ(r.w, 1.0f);
  EXPECT_EQ(r.z, 0.0f);
}

TEST(Quaternions, FromEulerNeverGivesNegativeW) {
  // Half of this angle is a hair over a quarter turn, so its cosine can round to just below zero.
  // Since q and -q are the same rotation, the sign can be flipped to keep w from being negative.
  qmEuler e{0, 0, kPi};
  qmQuat q;
  qfromeul(&q, &e);
  EXPECT_NEAR(q.z, 1.0f, kTol);
  EXPECT_NEAR(q.w, 0.0f, kTol);
  EXPECT_GE(q.w, 0.0f);
  for (float z = -3.0f; z < 3.2f; z += 0.5f) {
    qmEuler ez{0.3f, -1.1f, z};
    qfromeul(&q, &ez);
    EXPECT_GE(q.w, 0.0f);
  }
}

TEST(Rotation, QuaternionAndMatrixPathsAgree) {
  qmVector axis{0, 0, 1};
  qmQuat q;
  makeq(&q, &axis, kPi / 2);
  qmVector v{1, 0, 0}, r;
  rotquat3(&r, &v, &q);
  // A positive quarter turn about z takes the x axis to the y axis, which fixes the sense of
  // rotation for both paths.
  expectNear(r, {0, 1, 0});
  qmMatrix m;
  mfromq(&m, &q);
  qmVector p;
  pxfrmmat(&p, &v, &m);
  expectNear(p, {0, 1, 0});
  qmVector odd{0.3f, -2.0f, 5.0f};
  qmVector axis2{1, 2, -0.5f};
  // This axis is neither unit length nor along a coordinate axis, so a wrong sign or a transposed
  // matrix would show. The vector is about 5.4 long, which scales up rounding and explains the
  // wider tolerance below.
  makeq(&q, &axis2, 0.77f);
  mfromq(&m, &q);
  rotquat3(&r, &odd, &q);
  vxfrmmat(&p, &odd, &m);
  expectNear(r, p, 1e-5f);
}

TEST(Euler, RoundTripThroughMatrix) {
  // x stays short of 90 degrees either way (1.5 against 1.5708), and y and z stay within half a
  // turn. Outside those ranges a different set of angles can describe the same rotation, and the
  // comparison by angle would fail.
  for (float x = -1.5f; x <= 1.5f; x += 0.25f)
    for (float y = -3.0f; y <= 3.0f; y += 0.6f)
      for (float z = -3.0f; z <= 3.0f; z += 0.7f) {
        qmEuler in{x, y, z}, out;
        qmQuat q;
        qfromeul(&q, &in);
        efromq(&out, &q);
        EXPECT_NEAR(out.x, x, 2e-5) << x << " " << y << " " << z;
        EXPECT_NEAR(out.y, y, 2e-5) << x << " " << y << " " << z;
        EXPECT_NEAR(out.z, z, 2e-5) << x << " " << y << " " << z;
      }
}

TEST(Euler, AtNinetyDegreesTheTurnGoesIntoZ) {
  qmEuler in{kPi / 2, 0.4f, 0.3f}, out;
  qmQuat q;
  qfromeul(&q, &in);
  efromq(&out, &q);
  EXPECT_EQ(out.y, 0.0f);
  // The sine is flat near 90 degrees: an error of 1e-7 in it moves the angle by about 4e-4, hence
  // the loose tolerance.
  EXPECT_NEAR(out.x, kPi / 2, 1e-3);
  // The same matrix comes back from the folded angles.
  qmQuat back;
  qfromeul(&back, &out);
  // The y and z turns share one axis here, so 0.4 and 0.3 cannot be recovered separately.
  // Comparing matrices tests the rotation itself rather than its angles.
  qmMatrix a, b;
  mfromq(&a, &q);
  mfromq(&b, &back);
  expectMatrixNear(a, b, 2e-3f);
}

TEST(Matrices, GeneralInverse) {
  qmMatrix zeroRow = fromRows({1, 2, 3, 0, 0, 0, 0, 0, 4, 5, 6, 0, 0, 0, 0, 1});
  // Filled with 7 so that even a partial write by the failing inverse would be seen.
  qmMatrix out = fromRows({7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
  qmMatrix untouched = out;
  EXPECT_EQ(matinv(&out, &zeroRow), 0);
  expectMatrixNear(out, untouched, 0);
  qmMatrix two = fromRows({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
  ASSERT_EQ(matinv(&out, &two), 1);
  expectMatrixNear(out, fromRows({0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1}), 0);
  // Two of the diagonal elements are zero although the determinant of the 3x3 part is -19, so a
  // method that divides by the diagonal without exchanging rows would fail on it.
  qmMatrix general = fromRows({0, 2, 1, 0, 3, 0, 1, 0, 1, 1, 4, 0, 5, -2, 7, 1});
  qmMatrix inverse, product;
  ASSERT_EQ(matinv(&inverse, &general), 1);
  matmulth(&product, &general, &inverse);
  qmMatrix identity;
  matident(&identity);
  expectMatrixNear(product, identity, 1e-5f);
  qmMatrix affine;
  // The last column is 0, 0, 0, 1, so the affine inverse applies and must agree with the general
  // one, even though the 3x3 part is no pure rotation.
  matinvh(&affine, &general);
  expectMatrixNear(affine, inverse, 1e-5f);
  // This overwrites the input, so it comes after the other uses of general.
  ASSERT_EQ(matinv(&general, &general), 1);  // in place
  expectMatrixNear(general, inverse, 0);
}

TEST(Matrices, AffineProductAndTransforms) {
  qmMatrix t = fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1});
  qmMatrix s = fromRows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1});
  qmMatrix ts;
  matmulth(&ts, &t, &s);  // translate, then scale
  qmVector p{1, 1, 1};
  pxfrmmat(&p, &p, &ts);
  // (1 + 10) * 2 = 22, (1 + 20) * 3 = 63 and (1 + 30) * 4 = 124. With the factors in the other
  // order the result would be 12, 23, 34.
  expectNear(p, {22, 63, 124});
  qmVector d{1, 1, 1};
  vxfrmmat(&d, &d, &ts);
  // A direction takes the scale but not the translation.
  expectNear(d, {2, 3, 4});
  matmulth(&t, &t, &s);  // out may be a
  expectMatrixNear(t, ts, 0);
}

TEST(Decompose, ScaleAnglesAndPosition) {
  qmMatrix mirrored = fromRows({-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
  qmVector pos;
  qmEuler e;
  qmScale sc;
  EXPECT_EQ(pesfromm(&pos, &e, &sc, &mirrored), 1);
  expectNear(pos, {5, 6, 7});
  EXPECT_EQ(sc.x, 1.0f);
  EXPECT_EQ(sc.y, 1.0f);
  // A mirror cannot be expressed as a rotation, so the negative sign is put on z whatever axis was
  // mirrored. Half a turn about y gives the diagonal -1, 1, -1, and the z scale of -1 turns that
  // back into -1, 1, 1.
  EXPECT_EQ(sc.z, -1.0f);
  EXPECT_NEAR(e.x, 0.0f, kTol);
  EXPECT_NEAR(e.y, kPi, kTol);
  EXPECT_NEAR(e.z, 0.0f, kTol);
  qmMatrix sheared = fromRows({1, 0.5f, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  EXPECT_EQ(pesfromm(nullptr, &e, &sc, &sheared), 0);
  // The first two rows are not perpendicular, so the call gives 0. The scale is then 1 and not the
  // first row's length of 1.118, which shows that the outputs are set to the identity on failure.
  EXPECT_EQ(sc.x, 1.0f);
  EXPECT_EQ(sc.z, 1.0f);
  EXPECT_EQ(e.y, 0.0f);
  // With neither angles nor scale asked for, the shear does not matter and the call succeeds.
  EXPECT_EQ(pesfromm(&pos, nullptr, nullptr, &sheared), 1);  // position alone
  // A rotation with scale comes apart again.
  qmEuler in{0.2f, -0.7f, 1.1f};
  qmQuat q;
  qfromeul(&q, &in);
  qmMatrix m;
  mfromq(&m, &q);
  for (int c = 0; c < 3; ++c) {
    // Each row gets its own factor, which keeps the rows perpendicular and makes the factors the
    // row lengths that the decomposition must find.
    m.m[c] *= 2.0f;
    m.m[4 + c] *= 3.0f;
    m.m[8 + c] *= 0.5f;
  }
  EXPECT_EQ(pesfromm(nullptr, &e, &sc, &m), 1);
  EXPECT_NEAR(sc.x, 2.0f, 1e-5);
  EXPECT_NEAR(sc.y, 3.0f, 1e-5);
  EXPECT_NEAR(sc.z, 0.5f, 1e-5);
  EXPECT_NEAR(e.x, in.x, 1e-5);
  EXPECT_NEAR(e.y, in.y, 1e-5);
  EXPECT_NEAR(e.z, in.z, 1e-5);
  qmMatrix zero{};
  sfromm(&sc, &zero);
  EXPECT_EQ(sc.x, 0.0f);
}

TEST(Identities, Constants) {
  // Starts away from the identity so that the new value of w must come from the call.
  qmQuat q{1, 2, 3, 4};
  qident(&q);
  EXPECT_EQ(q.w, 1.0f);
  qmScale s{};
  sclident(&s);
  EXPECT_EQ(s.y, 1.0f);
  qmEuler e{1, 1, 1};
  eident(&e);
  EXPECT_EQ(e.z, 0.0f);
  qmMatrix m;
  matident(&m);
  // Element 5 is on the diagonal and element 4 is beside it, so the pair would catch a wrong
  // stride.
  EXPECT_EQ(m.m[5], 1.0f);
  EXPECT_EQ(m.m[4], 0.0f);
}

}  // namespace
