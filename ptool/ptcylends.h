// A spatial index of cylinder node ends for the joins: ends filed by radius
// class (a power of two) and by a grid cell of a size that follows the class,
// so a query for the ends near a centre with a radius near a given one
// visits only the cells the tolerances can reach (or, when that would be
// more, the class's whole list). Candidates come back as a superset of the
// ends that can match; the caller applies the exact tests in list order.
// Private to the processing library.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

struct qptCylinderNode;

class QptCylEndIndex {
 public:
  // Files end `end` (0 or 1) of the node at its current centre and radius.
  // Ends of radius 0 (and non-finite ones) are not filed; `cellScale` is the
  // centre tolerance the cells are sized for.
  void insert(qptCylinderNode* node, int end, float cellScale);
  // Takes the end out again (it must still have the centre and radius it was filed with).
  void erase(qptCylinderNode* node, int end);
  // Every filed node with an end within `distance` of `centre` whose radius
  // lies in [radiusLow, radiusHigh] (conservatively widened), each once, in no order.
  void query(const float centre[3], float distance, float radiusLow, float radiusHigh,
             std::vector<qptCylinderNode*>* out);

 private:
  struct Entry {
    qptCylinderNode* node;
    int end;
  };
  struct Class {
    double cell = 1.0;  // grid cell size
    std::unordered_map<uint64_t, std::vector<Entry>> cells;
    std::vector<Entry> all;  // every entry of the class (the fallback scan)
  };
  static int classOf(float radius);
  uint64_t cellKey(const Class& c, const float centre[3]) const;
  std::unordered_map<int, Class> classes_;
  std::vector<qptCylinderNode*> seen_;
};
