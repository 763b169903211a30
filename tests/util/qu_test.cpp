// Block pools: sizes and alignment, block growth, reuse order, release.
#include "util/qu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/addrlimit.h"

namespace {

int allocations = 0;
int releases = 0;
void* countingAlloc(size_t bytes) {
  ++allocations;
  return std::malloc(bytes);
}
void countingRelease(void* block) {
  ++releases;
  std::free(block);
}
void* failingAlloc(size_t) {
  return nullptr;
}

TEST(BlockPool, SizesAreRoundedForThisMachine) {
  struct Case {
    uint32_t itemSize;
    int32_t perBlock;
    uint32_t alignment;
    int32_t wantPerBlock;
    uint32_t wantAlignment;
    uint32_t wantStride;
  } cases[] = {
      // note: on a 64-bit machine the free-list link is a pointer, so items
      // are at least 8 bytes and 8-aligned.
      {10, 0, 0, 100, 8, 16}, {10, 0, 6, 100, 8, 16}, {24, 5, 4, 5, 8, 24},
      {4, 1, 0, 1, 8, 8},     {20, 3, 16, 3, 16, 32}, {36, 3, 12, 3, 24, 48},
  };
  for (const Case& c : cases) {
    quBlkPool pool;
    quBlkInit(&pool, c.itemSize, c.perBlock, c.alignment);
    EXPECT_EQ(pool.itemsPerBlock, c.wantPerBlock);
    EXPECT_EQ(pool.alignment, c.wantAlignment) << c.itemSize << " " << c.alignment;
    EXPECT_EQ(pool.stride, c.wantStride) << c.itemSize << " " << c.alignment;
    EXPECT_EQ(pool.totalItems, 0);
    EXPECT_EQ(pool.freeItems, 0);
    EXPECT_EQ(pool.blockChain, nullptr);
  }
}

TEST(BlockPool, GrowsOneBlockAtATime) {
  quBlkPool pool;
  quBlkInit(&pool, 40, 1024, 4);
  allocations = 0;
  std::set<uintptr_t> seen;
  for (int i = 0; i < 1024; ++i) {
    void* item = quBlkAlloc(&pool, countingAlloc);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(item) % pool.alignment, 0u);
    seen.insert(reinterpret_cast<uintptr_t>(item));
  }
  EXPECT_EQ(allocations, 1);
  EXPECT_EQ(pool.freeItems, 0);
  ASSERT_NE(quBlkAlloc(&pool, countingAlloc), nullptr);
  EXPECT_EQ(allocations, 2);
  EXPECT_EQ(pool.totalItems, 2048);
  EXPECT_EQ(pool.freeItems, 1023);
  EXPECT_EQ(seen.size(), 1024u);
  releases = 0;
  quBlkFreeAll(&pool, countingRelease);
  EXPECT_EQ(releases, 2);
  EXPECT_EQ(pool.totalItems, 0);
  EXPECT_EQ(pool.freeItems, 0);
  EXPECT_EQ(pool.freeList, nullptr);
  EXPECT_EQ(pool.blockChain, nullptr);
}

TEST(BlockPool, OnePerBlockCallsTheAllocatorEachTime) {
  quBlkPool pool;
  quBlkInit(&pool, 16, 1, 0);
  allocations = 0;
  for (int i = 0; i < 5; ++i) ASSERT_NE(quBlkAlloc(&pool, countingAlloc), nullptr);
  EXPECT_EQ(allocations, 5);
  quBlkFreeAll(&pool, countingRelease);
}

TEST(BlockPool, ItemsAreCarvedInAddressOrderAndReusedLastFreedFirst) {
  quBlkPool pool;
  quBlkInit(&pool, 12, 4, 0);
  auto* a = static_cast<char*>(quBlkAlloc(&pool, quSystemAlloc));
  auto* b = static_cast<char*>(quBlkAlloc(&pool, quSystemAlloc));
  EXPECT_EQ(b - a, static_cast<ptrdiff_t>(pool.stride));
  quBlkFree(&pool, a);
  quBlkFree(&pool, b);
  EXPECT_EQ(pool.freeItems, 4);
  EXPECT_EQ(quBlkAlloc(&pool, quSystemAlloc), b);
  EXPECT_EQ(quBlkAlloc(&pool, quSystemAlloc), a);
  // Items are usable over their whole stride.
  std::vector<void*> items;
  for (int i = 0; i < 10; ++i) {
    auto* item = static_cast<char*>(quBlkAlloc(&pool, quSystemAlloc));
    std::fill(item, item + pool.stride, static_cast<char>(i));
    items.push_back(item);
  }
  for (int i = 0; i < 10; ++i) EXPECT_EQ(static_cast<char*>(items[i])[pool.stride - 1], static_cast<char>(i));
  quBlkFreeAll(&pool, quSystemRelease);
}

