// Names and counted byte blocks: comparison rules, duplication with embedded
// zero bytes, and the ownership of data handed to a block.
#include "pfile/pfstring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "pfile/pfmodel.h"
#include "pfile/support/modelfixture.h"
#include "util/pgeneral.h"

namespace {

// The bytes go on the heap because qpfSetString takes the pointer over and releases it later; an
// initializer list's own storage could not be handed on.
uint8_t* heapBytes(std::initializer_list<uint8_t> bytes) {
  auto* data = static_cast<uint8_t*>(std::malloc(bytes.size()));
  std::memcpy(data, bytes.begin(), bytes.size());
  return data;
}

// The length is passed separately because the bytes may contain zeros and have no terminator. The
// caller frees the returned block with qpfFreeString, which releases the data too.
qpfString* blockOf(std::initializer_list<uint8_t> bytes) {
  qpfString* s = qpfCreateString();
  EXPECT_EQ(qpfSetString(s, static_cast<int32_t>(bytes.size()), heapBytes(bytes)), 0);
  return s;
}

// A missing name and an empty one differ, and the result is 1 whichever comes first. The sign
// therefore gives no order between those two, just that they are unequal. The row with the same
// array twice covers two equal pointers.
TEST(Names, CompareTreatsNoneAsItsOwnValue) {
  char same[] = "red";
  struct Case {
    const char* a;
    const char* b;
    int sign;  // -1, 0, 1 of the result
  } cases[] = {
      {nullptr, nullptr, 0}, {nullptr, "", 1}, {"", nullptr, 1}, {"red", "red", 0},
      {same, same, 0},       {"a", "b", -1},   {"b", "a", 1},
  };
  for (const Case& c : cases) {
    // The size of a non-zero result is not fixed, so it is reduced to its sign: a result of -5
    // would give 0 - 1 = -1.
    int r = qpfCmpName(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << (c.a ? c.a : "(none)") << " vs " << (c.b ? c.b : "(none)");
  }
}

TEST(Names, DuplicatesAreIndependentCopies) {
  char* copy = qpfDupName("Std In");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "Std In");
  char* file = qpfDupFileName(copy);
  // Changing the first copy before looking at the second shows that qpfDupFileName took its own
  // bytes and did not share the pointer.
  copy[0] = 'X';
  EXPECT_STREQ(file, "Std In");
  EXPECT_EQ(qpfDupName(nullptr), nullptr);
  qpfFreeName(copy);
  qpfFreeName(file);
  qpfFreeName(nullptr);
}

// Blocks a and b differ in the third byte, behind two zeros, where a comparison that stopped at a
// zero would call them equal. Block c is a prefix of a, so the length alone tells them apart. A
// null block equals another null one and gives 1 against a real block from either side.
TEST(Blocks, CompareByLengthThenBytes) {
  qpfString* a = blockOf({0, 0, 1});
  qpfString* b = blockOf({0, 0, 2});
  qpfString* c = blockOf({0, 0});
  qpfString* d = blockOf({0, 0, 1});
  EXPECT_NE(qpfCmpString(a, b), 0);
  EXPECT_NE(qpfCmpString(a, c), 0);
  EXPECT_EQ(qpfCmpString(a, d), 0);
  EXPECT_EQ(qpfCmpString(nullptr, nullptr), 0);
  EXPECT_EQ(qpfCmpString(a, nullptr), 1);
  EXPECT_EQ(qpfCmpString(nullptr, a), 1);
  for (qpfString* s : {a, b, c, d}) qpfFreeString(s);
}

// The five bytes include a zero at the end, so a copy made by string length would keep just the
// 'a'. Both the stored length and the bytes must come through, in storage separate from the
// source.
TEST(Blocks, EmbeddedZerosSurviveDuplication) {
  qpfString* a = blockOf({'a', 0, 0, 'b', 0});
  qpfString* copy = qpfDupString(a);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(qpfGetStringLength(copy), 5);
  EXPECT_NE(qpfGetStringData(copy), qpfGetStringData(a));
  EXPECT_EQ(std::memcmp(qpfGetStringData(copy), "a\0\0b\0", 5), 0);
  qpfFreeString(a);
  qpfFreeString(copy);
}

// An empty block is a real block with length 0 and a null data pointer, and duplicating it gives
// another of the same kind. The getters also accept a null block and answer as if it were empty,
// so callers need no check of their own before reading.
TEST(Blocks, EmptyBlocksHoldNoData) {
  qpfString* s = qpfCreateString();
  EXPECT_EQ(qpfGetStringLength(s), 0);
  EXPECT_EQ(qpfGetStringData(s), nullptr);
  // Length 0 with some data stores no data (the data is released).
  EXPECT_EQ(qpfSetString(s, 0, heapBytes({1, 2})), 0);
  EXPECT_EQ(qpfGetStringData(s), nullptr);
  qpfString* copy = qpfDupString(s);
  EXPECT_EQ(qpfGetStringLength(copy), 0);
  EXPECT_EQ(qpfGetStringData(copy), nullptr);
  EXPECT_EQ(qpfGetStringLength(nullptr), 0);
  EXPECT_EQ(qpfGetStringData(nullptr), nullptr);
  qpfFreeString(s);
  qpfFreeString(copy);
  qpfFreeString(nullptr);
}

TEST(Blocks, SettingAgainReleasesTheOldData) {
  // Run under the leak checker: the first data block must not be lost.
  qpfString* s = blockOf({1, 2, 3});
  EXPECT_EQ(qpfSetString(s, 2, heapBytes({4, 5})), 0);
  EXPECT_EQ(qpfGetStringLength(s), 2);
  EXPECT_EQ(qpfGetStringData(s)[1], 5);
  // The pointer fetched here still belongs to the block. Setting it again must not free it first,
  // or the block would be left holding released memory.
  uint8_t* same = qpfGetStringData(s);
  EXPECT_EQ(qpfSetString(s, 2, same), 0);  // handing the same data back keeps it
  EXPECT_EQ(qpfGetStringData(s), same);
  qpfFreeString(s);
}

// Every setter that takes a name or block over releases the one it replaces
// and keeps one handed back to it. Run under the leak checker (a lost text)
// and the address checker (a text freed while still held).
TEST(Ownership, SettersReleaseWhatTheyReplace) {
  using kqtmodel::heapText;
  // The smart pointer frees the file at the end of the test, and with it the object, LOD,
  // material, texture, ramp and bound added below, together with the texts and blocks they hold by
  // then. That is why none of them is freed by hand.
  qpfFilePtr file(qpfNewFile("f"));
  qpfObject* object = qpfCreateObject();
  qpfAddObject(file.get(), object);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(object, lod);
  qpfMaterial* m = qpfCreateMaterial();
  // The material, texture and ramp get a name before they are added, since the file looks entries
  // up by name; a texture without one is refused.
  qpfSetMaterialName(m, heapText("m"));
  qpfAddMaterial(file.get(), m);
  qpfTexture* t = qpfCreateTexture();
  qpfSetTextureName(t, heapText("t"));
  qpfAddTexture(file.get(), t);
  qpfRamp* r = qpfCreateRamp();
  qpfSetRampName(r, heapText("r"));
  qpfAddRamp(file.get(), r);
  qpfBound* b = qpfCreateBound();
  qpfAddBound(file.get(), b);
  // The text geometry is not added to the file, so it needs its own release at the end, which
  // takes the node along.
  qpfGeometry* text = qpfCreateText();
  qpfTextNode* node = qpfCreateTextNode();
  qpfAddText(text, node);

  // Each entry sets a fresh heap text (or block) and gives what is now held.
  struct TextSetter {
    const char* what;
    std::function<char*(char*)> set;
  };
  // Each function returns the record's field itself, so the checks compare the very pointer that
  // is held. The kinds passed along are non-zero because a kind that carries no name would drop
  // the text: texture detail 0, for example, keeps none.
  const std::vector<TextSetter> texts = {
      {"surface name", [&](char* x) { qpfSetSurfaceName(object, x); return object->name; }},
      {"front material", [&](char* x) { qpfSetSurfaceF_Material(object, 1, x); return object->frontName; }},
      {"back material", [&](char* x) { qpfSetSurfaceB_Material(object, 1, x); return object->backName; }},
      {"LOD name", [&](char* x) { qpfSetLODName(lod, x); return lod->name; }},
      {"material name", [&](char* x) { qpfSetMaterialName(m, x); return m->name; }},
      {"material texture", [&](char* x) { qpfSetMaterialTexture(m, 2, x); return m->textureName; }},
      {"material ramp", [&](char* x) { qpfSetMaterialRamp(m, x); return m->rampName; }},
      {"material environment", [&](char* x) { qpfSetMaterialEnvironment(m, 1, x); return m->environmentName; }},
      {"texture name", [&](char* x) { qpfSetTextureName(t, x); return t->name; }},
      {"texture map", [&](char* x) { qpfSetTextureMap(t, x); return t->map; }},
      {"texture detail", [&](char* x) { qpfSetTextureDetail(t, 1, x); return t->detailName; }},
      {"ramp name", [&](char* x) { qpfSetRampName(r, x); return r->name; }},
      {"bound object", [&](char* x) { qpfSetBoundObjectName(b, x); return b->objectName; }},
      {"bound LOD", [&](char* x) { qpfSetBoundLODName(b, x); return b->lodName; }},
      {"text string", [&](char* x) { qpfSetTextNodeString(node, x); return node->string; }},
  };
  // Three calls cover the three cases: filling the field, replacing "first", and handing "second"
  // back to its holder. Reading the text after the third call touches the memory, so a setter that
  // freed before comparing pointers would be caught by the address checker. The record keeps
  // "second", so the loop frees nothing.
  for (const TextSetter& setter : texts) {
    char* first = heapText("first");
    EXPECT_EQ(setter.set(first), first) << setter.what;
    char* second = heapText("second");
    EXPECT_EQ(setter.set(second), second) << setter.what;  // first released
    EXPECT_EQ(setter.set(second), second) << setter.what;  // the same text is kept
    EXPECT_STREQ(second, "second") << setter.what;
  }

  struct BlockSetter {
    const char* what;
    std::function<qpfString*(qpfString*)> set;
  };
  const std::vector<BlockSetter> blocks = {
      {"file comment", [&](qpfString* x) { qpfSetFileComment(file.get(), x); return file->comment; }},
      {"file special", [&](qpfString* x) { qpfSetFileSpecial(file.get(), x); return file->special; }},
      {"surface special", [&](qpfString* x) { qpfSetSurfaceSpecial(object, x); return object->special; }},
      {"LOD special", [&](qpfString* x) { qpfSetLODSpecial(lod, x); return lod->special; }},
      {"material special", [&](qpfString* x) { qpfSetMaterialSpecial(m, x); return m->special; }},
      {"texture special", [&](qpfString* x) { qpfSetTextureSpecial(t, x); return t->special; }},
      {"ramp special", [&](qpfString* x) { qpfSetRampSpecial(r, x); return r->special; }},
      {"bound special", [&](qpfString* x) { qpfSetBoundSpecial(b, x); return b->special; }},
  };
  // The same three steps with blocks, whose release must cover both the block and its bytes.
  // Reading byte 0 of the second block at the end shows that it is still alive after being set
  // twice.
  for (const BlockSetter& setter : blocks) {
    qpfString* first = blockOf({1, 0, 2});
    EXPECT_EQ(setter.set(first), first) << setter.what;
    qpfString* second = blockOf({3});
    EXPECT_EQ(setter.set(second), second) << setter.what;
    EXPECT_EQ(setter.set(second), second) << setter.what;
    EXPECT_EQ(qpfGetStringData(second)[0], 3) << setter.what;
  }

  // The bound's outline pmesh likewise.
  qpfGeometry* outline = qpfCreatePmesh();
  // The bound takes the pmesh over, so the first one is released when the replacement arrives, and
  // the replacement goes with the bound when the file is freed. The repeated call must leave it in
  // place.
  qpfSetBoundPmesh(b, outline);
  qpfGeometry* replacement = qpfCreatePmesh();
  qpfSetBoundPmesh(b, replacement);
  qpfSetBoundPmesh(b, replacement);
  EXPECT_EQ(qpfGetBoundPmesh(b), replacement);
  qpfFreeGeometry(text);
}

TEST(Blocks, NullBlockIsReported) {
  // The log has to exist before the failing call for its text to be captured. Length 1 with null
  // data would be odd input as well, but the report is about the missing block.
  kqtmodel::Log log;
  EXPECT_EQ(qpfSetString(nullptr, 1, nullptr), -1);
  EXPECT_EQ(qpgLogState.lastError, kErrNullPointer);
  EXPECT_EQ(log.text(), "prog Error: Null pointer given to qpfSetString\n");
}

}  // namespace
