// Tessellated shapes built in code for the blasting tests and benchmarks:
// tubes, elbows, disks, cones, annuli and boxes as lists of outward-facing
// triangles, and helpers that put them into a mesh or a patch.
// Header-only, so the benchmarks can build the same models.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace shapes {

using P = std::array<float, 3>;
using Tri = std::array<P, 3>;
using Tris = std::vector<Tri>;

constexpr double kPi = 3.14159265358979323846;

// A rigid placement: the local x, y, z axes (unit, right-handed) and an origin.
struct Place {
  P x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1}, origin{0, 0, 0};
  P operator()(double a, double b, double c) const {
    return {static_cast<float>(origin[0] + a * x[0] + b * y[0] + c * z[0]),
            static_cast<float>(origin[1] + a * x[1] + b * y[1] + c * z[1]),
            static_cast<float>(origin[2] + a * x[2] + b * y[2] + c * z[2])};
  }
};

// A placement whose local z is `axis` (unit), at `origin`.
inline Place along(P axis, P origin) {
  Place p;
  p.z = axis;
  P helper = std::fabs(axis[0]) < 0.9f ? P{1, 0, 0} : P{0, 1, 0};
  P y{axis[1] * helper[2] - axis[2] * helper[1], axis[2] * helper[0] - axis[0] * helper[2],
      axis[0] * helper[1] - axis[1] * helper[0]};
  float l = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
  y = {y[0] / l, y[1] / l, y[2] / l};
  p.y = y;
  p.x = {y[1] * axis[2] - y[2] * axis[1], y[2] * axis[0] - y[0] * axis[2], y[0] * axis[1] - y[1] * axis[0]};
  p.origin = origin;
  return p;
}

inline double angle(int j, int sides) { return 2.0 * kPi * j / sides; }

// Quads between consecutive rings (each ring `sides` points), outward when
// the rings run along +z counter-clockwise.
inline void band(Tris& out, const std::vector<P>& r0, const std::vector<P>& r1) {
  const size_t n = r0.size();
  for (size_t j = 0; j < n; ++j) {
    const P& a = r0[j];
    const P& b = r0[(j + 1) % n];
    const P& c = r1[(j + 1) % n];
    const P& d = r1[j];
    out.push_back({a, b, c});
    out.push_back({a, c, d});
  }
}

inline std::vector<P> ring(const Place& at, int sides, double radius, double z) {
  std::vector<P> r;
  for (int j = 0; j < sides; ++j) r.push_back(at(radius * std::cos(angle(j, sides)), radius * std::sin(angle(j, sides)), z));
  return r;
}

// A straight tube of `segments` bands from z 0 to `length`, open ends.
inline Tris tube(int sides, int segments, double radius, double length, const Place& at = {}) {
  Tris out;
  for (int k = 0; k < segments; ++k) {
    band(out, ring(at, sides, radius, length * k / segments), ring(at, sides, radius, length * (k + 1) / segments));
  }
  return out;
}

// A flat disk at height z facing +z (up) or -z, as a fan round a centre
// vertex or (centre false) a fan from its first rim vertex.
inline Tris disk(int sides, double radius, double z, bool up, bool centre = true, const Place& at = {}) {
  Tris out;
  const std::vector<P> r = ring(at, sides, radius, z);
  const P c = at(0, 0, z);
  const int n = sides;
  for (int j = centre ? 0 : 1; j < (centre ? n : n - 1); ++j) {
    const P& a = centre ? c : r[0];
    const P& b = r[j];
    const P& d = r[(j + 1) % n];
    if (up) {
      out.push_back({a, b, d});
    } else {
      out.push_back({a, d, b});
    }
  }
  return out;
}

// A cone from the ring at z 0 to the apex at z = height.
inline Tris cone(int sides, double radius, double height, const Place& at = {}) {
  Tris out;
  const std::vector<P> r = ring(at, sides, radius, 0);
  const P apex = at(0, 0, height);
  for (int j = 0; j < sides; ++j) out.push_back({r[j], r[(j + 1) % sides], apex});
  return out;
}

// A flat ring between two radii at height z facing +z.
inline Tris annulus(int sides, double inner, double outer, double z, const Place& at = {}) {
  Tris out;
  const std::vector<P> in = ring(at, sides, inner, z), outr = ring(at, sides, outer, z);
  for (int j = 0; j < sides; ++j) {
    const int k = (j + 1) % sides;
    out.push_back({in[j], outr[j], outr[k]});
    out.push_back({in[j], outr[k], in[k]});
  }
  return out;
}

// A torus-like elbow of `steps` bands turning `turn` radians about the
// local y axis with bend radius `bend`, starting at the origin along +z.
inline Tris elbow(int sides, int steps, double radius, double bend, double turn, const Place& at = {}) {
  Tris out;
  std::vector<P> previous;
  for (int k = 0; k <= steps; ++k) {
    const double phi = turn * k / steps;
    // ring centre on the bend, in the local x-z plane
    const double cx = bend - bend * std::cos(phi), cz = bend * std::sin(phi);
    const double tx = std::sin(phi), tz = std::cos(phi);  // tangent
    std::vector<P> r;
    for (int j = 0; j < sides; ++j) {
      const double u = radius * std::cos(angle(j, sides)), v = radius * std::sin(angle(j, sides));
      // local ring axes: (tz, 0, -tx) and y
      r.push_back(at(cx + u * tz, v, cz - u * tx));
    }
    if (!previous.empty()) band(out, previous, r);
    previous = r;
  }
  return out;
}

// A closed box from (0,0,0) to (dx,dy,dz): twelve outward triangles.
inline Tris box(double dx, double dy, double dz, const Place& at = {}) {
  const P v[8] = {at(0, 0, 0),  at(dx, 0, 0),  at(dx, dy, 0),  at(0, dy, 0),
                  at(0, 0, dz), at(dx, 0, dz), at(dx, dy, dz), at(0, dy, dz)};
  const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  Tris out;
  for (const auto& q : quads) {
    out.push_back({v[q[0]], v[q[1]], v[q[2]]});
    out.push_back({v[q[0]], v[q[2]], v[q[3]]});
  }
  return out;
}

inline void append(Tris& to, const Tris& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace shapes