TEST(BlockPool, AllocatorFailureGivesNone) {
  quBlkPool pool;
  quBlkInit(&pool, 8, 10, 0);
  EXPECT_EQ(quBlkAlloc(&pool, failingAlloc), nullptr);
  EXPECT_EQ(pool.totalItems, 0);
  EXPECT_EQ(pool.freeItems, 0);
  ASSERT_NE(quBlkAlloc(&pool, quSystemAlloc), nullptr);  // the pool is still usable
  quBlkFreeAll(&pool, quSystemRelease);
}

}  // namespace

namespace {

// A pool with a ceiling doubles its blocks up to it and no further.
TEST(BlockPool, DoublingBlocksUpToTheCeiling) {
  quBlkPool pool;
  quBlkInit(&pool, 64, 4, 8);
  pool.maxItemsPerBlock = 20;
  allocations = 0;
  std::vector<int32_t> totals;
  for (int i = 0; i < 4 + 8 + 16 + 20 + 20; ++i) {
    const int32_t before = pool.totalItems;
    ASSERT_NE(quBlkAlloc(&pool, countingAlloc), nullptr);
    if (pool.totalItems != before) totals.push_back(pool.totalItems - before);
  }
  EXPECT_EQ(totals, (std::vector<int32_t>{4, 8, 16, 20, 20}));
  EXPECT_EQ(allocations, 5);
  quBlkFreeAll(&pool, quSystemRelease);
  EXPECT_EQ(pool.totalItems, 0);
}

}  // namespace

namespace {

// Runs give exactly the items, in the order, that single allocations would:
// a freed item alone, then never-used items up to the end of a block, then
// the next block's. Two pools driven alike, one by runs and one by single
// calls, hand out the same offsets from their blocks.
TEST(BlockPool, RunsFollowTheOrderOfSingleAllocations) {
  using RunTaker = int32_t (*)(quBlkPool*, int32_t, quBlkAllocator, void**);
  // The call and its inline form.
  for (const RunTaker takeRun : {RunTaker{quBlkAllocRun}, RunTaker{quBlkTakeRun}}) {
    quBlkPool runs;
    quBlkPool singles;
    for (quBlkPool* p : {&runs, &singles}) {
      quBlkInit(p, 24, 4, 8);
      p->maxItemsPerBlock = 8;
    }
    std::vector<char*> fromRuns;
    std::vector<char*> fromSingles;
    const auto take = [&](int32_t wanted) {
      int32_t got = 0;
      while (got < wanted) {
        void* first = nullptr;
        const int32_t n = takeRun(&runs, wanted - got, quSystemAlloc, &first);
        ASSERT_GE(n, 1);
        for (int32_t i = 0; i < n; ++i) fromRuns.push_back(static_cast<char*>(first) + i * runs.stride);
        got += n;
      }
      for (int32_t i = 0; i < wanted; ++i)
        fromSingles.push_back(static_cast<char*>(quBlkAlloc(&singles, quSystemAlloc)));
    };
    take(3);
    take(5);  // crosses into the second block
    quBlkFree(&runs, fromRuns[1]);
    quBlkFree(&singles, fromSingles[1]);
    take(4);  // the freed item first, alone
    ASSERT_EQ(fromRuns.size(), fromSingles.size());
    EXPECT_EQ(fromRuns[8], fromRuns[1]);
    EXPECT_EQ(fromSingles[8], fromSingles[1]);
    // Same places relative to the first item of each pool's block.
    for (size_t i = 0; i < fromRuns.size(); ++i) {
      const bool firstBlock = i < 4 || i == 8;
      const ptrdiff_t r = fromRuns[i] - (firstBlock ? fromRuns[0] : fromRuns[4]);
      const ptrdiff_t s = fromSingles[i] - (firstBlock ? fromSingles[0] : fromSingles[4]);
      EXPECT_EQ(r, s) << "item " << i;
    }
    EXPECT_EQ(runs.totalItems, singles.totalItems);
    EXPECT_EQ(runs.freeItems, singles.freeItems);
    void* none = nullptr;
    EXPECT_EQ(takeRun(&runs, 0, quSystemAlloc, &none), 0);
    quBlkFreeAll(&runs, quSystemRelease);
    quBlkFreeAll(&singles, quSystemRelease);
    quBlkPool empty;
    quBlkInit(&empty, 8, 4, 0);
    EXPECT_EQ(takeRun(&empty, 3, failingAlloc, &none), 0);
  }
}

}  // namespace

