// Materials: the same-name rule (kept record, message, silent cases), lookup
// after the last ':', version-1 names bit for bit, name composition and the
// comparison rules.
#include "pfile/pfmater.h"

#include <gtest/gtest.h>

#include <limits>
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pfile/support/modelfixture.h"
#include "util/pgeneral.h"

namespace {

using kqtmodel::heapText;
using kqtmodel::Log;

qpfMaterial* named(const char* name) {
  qpfMaterial* m = qpfCreateMaterial();
  qpfSetMaterialName(m, heapText(name));
  return m;
}

TEST(Materials, DefaultsOfANewMaterial) {
  qpfMaterial* m = qpfCreateMaterial();
  float c[4] = {};
  qpfGetMaterialAmbient(m, c);
  EXPECT_EQ(c[0], 1.0f);
  EXPECT_EQ(c[3], 0.0f);
  qpfGetMaterialSpecular(m, c);
  EXPECT_EQ(c[0], 0.0f);
  EXPECT_EQ(c[3], 1.0f);
  qpfGetMaterialOpacity(m, c);
  EXPECT_EQ(c[2], 1.0f);
  char* texture = nullptr;
  EXPECT_EQ(qpfGetMaterialTexture(m, &texture), 0);
  EXPECT_EQ(texture, nullptr);
  qpfFreeMaterial(m);
}

TEST(Materials, SameNameKeepsThePresentRecord) {
  qpfFilePtr file(qpfNewFile("mats.hqv"));
  qpfMaterial* red = named("red");
  ASSERT_EQ(qpfAddMaterial(file.get(), red), red);
  {
    Log log;
    qpfMaterial* twin = named("red");
    EXPECT_EQ(qpfAddMaterial(file.get(), twin), red);  // equal: silent
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(qpfGetMaterialParent(twin), nullptr);  // still the caller's
    qpfFreeMaterial(twin);
  }
  {
    Log log;
    qpfMaterial* other = named("red");
    qpfSetMaterialDiffuse(other, 0.5f, 1, 1, 0);
    EXPECT_EQ(qpfAddMaterial(file.get(), other), red);
    EXPECT_EQ(qpgLogState.lastError, kErrWriter);
    EXPECT_EQ(log.text(),
              "prog Error: 2 materials with the same name [red] but different characturistics in file "
              "[mats.hqv].\n!!! NEW MATERIAL IGNORED!!!\n");
    qpfFreeMaterial(other);
  }
  {
    // The lookup uses the part after the last ':', the comparison the whole
    // names: lib:red finds red and differs from it.
    Log log;
    qpfMaterial* qualified = named("lib:red");
    EXPECT_EQ(qpfAddMaterial(file.get(), qualified), red);
    EXPECT_NE(log.text().find("same name [lib:red]"), std::string::npos);
    qpfFreeMaterial(qualified);
  }
  {
    Log log;
    qpfMaterial* nameless = qpfCreateMaterial();
    EXPECT_EQ(qpfAddMaterial(file.get(), nameless), nullptr);
    EXPECT_EQ(qpgLogState.lastError, kErrNullName);
    EXPECT_EQ(log.text(), "prog Error: NULL material name pointer given to qpfAddMaterial\n");
    qpfFreeMaterial(nameless);
  }
  EXPECT_EQ(qpfGetNextMaterial(red), nullptr);
}

TEST(Materials, FindUsesThePartAfterTheLastColon) {
  qpfFilePtr file(qpfNewFile("f"));
  qpfMaterial* red = qpfAddMaterial(file.get(), named("red"));
  qpfMaterial* blue = qpfAddMaterial(file.get(), named("blue"));
  EXPECT_EQ(qpfFindMaterial(file.get(), "c:/lib/mats.hql:red"), red);
  EXPECT_EQ(qpfFindMaterial(file.get(), "blue"), blue);
  EXPECT_EQ(qpfFindMaterial(file.get(), "lib:"), nullptr);
  EXPECT_EQ(qpfFindMaterial(file.get(), "green"), nullptr);
  // Renaming and unlinking keep the lookup right.
  qpfSetMaterialName(blue, heapText("green"));
  EXPECT_EQ(qpfFindMaterial(file.get(), "green"), blue);
  EXPECT_EQ(qpfFindMaterial(file.get(), "blue"), nullptr);
  qpfUnlinkMaterial(red);
  EXPECT_EQ(qpfFindMaterial(file.get(), "red"), nullptr);
  EXPECT_EQ(qpfGetPrevMaterial(blue), nullptr);
  qpfFreeMaterial(red);
  // A name changed behind the setters is caught when its old name is asked
  // for, and the index is rebuilt.
  qpfFreeName(blue->name);
  blue->name = heapText("teal");
  EXPECT_EQ(qpfFindMaterial(file.get(), "green"), nullptr);
  EXPECT_EQ(qpfFindMaterial(file.get(), "teal"), blue);
}

TEST(Materials, ManyMaterialsKeepTheirOrder) {
  qpfFilePtr file(qpfNewFile("f"));
  for (int i = 0; i < 500; ++i) qpfAddMaterial(file.get(), named(("m" + std::to_string(i)).c_str()));
  int i = 0;
  for (qpfMaterial* m = qpfGetFrstMaterial(file.get()); m != nullptr; m = qpfGetNextMaterial(m), ++i) {
    EXPECT_EQ(std::string(qpfGetMaterialName(m)), "m" + std::to_string(i));
  }
  EXPECT_EQ(i, 500);
  EXPECT_EQ(qpfGetPrevMaterial(file->lastMaterial)->name, std::string("m498"));
}

// A material record is over-aligned (its list links share a line with its
// name): every record the pool gives lies on that boundary, through blocks
// of every size and after records come back.
TEST(Materials, RecordsKeepTheirAlignmentThroughEveryBlock) {
  for (int round = 0; round < 2; ++round) {
    std::vector<qpfMaterial*> made;
    for (int i = 0; i < 40000; ++i) {
      made.push_back(qpfCreateMaterial());
      ASSERT_EQ(reinterpret_cast<uintptr_t>(made.back()) % alignof(qpfMaterial), 0u) << i;
    }
    EXPECT_EQ(made.back()->diffuse[0], 1.0f);
    for (qpfMaterial* m : made) qpfFreeMaterial(m);
  }
}

// A freed list gives its records back in list order: the next records taken
// are the same ones in the same order (a list built in turn keeps its
// records' address order from one file to the next).
TEST(Materials, AFreedListIsTakenAgainInListOrder) {
  std::vector<qpfMaterial*> first;
  {
    qpfFilePtr file(qpfNewFile("f"));
    for (int i = 0; i < 300; ++i) {
      first.push_back(named(("m" + std::to_string(i)).c_str()));
      ASSERT_EQ(qpfAddMaterial(file.get(), first.back()), first.back());
    }
  }
  std::vector<qpfMaterial*> again;
  for (int i = 0; i < 300; ++i) again.push_back(qpfCreateMaterial());
  EXPECT_EQ(again, first);
  EXPECT_EQ(again[299]->name, nullptr);
  EXPECT_EQ(again[299]->next, nullptr);
  EXPECT_EQ(again[0]->opacity[0], 1.0f);
  for (qpfMaterial* m : again) qpfFreeMaterial(m);
}

// The plain lookup the name index must agree with: the first material of the
// list whose name equals the part after the last ':'.
qpfMaterial* plainFind(const qpfFile* file, const char* name) {
  const char* key = name;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == ':') key = p + 1;
  }
  for (qpfMaterial* m = file->firstMaterial; m != nullptr; m = m->next) {
    if (m->name != nullptr && std::string(m->name) == key) return m;
  }
  return nullptr;
}

