// Texture-map list: the sqo scan as a table of cases, and the texture choice
// of a patch's two materials.
#include "convert/pftexmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pfile/pfmodel.h"
#include "support/logcapture.h"
#include "support/scratch.h"
#include "util/edition.h"

namespace {

// Flattens a list into one line, so order, number of entries and missing fields are checked in one
// comparison. A null field prints as "-", and a null list gives "", the text expected where no
// entry is kept.
std::string describe(const qpfTextureMap* m) {
  std::string out;
  for (; m != nullptr; m = m->next) {
    auto text = [](const char* t) { return std::string(t != nullptr ? t : "-"); };
    out += text(m->geometryName) + " " + text(m->frontName) + "(" + text(m->frontMap) + ") " + text(m->backName) +
           "(" + text(m->backMap) + ");";
  }
  return out;
}

TEST(TextureMapList, EntriesAsScanned) {
  struct Case {
    const char* what;
    std::string sqo;
    // Null marks the long-name case, whose expected text the loop builds from 300 letters.
    const char* list;
  };
  // Names lose directory, drive and extension, while the map keeps the text as written:
  // "d\e\brass.tga" gives brass with the full path as its map. An entry needs a geometry name, at
  // least one texture word and its closing brace to be kept.
  const Case cases[] = {
      {"front and back", "VISUAL { GEOMETRY \"a/chair.kwl\" F_TEXTURE \"t/oak.tga\" B_TEXTURE \"pine.x\" }",
       "chair oak(t/oak.tga) pine(pine.x);"},
      {"front only", "VISUAL {GEOMETRY\"c:lamp\"F_TEXTURE\"d\\e\\brass.tga\"}", "lamp brass(d\\e\\brass.tga) -(-);"},
      {"no texture word: skipped", "VISUAL { GEOMETRY \"x.kwl\" } VISUAL { GEOMETRY \"y.kwl\" F_TEXTURE \"t\" }",
       "y t(t) -(-);"},
      {"no geometry: dropped, the next entry kept",
       "VISUAL { F_TEXTURE \"t\" } VISUAL { GEOMETRY \"z.kwl\" B_TEXTURE \"b\" }", "z -(-) b(b);"},
      {"words of another entry are not taken",
       "VISUAL { GEOMETRY \"p.kwl\" B_TEXTURE \"b\" } VISUAL { GEOMETRY \"q\" F_TEXTURE \"f\" }",
       "p -(-) b(b);q f(f) -(-);"},
      {"an empty geometry name", "VISUAL { GEOMETRY \"\" F_TEXTURE \"t\" }", ""},
      {"end of file inside a name",
       "VISUAL { GEOMETRY \"g\" F_TEXTURE \"t\" } VISUAL { F_TEXTURE \"x\" GEOMETRY \"unclosed }", "g t(t) -(-);"},
      {"end of file before the brace", "VISUAL { GEOMETRY \"g\" F_TEXTURE \"t\"", ""},
      {"a long name", "VISUAL { GEOMETRY \"" + std::string(300, 'n') + "\" F_TEXTURE \"t\" }",
       nullptr},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) {
    qpfTextureMap* list = qpfReadTextureMapText(c.sqo);
    if (c.list != nullptr)
      EXPECT_EQ(describe(list), c.list) << c.what;
    else
      EXPECT_EQ(describe(list), std::string(300, 'n') + " t(t) -(-);") << c.what;
    // In the cases that expect "" the list is null, so the free has to accept null.
    qpfFreeTextureMaps(list);
  }
}

TEST(TextureMapList, AFileThatCannotBeOpenedGivesNoListAndNoMessage) {
  kqttest::LogCapture log;
  EXPECT_EQ(qpfReadTextureMapFile("/nonexistent/list.sqo"), nullptr);
  // Checked before the print further down, which writes to the same log.
  EXPECT_EQ(log.text(), "");
  kqttest::ScratchDir dir;
  dir.write("a.sqo", "VISUAL { GEOMETRY \"g\" F_TEXTURE \"t\" }");
  qpfTextureMap* list = qpfReadTextureMapFile((dir / "a.sqo").c_str());
  EXPECT_EQ(describe(list), "g t(t) -(-);");
  qpfPrintTextureMaps(list);
  EXPECT_NE(log.text().find("Texture map file [g] with t front (map t), NO back (map )\n"), std::string::npos);
  qpfFreeTextureMaps(list);
}

TEST(TextureMapList, TheFirstEntryOfANameWinsAndTheDefaultCoversTheRest) {
  // Put back by hand on the last line; the checks are EXPECTs, so a failed one still gets there.
  kqt::qSetEdition(kqt::kEditionConverterNewest);
  qpfTextureMap* list = qpfReadTextureMapText(
      "VISUAL { GEOMETRY \"chair\" F_TEXTURE \"oak.tga\" } VISUAL { GEOMETRY \"chair\" F_TEXTURE \"elm.tga\" }");
  struct Case {
    const char* file;
    const char* defaultTexture;
    const char* front;  // texture name, or none
  };
  // "dir/chair.rwl" is looked up as chair and meets oak before elm. desk is not in the list, so it
  // takes the default's base name, wood, or nothing when the default is null.
  const Case cases[] = {{"dir/chair.rwl", nullptr, "oak"}, {"desk.kwl", "c:maps/wood.tga", "wood"}, {"desk.kwl", nullptr, nullptr}};
  for (const Case& c : cases) {
    qpfFile* f = qpfNewFile(c.file);
    // The list is only lent: three files use it in turn and it is freed once after the loop, so
    // qpfFreeFile must leave it alone.
    f->textureMaps = list;
    qpfMaterial* front = qpfCreateMaterial();
    qpfMaterial* back = qpfCreateMaterial();
    qpfApplyTextureMap(f, front, back, c.defaultTexture);
    if (c.front == nullptr) {
      EXPECT_EQ(front->textureName, nullptr);
      EXPECT_EQ(qpfGetFrstTexture(f), nullptr);
    } else {
      EXPECT_STREQ(front->textureName, c.front) << c.file;
      // The chair entry has no B_TEXTURE, yet the back is expected to get the front's texture.
      EXPECT_STREQ(back->textureName, c.front) << c.file;
      // Two materials name the texture, but the file holds it once.
      EXPECT_EQ(qpfGetNextTexture(qpfGetFrstTexture(f)), nullptr);
    }
    // The materials were never added to the file, so they are freed separately.
    qpfFreeMaterial(front);
    qpfFreeMaterial(back);
    qpfFreeFile(f);
  }
  qpfFreeTextureMaps(list);
  kqt::qSetEdition(kqt::kEditionHqm);
}

}  // namespace