namespace {

// A chain given back at once leaves the free list exactly as freeing its
// items one by one, first to last, would.
TEST(BlockPool, ChainsGoBackInTheOrderOfSingleFrees) {
  quBlkPool chained;
  quBlkPool singles;
  std::vector<void*> a;
  std::vector<void*> b;
  for (auto [p, items] : {std::pair{&chained, &a}, std::pair{&singles, &b}}) {
    quBlkInit(p, 16, 8, 0);
    for (int i = 0; i < 6; ++i) items->push_back(quBlkAlloc(p, quSystemAlloc));
    quBlkFree(p, (*items)[5]);  // an item already free stays behind the chain
  }
  // The chain 3 -> 0 -> 4, linked through the first words.
  auto link = [](void* item, void* next) { std::memcpy(item, &next, sizeof next); };
  link(a[3], a[0]);
  link(a[0], a[4]);
  link(a[4], nullptr);
  EXPECT_EQ(quBlkFreeChain(&chained, a[3]), 3);
  for (int i : {3, 0, 4}) quBlkFree(&singles, b[static_cast<size_t>(i)]);
  EXPECT_EQ(chained.freeItems, singles.freeItems);
  for (int k = 0; k < 4; ++k) {
    const auto place = [](const std::vector<void*>& items, void* item) {
      for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] == item) return static_cast<int>(i);
      }
      return -1;
    };
    EXPECT_EQ(place(a, quBlkAlloc(&chained, quSystemAlloc)), place(b, quBlkAlloc(&singles, quSystemAlloc))) << k;
  }
  EXPECT_EQ(quBlkFreeChain(&chained, nullptr), 0);
  quBlkFreeAll(&chained, quSystemRelease);
  quBlkFreeAll(&singles, quSystemRelease);
}

}  // namespace

namespace {

// Populated blocks are ordinary memory: written whole, released by the
// system release, below and above the size where pages are populated.
TEST(BlockPool, PopulatedBlocksAreOrdinaryMemory) {
  for (size_t bytes : {size_t{4096}, (size_t{1} << 20) + 123, size_t{3} << 20}) {
    auto* block = static_cast<unsigned char*>(quPopulatedAlloc(bytes));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xab, bytes);
    EXPECT_EQ(block[bytes - 1], 0xab);
    quSystemRelease(block);
  }
}

// Populating a range keeps what it holds, written or not, at any offset and
// size (a range below the threshold is left alone).
TEST(BlockPool, PopulatingKeepsContents) {
  const size_t bytes = (size_t{3} << 20) + 777;
  std::vector<unsigned char> memory(bytes);
  for (size_t i = 0; i < bytes; i += 4093) memory[i] = static_cast<unsigned char>(i * 7 + 1);
  const std::vector<unsigned char> before = memory;
  quPopulate(memory.data() + 5, bytes - 5);
  quPopulate(memory.data(), 4096);
  quPopulate(nullptr, bytes);
  EXPECT_EQ(memory, before);
  auto* fresh = static_cast<unsigned char*>(std::calloc(bytes, 1));
  ASSERT_NE(fresh, nullptr);
  quPopulate(fresh, bytes);
  EXPECT_EQ(fresh[0], 0);
  EXPECT_EQ(fresh[bytes / 2], 0);
  EXPECT_EQ(fresh[bytes - 1], 0);
  std::free(fresh);
}

}  // namespace