TEST(Materials, IndexedLookupMatchesThePlainWalk) {
  std::mt19937 random(11);
  qpfFilePtr file(qpfNewFile("f"));
  qpfFilePtr other(qpfNewFile("g"));
  Log log;  // refusals of different twins are expected
  auto name = [&random] { return "m" + std::to_string(random() % 12); };
  for (int step = 0; step < 3000; ++step) {
    std::vector<qpfMaterial*> linked;
    for (qpfMaterial* m = file->firstMaterial; m != nullptr; m = m->next) linked.push_back(m);
    qpfMaterial* some = linked.empty() ? nullptr : linked[random() % linked.size()];
    switch (random() % 6) {
      case 0:
      case 1: {
        qpfMaterial* m = named(name().c_str());
        qpfSetMaterialAmbient(m, static_cast<float>(random() % 2), 1, 1, 0);
        qpfMaterial* kept = qpfAddMaterial(random() % 4 == 0 ? other.get() : file.get(), m);
        if (kept != m) qpfFreeMaterial(m);
        break;
      }
      case 2:
        if (some != nullptr) qpfSetMaterialName(some, heapText(name().c_str()));  // may make twins
        break;
      case 3:
        if (some != nullptr) qpfFreeMaterial(some);
        break;
      case 4:
        if (some != nullptr) qpfAddMaterial(other.get(), some);  // moves it, or is refused there
        if (some != nullptr && qpfGetMaterialParent(some) == nullptr) qpfFreeMaterial(some);
        break;
      default:
        if (some != nullptr) {
          qpfMaterial* copy = named("x");
          qpfCpyMaterial(some, copy);
          qpfSetMaterialName(some, heapText(name().c_str()));
          qpfFreeMaterial(copy);
        }
        break;
    }
    for (int k = 0; k < 12; ++k) {
      std::string query = (k % 2 ? "lib:m" : "m") + std::to_string(k);
      ASSERT_EQ(qpfFindMaterial(file.get(), query.c_str()), plainFind(file.get(), query.c_str()))
          << "step " << step << " " << query;
      ASSERT_EQ(qpfFindMaterial(other.get(), query.c_str()), plainFind(other.get(), query.c_str()))
          << "step " << step << " " << query;
    }
  }
}

