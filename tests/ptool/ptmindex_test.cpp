// The run index of ordered mode against an ordered set of the same runs
// under the same comparison: searches, neighbours, inserts, erases and
// scans in every bucket, on keys that tie on their first 15 bytes; and two
// vertices moved in one step against two moves.
#include "ptool/ptmindex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pfile/pfobject.h"
#include "pfile/pfvertex.h"
#include "ptool/ptmesh.h"
#include "ptool/ptunload.h"
#include "ptool/support/meshfixture.h"

namespace {

using Reference = std::set<QptVertexRun, QptRunLess>;

// Point-only keys (12 bytes) and long keys (24 bytes, told apart past
// their 15th byte as often as before it), from few byte values so that
// searches often meet an equal run.
QptVertexRun randomRun(std::mt19937& rng, uint32_t buckets) {
  QptVertexRun run{};
  run.bucket = static_cast<uint32_t>(rng() % buckets);
  const bool isLong = rng() % 2 == 0;
  run.flags = isLong ? 0x03 : 0x01;
  run.length = isLong ? 24 : 12;
  static constexpr uint8_t kValues[] = {0, 1, 0x80, 0xff};
  // Five bytes vary: 1024 keys of each length a bucket; a long key's bytes
  // 1 to 14 are zero, so its order words tie and the bytes past 15 decide.
  static constexpr int kShort[] = {0, 3, 7, 8, 11};
  static constexpr int kLong[] = {0, 15, 16, 19, 23};
  for (const int i : isLong ? kLong : kShort) run.bytes[i] = kValues[rng() % 4];
  return run;
}

std::string show(const QptVertexRun* run) {
  if (run == nullptr) return "none";
  std::string s = std::to_string(run->bucket) + ":" + std::to_string(run->flags) + ":";
  for (int i = 0; i < run->length; ++i) s += std::to_string(run->bytes[i]) + ",";
  return s;
}

// The reference's run at or after `key` in key's bucket, and the one before
// it in that bucket.
const QptVertexRun* referenceAt(const Reference& ref, const QptVertexKey& key, const QptVertexRun** before) {
  QptVertexRun probe{};
  static_cast<QptVertexKey&>(probe) = key;
  const auto it = ref.lower_bound(probe);
  *before = nullptr;
  if (it != ref.begin() && std::prev(it)->bucket == key.bucket) *before = &*std::prev(it);
  return it != ref.end() && it->bucket == key.bucket ? &*it : nullptr;
}

std::vector<std::string> everyRun(QptRunIndex& index) {
  std::vector<std::string> out;
  index.eraseIf([&](const QptVertexRun& r) {
    out.push_back(show(&r));
    return false;
  });
  return out;
}

std::vector<std::string> everyRun(const Reference& ref) {
  std::vector<std::string> out;
  for (const QptVertexRun& r : ref) out.push_back(show(&r));
  return out;
}

TEST(RunIndex, AgreesWithTheOrderedSetUnderEdits) {
  for (const uint32_t buckets : {1u, 3u}) {
    SCOPED_TRACE(buckets);
    std::mt19937 rng(buckets);
    Reference ref;
    for (int i = 0; i < 400; ++i) ref.insert(randomRun(rng, buckets));
    QptRunIndex index;
    index.reset(static_cast<int32_t>(buckets));
    for (const QptVertexRun& r : ref) index.append(r);
    ASSERT_EQ(everyRun(index), everyRun(ref));
    for (int op = 0; op < 20000; ++op) {
      const QptVertexRun key = randomRun(rng, buckets);
      const QptVertexRun* refBefore = nullptr;
      const QptVertexRun* refAt = referenceAt(ref, key, &refBefore);
      const QptRunIndex::Place place = index.lowerBound(key);
      ASSERT_EQ(show(index.at(place)), show(refAt)) << op;
      ASSERT_EQ(show(index.before(place)), show(refBefore)) << op;
      const bool present = refAt != nullptr && qptCompareVertexKeys(*refAt, key) == 0;
      ASSERT_EQ(show(index.find(key)), present ? show(refAt) : "none") << op;
      // Grow to about 1000 runs a bucket kind, then shrink and grow again,
      // so blocks split, merge and empty.
      const bool growing = (op / 5000) % 2 == 0;
      if (present && (!growing || rng() % 4 == 0)) {
        index.erase(place);
        ref.erase(*refAt);
      } else if (!present && (growing || rng() % 4 == 0)) {
        const QptRunIndex::Place added = index.insert(place, key);
        ref.insert(key);
        ASSERT_EQ(show(index.at(added)), show(&key)) << op;
      }
      if (op % 2500 == 0) {
        ASSERT_EQ(everyRun(index), everyRun(ref)) << op;
      }
    }
    ASSERT_EQ(everyRun(index), everyRun(ref));
    // A scan that drops runs keeps the others in order.
    index.eraseIf([](const QptVertexRun& r) { return r.bytes[0] == 1; });
    for (auto it = ref.begin(); it != ref.end();) it = it->bytes[0] == 1 ? ref.erase(it) : std::next(it);
    EXPECT_EQ(everyRun(index), everyRun(ref));
    // The first run is the only one without a run before it in its bucket.
    for (uint32_t b = 0; b < buckets; ++b) {
      QptVertexKey lowest{};
      lowest.bucket = b;
      lowest.flags = 0xff;  // files before every key
      EXPECT_EQ(index.before(index.lowerBound(lowest)), nullptr);
    }
  }
}

// Vertices with normals of two kinds moved two at a time onto a few points
// (so runs of equal vertices form, and vertices of one point differ by
// their normals): moved in one step, the chains after every step are those
// of one move after the other.
TEST(RunIndex, APairMovedInOneStepLeavesTheChainsOfTwoMoves) {
  qpfFreeAllVertices();
  ASSERT_EQ(qpfSetVertexFlag(0x01, 0, 0), 0);
  std::vector<std::vector<int>> chains[2];
  for (int paired = 0; paired < 2; ++paired) {
    qpfPatch* patch = meshfix::makePatch(0x01);
    qptMesh* mesh = qptCreateMesh(5, 1);
    std::vector<qpfVertex*> v;
    for (int i = 0; i < 40; ++i) {
      const float point[3] = {static_cast<float>(i), 0.5f, 0};
      const float normal[3] = {0, 0, i % 3 == 0 ? -1.0f : 1.0f};
      v.push_back(qptMeshAddPoint(mesh, patch, point, normal, nullptr, nullptr));
    }
    std::mt19937 rng(7);
    for (int step = 0; step < 400; ++step) {
      qpfVertex* a = v[rng() % v.size()];
      qpfVertex* b = v[rng() % v.size()];
      const float target[3] = {static_cast<float>(rng() % 4), 0.5f, 0};
      if (a == b) {
        qptMeshMoveVertex(mesh, a, target);
      } else if (paired != 0) {
        qptMeshMoveVertexPair(mesh, a, b, target);
      } else {
        qptMeshMoveVertex(mesh, a, target);
        qptMeshMoveVertex(mesh, b, target);
      }
      std::vector<int> order;
      for (int32_t k = 0; k < mesh->hashSize; ++k)
        for (const qpfVertex* x = qptMeshBucketHead(mesh, k); x != nullptr; x = qpfVertexNext(x))
          order.push_back(static_cast<int>(std::find(v.begin(), v.end(), x) - v.begin()));
      chains[paired].push_back(order);
    }
    (void)qptMeshUnloadMesh(mesh, 0);
    qptFreeMesh(mesh);
    qpfFreePatch(patch);
  }
  qpfFreeAllVertices();
  ASSERT_EQ(qpfSetVertexFlag(0, 0, 0), 0);
  ASSERT_EQ(chains[0].size(), chains[1].size());
  for (size_t step = 0; step < chains[0].size(); ++step) ASSERT_EQ(chains[1][step], chains[0][step]) << step;
}

}  // namespace