namespace {

// Blocks made ahead are ordinary memory of the size asked, whether one of
// that size was on its way or not; a pool on the ahead allocator hands out
// its items in the same order as on the system's, through blocks large
// enough to be made ahead.
TEST(BlockPool, BlocksMadeAheadServeLikeTheSystemAllocator) {
  const size_t big = (size_t{1} << 20) + 4096;
  quAheadExpect(big);
  for (size_t bytes : {big, big, size_t{4096}, size_t{2} << 20}) {
    auto* block = static_cast<unsigned char*>(quAheadAlloc(bytes));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5a, bytes);
    EXPECT_EQ(block[bytes - 1], 0x5a);
    quAheadRelease(block);
  }
  // A block handed out while its helper may still be at work is released
  // after it.
  quAheadExpect(big);
  quAheadRelease(quAheadAlloc(big));
  // More sizes than the helper keeps slots for: waiting blocks of other
  // sizes give their slots up, and every block asked for is whole.
  std::vector<unsigned char*> blocks;
  for (size_t k = 0; k < 12; ++k) quAheadExpect(big + k * 4096);
  for (size_t k = 0; k < 12; ++k) {
    blocks.push_back(static_cast<unsigned char*>(quAheadAlloc(big + k * 4096)));
    ASSERT_NE(blocks.back(), nullptr);
    std::memset(blocks.back(), static_cast<int>(k), big + k * 4096);
  }
  for (size_t k = 0; k < 12; ++k) {
    EXPECT_EQ(blocks[k][big + k * 4096 - 1], static_cast<unsigned char>(k));
    quAheadRelease(blocks[k]);
  }
  quBlkPool ahead;
  quBlkPool plain;
  for (quBlkPool* pool : {&ahead, &plain}) {
    quBlkInit(pool, 64, 1024, 8);
    pool->maxItemsPerBlock = 1 << 14;  // blocks of 1 MiB, made ahead past 8 MiB
  }
  // Items numbered by the order they were taken: frees in between must
  // bring the same items back on both pools.
  std::vector<void*> fromAhead;
  std::vector<void*> fromPlain;
  for (int i = 0; i < 200000; ++i) {
    fromAhead.push_back(quBlkAlloc(&ahead, quAheadAlloc));
    fromPlain.push_back(quBlkAlloc(&plain, quSystemAlloc));
    ASSERT_NE(fromAhead.back(), nullptr);
    std::memset(fromAhead.back(), 0, 64);
    if (i % 7 == 3) {
      quBlkFree(&ahead, fromAhead[static_cast<size_t>(i) / 2]);
      quBlkFree(&plain, fromPlain[static_cast<size_t>(i) / 2]);
      fromAhead.push_back(quBlkAlloc(&ahead, quAheadAlloc));
      fromPlain.push_back(quBlkAlloc(&plain, quSystemAlloc));
      EXPECT_EQ(fromAhead.back(), fromAhead[static_cast<size_t>(i) / 2]);
      EXPECT_EQ(fromPlain.back(), fromPlain[static_cast<size_t>(i) / 2]);
    }
  }
  EXPECT_EQ(ahead.totalItems, plain.totalItems);
  EXPECT_EQ(ahead.freeItems, plain.freeItems);
  std::set<void*> distinct(fromAhead.begin(), fromAhead.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(ahead.totalItems - ahead.freeItems));
  quBlkFreeAll(&ahead, quAheadRelease);
  quBlkFreeAll(&plain, quSystemRelease);
}

}  // namespace

namespace {

// A model of a span pool: the free list as a plain pool keeps it, less the
// items of every span that has emptied (other than the newest), which leave
// it at once.
class SpanModel {
 public:
  explicit SpanModel(quBlkPool* pool) : pool_(pool) {}

  static uintptr_t spanOf(const void* item) {
    return reinterpret_cast<uintptr_t>(item) & ~(uintptr_t{kQuSpanBytes} - 1);
  }

  // Takes an item from the pool and checks it is the one the model expects.
  void* take() {
    void* item = quBlkAlloc(pool_, quSystemAlloc);
    EXPECT_NE(item, nullptr);
    if (!freeList_.empty()) {
      EXPECT_EQ(item, freeList_.front());
      freeList_.pop_front();
    } else {
      // A never-used item: the next one of the newest span, or a new span's.
      const uintptr_t span = spanOf(item);
      if (span == newest_) {
        EXPECT_EQ(static_cast<char*>(item) - static_cast<char*>(lastFresh_), static_cast<ptrdiff_t>(pool_->stride));
      } else {
        EXPECT_EQ(carved_.count(span), 0u) << "a span still in use was handed out again";
        EXPECT_TRUE(newest_ == 0 || carved_[newest_] == pool_->itemsPerBlock);
        newest_ = span;
      }
      ++carved_[span];
      lastFresh_ = item;
    }
    live_.push_back(item);
    return item;
  }

  // Gives back live item i.
  void give(size_t i) {
    void* item = live_[i];
    live_.erase(live_.begin() + static_cast<ptrdiff_t>(i));
    quBlkFree(pool_, item);
    noteFreed(item);
  }

  // Gives back live items as one chain, in the order given.
  void giveChain(std::vector<size_t> picks) {
    std::vector<void*> chain;
    std::sort(picks.rbegin(), picks.rend());
    for (size_t i : picks) {
      chain.push_back(live_[i]);
      live_.erase(live_.begin() + static_cast<ptrdiff_t>(i));
    }
    for (size_t k = 0; k < chain.size(); ++k) {
      void* next = k + 1 < chain.size() ? chain[k + 1] : nullptr;
      std::memcpy(chain[k], &next, sizeof next);
    }
    EXPECT_EQ(quBlkFreeChain(pool_, chain.empty() ? nullptr : chain[0]), static_cast<int64_t>(chain.size()));
    for (void* item : chain) noteFreed(item);
  }

  void checkCounts() const {
    EXPECT_EQ(pool_->totalItems, static_cast<int32_t>(carved_.size()) * pool_->itemsPerBlock);
    EXPECT_EQ(pool_->totalItems - pool_->freeItems, static_cast<int32_t>(live_.size()));
  }