// Past the index's first chunks of entries and of name text: thousands of
// names, some longer than a text chunk and some empty, renamed and freed
// between lookups.
TEST(Materials, LargeIndexMatchesThePlainWalk) {
  std::mt19937 random(5);
  qpfFilePtr file(qpfNewFile("f"));
  auto name = [&random](int i) {
    if (i % 997 == 0) return std::string(20000 + static_cast<size_t>(i % 7), static_cast<char>('a' + i % 26));
    if (i % 1009 == 0) return std::string();
    return "mat" + std::to_string(i);
  };
  constexpr int kNames = 9000;
  for (int i = 0; i < kNames; ++i) {
    qpfMaterial* m = named(name(i).c_str());
    if (qpfAddMaterial(file.get(), m) != m) qpfFreeMaterial(m);
    if (i % 50 == 0) {
      std::vector<qpfMaterial*> linked;
      for (qpfMaterial* l = file->firstMaterial; l != nullptr; l = l->next) linked.push_back(l);
      qpfMaterial* some = linked[random() % linked.size()];
      if (random() % 2 == 0) {
        qpfFreeMaterial(some);
      } else {
        qpfSetMaterialName(some, heapText(name(static_cast<int>(random() % kNames)).c_str()));
      }
    }
  }
  for (int k = 0; k < 2 * kNames; k += 7) {
    const std::string query = name(k);
    ASSERT_EQ(qpfFindMaterial(file.get(), query.c_str()), plainFind(file.get(), query.c_str())) << k;
  }
}

