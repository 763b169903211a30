// hqmedit's interactive editor driven by scripted answers: creating, editing
// (a rename onto a taken name refused), deleting and viewing records, the
// selections by name and number, escape abandoning a dialog, the save
// question, both lines' menus, and end of input never looping.
#include "tools/hqmeditint.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pfile/pfmodel.h"
#include "ptool/support/checkmodel.h"
#include "tools/hqmedit.h"
#include "tools/linput.h"
#include "util/edition.h"
#include "util/pgeneral.h"

using namespace checkmodel;

namespace {

// Runs the dialogue on `file` with `answers` as the typed lines; gives what
// it printed and stores its result.
std::string dialogue(qpfFile* file, const std::string& answers, int* result, int editCount = 0) {
  std::FILE* in = fmemopen(const_cast<char*>(answers.data()), answers.size(), "r");
  if (answers.empty()) in = std::fopen("/dev/null", "r");
  std::FILE* out = std::tmpfile();
  qtlSetConsoleStreams(in, out);
  qtlEdtState.editCount = editCount;
  *result = qtlEdtInteractive(file);
  qtlSetConsoleStreams(nullptr, nullptr);
  std::fclose(in);
  std::string text;
  std::rewind(out);
  for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(out);
  return text;
}

FilePtr materialFile() {
  FilePtr f = newFile("lib");
  qpfSetFileFormat(f.get(), 1);
  for (const char* name : {"red", "blue"}) {
    qpfMaterial* m = qpfCreateMaterial();
    qpfSetMaterialName(m, qpgStrdup(name, "test"));
    m->special = qpfCreateString();
    qpfAddMaterial(f.get(), m);
  }
  qpfRamp* r = qpfCreateRamp();
  qpfSetRampName(r, qpgStrdup("fade", "test"));
  qpfAddRamp(f.get(), r);
  return f;
}

// Two objects of two levels each; every level one patch.
FilePtr geometryFile() {
  FilePtr f = newFile("model");
  for (int o = 0; o < 2; ++o) {
    qpfObject* object = addObject(f.get());
    for (int l = 0; l < 2; ++l) addVertices(addPatch(addLOD(object, 10.0f * l, 10.0f * l + 10)), kqpfPolygon, triangle());
  }
  return f;
}

class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    useSeparateLayout();
  }
};

TEST_F(Editor, CreatesAMaterialAndSaves) {
  FilePtr f = materialFile();
  int result = 1;
  const std::string out =
      dialogue(f.get(), "c\nm\ngreen\nm\nwood\ny\nfade\n0.5,0,0\n\n\n64\n\n\nx\n\n", &result);
  EXPECT_EQ(result, 0);
  EXPECT_NE(out.find("\nNew material [green] is complete and added to file [lib]\n"), std::string::npos) << out;
  qpfMaterial* green = qpfFindMaterial(f.get(), "green");
  ASSERT_NE(green, nullptr);
  EXPECT_EQ(green->textureKind, 2);
  EXPECT_STREQ(green->textureName, "wood");
  EXPECT_STREQ(green->rampName, "fade");
  EXPECT_EQ(green->ambient[0], 0.5f);
  EXPECT_EQ(green->ambient[1], 0.0f);
  EXPECT_EQ(green->specular[3], 64.0f);
  EXPECT_NE(out.find("Save changes made (yn) [y] ? "), std::string::npos);
}

