// Record space of the mesh: references and addresses, reuse of given-back
// records, growth over many commit steps, and a reset.
#include "ptool/ptmarena.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/addrlimit.h"

namespace {

uintptr_t address(const void* p) {
  return reinterpret_cast<uintptr_t>(p);
}

TEST(PtMArena, ReferencesNameRecordsWithoutTheArena) {
  QptArena arena;
  qptArenaInit(&arena);
  EXPECT_EQ(address(arena.base) % kQptArenaBytes, 0u);
  EXPECT_EQ(qptArenaRef(nullptr), 0u);
  EXPECT_EQ(qptArenaAt(arena.base, 0), nullptr);
  // note: enough records to pass several commit steps (the first is 64 KiB).
  std::vector<char*> records;
  std::set<uintptr_t> seen;
  for (int i = 0; i < 40000; ++i) {
    auto* t = static_cast<char*>(qptArenaTakeTriangle(&arena, "full\n"));
    auto* c = static_cast<char*>(qptArenaTakeConnection(&arena, "full\n"));
    // note: records follow one another from the range's start.
    const uintptr_t start = address(arena.base);
    ASSERT_EQ((address(t) - start) % kQptArenaTriangleBytes, 0u);
    ASSERT_EQ((address(c) - start) % kQptArenaConnectionBytes, 0u);
    // note: the mesh tells a triangle's own connections (4, 8 and 12 bytes
    // past a 16-byte boundary) from these by where they lie.
    ASSERT_EQ(address(c) % 16, 0u);
    for (char* r : {t, c}) {
      const uint32_t ref = qptArenaRef(r);
      ASSERT_NE(ref, 0u);
      // Any address inside the range finds the record, even one of another record.
      ASSERT_EQ(qptArenaAt(r, ref), r);
      ASSERT_EQ(qptArenaAt(arena.base + 8, ref), r);
      ASSERT_TRUE(seen.insert(address(r)).second) << "record handed out twice";
    }
    std::memset(t, 0x5a, kQptArenaTriangleBytes);
    std::memset(c, 0xa5, kQptArenaConnectionBytes);
    records.push_back(t);
    records.push_back(c);
  }
  // Records given back come out again, newest first, before new room is used.
  const size_t topBefore = arena.top;
  qptArenaGiveTriangle(&arena, records[0]);
  qptArenaGiveTriangle(&arena, records[2]);
  qptArenaGiveConnection(&arena, records[1]);
  EXPECT_EQ(qptArenaTakeTriangle(&arena, "full\n"), records[2]);
  EXPECT_EQ(qptArenaTakeTriangle(&arena, "full\n"), records[0]);
  EXPECT_EQ(qptArenaTakeConnection(&arena, "full\n"), records[1]);
  EXPECT_EQ(arena.top, topBefore);
  // A reset forgets everything: the space starts again, with zeroed memory.
  qptArenaReset(&arena);
  auto* again = static_cast<const unsigned char*>(qptArenaTakeTriangle(&arena, "full\n"));
  EXPECT_EQ(static_cast<const void*>(again), records[0]);
  for (size_t i = 0; i < kQptArenaTriangleBytes; ++i) ASSERT_EQ(again[i], 0) << "byte " << i;
  qptArenaRelease(&arena);
  EXPECT_EQ(arena.base, nullptr);
}

// Past the first steps the next one is made ahead, its pages populated by
// a helper thread while records are taken: every record reads zero until
// it is written, through resets that come while the helper may be at work.
TEST(PtMArena, StepsMadeAheadReadZeroUntilWrittenThroughResets) {
  QptArena arena;
  qptArenaInit(&arena);
  const unsigned char zero[kQptArenaTriangleBytes] = {};
  for (int round = 1; round <= 3; ++round) {
    while (arena.top < (size_t{24} << 20)) {
      auto* t = static_cast<unsigned char*>(qptArenaTakeTriangle(&arena, "full\n"));
      ASSERT_EQ(std::memcmp(t, zero, sizeof zero), 0) << "round " << round << " at " << arena.top;
      std::memset(t, round, kQptArenaTriangleBytes);
    }
    EXPECT_GT(arena.committed, arena.ready) << "the next step is made ahead";
    EXPECT_LE(arena.committed - arena.top, size_t{4} << 20) << "one step ahead, no more";
    qptArenaReset(&arena);
  }
  qptArenaRelease(&arena);
}

// Resident pages of [from, to) of the range (page-aligned from).
size_t residentPages(const QptArena& arena, size_t from, size_t to) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  from = (from + page - 1) / page * page;
  if (to <= from) return 0;
  std::vector<unsigned char> in((to - from + page - 1) / page);
  if (mincore(arena.base + from, to - from, in.data()) != 0) return SIZE_MAX;
  size_t n = 0;
  for (unsigned char c : in) n += c & 1;
  return n;
}

