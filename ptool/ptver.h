// Processing library version and triangle normals.
//
// Small services of the geometry processing library: its version numbers
// (printed in every tool's version banner) and the cross product and unit
// normal of a triangle, which the triangle mesh and several operations use to
// tell a degenerate triangle from a proper one. Pure functions on caller
// storage; nothing is allocated. Co-ordinates are widened to double for the
// cross product and the result is rounded back to float, so a triangle gives
// the same normal whichever operation asks.
#pragma once

#include <cstdint>

struct qpfVertex;

// Squared cross-product length below which a triangle counts as degenerate.
inline constexpr double kQptDegenerateCross = 1e-24;

// Stores the library's version: 2.4 (2.3 in the kwl tool line).
// A null out-parameter is skipped.
void qptGetVersion(std::uint8_t* major, std::uint8_t* minor);

// Gives (e - f) * a + (f - d) * b + (d - e) * c, rounded to a float: one
// component of the cross product of two triangle edges.
[[nodiscard]] float qptCrossTerm(double a, double b, double c, double d, double e, double f);

// Stores (p2 - p1) x (p3 - p1) in `out`: it points towards a viewer who sees
// p1, p2, p3 counter-clockwise, and its length is twice the triangle's area.
void qptTriangleCross(float out[3], const float p1[3], const float p2[3], const float p3[3]);

// The squared length of a cross product `c`, summed in doubles.
inline double qptCrossLengthSquared(const float c[3]) {
  const double x = c[0];
  const double y = c[1];
  const double z = c[2];
  return x * x + y * y + z * z;
}

// Whether the triangle p1, p2, p3 is degenerate: the test of
// qptTriangleNormal, without its division.
[[nodiscard]] bool qptTriangleIsDegenerate(const float p1[3], const float p2[3], const float p3[3]);

// Stores the unit normal of the triangle p1, p2, p3 in `out` and gives 1.
// A degenerate triangle (squared cross length below 1e-24) gives 0 and leaves
// the unnormalised cross vector in `out`.
[[nodiscard]] int qptTriangleNormal(const float p1[3], const float p2[3], const float p3[3], float out[3]);

// qptTriangleNormal of the points of three vertices.
[[nodiscard]] int qptVertexTriangleNormal(const qpfVertex* v1, const qpfVertex* v2, const qpfVertex* v3,
                                          float out[3]);