TEST_F(Editor, EditingKeepsPlaceAndSpecialDataAndRefusesATakenName) {
  FilePtr f = materialFile();
  qpfMaterial* red = qpfFindMaterial(f.get(), "red");
  qpfString* special = red->special;
  int result = 1;
  // Enter at every prompt: nothing changes, yet the edit counts.
  std::string out = dialogue(f.get(), "e\nm\nred\n\n\n\n\n\n\n\n\n\nx\ny\n", &result);
  EXPECT_EQ(result, 0);
  EXPECT_NE(out.find("\nEdits to material [red] have been added to file [lib]\n"), std::string::npos) << out;
  EXPECT_EQ(qpfGetFrstMaterial(f.get()), red);
  EXPECT_EQ(red->special, special);
  // A rename onto another material's name is refused; the file stays.
  out = dialogue(f.get(), "e\nm\n1\nblue\nx\n", &result, 1);
  EXPECT_NE(out.find("\nA material called [blue] already exists in the file.\n"), std::string::npos) << out;
  EXPECT_STREQ(qpfGetMaterialName(qpfGetFrstMaterial(f.get())), "red");
  EXPECT_EQ(result, 0);  // nothing changed, but the command line had an edit
  // A rename to a free name goes through the file's index.
  (void)dialogue(f.get(), "e\nm\nred\ncrimson\n\n\n\n\n\n\n\n\n\nx\ny\n", &result);
  EXPECT_EQ(qpfFindMaterial(f.get(), "crimson"), red);
  EXPECT_EQ(qpfFindMaterial(f.get(), "red"), nullptr);
}

TEST_F(Editor, SelectionsByNameNumberAndLibraryPart) {
  FilePtr f = materialFile();
  int result = 0;
  std::string out = dialogue(f.get(), "v\nm\nlib:blue\nv\nm\n7\n\nv\nm\nnothing\n\nx\n", &result);
  EXPECT_NE(out.find("Name     : [blue]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nFailed to find a material called [7] and invalid material number\n"), std::string::npos);
  EXPECT_NE(out.find("\nFailed to find a material called [nothing] in the file.\n"), std::string::npos);
  EXPECT_EQ(result, -1);  // nothing changed and no command-line edit
  // "?" prints the list once more before asking again.
  out = dialogue(f.get(), "v\nr\n?\n\nx\n", &result);
  EXPECT_NE(out.find(" 1 [fade]\n\nEnter ramp name or number to view (? for list) : \n 1 [fade]\n\n 1 [fade]\n"),
            std::string::npos)
      << out;
  // An empty list returns at once.
  FilePtr empty = newFile("none");
  qpfSetFileFormat(empty.get(), 1);
  out = dialogue(empty.get(), "e\nt\nx\n", &result);
  EXPECT_NE(out.find("\n(none defined)\n"), std::string::npos);
}

TEST_F(Editor, TexturesRampsAndDeletion) {
  FilePtr f = materialFile();
  int result = 0;
  // A texture: no map name given and the input ends: abandoned, no loop.
  std::string out = dialogue(f.get(), "c\nt\nstone\n\n", &result);
  EXPECT_NE(out.find("Must enter a texture map name : "), std::string::npos);
  EXPECT_EQ(qpfFindTexture(f.get(), "stone"), nullptr);
  // A full texture: map, minify 3, magnify default, cut, clamp/select, detail add.
  out = dialogue(f.get(), "c\nt\nstone\n\nstone.nqr\n3\n\n2\n2\n3\n2\ngrain.nqr\nx\ny\n", &result);
  qpfTexture* stone = qpfFindTexture(f.get(), "stone");
  ASSERT_NE(stone, nullptr) << out;
  EXPECT_STREQ(stone->map, "stone.nqr");
  EXPECT_EQ(stone->minify, 3);
  EXPECT_EQ(stone->magnify, 0);
  EXPECT_EQ(stone->alpha, 1);
  EXPECT_EQ(stone->wrapU, 1);
  EXPECT_EQ(stone->wrapV, 2);
  EXPECT_EQ(stone->detailKind, 1);
  EXPECT_STREQ(stone->detailName, "grain.nqr");
  // A code the tables lack is shown as its number.
  stone->minify = 42;
  out = dialogue(f.get(), "v\nt\nstone\nx\n", &result);
  EXPECT_NE(out.find("Minify   : 42\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Detail   : Add [grain.nqr]\n"), std::string::npos);
  // A ramp edited keeps its name and moves to the end; escape abandons.
  out = dialogue(f.get(), "e\nr\nfade\n\n0,1,0\n\x1b\nx\n", &result);
  float first[4], second[4];
  qpfGetRampColours(qpfFindRamp(f.get(), "fade"), first, second);
  EXPECT_NE(first[1], 1.0f);
  (void)dialogue(f.get(), "e\nr\nfade\n\n0,1,0\n\nx\ny\n", &result);
  qpfGetRampColours(qpfFindRamp(f.get(), "fade"), first, second);
  EXPECT_EQ(first[1], 1.0f);
  (void)dialogue(f.get(), "d\nm\nblue\nx\ny\n", &result);
  EXPECT_EQ(qpfFindMaterial(f.get(), "blue"), nullptr);
}