  // The pool's count of the items heading its free list from one span, if
  // it keeps one, names those items exactly and the item below them.
  void checkHeadRun() const {
    if (pool_->headRun <= 0) return;
    ASSERT_GE(freeList_.size(), static_cast<size_t>(pool_->headRun));
    auto it = freeList_.begin();
    const uintptr_t span = spanOf(*it);
    for (int32_t k = 0; k < pool_->headRun; ++k, ++it) ASSERT_EQ(spanOf(*it), span) << k;
    EXPECT_EQ(pool_->belowRun, it == freeList_.end() ? nullptr : *it);
  }

  size_t liveCount() const { return live_.size(); }
  void* item(size_t i) const { return live_[i]; }
  size_t find(const void* item) const {
    return static_cast<size_t>(std::find(live_.begin(), live_.end(), item) - live_.begin());
  }
  size_t spanCount() const { return carved_.size(); }

 private:
  void noteFreed(void* item) {
    freeList_.push_front(item);
    const uintptr_t span = spanOf(item);
    const auto freeInSpan =
        std::count_if(freeList_.begin(), freeList_.end(), [span](void* f) { return spanOf(f) == span; });
    if (span != newest_ && freeInSpan == pool_->itemsPerBlock) {
      freeList_.remove_if([span](void* f) { return spanOf(f) == span; });
      carved_.erase(span);
    }
  }

  quBlkPool* pool_;
  std::list<void*> freeList_;
  std::vector<void*> live_;
  std::map<uintptr_t, int32_t> carved_;  // items handed out at least once, by span
  uintptr_t newest_ = 0;
  void* lastFresh_ = nullptr;
};

// Frees in any order, singly and as chains, across many spans: every item
// handed out is the one the model names, the counts agree, and the spans of
// a population given back in the order it was made all go (but the newest).
TEST(SpanPool, KeepsTheFreeListOrderAndGivesEmptySpansBack) {
  quBlkPool pool;
  quBlkInit(&pool, 8000, 0, 8);  // about 130 items a span
  ASSERT_TRUE(quBlkUseSpans(&pool));
  ASSERT_GT(pool.itemsPerBlock, 100);
  SpanModel model(&pool);
  uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int step = 0; step < 6000; ++step) {
    const uint32_t r = next() % 100;
    if (r < 55 || model.liveCount() == 0) {
      (void)model.take();
    } else if (r < 95) {
      model.give(next() % model.liveCount());
    } else {
      std::set<size_t> picks;
      for (int k = 0; k < 5 && picks.size() < model.liveCount(); ++k) picks.insert(next() % model.liveCount());
      model.giveChain({picks.begin(), picks.end()});
    }
    model.checkHeadRun();
  }
  model.checkCounts();
  // Two spans given back interleaved, each pair of the older one in falling
  // order: the older empties with its items spread through the list, next
  // to each other and to the younger one's, and the younger's remain in
  // order.
  while (model.liveCount() > 0) model.give(model.liveCount() - 1);
  const auto perSpan = static_cast<size_t>(pool.itemsPerBlock);
  for (size_t i = 0; i < 3 * perSpan; ++i) (void)model.take();
  std::vector<void*> older;
  std::vector<void*> younger;
  for (size_t i = 0; i < model.liveCount(); ++i) {
    void* item = model.item(i);
    if (SpanModel::spanOf(item) == SpanModel::spanOf(model.item(0))) older.push_back(item);
    if (SpanModel::spanOf(item) == SpanModel::spanOf(model.item(perSpan + 1))) younger.push_back(item);
  }
  ASSERT_EQ(older.size(), perSpan);
  for (size_t k = 0; k < perSpan; ++k) {
    void* pick = older[k % 2 == 0 ? std::min(k + 1, perSpan - 1) : k - 1];
    if (k + 1 == perSpan && perSpan % 2 == 1) pick = older[k];
    model.give(model.find(pick));
    if (k < younger.size() / 2) model.give(model.find(younger[k]));
    model.checkHeadRun();
  }
  model.checkCounts();
  for (int i = 0; i < pool.itemsPerBlock; ++i) (void)model.take();
  model.checkCounts();
  // Thousands made one after another and given back in that order, as a
  // mesh load frees a read model: the spans leave the pool and wait with
  // their pages for the next ones wanted, or, while a return is open, go
  // back to the system but for a few.
  for (const bool returning : {false, true}) {
    SCOPED_TRACE(returning ? "returning" : "keeping");
    while (model.liveCount() > 0) model.give(model.liveCount() - 1);
    const int64_t mappedBefore = quMappedSpanCount();
    for (int i = 0; i < 12 * pool.itemsPerBlock; ++i) (void)model.take();
    const int64_t mappedFull = quMappedSpanCount();
    EXPECT_LE(mappedFull, mappedBefore + 12 + 1);
    const size_t spansFilled = model.spanCount();
    if (returning) quOpenSpanReturn();
    while (model.liveCount() > 0) model.give(0);
    if (returning) quCloseSpanReturn();
    model.checkCounts();
    EXPECT_EQ(model.spanCount(), 1u);
    EXPECT_EQ(pool.totalItems, pool.itemsPerBlock);
    EXPECT_GE(spansFilled, 12u);
    if (returning) {
      EXPECT_LE(quMappedSpanCount(), 1 + 8 + 1) << "emptied spans beyond the few kept go back to the system";
    } else {
      EXPECT_EQ(quMappedSpanCount(), mappedFull) << "emptied spans keep their pages";
    }
  }
  for (int i = 0; i < 3 * pool.itemsPerBlock; ++i) (void)model.take();  // and the pool serves on
  model.checkCounts();
  quBlkFreeAll(&pool, quSystemRelease);
  EXPECT_EQ(pool.totalItems, 0);
  EXPECT_EQ(pool.blockChain, nullptr);
  EXPECT_TRUE(pool.onSpans);
}