// The index's entry chunks and tables of a freed file are taken again by
// the next file's index: files of 20000 names each (three chunks of entries,
// tables past 1 MiB), with twins, renames and frees, built one after another
// and two side by side, each find as the plain walk, and no name of a freed
// file is found in the next.
TEST(Materials, AnIndexBuiltOnAFreedFilesMemoryMatchesThePlainWalk) {
  std::mt19937 random(23);
  Log log;  // twins that differ are refused with a report
  constexpr int kNames = 20000;
  auto build = [&random](qpfFile* file, const std::string& prefix) {
    for (int i = 0; i < kNames; ++i) {
      const std::string name = prefix + std::to_string(random() % 2 == 0 ? i : static_cast<int>(random() % kNames));
      qpfMaterial* m = named(name.c_str());
      qpfSetMaterialAmbient(m, static_cast<float>(random() % 2), 1, 1, 0);
      if (qpfAddMaterial(file, m) != m) qpfFreeMaterial(m);
      if (i % 37 == 0) {
        qpfMaterial* some = file->lastMaterial;
        for (uint32_t back = random() % 50; back > 0 && some->prev != nullptr; --back) some = some->prev;
        if (random() % 2 == 0) {
          qpfFreeMaterial(some);
        } else {
          qpfSetMaterialName(some, heapText((prefix + std::to_string(random() % kNames)).c_str()));
        }
      }
    }
  };
  auto matches = [](qpfFile* file, const std::string& prefix, const std::string& gone) {
    for (int k = 0; k < kNames; k += 3) {
      const std::string query = prefix + std::to_string(k);
      if (k % 41 == 0) {
        ASSERT_EQ(qpfFindMaterial(file, query.c_str()), plainFind(file, query.c_str())) << query;
      }
      if (!gone.empty()) {
        ASSERT_EQ(qpfFindMaterial(file, (gone + std::to_string(k)).c_str()), nullptr) << k;
      }
    }
  };
  std::string before;
  for (int round = 0; round < 3; ++round) {
    const std::string prefix = "r" + std::to_string(round) + "m";
    qpfFilePtr file(qpfNewFile("f"));
    build(file.get(), prefix);
    matches(file.get(), prefix, before);
    if (round == 1) {
      qpfFilePtr beside(qpfNewFile("g"));
      build(beside.get(), "b");
      matches(beside.get(), "b", prefix);
      matches(file.get(), prefix, "b");
    }
    before = prefix;
  }
}

// Each name is found right after its add and for as long as it stays,
// through every growth of the index; a name not added yet is never found,
// and a second add of any recent name is refused: one call a record, in
// runs, and runs and single calls in turn.
TEST(Materials, RecentNamesAreFoundAtOnceThroughGrowth) {
  for (int mode : {0, 1, 2}) {
    qpfFilePtr file(qpfNewFile("f"));
    std::vector<qpfMaterial*> added;
    auto nameOf = [](int i) { return "n" + std::to_string(i); };
    constexpr int kNames = 40000;
    for (int i = 0; i < kNames;) {
      const bool inRun = mode == 1 || (mode == 2 && i % 2 == 0);
      const int take = inRun ? std::min(1 + i % 23, kNames - i) : 1;
      std::vector<qpfMaterial*> run;
      for (int j = 0; j < take; ++j) run.push_back(named(nameOf(i + j).c_str()));
      if (inRun) {
        qpfAddMaterials(file.get(), run.data(), take, nullptr);
      } else {
        ASSERT_EQ(qpfAddMaterial(file.get(), run[0]), run[0]);
      }
      added.insert(added.end(), run.begin(), run.end());
      i += take;
      for (int back : {1, 2, 9, 16, 17, 40, 63, 64, 65, 5000}) {
        if (back > i) continue;
        ASSERT_EQ(qpfFindMaterial(file.get(), nameOf(i - back).c_str()), added[static_cast<size_t>(i - back)])
            << i << " back " << back << " mode " << mode;
      }
      ASSERT_EQ(qpfFindMaterial(file.get(), nameOf(i).c_str()), nullptr) << i;
      if (i % 97 == 0) {
        qpfMaterial* twin = named(nameOf(i - 1 - i % 20).c_str());
        ASSERT_NE(qpfAddMaterial(file.get(), twin), twin) << i;
        qpfFreeMaterial(twin);
      }
    }
    int listed = 0;
    for (qpfMaterial* m = file->firstMaterial; m != nullptr; m = m->next) {
      ASSERT_EQ(m, added[static_cast<size_t>(listed)]);
      ++listed;
    }
    EXPECT_EQ(listed, kNames);
  }
}