TEST_F(Editor, EditedTexturesKeepTheirSpecialDataAndOddCodes) {
  FilePtr f = materialFile();
  for (const char* name : {"stone", "wood"}) {
    qpfTexture* t = qpfCreateTexture();
    qpfSetTextureName(t, qpgStrdup(name, "test"));
    qpfSetTextureMap(t, qpgStrdup("map.nqr", "test"));
    qpfAddTexture(f.get(), t);
  }
  qpfTexture* stone = qpfFindTexture(f.get(), "stone");
  qpfString* special = qpfCreateString();
  qpfSetTextureSpecial(stone, special);
  stone->minify = 42;  // stored unchecked by the reader
  stone->wrapV = -3;
  int result = 0;
  // A rename onto the other texture is refused; the texture stays.
  std::string out = dialogue(f.get(), "e\nt\nstone\nwood\nx\n", &result);
  EXPECT_NE(out.find("\nA texture called [wood] already exists in the file.\n"), std::string::npos) << out;
  EXPECT_EQ(qpfFindTexture(f.get(), "stone"), stone);
  EXPECT_EQ(result, -1);
  // Enter everywhere: the odd codes are shown as numbers and kept.
  out = dialogue(f.get(), "e\nt\nstone\n\n\n\n\n\n\n\n\nx\ny\n", &result);
  EXPECT_EQ(result, 0) << out;
  EXPECT_NE(out.find("Enter Minify type [42] ? "), std::string::npos) << out;
  EXPECT_NE(out.find("Enter V-wrap type [-3] ? "), std::string::npos);
  EXPECT_NE(out.find("Enter U-wrap type [1] ? "), std::string::npos);
  EXPECT_EQ(out.find('\0'), std::string::npos);
  qpfTexture* edited = qpfFindTexture(f.get(), "stone");
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(qpfGetNextTexture(edited), nullptr);  // moved to the end
  EXPECT_EQ(edited->minify, 42);
  EXPECT_EQ(edited->wrapV, -3);
  EXPECT_EQ(edited->detailKind, 0);
  EXPECT_EQ(qpfGetTextureSpecial(edited), special);
  // A ramp edited keeps its special data too.
  qpfRamp* fade = qpfFindRamp(f.get(), "fade");
  qpfString* rampSpecial = qpfCreateString();
  fade->special = rampSpecial;
  (void)dialogue(f.get(), "e\nr\nfade\n\n\n\nx\ny\n", &result);
  EXPECT_EQ(qpfFindRamp(f.get(), "fade")->special, rampSpecial);
}

