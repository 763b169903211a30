// Textures and ramps: the same-name rule with its silent cases, lookup after
// the last ':', the detail setter and the comparisons.
#include "pfile/pftextur.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pfile/pffile.h"
#include "pfile/pframp.h"
#include "pfile/support/modelfixture.h"
#include "util/pgeneral.h"

namespace {

using kqtmodel::heapText;
using kqtmodel::Log;

// The caller owns the result until qpfAddTexture accepts it; a refused texture must be freed by
// the caller.
qpfTexture* texture(const char* name) {
  qpfTexture* t = qpfCreateTexture();
  qpfSetTextureName(t, heapText(name));
  return t;
}

// Two parameters are enough for the comparison tests: g2 is the green of the second colour, which
// the same-name rule compares, and a2 its alpha, which it does not.
qpfRamp* ramp(const char* name, float g2, float a2) {
  qpfRamp* r = qpfCreateRamp();
  qpfSetRampName(r, heapText(name));
  const float first[4] = {1, 0, 0, 0};
  const float second[4] = {0, g2, 1, a2};
  qpfSetRampColours(r, first, second);
  return r;
}

TEST(Textures, NewTextureHasEveryModeZero) {
  qpfTexture* t = qpfCreateTexture();
  EXPECT_EQ(qpfGetTextureMinify(t), 0);
  EXPECT_EQ(qpfGetTextureMagnify(t), 0);
  EXPECT_EQ(qpfGetTextureAlpha(t), 0);
  EXPECT_EQ(qpfGetTextureWrapU(t), 0);
  EXPECT_EQ(qpfGetTextureBitslice(t), 0);
  EXPECT_EQ(qpfGetTextureMap(t), nullptr);
  qpfFreeTexture(t);
}

TEST(Textures, DetailKindZeroKeepsNoName) {
  qpfTexture* t = texture("t");
  char caller[] = "rock";
  // An array on the stack shows that kind 0 neither keeps nor frees the text it is given; freeing
  // it would be an error. This differs from the surface material setter, which releases a name it
  // does not keep.
  qpfSetTextureDetail(t, 0, caller);
  // Starting from a non-null pointer shows that the getter itself writes the null.
  char* name = caller;
  EXPECT_EQ(qpfGetTextureDetail(t, &name), 0);
  EXPECT_EQ(name, nullptr);
  qpfSetTextureDetail(t, 2, heapText("rock"));
  EXPECT_EQ(qpfGetTextureDetail(t, &name), 2);
  EXPECT_STREQ(name, "rock");
  qpfFreeTexture(t);
}

// The returned pointer tells the caller who owns the texture. If it is the one passed in, the file
// has it; if it is an earlier texture or null, the new one was not taken and the caller frees it,
// as each block below does. The first "wood" stays in the file unchanged throughout.
TEST(Textures, SameNameRule) {
  qpfFilePtr file(qpfNewFile("mats.hqv"));
  qpfTexture* wood = qpfAddTexture(file.get(), texture("wood"));
  ASSERT_NE(wood, nullptr);
  {
    Log log;
    qpfTexture* slice = texture("wood");
    qpfSetTextureBitslice(slice, 3);  // bit-slice is not compared: silent
    EXPECT_EQ(qpfAddTexture(file.get(), slice), wood);
    EXPECT_EQ(log.text(), "");
    qpfFreeTexture(slice);
  }
  {
    Log log;
    qpfTexture* clamp = texture("wood");
    // Wrap is one of the compared modes, so this duplicate is refused with a message, while the
    // bit-slice one above was refused silently. Both calls return the existing texture, so the log
    // is what tells the two cases apart.
    qpfSetTextureWrap(clamp, 1, 1);
    EXPECT_EQ(qpfAddTexture(file.get(), clamp), wood);
    EXPECT_EQ(log.text(),
              "prog Error: 2 textures with the same name [wood] but different characturistics in file "
              "[mats.hqv].\n!!! NEW TEXTURE IGNORED!!!\n");
    qpfFreeTexture(clamp);
  }
  {
    Log log;
    qpfTexture* nameless = qpfCreateTexture();
    EXPECT_EQ(qpfAddTexture(file.get(), nameless), nullptr);
    EXPECT_EQ(log.text(), "prog Error: NULL texture name pointer given to qpfAddTexture\n");
    qpfFreeTexture(nameless);
  }
  EXPECT_EQ(qpfFindTexture(file.get(), "lib.hql:wood"), wood);
}

TEST(Ramps, SameNameRuleComparesOnlyRedGreenBlue) {
  qpfFilePtr file(qpfNewFile("mats.hqv"));
  qpfRamp* sky = qpfAddRamp(file.get(), ramp("sky", 0, 0));
  {
    Log log;
    // Alpha 0.5 against 0 is not seen as a difference, so the new ramp is dropped without a
    // message and "sky" keeps alpha 0. Green 0.5 against 0 in the next block is reported.
    qpfRamp* alpha = ramp("sky", 0, 0.5f);
    EXPECT_EQ(qpfAddRamp(file.get(), alpha), sky);
    EXPECT_EQ(log.text(), "");
    qpfFreeRamp(alpha);
  }
  {
    Log log;
    qpfRamp* green = ramp("sky", 0.5f, 0);
    EXPECT_EQ(qpfAddRamp(file.get(), green), sky);
    EXPECT_EQ(qpgLogState.lastError, kErrWriter);
    EXPECT_EQ(log.text(),
              "prog Error: 2 ramps with the same name [sky] but different characturistics in file "
              "[mats.hqv].\n!!! NEW RAMP IGNORED!!!\n");
    qpfFreeRamp(green);
  }
  EXPECT_EQ(qpfFindRamp(file.get(), "lib:sky"), sky);
  qpfRamp* sea = qpfAddRamp(file.get(), ramp("sea", 0, 0));
  EXPECT_EQ(qpfGetPrevRamp(sea), sky);
  EXPECT_EQ(qpfGetRampParent(sea), file.get());
  // Freeing a ramp that is still in a file also unlinks it: "sea" moves up to first place and the
  // name "sky" is no longer found. No pointer to the freed ramp may be used after this.
  qpfFreeRamp(sky);
  EXPECT_EQ(qpfGetFrstRamp(file.get()), sea);
  EXPECT_EQ(qpfFindRamp(file.get(), "sky"), nullptr);
}

TEST(Textures, CopyGivesOwnTexts) {
  qpfTexture* a = texture("a");
  qpfSetTextureMap(a, heapText("a.nqr"));
  qpfSetTextureMap(a, heapText("b.nqr"));  // the old map is released
  qpfTexture* b = texture("b");
  // The copy replaces everything b had, its name "b" included, which is why the two compare equal
  // afterwards. The texts are duplicated, so both textures can be freed.
  ASSERT_EQ(qpfCpyTexture(b, a), 0);
  EXPECT_NE(qpfGetTextureMap(b), qpfGetTextureMap(a));
  EXPECT_STREQ(qpfGetTextureMap(b), "b.nqr");
  EXPECT_EQ(qpfCmpTexture(a, b), 0);
  Log log;
  EXPECT_EQ(qpfCpyTexture(nullptr, a), -1);
  qpfFreeTexture(a);
  qpfFreeTexture(b);
}

// A file's freed list gives its records back in list order and zero-filled:
// the next records taken are the same ones in the same order, with no text,
// link or field left from before.
template <class T>
void expectFreedListTakenAgainInOrder(T* (*make)(const char*), T* (*add)(qpfFile*, T*), T* (*create)(),
                                      int (*release)(T*), bool (*blank)(const T*)) {
  // These addresses are kept for comparison alone: the records are freed with the file at the end
  // of the inner block, and nothing may be read through them until create has handed them out
  // again.
  std::vector<T*> first;
  {
    qpfFilePtr file(qpfNewFile("f"));
    for (int i = 0; i < 300; ++i) {
      first.push_back(make(("r" + std::to_string(i)).c_str()));
      ASSERT_EQ(add(file.get(), first.back()), first.back());
    }
  }
  std::vector<T*> again;
  // All 300 are taken before any is released, since a record given back in between could be handed
  // out again and upset the order.
  for (int i = 0; i < 300; ++i) again.push_back(create());
  EXPECT_EQ(again, first);
  // The name, next and file fields exist in both record types and are checked here; blank covers
  // the fields that belong to one type.
  for (T* r : again) {
    EXPECT_EQ(r->name, nullptr);
    EXPECT_EQ(r->next, nullptr);
    EXPECT_EQ(r->file, nullptr);
    EXPECT_TRUE(blank(r));
  }
  for (T* r : again) release(r);
}

TEST(Textures, AFreedListIsTakenAgainInListOrder) {
  expectFreedListTakenAgainInOrder<qpfTexture>(
      [](const char* name) {
        qpfTexture* t = texture(name);
        // The map and minify mode are set to non-zero values so that anything left over from the
        // first use would show in the blank check.
        qpfSetTextureMap(t, heapText("a.nqr"));
        qpfSetTextureMinify(t, 3);
        return t;
      },
      qpfAddTexture, qpfCreateTexture, qpfFreeTexture,
      [](const qpfTexture* t) { return t->map == nullptr && t->minify == 0; });
}

TEST(Ramps, AFreedListIsTakenAgainInListOrder) {
  // Here 0.5 lands in second[1] and 1 in second[3], the two entries that must read zero when the
  // ramp is taken again.
  expectFreedListTakenAgainInOrder<qpfRamp>(
      [](const char* name) { return ramp(name, 0.5f, 1); }, qpfAddRamp, qpfCreateRamp, qpfFreeRamp,
      [](const qpfRamp* r) { return r->second[1] == 0 && r->second[3] == 0 && r->special == nullptr; });
}

}  // namespace