// Records announced ahead populate no page past them, however many steps
// they take; records past the count, and those after the announcement
// ends, still come zeroed, and the steps are made ahead again.
TEST(PtMArena, AnnouncedRecordsPopulateNoPagePastThem) {
  QptArena arena;
  qptArenaInit(&arena);
  const unsigned char zero[kQptArenaTriangleBytes] = {};
  const auto take = [&](size_t n) {
    for (size_t i = 0; i < n; ++i) {
      auto* t = static_cast<unsigned char*>(qptArenaTakeTriangle(&arena, "full\n"));
      ASSERT_EQ(std::memcmp(t, zero, sizeof zero), 0) << i;
      std::memset(t, 7, kQptArenaTriangleBytes);
    }
  };
  take(1000);
  constexpr size_t kAnnounced = 150000;  // about 7 MiB: several steps of the largest size
  qptArenaExpect(&arena, kAnnounced);
  const size_t end = arena.top + kAnnounced * kQptArenaTriangleBytes;
  take(kAnnounced);
  ASSERT_EQ(arena.top, end);
  EXPECT_GT(arena.committed, arena.top) << "the room of the step stays made";
  EXPECT_EQ(residentPages(arena, arena.top, arena.committed), 0u) << "no page past the records";
  take(5000);  // past the count
  qptArenaExpect(&arena, 0);
  take(100000);
  EXPECT_GT(arena.committed, arena.ready) << "the next step is made ahead again";
  qptArenaReset(&arena);
  take(10);
  qptArenaRelease(&arena);
}

// The piece a record lies in.
size_t pieceOf(const QptArena& arena, const void* record) {
  return static_cast<size_t>(static_cast<const char*>(record) - arena.base) / kQptArenaPieceBytes;
}

bool readsZero(const void* record) {
  const unsigned char zero[kQptArenaTriangleBytes] = {};
  return std::memcmp(record, zero, sizeof zero) == 0;
}