TEST_F(Editor, LevelsOfDetailAcrossObjects) {
  FilePtr f = geometryFile();
  qpfObject* second = qpfGetNextObject(qpfGetFrstObject(f.get()));
  qpfLOD* third = qpfGetFrstLOD(second);
  int result = 0;
  // LOD 3 is the second object's first; named, in 0, out 0, no reference:
  // stored without LOD information.
  std::string out = dialogue(f.get(), "e\n3\nn\nfar\n0\n0\nn\nx\ny\n", &result);
  EXPECT_EQ(result, 0) << out;
  float in = 0, out_ = 0;
  qpfGetLODDistance(third, &in, &out_);
  EXPECT_STREQ(qpfGetLODName(third), "far");
  EXPECT_EQ(in, -1.0f);
  EXPECT_NE(out.find(" 3 : 0 - 10\n"), std::string::npos) << out;
  // A reference point and blend.
  (void)dialogue(f.get(), "e\n2\n\n\n5\n50\nb\ny\n1,2,3\nx\ny\n", &result);
  qpfLOD* two = qpfGetNextLOD(qpfGetFrstLOD(qpfGetFrstObject(f.get())));
  float point[3];
  EXPECT_EQ(qpfGetLODReference(two, point), 1);
  EXPECT_EQ(point[2], 3.0f);
  EXPECT_EQ(qpfGetLODTransition(two), 1);
  // "?" lists the levels once more before asking again.
  out = dialogue(f.get(), "v\n?\n\nx\n", &result);
  EXPECT_NE(out.find("(? for list) : \n 1 : 0 - 10\n 2 : 5 - 50, Ref (1,2,3)\n 3 : 0 - infinity (far)\n 4 : 10 - 20\n"
                     "\nEnter LOD number to view (? for list) : "),
            std::string::npos)
      << out;
  out = dialogue(f.get(), "v\n2\n\nx\n", &result);
  EXPECT_NE(out.find("Switch in  : 5\nSwitch out : 50\nTransition : Blend\nReference  : 1, 2, 3\n"), std::string::npos)
      << out;
  // A negative in distance with a reference point: an implicit level.
  (void)dialogue(f.get(), "e\n4\nn\n\n-5\n7\ny\n1,1,1\nx\ny\n", &result);
  qpfLOD* four = qpfGetNextLOD(third);
  qpfGetLODDistance(four, &in, &out_);
  EXPECT_EQ(in, 0.0f);
  EXPECT_EQ(out_, -1.0f);
  EXPECT_EQ(qpfGetLODReference(four, point), 1);
  // A patch's materials.
  (void)dialogue(f.get(), "e\n1\ny\n1\nhull\nm\nsteel\nf\nx\ny\n", &result);
  const qpfSurface* s = qpfGetPatchSurface(qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(f.get()))));
  EXPECT_STREQ(s->name, "hull");
  EXPECT_EQ(s->frontKind, kqpfMaterialNamed);
  EXPECT_STREQ(s->frontName, "steel");
  EXPECT_EQ(s->backKind, kqpfMaterialSameAsFront);
  out = dialogue(f.get(), "v\n1\ny\n1\nx\n", &result);
  EXPECT_NE(out.find(" 1 : [steel], F_MATERIAL (hull)\n"), std::string::npos) << out;
  // Escape at the patch question deletes the whole level; 9 is refused.
  out = dialogue(f.get(), "d\n9\n4\n\x1b\nx\nn\n", &result);
  EXPECT_NE(out.find("\nInvalid LOD number 9\n"), std::string::npos);
  EXPECT_EQ(countLODs(second), 1);
  EXPECT_EQ(result, -1);
  EXPECT_NE(out.find("All changes to the file from command-line options and Inter-Active mode will not be saved.\n"),
            std::string::npos);
}

TEST_F(Editor, EndOfInputAndTheKwlLine) {
  FilePtr f = geometryFile();
  int result = 0;
  // End of input in the middle of a dialog: the dialog and the loop end; the
  // save question is answered no.
  std::string out = dialogue(f.get(), "e\n1\nn\n", &result, 1);
  EXPECT_EQ(result, 0);  // nothing was changed: the command-line edit is written
  out = dialogue(f.get(), "", &result);
  EXPECT_EQ(result, -1);
  kqt::qSetEdition(kqt::kEditionKwl);
  out = dialogue(f.get(), "x\n", &result);
  EXPECT_EQ(out, "\n(E)dit or (D)elete LODs or E(x)it ? ");
  FilePtr m = materialFile();
  out = dialogue(m.get(), "v\nx\n", &result);
  EXPECT_EQ(out.substr(0, 40), "\n(C)reate, (E)dit (D)elete or E(x)it ? I");
}

}  // namespace