// Items announced before they are taken come exactly as unannounced ones
// would, each span's whole room usable, and the spans made ahead for them
// are the ones they need: none more when the announcement is kept, a few
// at most when fewer are taken (a list cut short).
TEST(SpanPool, AnnouncedItemsComeAsTheyWouldWithTheSpansTheyNeed) {
  const struct {
    const char* name;
    double before;     // spans' worth taken before the announcement
    double announced;  // spans' worth announced
    double taken;      // spans' worth then taken
  } cases[] = {
      {"into an empty pool", 0, 3.5, 3.5},
      {"a pool with room left", 1.25, 6, 6},
      {"fewer taken than announced", 0, 12, 2},
      {"fewer announced than taken", 0.5, 1, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quBlkPool pool;
    quBlkInit(&pool, 8000, 0, 8);
    ASSERT_TRUE(quBlkUseSpans(&pool));
    SpanModel model(&pool);
    const int32_t perSpan = pool.itemsPerBlock;
    const auto items = [perSpan](double spans) { return static_cast<int32_t>(spans * perSpan); };
    for (int32_t i = 0; i < items(c.before); ++i) (void)model.take();
    const int64_t mappedBefore = quMappedSpanCount();
    const int32_t room = pool.freeItems;
    quBlkExpectItems(&pool, items(c.announced));
    for (int32_t i = 0; i < items(c.taken); ++i) std::memset(model.take(), 0x5a, pool.stride);
    model.checkCounts();
    const auto spansFor = [perSpan](int64_t n) { return n <= 0 ? 0 : (n + perSpan - 1) / perSpan; };
    const int64_t needed = spansFor(std::max(items(c.announced), items(c.taken)) - room);
    const int64_t takenSpans = spansFor(items(c.taken) - room);
    EXPECT_LE(quMappedSpanCount() - mappedBefore, std::min<int64_t>(needed, takenSpans + 4));
    quBlkFreeAll(&pool, quSystemRelease);
  }
}

// Takes into `drain` every span that waits for a pool (kept empty or made
// ahead, left by whatever ran before in the process) until one is mapped
// for it, so that the next spans wanted are mapped for their pool. Due
// while spans ahead are held.
void takeWaitingSpans(quBlkPool* drain) {
  quBlkInit(drain, 8000, 0, 8);
  ASSERT_TRUE(quBlkUseSpans(drain));
  for (;;) {
    const int64_t before = quMappedSpanCount();
    for (int32_t i = 0; i < drain->itemsPerBlock; ++i) ASSERT_NE(quBlkAlloc(drain, quSystemAlloc), nullptr);
    if (quMappedSpanCount() > before) return;
  }
}

// Items go back to the pool that made them, whichever span pool is named;
// pools that cannot take spans are refused and left as they were.
// A pool of many spans has its next one made ahead, but not while spans
// ahead are held: each of those spans is made when it is wanted, and once
// the hold is released the pool makes them ahead again.
TEST(SpanPool, HeldSpansAheadAreMadeOnlyWhenWanted) {
  quBlkPool pool;
  quBlkInit(&pool, 8000, 0, 8);
  ASSERT_TRUE(quBlkUseSpans(&pool));
  SpanModel model(&pool);
  const int32_t perSpan = pool.itemsPerBlock;
  const auto fill = [&](int spans) {
    const int64_t before = quMappedSpanCount();
    for (int32_t i = 0; i < spans * perSpan; ++i) (void)model.take();
    return quMappedSpanCount() - before;
  };
  quHoldSpansAhead();
  quHoldSpansAhead();
  quBlkPool drain;
  takeWaitingSpans(&drain);
  EXPECT_LE(fill(10), 10) << "no span waits ahead of the pool";
  quReleaseSpansAhead();
  EXPECT_LE(fill(1), 1) << "holds nest";
  quReleaseSpansAhead();
  quReleaseSpansAhead();  // one too many changes nothing
  EXPECT_EQ(fill(1), 2) << "the span after this one is made ahead again";
  EXPECT_EQ(fill(1), 1);
  model.checkCounts();
  quBlkFreeAll(&pool, quSystemRelease);
  quBlkFreeAll(&drain, quSystemRelease);
}

TEST(SpanPool, ItemsGoBackToTheirOwnPool) {
  quBlkPool a;
  quBlkPool b;
  for (quBlkPool* p : {&a, &b}) {
    quBlkInit(p, 64, 0, 8);
    ASSERT_TRUE(quBlkUseSpans(p));
  }
  void* fromA = quBlkAlloc(&a, quSystemAlloc);
  void* fromB = quBlkAlloc(&b, quSystemAlloc);
  quBlkFree(&b, fromA);
  EXPECT_EQ(a.freeList, fromA);
  EXPECT_EQ(b.freeList, nullptr);
  EXPECT_EQ(quBlkAlloc(&a, quSystemAlloc), fromA);
  EXPECT_EQ(quBlkTake(&b, quSystemAlloc), static_cast<char*>(fromB) + b.stride);
  quBlkFreeAll(&a, quSystemRelease);
  quBlkFreeAll(&b, quSystemRelease);

  quBlkPool used;
  quBlkInit(&used, 64, 4, 8);
  void* item = quBlkAlloc(&used, quSystemAlloc);
  EXPECT_FALSE(quBlkUseSpans(&used));  // not empty
  quBlkFree(&used, item);
  quBlkFreeAll(&used, quSystemRelease);
  quBlkPool narrow;
  quBlkInit(&narrow, 8, 4, 8);
  EXPECT_FALSE(quBlkUseSpans(&narrow));  // no room for two links
  quBlkPool huge;
  quBlkInit(&huge, static_cast<uint32_t>(kQuSpanBytes), 4, 8);
  EXPECT_FALSE(quBlkUseSpans(&huge));
  EXPECT_FALSE(huge.onSpans);
  EXPECT_EQ(huge.itemsPerBlock, 4);
}

}  // namespace

