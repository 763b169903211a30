// Pieces the check's modules share: the geometry and bound checks, the
// bit-pattern test for non-finite floats and the saturating counter add.
// Internal to the check.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

struct qpfFile;
struct qpfGeometry;
struct qptCheckStats;

namespace kqt::check {

// Results of checking one geometry.
inline constexpr int kGeometryValid = 0;    // valid, possibly after repair
inline constexpr int kGeometryEmpty = 1;    // no vertex, sphere, pool or list
inline constexpr int kGeometryDropped = 2;  // nothing valid left

// Checks one geometry with the vertex flags of its patch (0 for a bound's
// pmesh), counting into `stats` and repairing with its repair flag. When
// the repair re-textures the geometry, `g` may have been replaced in its
// patch (and freed): *rebuilt (when given) is then set, and g must not be
// used again.
int checkGeometry(qpfGeometry* g, std::uint8_t flags, qptCheckStats* stats, bool* rebuilt = nullptr);

// Checks the file's bound tree, root first, each bound before its children.
void checkBounds(qpfFile* file, qptCheckStats* stats);

// A single-precision value whose exponent bits are all ones (infinity or
// not-a-number); the test looks at the bit pattern, as the product does.
inline bool nonFinite(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits & 0x7f800000u) == 0x7f800000u;
}

inline bool anyNonFinite(const float* v, int n) {
  for (int i = 0; i < n; ++i) {
    if (nonFinite(v[i])) return true;
  }
  return false;
}

// Adds to a 32-bit counter, stopping at its limits instead of wrapping.
inline void bump(std::int32_t& counter, std::int64_t amount = 1) {
  std::int64_t sum = static_cast<std::int64_t>(counter) + amount;
  if (sum > std::numeric_limits<std::int32_t>::max()) sum = std::numeric_limits<std::int32_t>::max();
  if (sum < std::numeric_limits<std::int32_t>::min()) sum = std::numeric_limits<std::int32_t>::min();
  counter = static_cast<std::int32_t>(sum);
}

}  // namespace kqt::check
