// img2pxw's name templates: keys, subcodes from the front and the back, bad
// codes, the 23-block limit and the directory flag.
#include "image/pxwname.h"

#include <gtest/gtest.h>

#include "support/logcapture.h"

namespace {

// A key is read from left to right. A capital letter names a dot-separated block, X the extension,
// Y the extra text and Z the number; a small letter counts characters from the block's end. A
// digit picks one character, > takes the whole and ! adds the dot.
TEST(NameCreate, Templates) {
  struct Case {
    const char* name;
    const char* extra;
    int number;
    const char* key;
    bool directory;
    const char* want;
  };
  // In the first case A> gives wall, the dot is copied, X0 gives the t of tga and Y> gives bk. The
  // directory is put in front once, and dots inside it, as in v1.2, split nothing.
  const Case cases[] = {
      {"c:\\maps\\wall.tga", "bk", 0, "A>.X0Y>", true, "c:\\maps\\wall.tbk"},
      {"sky.pxw", "bk", 0, "A>.X0Y>", true, "sky.pbk"},
      {"out/tex.a.b", "pxw", 0, ">.Y>", true, "out/tex.a.pxw"},
      {"v1.2/sky.pxw", "bk", 0, ">.X0Y>", true, "v1.2/sky.pbk"},
      {"tex.a.pxw", "bk", 0, ">.X0Y>", false, "tex.a.pbk"},
      {"x", "", 12, "Z", false, "12"},
      {"abc.def", "", 0, "a0", false, "c"},
      {"abc.def", "", 0, "x1", false, "e"},
      {"abc.def", "", 0, "A9", false, ""},
      {"abc.def", "", 0, "X2A0", false, "fa"},
      {"a.b.c.d", "", 0, "!", false, "a.b.c."},
      {"a.b.c.d", "", 0, "B!C>", false, "b.c"},
      {"a..b", "", 0, ">", false, "a"},
      {"noext", "e", 7, ">.Z.Y>", false, "noext.7.e"},
      {"d:name.tga", "", 0, "A>.A>", true, "d:name.name"},
      {"dir/f.tga", "", 0, ">", false, "f"},
  };
  for (const Case& c : cases) {
    const auto got = qflNameCreate(c.name, c.extra, c.number, c.key, c.directory);
    ASSERT_TRUE(got) << c.key;
    EXPECT_EQ(*got, c.want) << c.name << " " << c.key;
  }
}

TEST(NameCreate, TwentyFourBlocksKeepTwentyThree) {
  // Builds "a.b. ... x.", so the 24th block is x and is dropped.
  std::string name;
  for (int i = 0; i < 24; ++i) name += std::string(1, static_cast<char>('a' + i)) + ".";
  const auto got = qflNameCreate(name, "", 0, "V>.W>.X>", false);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "v..w");  // 23 blocks: the last (w) is the extension, so W names none
}

TEST(NameCreate, BadKeysGiveNoName) {
  const std::pair<const char*, const char*> cases[] = {
      {"?", "img2pxw : qflNameCreate Error - Bad code ? in key\n"},
      {"z", "img2pxw : qflNameCreate Error - Bad code z in key\n"},
      {"Aq", "img2pxw : qflNameCreate Error - Bad subcode q in key\n"},
      {"a>", "img2pxw : qflNameCreate Error - illegal > subcode given with Back\n"},
      {"b!", "img2pxw : qflNameCreate Error - illegal ! subcode given with Back\n"},
  };
  for (const auto& [key, message] : cases) {
    // The capture is started and ended for each key, so each message is compared alone and in
    // full.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(qflNameCreate("abc.def", "", 0, key, false)) << key;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
  }
}

}  // namespace