// While a return is open, a piece goes back to the system (its memory
// reads zero) exactly when every record handed out in it has been given
// back in it: records on the free chain from before, a connection piece,
// the header and the top's piece keep theirs; records given back are not
// taken again, and the free chain from before still works. A reset after
// it starts clean.
TEST(PtMArena, AReturnGivesBackOnlyWhollyGivenPieces) {
  constexpr size_t kPer = kQptArenaPieceBytes / kQptArenaTriangleBytes;
  QptArena arena;
  qptArenaInit(&arena);
  std::vector<std::vector<char*>> byPiece(7);
  char* connection = nullptr;
  while (arena.top < 6 * kQptArenaPieceBytes + kQptArenaPieceBytes / 2) {
    // note: one connection piece lies in piece 4.
    if (connection == nullptr && arena.top >= 4 * kQptArenaPieceBytes + 1000) {
      connection = static_cast<char*>(qptArenaTakeConnection(&arena, "full\n"));
      std::memset(connection, 0x33, kQptArenaConnectionBytes);
      continue;
    }
    auto* t = static_cast<char*>(qptArenaTakeTriangle(&arena, "full\n"));
    std::memset(t, 0x5a, kQptArenaTriangleBytes);
    byPiece[pieceOf(arena, t)].push_back(t);
  }
  ASSERT_EQ(byPiece[0].size(), kPer - 1) << "the header takes a record's room";
  ASSERT_EQ(byPiece[1].size(), kPer);
  ASSERT_EQ(pieceOf(arena, connection), 4u);
  ASSERT_EQ(byPiece[6].size(), kPer / 2);
  // Two records of piece 2 on the free chain before the return opens.
  qptArenaGiveTriangle(&arena, byPiece[2][5]);
  qptArenaGiveTriangle(&arena, byPiece[2][9]);
  qptArenaOpenReturn(&arena);
  const size_t topBefore = arena.top;
  const size_t piece = kQptArenaPieceBytes;
  for (char* t : byPiece[0]) qptArenaGiveTriangle(&arena, t);
  EXPECT_EQ(arena.returnedBytes, 0u) << "the header's piece stays";
  for (char* t : byPiece[1]) qptArenaGiveTriangle(&arena, t);
  EXPECT_EQ(arena.returnedBytes, piece);
  EXPECT_TRUE(readsZero(byPiece[1][0]) && readsZero(byPiece[1][kPer - 1])) << "its pages went back";
  for (size_t i = 0; i < kPer; ++i) {
    if (i != 5 && i != 9) qptArenaGiveTriangle(&arena, byPiece[2][i]);
  }
  EXPECT_EQ(arena.returnedBytes, piece) << "chained records hold their piece";
  EXPECT_EQ(qptArenaTakeTriangle(&arena, "full\n"), byPiece[2][9]);
  EXPECT_EQ(qptArenaTakeTriangle(&arena, "full\n"), byPiece[2][5]);
  EXPECT_EQ(arena.top, topBefore);
  qptArenaGiveTriangle(&arena, byPiece[2][5]);
  qptArenaGiveTriangle(&arena, byPiece[2][9]);
  EXPECT_EQ(arena.returnedBytes, 2 * piece);
  for (size_t i = 1; i < kPer; ++i) qptArenaGiveTriangle(&arena, byPiece[3][i]);
  EXPECT_EQ(arena.returnedBytes, 2 * piece) << "one live record holds its piece";
  EXPECT_EQ(static_cast<unsigned char>(byPiece[3][0][40]), 0x5a) << "and its bytes";
  for (char* t : byPiece[4]) qptArenaGiveTriangle(&arena, t);
  EXPECT_EQ(arena.returnedBytes, 2 * piece) << "a connection piece holds its piece";
  EXPECT_EQ(static_cast<unsigned char>(connection[4]), 0x33);
  for (char* t : byPiece[6]) qptArenaGiveTriangle(&arena, t);
  EXPECT_EQ(arena.returnedBytes, 2 * piece) << "the top's piece may get records yet";
  auto* fresh = static_cast<char*>(qptArenaTakeTriangle(&arena, "full\n"));
  EXPECT_EQ(fresh, arena.base + topBefore) << "records given back in a return are not taken again";
  qptArenaCloseReturn(&arena);
  EXPECT_EQ(arena.returnDepth, 0);
  qptArenaReset(&arena);
  EXPECT_EQ(arena.returnedBytes, 2 * piece) << "counted since init";
  for (size_t i = 0; i < 3 * kPer; ++i) {
    auto* t = static_cast<char*>(qptArenaTakeTriangle(&arena, "full\n"));
    ASSERT_TRUE(readsZero(t)) << i;
    std::memset(t, 1, kQptArenaTriangleBytes);
  }
  qptArenaRelease(&arena);
}