// Past 2 MiB of buckets the index's tables are mapped on their own (huge
// pages): every name is found as it was added and through the growths that
// move it between the two kinds of table, a twin is refused, an absent name
// is not found, and the list keeps its order.
TEST(Materials, IndexOnLargeTablesFindsEveryName) {
  qpfFilePtr file(qpfNewFile("f"));
  constexpr int kNames = 120000;  // more than the ~92,000 of a 2 MiB bucket table
  std::vector<qpfMaterial*> added;
  auto nameOf = [](int i) { return "large" + std::to_string(i); };
  for (int i = 0; i < kNames; ++i) {
    qpfMaterial* m = named(nameOf(i).c_str());
    ASSERT_EQ(qpfAddMaterial(file.get(), m), m) << i;
    added.push_back(m);
    if (i % 4099 == 0) {
      qpfMaterial* twin = named(nameOf(i / 2).c_str());
      ASSERT_EQ(qpfAddMaterial(file.get(), twin), added[static_cast<size_t>(i / 2)]) << i;
      qpfFreeMaterial(twin);
    }
  }
  for (int i = 0; i < kNames; i += 7) {
    ASSERT_EQ(qpfFindMaterial(file.get(), nameOf(i).c_str()), added[static_cast<size_t>(i)]) << i;
    ASSERT_EQ(qpfFindMaterial(file.get(), nameOf(kNames + i).c_str()), nullptr) << i;
  }
  size_t listed = 0;
  for (qpfMaterial* m = file->firstMaterial; m != nullptr; m = m->next, ++listed) {
    ASSERT_EQ(m, added[listed]);
  }
  EXPECT_EQ(listed, added.size());
}

// One record of a run of adds: a name (none: nameless), a diffuse red that
// tells twins apart, or the same record as an earlier step, or no record.
struct RunStep {
  const char* name;
  float red = 1;
  int sameAs = -1;    // the record of that earlier step again
  bool none = false;  // a null record pointer
  bool elsewhere = false;  // linked in another file first
};

struct RunResult {
  std::string log;
  std::vector<std::string> list;  // names and reds of the file's materials, in order
  std::vector<int> held;          // per step: the step whose record was kept, -1 none
  int elsewhereLeft = 0;          // materials still in the other file
};

