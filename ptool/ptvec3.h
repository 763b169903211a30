// Single-precision 3-vectors for the blasting code: every sum and product is
// rounded to float as it is formed (the blast results depend on it).
#pragma once

#include <cmath>

namespace qptv {

struct V3 {
  float x = 0, y = 0, z = 0;
};

inline V3 load(const float p[3]) { return {p[0], p[1], p[2]}; }
inline void store(const V3& v, float p[3]) {
  p[0] = v.x;
  p[1] = v.y;
  p[2] = v.z;
}
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator-(V3 a) { return {-a.x, -a.y, -a.z}; }
inline V3 operator*(float s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline V3 operator/(V3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
inline float dot(V3 a, V3 b) {
  float s = a.x * b.x;
  s += a.y * b.y;
  s += a.z * b.z;
  return s;
}
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(V3 a) { return std::sqrt(dot(a, a)); }
// a / l, where l is |a| already worked out; the zero vector stays zero
// (never NaN).
inline V3 unit(V3 a, float l) {
  if (!(l > 0.0f) || !std::isfinite(l)) return {};
  return a / l;
}
// a / |a|; the zero vector stays zero (never NaN).
inline V3 unit(V3 a) { return unit(a, length(a)); }
inline bool finite(V3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

}  // namespace qptv
