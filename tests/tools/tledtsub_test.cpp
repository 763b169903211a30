// Edit substitutions: pattern splitting and classification with their usage
// errors, and the path, library and material rewrites.
#include "tools/tledtsub.h"

#include <gtest/gtest.h>

#include <string>

#include "pfile/pfmodel.h"
#include "support/fatal.h"
#include "support/logcapture.h"
#include "util/pgeneral.h"

namespace {

using Fatal = kqttest::FatalExit;

class Substitute : public ::testing::Test {
 protected:
  // A usage error would normally end the process; with this in place it arrives as an exception
  // that EXPECT_THROW can catch.
  void SetUp() override { kqttest::installFatalThrow(); }
  void TearDown() override {
    qtlEdtFreeSubstitutes(&list_);
    qpgResetLogState();
  }
  std::string log() const { return capture_.text(); }
  // Declared first, so it is put back after everything else is freed.
  kqttest::LogCapture capture_{kqttest::LogStart::kept};
  // Head of the list, null while it is empty. The functions take its address because the first
  // substitution becomes the head.
  qtlEdtSubstitute* list_ = nullptr;
};

// A file with one patch per (front, back) pair of names ("" none, "=" same as front).
qpfFile* patches(std::initializer_list<std::pair<const char*, const char*>> surfaces) {
  qpfFile* f = qpfNewFile("f");
  qpfObject* o = qpfCreateObject();
  qpfAddObject(f, o);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(o, lod);
  for (auto [front, back] : surfaces) {
    qpfPatch* p = qpfCreatePatch();
    auto set = [](const char* n, bool isFront, qpfPatch* patch) {
      std::string t = n;
      // Only kind 1 carries a name. An empty text gives 0, DEFAULT gives 2 and "=" gives 3, each
      // with a null name.
      int kind = t.empty() ? 0 : t == "DEFAULT" ? 2 : t == "=" ? 3 : 1;
      char* name = kind == 1 ? qpfDupName(n) : nullptr;
      if (isFront)
        qpfSetSurfaceF_Material(patch, kind, name);
      else
        qpfSetSurfaceB_Material(patch, kind, name);
    };
    set(front, true, p);
    set(back, false, p);
    qpfAddPatch(lod, p);
  }
  return f;
}

// Writes each patch as front kind:name/back kind:name and a space, so "1:a:b/2: " is a front named
// a:b with a default back. Only the first level of the first object is walked, which is where
// patches() puts everything.
std::string names(qpfFile* f) {
  std::string out;
  for (qpfPatch* p = f->firstObject->firstLOD->firstPatch; p != nullptr; p = p->next) {
    out += std::to_string(p->frontKind) + ":" + (p->frontName ? p->frontName : "") + "/" +
           std::to_string(p->backKind) + ":" + (p->backName ? p->backName : "") + " ";
  }
  return out;
}

TEST_F(Substitute, SplitsAtTheSeparatorAndItsEscapes) {
  // The first character, here #, sets the separator. One with a backslash before it does not
  // split, and the backslash stays in fromText; what follows the third separator is not part of
  // toText.
  qtlEdtSubstitute* s = qtlEdtGetSubstitue(&list_, "#a\\#b#c#rest");
  EXPECT_STREQ(s->fromText, "a\\#b");
  EXPECT_STREQ(s->toText, "c");
  qtlEdtSubstitute* t = qtlEdtGetSubstitue(&list_, "/x/y/");
  EXPECT_EQ(list_->next, t);  // appended in order
  // A pattern needs three separators: this one lacks the third, and "/none" below lacks the
  // second.
  EXPECT_THROW(qtlEdtGetSubstitue(&list_, "/only/two"), Fatal);
  EXPECT_NE(log().find("Bad substitute pattern (bad third '/')\nOption -h gives further help\n"), std::string::npos);
  EXPECT_THROW(qtlEdtGetSubstitue(&list_, "/none"), Fatal);
  EXPECT_NE(log().find("(bad second '/')"), std::string::npos);
}

TEST_F(Substitute, ClassifiesPathsAndMaterials) {
  // The last argument is 1 for texture paths, and the directory then gets its closing slash; the
  // library patterns below pass 0.
  qtlEdtSubstitute* path = qtlEdtGetPathSubstitute(&list_, "#maps/old#maps/new#", 1);
  EXPECT_EQ(path->matchKind, kQtlMatchNamed);
  EXPECT_STREQ(path->fromText, "maps/old/");
  // On the left side a star matches everything and an empty text matches names without a library;
  // on the right side a star is an error.
  EXPECT_EQ(qtlEdtGetPathSubstitute(&list_, "/*/lib/", 0)->matchKind, kQtlMatchAll);
  EXPECT_EQ(qtlEdtGetPathSubstitute(&list_, "//lib/", 0)->matchKind, kQtlMatchEmpty);
  EXPECT_THROW(qtlEdtGetPathSubstitute(&list_, "/a/*/", 0), Fatal);
  // The last argument selects the sides: 1 is the front, 3 the front and the back. A front may
  // take over the back's material.
  EXPECT_EQ(qtlEdtGetMaterialSubstitute(&list_, "/DEFAULT/B_MATERIAL/", 1)->newKind, kQtlNewBack);
  // With 3 the front is among the sides to change, and a front cannot be replaced by itself.
  EXPECT_THROW(qtlEdtGetMaterialSubstitute(&list_, "/*/F_MATERIAL/", 3), Fatal);
  EXPECT_NE(log().find("Cannot substitute /F_MATERIAL/ on a front surface\n"), std::string::npos);
  // F_MATERIAL is refused as the text to look for, and in the next pattern a star is refused as
  // the new material.
  EXPECT_THROW(qtlEdtGetMaterialSubstitute(&list_, "/F_MATERIAL/x/", 1), Fatal);
  EXPECT_THROW(qtlEdtGetMaterialSubstitute(&list_, "/x/*/", 1), Fatal);
}

TEST_F(Substitute, LibraryPatterns) {
  struct Case {
    const char* pattern;
    const char* want;
  };
  // Each case starts from front a:b and back b. The star replaces library a and also adds lib to
  // the plain b, the empty pattern changes only the plain b, and the last one strips a.
  const Case cases[] = {
      {"/*/lib/", "1:lib:b/1:lib:b "},
      {"//lib/", "1:a:b/1:lib:b "},
      {"/a//", "1:b/1:b "},
  };
  for (const Case& c : cases) {
    // Each case has its own list, so that it holds just the one substitution under test.
    qtlEdtSubstitute* list = nullptr;
    qpfFile* f = patches({{"a:b", "b"}});
    qtlEdtSubstituteLibrary(f, qtlEdtGetPathSubstitute(&list, c.pattern, 0));
    EXPECT_EQ(names(f), c.want) << c.pattern;
    qpfFreeFile(f);
    qtlEdtFreeSubstitutes(&list);
  }
  // lib:b stays under "from a to nothing".
  qtlEdtSubstitute* list = nullptr;
  // The library of lib:b is not a, so the name stays, and a back of kind 2 has no name to change.
  qpfFile* f = patches({{"lib:b", "DEFAULT"}});
  qtlEdtSubstituteLibrary(f, qtlEdtGetPathSubstitute(&list, "/a//", 0));
  EXPECT_EQ(names(f), "1:lib:b/2: ");
  qpfFreeFile(f);
  qtlEdtFreeSubstitutes(&list);
}

TEST_F(Substitute, MaterialPatterns) {
  struct Case {
    const char* pattern;
    int sides;
    const char* want;
  };
  // In the second case the front of the second patch turns from m1 to m2. Its back had followed
  // the front, so it changes from kind 3 to kind 1 with the name m1 and looks as before.
  const Case cases[] = {
      {"/m1/B_MATERIAL/", 1, "1:x/1:x 1:m1/3: "},  // a back of kind 3 keeps the front
      {"/m1/m2/", 1, "1:m2/1:x 1:m2/1:m1 "},       // the back keeps the old front's look
      {"/*//", 3, "0:/0: 0:/0: "},                // every front and back becomes none
      {"/m1/m3/", 3, "1:m3/1:x 1:m3/3: "},         // a back of kind 3 follows the new front
  };
  for (const Case& c : cases) {
    qtlEdtSubstitute* list = nullptr;
    // The two patches cover both sorts of back: one with its own name x, and one of kind 3 that
    // follows the front.
    qpfFile* f = patches({{"m1", "x"}, {"m1", "="}});
    qtlEdtSubstituteMaterial(f, qtlEdtGetMaterialSubstitute(&list, c.pattern, c.sides), c.sides);
    EXPECT_EQ(names(f), c.want) << c.pattern;
    qpfFreeFile(f);
    qtlEdtFreeSubstitutes(&list);
  }
}

TEST_F(Substitute, PathPatterns) {
  qpfFile* f = qpfNewFile("m");
  // One map directly in the directory to be replaced, one in a subdirectory of it and one without
  // a directory.
  const char* maps[] = {"maps/old/a.nqr", "maps/old/sub/b.nqr", "c.nqr"};
  for (const char* m : maps) {
    qpfTexture* t = qpfCreateTexture();
    // Name and map each get their own copy, so the texture does not hold one string twice.
    qpfSetTextureName(t, qpfDupName(m));
    qpfSetTextureMap(t, qpfDupName(m));
    qpfAddTexture(f, t);
  }
  // The directory has to match as a whole: maps/old/sub/ is not maps/old/, so the second map
  // stays.
  qtlEdtSubstitutePath(f, qtlEdtGetPathSubstitute(&list_, "#maps/old#maps/new#", 1));
  // This pass works on the result of the first. Only c.nqr still has no directory, so only it gets
  // textures/.
  qtlEdtSubstitutePath(f, qtlEdtGetPathSubstitute(&list_, "//textures/", 1));
  qpfTexture* t = f->firstTexture;
  EXPECT_STREQ(t->map, "maps/new/a.nqr");
  EXPECT_STREQ(t->next->map, "maps/old/sub/b.nqr");
  EXPECT_STREQ(t->next->next->map, "textures/c.nqr");
  qpfFreeFile(f);
}

}  // namespace
