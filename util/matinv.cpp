// matinv: general 4x4 inverse by Gaussian elimination with scaled partial pivoting.
#include <algorithm>
#include <cmath>
#include <utility>

#include "util/qm.h"
#include "util/qmwpos.h"

using qmdetail::at;

// Reduces the matrix beside an identity in a 4x8 working array, whose right half ends as the
// inverse. Rows are never moved: index lists them in pivot order. Gives 1, or 0 for a matrix
// judged singular, with out then untouched; out may be the same matrix as in.
int matinv(qmMatrix* out, const qmMatrix* in) {
  float a[4][8];
  float scale[4];
  int index[4] = {0, 1, 2, 3};
  for (int r = 0; r < 4; ++r) {
    float largest = 0.0f;
    for (int c = 0; c < 4; ++c) {
      a[r][c] = at(in, r, c);
      a[r][c + 4] = (r == c) ? 1.0f : 0.0f;
      largest = std::max(largest, std::fabs(a[r][c]));
    }
    if (largest <= kQmEpsilon) return 0;
    scale[r] = largest;
  }
  for (int k = 0; k < 4; ++k) {
    int best = -1;
    double bestRatio = kQmEpsilon;
    for (int i = k; i < 4; ++i) {
      // A candidate is weighed against the largest element its row had at the start: 10 in a row
      // of 1000 (0.01) loses to 1 in a row of 2 (0.5).
      double ratio = std::fabs(double(a[index[i]][k])) / scale[index[i]];
      if (ratio > bestRatio) {
        bestRatio = ratio;
        best = i;
      }
    }
    if (best < 0) return 0;
    std::swap(index[k], index[best]);
    if (k == 3) break;
    const int pivot = index[k];
    for (int i = k + 1; i < 4; ++i) {
      const int row = index[i];
      const double factor = double(a[row][k]) / a[pivot][k];
      for (int j = k + 1; j < 8; ++j) a[row][j] = static_cast<float>(a[row][j] - factor * a[pivot][j]);
      a[row][k] = 0.0f;
    }
  }
  const int last = index[3];
  const float lastPivot = a[last][3];
  if (std::fabs(lastPivot) < kQmEpsilon) return 0;
  for (int j = 4; j < 8; ++j) a[last][j] = static_cast<float>(double(a[last][j]) / lastPivot);
  for (int i = 2; i >= 0; --i) {
    const int row = index[i];
    for (int j = 4; j < 8; ++j) {
      double sum = a[row][j];
      for (int l = i + 1; l < 4; ++l) sum -= double(a[row][l]) * a[index[l]][j];
      a[row][j] = static_cast<float>(sum / a[row][i]);
    }
  }
  // Row i of the result lies in working row index[i], so reading through index undoes the pivot
  // order.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) at(out, i, j) = a[index[i]][j + 4];
  return 1;
}