namespace {

bool inNearRange(const void* item) {
  const auto at = reinterpret_cast<uintptr_t>(item);
  const auto base = reinterpret_cast<uintptr_t>(quNearBase());
  return at > base && at - base < kQuNearBytes;
}

// A pool on near spans has every item inside the one near range, at an
// offset of 32 bits in 8-byte units, also after its spans were given back
// and taken again; the spans of other pools never lie there, even where the
// near pool's emptied spans wait (and the other way round), kept or
// returned.
TEST(SpanPool, NearSpansStayInTheirRangeApartFromOthers) {
  quBlkPool nearPool;
  quBlkPool farPool;
  quBlkInit(&nearPool, 56, 0, 8);
  quBlkInit(&farPool, 56, 0, 8);
  ASSERT_TRUE(quBlkUseNearSpans(&nearPool));
  ASSERT_TRUE(quBlkUseSpans(&farPool));
  ASSERT_NE(quNearBase(), nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(quNearBase()) % kQuSpanBytes, 0u);
  const int perSpan = nearPool.itemsPerBlock;
  for (const bool returning : {false, true}) {
    SCOPED_TRACE(returning ? "returning" : "keeping");
    std::vector<void*> nearItems;
    std::vector<void*> farItems;
    for (int i = 0; i < 4 * perSpan; ++i) nearItems.push_back(quBlkAlloc(&nearPool, quSystemAlloc));
    if (returning) quOpenSpanReturn();
    for (void* item : nearItems) quBlkFree(&nearPool, item);
    // note: the far pool now asks for spans while the near pool's wait.
    for (int i = 0; i < 4 * perSpan; ++i) farItems.push_back(quBlkAlloc(&farPool, quSystemAlloc));
    for (void* item : farItems) quBlkFree(&farPool, item);
    if (returning) quCloseSpanReturn();
    nearItems.clear();
    farItems.clear();
    for (int i = 0; i < 4 * perSpan; ++i) nearItems.push_back(quBlkAlloc(&nearPool, quSystemAlloc));
    for (int i = 0; i < 4 * perSpan; ++i) farItems.push_back(quBlkAlloc(&farPool, quSystemAlloc));
    for (void* item : nearItems) {
      ASSERT_NE(item, nullptr);
      ASSERT_TRUE(inNearRange(item));
      const uintptr_t offset = reinterpret_cast<uintptr_t>(item) - reinterpret_cast<uintptr_t>(quNearBase());
      ASSERT_EQ(offset % 8, 0u);
      ASSERT_LE(offset / 8, uintptr_t{UINT32_MAX});
    }
    for (void* item : farItems) {
      ASSERT_NE(item, nullptr);
      ASSERT_FALSE(inNearRange(item));
    }
    for (void* item : nearItems) quBlkFree(&nearPool, item);
    for (void* item : farItems) quBlkFree(&farPool, item);
    // Every item is back once: a pool that took one twice (or lost one)
    // counts more (or fewer) free items than it carved.
    for (const quBlkPool* pool : {&nearPool, &farPool}) {
      EXPECT_EQ(pool->freeItems, pool->totalItems);
      EXPECT_EQ(pool->totalItems, perSpan);  // all but the newest span left
    }
  }
  EXPECT_TRUE(nearPool.nearSpans);
  EXPECT_FALSE(farPool.nearSpans);
  quBlkFreeAll(&nearPool, quSystemRelease);
  quBlkFreeAll(&farPool, quSystemRelease);
  quBlkPool narrow;
  quBlkInit(&narrow, 8, 4, 8);
  EXPECT_FALSE(quBlkUseNearSpans(&narrow));  // no room for two links
  EXPECT_FALSE(narrow.nearSpans);
}

}  // namespace