// Adds the steps to a file holding "red" and "blue", one call a record or
// in one run; a name of the file is changed behind the setters first when
// `stale` (the index must notice).
RunResult addSteps(const std::vector<RunStep>& steps, bool inOneRun, bool stale) {
  qpfFilePtr file(qpfNewFile("mats.hqv"));
  qpfFilePtr other(qpfNewFile("other.hqv"));
  qpfAddMaterial(file.get(), named("red"));
  qpfMaterial* blue = qpfAddMaterial(file.get(), named("blue"));
  if (stale) {
    qpfFreeName(blue->name);
    blue->name = heapText("teal");
  }
  std::vector<qpfMaterial*> records;
  for (const RunStep& step : steps) {
    qpfMaterial* m = nullptr;
    if (step.sameAs >= 0) {
      m = records[static_cast<size_t>(step.sameAs)];
    } else if (!step.none) {
      m = step.name != nullptr ? named(step.name) : qpfCreateMaterial();
      qpfSetMaterialDiffuse(m, step.red, 1, 1, 0);
      if (step.elsewhere) qpfAddMaterial(other.get(), m);
    }
    records.push_back(m);
  }
  RunResult result;
  std::vector<qpfMaterial*> held(records.size(), nullptr);
  {
    Log log;
    if (inOneRun) {
      qpfAddMaterials(file.get(), records.data(), static_cast<int32_t>(records.size()), held.data());
    } else {
      for (size_t i = 0; i < records.size(); ++i) held[i] = qpfAddMaterial(file.get(), records[i]);
    }
    result.log = log.text();
  }
  for (qpfMaterial* h : held) {
    int step = -1;
    for (size_t j = 0; j < records.size(); ++j) {
      if (h != nullptr && records[j] == h && step < 0) step = static_cast<int>(j);
    }
    if (h != nullptr && step < 0) step = h == qpfFindMaterial(file.get(), "red") ? 100 : 101;  // the file's own
    result.held.push_back(step);
  }
  for (qpfMaterial* m = file->firstMaterial; m != nullptr; m = m->next) {
    result.list.push_back(std::string(m->name) + "/" + std::to_string(m->diffuse[0]));
  }
  for (qpfMaterial* m = other->firstMaterial; m != nullptr; m = m->next) ++result.elsewhereLeft;
  // Records not taken by either file are the caller's.
  for (size_t i = 0; i < records.size(); ++i) {
    qpfMaterial* m = records[i];
    bool seen = false;
    for (size_t j = 0; j < i; ++j) seen = seen || records[j] == m;
    if (m != nullptr && !seen && qpfGetMaterialParent(m) == nullptr) qpfFreeMaterial(m);
  }
  return result;
}

// A run gives what one call a record gives: the same list, the same kept
// records and the same reports in the same order, past the lookahead of the
// run (long runs) and when the index must be rebuilt.
TEST(Materials, RunOfAddsMatchesOneCallARecord) {
  // Twins, qualified names and nameless records well past the lookahead.
  std::vector<std::string> longNames;
  for (int i = 0; i < 150; ++i) longNames.push_back(i % 37 == 5 ? "lib:m3" : "m" + std::to_string(i % 40));
  std::vector<RunStep> longRun;
  for (size_t i = 0; i < longNames.size(); ++i) {
    longRun.push_back(RunStep{i % 53 == 7 ? nullptr : longNames[i].c_str(), static_cast<float>(i % 3)});
  }
  const std::vector<std::vector<RunStep>> cases = {
      {{"green"}, {"green"}, {"green", 0.5f}, {"red", 0.5f}, {"lib:blue"}, {"lib:green"}},
      {{"a"}, {nullptr}, {"b"}, {"a", 0, -1, true}, {"c"}},
      {{"x"}, {"x", 1, 0}, {"y", 1, -1, false, true}, {"y", 0.5f}, {"z", 1, -1, false, true}},
      {{"teal"}, {"blue"}, {"teal", 0.5f}},
      longRun,
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    for (bool stale : {false, true}) {
      const RunResult one = addSteps(cases[c], false, stale);
      const RunResult run = addSteps(cases[c], true, stale);
      EXPECT_EQ(run.log, one.log) << "case " << c << " stale " << stale;
      EXPECT_EQ(run.list, one.list) << "case " << c << " stale " << stale;
      EXPECT_EQ(run.held, one.held) << "case " << c << " stale " << stale;
      EXPECT_EQ(run.elsewhereLeft, one.elsewhereLeft) << "case " << c << " stale " << stale;
    }
  }
  // The results may overwrite the records given; no file: one refusal a record.
  qpfFilePtr file(qpfNewFile("f"));
  std::vector<qpfMaterial*> records = {named("p"), named("q"), named("p")};
  qpfMaterial* twin = records[2];
  qpfAddMaterials(file.get(), records.data(), 3, records.data());
  EXPECT_EQ(records[2], records[0]);
  EXPECT_EQ(qpfFindMaterial(file.get(), "q"), records[1]);
  qpfFreeMaterial(twin);
  Log log;
  qpfMaterial* loose = named("r");
  std::vector<qpfMaterial*> held = {loose, loose};
  qpfAddMaterials(nullptr, held.data(), 2, held.data());
  EXPECT_EQ(held[0], nullptr);
  EXPECT_EQ(held[1], nullptr);
  EXPECT_EQ(log.text(), "prog Error: Null pointer given to qpfAddMaterial\nprog Error: Null pointer given to qpfAddMaterial\n");
  qpfFreeMaterial(loose);
}

