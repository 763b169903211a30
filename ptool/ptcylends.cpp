// The index of cylinder node ends used by the joins; see ptcylends.h.
#include "ptool/ptcylends.h"

#include <algorithm>
#include <cmath>

#include "ptool/ptcyl.h"

namespace {

// Floor, unlike a plain cast, keeps cells equally wide across zero: with cell 1, -0.5 falls in
// cell -1 and 0.5 in cell 0.
int64_t cellCoordinate(double v, double cell) { return static_cast<int64_t>(std::floor(v / cell)); }

// Each coordinate keeps its low 21 bits, so cells 2^21 apart on an axis share a key. That can only
// add entries to a cell, and query drops them by its distance test.
uint64_t packCell(int64_t x, int64_t y, int64_t z) {
  const auto m = [](int64_t v) { return static_cast<uint64_t>(v) & 0x1fffffu; };
  return m(x) | (m(y) << 21) | (m(z) << 42);
}

bool finiteEnd(const qptCylinderNode* n, int end) {
  return std::isfinite(n->radius[end]) && std::isfinite(n->centre[end][0]) && std::isfinite(n->centre[end][1]) &&
         std::isfinite(n->centre[end][2]);
}

}  // namespace

// frexp splits a radius into m * 2^k with m in [0.5, 1), so radius 3 gives class 2 and radius 4
// gives class 3.
int QptCylEndIndex::classOf(float radius) {
  int exponent = 0;
  (void)std::frexp(radius, &exponent);
  return exponent;
}

uint64_t QptCylEndIndex::cellKey(const Class& c, const float centre[3]) const {
  return packCell(cellCoordinate(centre[0], c.cell), cellCoordinate(centre[1], c.cell),
                  cellCoordinate(centre[2], c.cell));
}

void QptCylEndIndex::insert(qptCylinderNode* node, int end, float cellScale) {
  const float r = node->radius[end];
  if (!(r > 0.0f) || !finiteEnd(node, end)) return;
  const int k = classOf(r);
  // The first end of a class fixes its cell size; a later cellScale leaves it alone, since the
  // filed keys depend on it. With scale 0.25, class 2 gets cells of 4 * 0.25 = 1.
  auto [it, added] = classes_.try_emplace(k);
  Class& c = it->second;
  if (added) {
    // note: radii of the class lie in [2^(k-1), 2^k); the joins look as far
    // as the centre tolerance times the larger radius, about one cell.
    c.cell = std::max(std::ldexp(1.0, k) * std::max(static_cast<double>(cellScale), 1e-3), 1e-30);
  }
  c.cells[cellKey(c, node->centre[end])].push_back({node, end});
  c.all.push_back({node, end});
}

// Class and cell are worked out again from the node's present values, so a join must call this
// before it reverses the node or overwrites the end.
void QptCylEndIndex::erase(qptCylinderNode* node, int end) {
  const float r = node->radius[end];
  if (!(r > 0.0f) || !finiteEnd(node, end)) return;
  auto it = classes_.find(classOf(r));
  if (it == classes_.end()) return;
  Class& c = it->second;
  const auto same = [&](const Entry& e) { return e.node == node && e.end == end; };
  auto cell = c.cells.find(cellKey(c, node->centre[end]));
  if (cell != c.cells.end()) {
    std::vector<Entry>& v = cell->second;
    auto at = std::find_if(v.begin(), v.end(), same);
    if (at != v.end()) v.erase(at);
    if (v.empty()) c.cells.erase(cell);
  }
  // The last entry fills the gap; the order of the list is free because query sorts what it
  // gathers.
  auto pos = std::find_if(c.all.begin(), c.all.end(), same);
  if (pos != c.all.end()) {
    *pos = c.all.back();
    c.all.pop_back();
  }
}

void QptCylEndIndex::query(const float centre[3], float distance, float radiusLow, float radiusHigh,
                           std::vector<qptCylinderNode*>* out) {
  out->clear();
  if (!std::isfinite(distance) || !std::isfinite(radiusHigh)) {
    distance = INFINITY;
  }
  // Widen a little: the exact tests are made in float by the caller.
  const double reach = static_cast<double>(distance) * 1.0001 + 1e-6;
  // The fabs makes the margin widen outwards even when the low bound is negative.
  const double low = static_cast<double>(radiusLow) - std::fabs(static_cast<double>(radiusLow)) * 1e-4 - 1e-30;
  const double high = static_cast<double>(radiusHigh) + std::fabs(static_cast<double>(radiusHigh)) * 1e-4 + 1e-30;
  seen_.clear();
  const auto take = [&](const Entry& e) {
    const double d = std::hypot(static_cast<double>(e.node->centre[e.end][0]) - centre[0],
                                static_cast<double>(e.node->centre[e.end][1]) - centre[1],
                                static_cast<double>(e.node->centre[e.end][2]) - centre[2]);
    const double r = e.node->radius[e.end];
    if (d <= reach && r >= low && r <= high) seen_.push_back(e.node);
  };
  for (auto& [k, c] : classes_) {
    // radii of class k lie in [2^(k-1), 2^k)
    if (std::ldexp(1.0, k) < low || std::ldexp(1.0, k - 1) > high) continue;
    const double cellsAcross = 2.0 * std::ceil(reach / c.cell) + 1.0;
    // With a reach of one cell the box is 3 cells across, 27 in all, so a class of 26 entries or
    // fewer is scanned whole. An infinite reach also ends here, before any cell coordinate is
    // computed from it.
    if (!std::isfinite(reach) || cellsAcross * cellsAcross * cellsAcross > static_cast<double>(c.all.size())) {
      for (const Entry& e : c.all) take(e);
      continue;
    }
    const int64_t x0 = cellCoordinate(centre[0] - reach, c.cell), x1 = cellCoordinate(centre[0] + reach, c.cell);
    const int64_t y0 = cellCoordinate(centre[1] - reach, c.cell), y1 = cellCoordinate(centre[1] + reach, c.cell);
    const int64_t z0 = cellCoordinate(centre[2] - reach, c.cell), z1 = cellCoordinate(centre[2] + reach, c.cell);
    for (int64_t x = x0; x <= x1; ++x) {
      for (int64_t y = y0; y <= y1; ++y) {
        for (int64_t z = z0; z <= z1; ++z) {
          auto cell = c.cells.find(packCell(x, y, z));
          if (cell == c.cells.end()) continue;
          for (const Entry& e : cell->second) take(e);
        }
      }
    }
  }
  // A node with both ends in reach was taken twice. The order left is by address, so callers
  // settle ties by list position.
  std::sort(seen_.begin(), seen_.end());
  seen_.erase(std::unique(seen_.begin(), seen_.end()), seen_.end());
  *out = seen_;
}