namespace {

// Under a limit on address space far below the full near range, a smaller
// range is reserved and serves its pool, part after part of it.
TEST(SpanPool, ALimitOnAddressSpaceGivesASmallerNearRange) {
  if (quNearBase() != nullptr) GTEST_SKIP() << "the near range was reserved before the limit";
  constexpr size_t kRoom = size_t{3} << 30;
  std::string skip;
  const std::optional<int> status = kqttest::runUnderAddressLimit(
      kRoom,
      [] {
        quBlkPool pool;
        quBlkInit(&pool, 56, 0, 8);
        if (!quBlkUseNearSpans(&pool)) return 4;
        const auto base = reinterpret_cast<uintptr_t>(quNearBase());
        // note: past the first 64 spans, so the range is opened more than once.
        for (int i = 0; i < 70 * pool.itemsPerBlock; ++i) {
          void* item = quBlkAlloc(&pool, quSystemAlloc);
          if (item == nullptr) return 5;
          const uintptr_t offset = reinterpret_cast<uintptr_t>(item) - base;
          if (offset == 0 || offset >= kRoom) return 6;
          std::memset(item, 1, 56);
        }
        quBlkFreeAll(&pool, quSystemRelease);
        return 0;
      },
      &skip);
  if (!status) GTEST_SKIP() << skip;
  EXPECT_EQ(*status, 0);
}

// Resident pages of the process.
long residentPages() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  long size = 0;
  long resident = -1;
  if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = -1;
  std::fclose(statm);
  return resident;
}

// A process whose near-span items are read no more: leaving the range gives
// their pages back while the caller goes on, no near span is given out from
// then on (a pool gets no item rather than one without access), and the
// process still ends cleanly (its end waits for the helper).
TEST(SpanPool, LeavingTheNearRangeGivesItsPagesBack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        constexpr long kPageBytes = 4096;
        constexpr int kSpans = 24;
        quBlkPool pool;
        quBlkInit(&pool, 64, 0, 8);
        if (!quBlkUseNearSpans(&pool)) std::_Exit(3);
        for (int i = 0; i < kSpans * pool.itemsPerBlock; ++i) {
          void* item = quBlkAlloc(&pool, quSystemAlloc);
          if (item == nullptr) std::_Exit(4);
          std::memset(item, 1, 64);
        }
        const long before = residentPages();
        if (before < 0) std::_Exit(5);
        if (!quLeaveNearRange()) std::_Exit(6);
        if (quLeaveNearRange()) std::_Exit(7);  // once only
        const long wanted = before - (kSpans - 2) * static_cast<long>(kQuSpanBytes) / kPageBytes;
        bool dropped = false;
        for (int wait = 0; wait < 400 && !dropped; ++wait) {
          dropped = residentPages() <= wanted;
          if (!dropped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!dropped) std::_Exit(8);
        quBlkPool later;
        quBlkInit(&later, 64, 0, 8);
        if (quBlkUseNearSpans(&later) && quBlkAlloc(&later, quSystemAlloc) != nullptr) std::_Exit(9);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