qpfMaterial* v1Material(float ar, float ag, float ab, float sr, float power, float opacity, const char* texture) {
  qpfMaterial* m = qpfCreateMaterial();
  qpfSetMaterialAmbient(m, ar, ag, ab, 0);
  qpfSetMaterialSpecular(m, sr, sr, sr, power);
  qpfSetMaterialOpacity(m, opacity, opacity, opacity, 0);
  if (texture != nullptr) qpfSetMaterialTexture(m, 2, heapText(texture));
  return m;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(Materials, VersionOneNames) {
  struct Case {
    float ar, ag, ab, sr, power, opacity;
    const char* texture;
    const char* name;
  } cases[] = {
      {0.5f, 0.25f, 1.0f, 0.3f, 10, 1.0f, nullptr, "R500G250BmaxS30P10Os"},
      {0.5f, 0.25f, 1.0f, 0.3f, 10, 1.0f, "wood", "R500G250BmaxS30P10Oswood"},
      {0.1f, 0.2f, 0.3f, 0.29f, 10.7f, 0.5f, nullptr, "R100G200B300S28P10O5"},
      {0.9994f, 0.0f, 0.0f, 1.0f, 100, 0.0f, nullptr, "R999G0B0SmxPmxO0"},
      // Values from a damaged file: huge and not-a-number products take the
      // overflow word, one far below zero the 32-bit minimum.
      {1e30f, kNaN, -1e30f, 0.0f, 1e30f, kNaN, nullptr, "RmaxGmaxB-2147483648S0PmxOs"},
      {-0.25f, 0.0f, 0.0f, -0.5f, -3.5f, -1.0f, nullptr, "R-250G0B0S-50P-4O-10"},
      // Six widest parts and the suffix: more than the 29 characters a
      // fixed allocation would give them.
      {-1e30f, -1e30f, -1e30f, -1e30f, -1e30f, -1e30f, "wood",
       "R-2147483648G-2147483648B-2147483648S-2147483648P-2147483648O-2147483648wood"},
  };
  for (const Case& c : cases) {
    qpfFilePtr file(qpfNewFile("v1.kwl"));
    qpfMaterial* m = v1Material(c.ar, c.ag, c.ab, c.sr, c.power, c.opacity, c.texture);
    ASSERT_EQ(qpfAddV1Material(file.get(), m), m);
    EXPECT_STREQ(qpfGetMaterialName(m), c.name);
  }
}

TEST(Materials, VersionOneTwinsShareOneRecord) {
  qpfFilePtr file(qpfNewFile("v1.kwl"));
  qpfMaterial* first = v1Material(0.5f, 0.25f, 1.0f, 0.3f, 10, 1.0f, nullptr);
  ASSERT_EQ(qpfAddV1Material(file.get(), first), first);
  qpfMaterial* twin = v1Material(0.5001f, 0.25f, 1.0f, 0.3f, 10.2f, 1.0f, nullptr);
  EXPECT_EQ(qpfAddV1Material(file.get(), twin), first);
  qpfFreeMaterial(twin);
  Log log;
  qpfMaterial* other = v1Material(0.5f, 0.25f, 1.0f, 0.3f, 10, 1.0f, nullptr);
  qpfSetMaterialDiffuse(other, 0, 0, 0, 0);
  EXPECT_EQ(qpfAddV1Material(file.get(), other), first);
  EXPECT_NE(log.text().find("2 materials with the same name [R500G250BmaxS30P10Os]"), std::string::npos);
  qpfFreeMaterial(other);
}

TEST(Materials, ComposeNames) {
  struct Case {
    const char* dir;
    const char* lib;
    const char* name;
    const char* text;
  } cases[] = {
      {"dir", "mats", "red", "dir/mats:red"}, {"dir/", "mats", "red", "dir/mats:red"},
      {nullptr, "mats", "red", "mats:red"},   {"dir", nullptr, "red", "red"},
      {nullptr, nullptr, nullptr, ""},        {"dir", "mats", nullptr, "dir/mats:"},
      {"", "mats", "red", "mats:red"},
  };
  for (const Case& c : cases) {
    char* text = qpfComposeMaterialName(c.dir, c.lib, c.name);
    EXPECT_STREQ(text, c.text);
    qpfFreeName(text);
  }
  std::string longDir(3000, 'd');  // no fixed-size buffer
  char* text = qpfComposeMaterialName(longDir.c_str(), "mats", "red");
  EXPECT_EQ(std::string(text), longDir + "/mats:red");
  qpfFreeName(text);
}

TEST(Materials, CompareIgnoresAlphaButNotPower) {
  qpfMaterial* a = named("m");
  qpfMaterial* b = named("m");
  qpfSetMaterialAmbient(b, 1, 1, 1, 0.5f);
  qpfSetMaterialDiffuse(b, 1, 1, 1, 0.5f);
  qpfSetMaterialEmissive(b, 0, 0, 0, 0.5f);
  qpfSetMaterialOpacity(b, 1, 1, 1, 0.5f);
  EXPECT_EQ(qpfCmpMaterial(a, b), 0);
  qpfSetMaterialSpecular(b, 0, 0, 0, 2);
  EXPECT_EQ(qpfCmpMaterial(a, b), 1);
  EXPECT_EQ(qpfCmpMaterial(a, nullptr), 1);
  // A texture name counts only for kind 2.
  qpfMaterial* c = named("m");
  qpfSetMaterialTexture(c, 1, nullptr);
  qpfMaterial* d = named("m");
  qpfSetMaterialTexture(d, 1, nullptr);
  EXPECT_EQ(qpfCmpMaterial(c, d), 0);
  qpfSetMaterialTexture(c, 2, heapText("wood"));
  qpfSetMaterialTexture(d, 2, heapText("oak"));
  EXPECT_EQ(qpfCmpMaterial(c, d), 1);
  for (qpfMaterial* m : {a, b, c, d}) qpfFreeMaterial(m);
}

TEST(Materials, CopyKeepsTheTargetsPlace) {
  qpfFilePtr file(qpfNewFile("f"));
  qpfMaterial* target = qpfAddMaterial(file.get(), named("old"));
  qpfMaterial* source = named("new");
  qpfSetMaterialRamp(source, heapText("sky"));
  qpfSetMaterialSpecial(source, qpfCreateString());
  ASSERT_EQ(qpfCpyMaterial(target, source), 0);
  EXPECT_EQ(qpfGetMaterialParent(target), file.get());
  EXPECT_NE(qpfGetMaterialRamp(target), qpfGetMaterialRamp(source));
  EXPECT_STREQ(qpfGetMaterialRamp(target), "sky");
  EXPECT_EQ(qpfGetMaterialSpecial(target), nullptr);
  EXPECT_EQ(qpfFindMaterial(file.get(), "new"), target);
  EXPECT_EQ(qpfFindMaterial(file.get(), "old"), nullptr);
  qpfFreeMaterial(source);
}

}  // namespace