// A page that two pieces share goes back with the later of the two to be
// given back in a return; the first one's part of it reads zero at once.
TEST(PtMArena, APageTwoPiecesShareGoesBackWithTheLater) {
  constexpr size_t kPer = kQptArenaPieceBytes / kQptArenaTriangleBytes;
  constexpr size_t kPage = 4096;
  static_assert(kQptArenaPieceBytes % kPage != 0, "the pieces share pages");
  QptArena arena;
  qptArenaInit(&arena);
  std::vector<std::vector<char*>> byPiece(5);
  while (arena.top < 4 * kQptArenaPieceBytes + kQptArenaPieceBytes / 2) {
    auto* t = static_cast<char*>(qptArenaTakeTriangle(&arena, "full\n"));
    std::memset(t, 0x5a, kQptArenaTriangleBytes);
    byPiece[pieceOf(arena, t)].push_back(t);
  }
  ASSERT_EQ(byPiece[2].size(), kPer);
  // note: pieces 2 and 3 share the page around their boundary.
  const size_t boundary = 3 * kQptArenaPieceBytes;
  const size_t shared = boundary / kPage * kPage;
  ASSERT_NE(shared, boundary);
  qptArenaOpenReturn(&arena);
  for (char* t : byPiece[3]) qptArenaGiveTriangle(&arena, t);
  EXPECT_EQ(residentPages(arena, shared, shared + kPage), 1u) << "piece 2 still uses it";
  EXPECT_TRUE(readsZero(byPiece[3][0]));
  EXPECT_EQ(static_cast<unsigned char>(byPiece[2][kPer - 1][0]), 0x5a);
  EXPECT_EQ(residentPages(arena, boundary + kPage, 4 * kQptArenaPieceBytes / kPage * kPage), 0u);
  for (char* t : byPiece[2]) qptArenaGiveTriangle(&arena, t);
  EXPECT_EQ(residentPages(arena, shared, shared + kPage), 0u) << "it went with piece 2";
  EXPECT_TRUE(readsZero(byPiece[2][0]) && readsZero(byPiece[2][kPer - 1]));
  EXPECT_EQ(arena.returnedBytes, 2 * kQptArenaPieceBytes);
  qptArenaCloseReturn(&arena);
  qptArenaRelease(&arena);
}

TEST(PtMArena, TwoArenasKeepTheirOwnReferences) {
  QptArena a;
  QptArena b;
  qptArenaInit(&a);
  qptArenaInit(&b);
  void* ta = qptArenaTakeTriangle(&a, "full\n");
  void* tb = qptArenaTakeTriangle(&b, "full\n");
  // The first records of two arenas have the same reference, each found
  // from its own arena's addresses.
  ASSERT_EQ(qptArenaRef(ta), qptArenaRef(tb));
  EXPECT_EQ(qptArenaAt(a.base, qptArenaRef(ta)), ta);
  EXPECT_EQ(qptArenaAt(b.base, qptArenaRef(tb)), tb);
  EXPECT_NE(ta, tb);
  qptArenaRelease(&a);
  qptArenaRelease(&b);
}

// Under a limit on address space far below the full range, a smaller
// range is reserved, aligned to the full range's size, and serves records.
TEST(PtMArena, ALimitOnAddressSpaceGivesASmallerRange) {
  std::string skip;
  const std::optional<int> status = kqttest::runUnderAddressLimit(
      size_t{3} << 30,
      [] {
        QptArena arena;
        qptArenaInit(&arena);
        if (arena.limit >= kQptArenaBytes || arena.limit == 0) return 4;
        if (reinterpret_cast<uintptr_t>(arena.base) % kQptArenaBytes != 0) return 5;
        for (int i = 0; i < 100000; ++i) {
          void* t = qptArenaTakeTriangle(&arena, "full\n");
          if (qptArenaAt(t, qptArenaRef(t)) != t) return 6;
          std::memset(t, 1, kQptArenaTriangleBytes);
        }
        qptArenaRelease(&arena);
        return 0;
      },
      &skip);
  if (!status) GTEST_SKIP() << skip;
  EXPECT_EQ(*status, 0);
}

}  // namespace
