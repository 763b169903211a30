// Format detection, the accepted-kind flags, the formats this build refuses,
// saving and greying, and the debugging dumps.
#include "image/nqrfile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "image/nqrdump.h"
#include "image/support/imagetest.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

using imgtest::Bytes;

// Runs the detector on an in-memory file, so no disk is involved and the name is just a label to
// judge by. The table's C strings become std::string up to their first zero byte, so test bytes
// passed this way must not contain one.
int detect(const std::string& bytes, const char* name) {
  qflFile* file = qflOpenMemory(bytes.data(), bytes.size(), name);
  const int format = NQRfileFormat(file);
  qflClose(file);
  return format;
}

TEST(Detect, ContentComesBeforeTheNameAndCaseMustMatch) {
  struct Case {
    const char* bytes;
    const char* name;
    int format;
  };
  // The first rows give content and name that disagree, and content wins. Names are matched on
  // their ending in all lower or all upper case: pic.Tga fails, while scanTIF passes without a
  // dot. MRV-NQR is one byte short of the eight byte mark, so it falls through to the name and
  // stays unknown.
  const Case cases[] = {
      {"GIF89a....", "a.bmp", kNqrFormatGif},
      {"BM......", "pic.tga", kNqrFormatBmp},
      {"\x01\xda\x01\x01", "a.bmp", kNqrFormatSgi},
      {"MRV-NQR2", "x", kNqrFormatNqr},
      {"MRV-WQK2", "x", kNqrFormatWqk},
      {"zz", "pic.tga", kNqrFormatTga},
      {"zz", "PIC.TGA", kNqrFormatTga},
      {"zz", "scan.tif", kNqrFormatTiff},
      {"zz", "scanTIF", kNqrFormatTiff},
      {"zz", "t.pxw", kNqrFormatPxw},
      {"zz", "T.PXW", kNqrFormatPxw},
      {"zz", "pic.Tga", kNqrFormatUnknown},
      {"MRV-NQR", "short", kNqrFormatUnknown},
      {"", "empty", kNqrFormatUnknown},
  };
  imgtest::LogCapture log;
  for (const Case& c : cases) EXPECT_EQ(detect(c.bytes, c.name), c.format) << c.name;
  EXPECT_NE(log.text().find("Error: File [pic.Tga] is an unrecognised file format\n"), std::string::npos);
  // A null file is answered with the unknown format, so callers may pass on a failed open.
  EXPECT_EQ(NQRfileFormat(nullptr), kNqrFormatUnknown);
}

TEST(Detect, ThePxwBuildKnowsNoBundles) {
  imgtest::LogCapture log;
  // The edition is process-wide state that outlives the test, which is why the tests that switch
  // it end by setting kEditionHqm again.
  kqt::qSetEdition(kqt::kEditionImagePxw);
  EXPECT_EQ(detect("MRV-WQK2", "x"), kNqrFormatUnknown);
  // Number 7 is unknown to its reading and saving too.
  imgtest::ScratchDir dir;
  const std::string path = dir.at("b.wqk");
  auto made = imgtest::makeTexture(2, 2, kNqrTypeRGB, [](int, int) { return std::array<uint8_t, 4>{1, 2, 3, 255}; });
  EXPECT_EQ(NQRsaveImage(path.c_str(), made.get(), kNqrFormatWqk), -1);
  EXPECT_NE(log.text().find("Attempt to save an unknown file type for [" + path + "]\n"), std::string::npos);
  // The refusal must come before the output is opened, or an empty file would be left behind.
  EXPECT_FALSE(imgtest::exists(path));
  // The format is handed over here instead of detected. Detection would already answer unknown,
  // and the reader's own choice by format number would not be reached.
  auto bundle = NQRopenMemoryAs("MRV-WQK2", 8, "b.wqk", kNqrFormatWqk);
  EXPECT_NE(NQRgetFileBody(bundle.get()), 0);
  EXPECT_NE(log.text().find("An attempt to get an unkown file type\n"), std::string::npos);
  std::vector<uint8_t> sink;
  auto out = NQRopenMemorySave(&sink, kNqrFormatWqk);
  EXPECT_NE(NQRputFileBody(out.get(), made.get()), 0);
  EXPECT_NE(log.text().find("An attempt to put an unkown file type\n"), std::string::npos);
  // The same bytes are recognised again after the switch, so the edition decides, not some
  // leftover of the earlier calls.
  kqt::qSetEdition(kqt::kEditionImageMain);
  EXPECT_EQ(detect("MRV-WQK2", "x"), kNqrFormatWqk);
  kqt::qSetEdition(kqt::kEditionHqm);
}

// img2pxw's build gives 5 for a null record and 6 for an unknown format
// number where the others give -1, and words its reports in the older form.
TEST(Editions, ThePxwBuildsStatusesAndTexts) {
  auto made = imgtest::makeTexture(2, 2, kNqrTypeRGB, [](int, int) { return std::array<uint8_t, 4>{1, 2, 3, 255}; });
  imgtest::ScratchDir dir;
  const Bytes bmp = imgtest::saveBytes(made.get(), kNqrFormatBmp);
  imgtest::writeFile(dir.at("p.bmp"), bmp);
  imgtest::writeFile(dir.at("t.pxw"), Bytes(64 * 64 * 4, 0));
  // One row per build: the status for a null record, the status for an unknown format number, and
  // the texts that must turn up in the log. The calls are the same for both rows, so a difference
  // can come from nothing but the edition.
  struct Build {
    const kqt::Edition* edition;
    int null, unknown;
    std::vector<std::string> texts;
  };
  const std::string program = "prog";
  const Build builds[] = {
      {&kqt::kEditionImageMain, -1, -1,
       {"Null pointer given to NQRgetFileBody\n", "Null pointer given to NQRputFileBody\n",
        "Error: An attempt to get an unkown file type\n", "Error: Failed to open file [" + dir.at("none") + "]\n",
        "Error: File [" + dir.at("t.pxw") + "] is an pxw texture file\n",
        "Error: File [" + dir.at("p.bmp") + "] is not a morvaine texture file\n",
        "Error: File [odd] is an unrecognised file format\n"}},
      {&kqt::kEditionImagePxw, 5, 6,
       {"prog Error on NQRgetFileBody! NULL pointer given\n", "prog Error on NQRputFileBody! NULL pointer given\n",
        "prog Error on NQRopenImage! NULL pointer given\n", "\nAn attempt to get an unkown file type\n",
        "prog Error! Failed to open file " + dir.at("none") + "\n",
        "Error - Source file " + dir.at("t.pxw") + " is an pxw texture file\n",
        "Error - Source file " + dir.at("p.bmp") + " is a morvaine texture file\n",
        "\nprog : odd Source file is an unrecognised file format\n"}},
  };
  for (const Build& b : builds) {
    SCOPED_TRACE(b.edition->profileName);
    imgtest::LogCapture log;
    // A copy is taken, because the next line overwrites the name. The older texts start with the
    // program name, so it is fixed to prog to match the table.
    const std::string saved = qpgLogState.programName;
    qpgSetProgramName(program.c_str());
    kqt::qSetEdition(*b.edition);
    EXPECT_EQ(NQRgetFileBody(nullptr), b.null);
    EXPECT_EQ(NQRputFileBody(nullptr, made.get()), b.null);
    EXPECT_EQ(NQRopenImage("x", nullptr, kNqrAcceptAll), b.null);
    // Opening with an unknown format succeeds; the failure is due when the body is read. Asserting
    // the record first keeps this apart from the null case above.
    auto unknown = NQRopenMemoryAs("abcd", 4, "u", kNqrFormatUnknown);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(NQRgetFileBody(unknown.get()), b.unknown);
    std::vector<uint8_t> sink;
    // GIF can be detected but has no writer, so the save record opens and putting the body gives
    // the unknown status.
    auto out = NQRopenMemorySave(&sink, kNqrFormatGif);
    ASSERT_TRUE(out);
    EXPECT_EQ(NQRputFileBody(out.get(), made.get()), b.unknown);
    // Each open fails for one reason: the missing file with every kind accepted, the pxw file with
    // pictures alone accepted, and the bmp with no flags, which leaves just the native kinds.
    EXPECT_FALSE(NQRopenFile(dir.at("none").c_str(), kNqrAcceptAll));
    EXPECT_FALSE(NQRopenFile(dir.at("t.pxw").c_str(), kNqrAcceptPictures));
    EXPECT_FALSE(NQRopenFile(dir.at("p.bmp").c_str(), 0));
    EXPECT_EQ(detect("zz", "odd"), kNqrFormatUnknown);
    // All calls share one log, so the texts are checked for presence and not for order. The whole
    // log is printed on a failure.
    for (const std::string& text : b.texts) EXPECT_NE(log.text().find(text), std::string::npos) << text << log.text();
    // A positive null status marks the img2pxw build, whose log must not contain the newer "Error:
    // " prefix. Its own "Error! " and "Error - " do not match that text.
    if (b.null > 0) {
      EXPECT_EQ(log.text().find("Error: "), std::string::npos) << log.text();
    }
    qpgSetProgramName(saved.c_str());
  }
  kqt::qSetEdition(kqt::kEditionHqm);
}

// Only img2pxw's build applies the opacity handed to the reader: black
// texels take it, the others 255, and the type gains alpha.
TEST(Editions, ThePxwBuildsReadersApplyTheOpacity) {
  // The first texel is black and the second has red 9, so one row holds both a texel that takes
  // the opacity and one that must not.
  auto made = imgtest::makeTexture(2, 1, kNqrTypeRGB, [](int x, int) {
    return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 9), 0, 0, 255};
  });
  imgtest::ScratchDir dir;
  imgtest::writeFile(dir.at("p.bmp"), imgtest::saveBytes(made.get(), kNqrFormatBmp));
  imgtest::LogCapture log;
  for (const kqt::Edition* edition : {&kqt::kEditionImageMain, &kqt::kEditionImagePxw}) {
    kqt::qSetEdition(*edition);
    const bool applies = edition == &kqt::kEditionImagePxw;
    // 100 is an opacity to apply, and -1 means none was given, which must leave even the img2pxw
    // build's result opaque and of type RGB.
    for (int opacity : {100, -1}) {
      std::unique_ptr<NQRfile> file;
      ASSERT_EQ(NQRopenImageWithOpacity(dir.at("p.bmp").c_str(), &file, kNqrAcceptAll, opacity), 0) << log.text();
      // A read without opacity serves as the reference: in the main build the opacity must change
      // neither texels nor type.
      std::unique_ptr<NQRfile> plain;
      ASSERT_EQ(NQRopenImage(dir.at("p.bmp").c_str(), &plain, kNqrAcceptAll), 0);
      if (!applies) {
        EXPECT_EQ(file->texture->texels, plain->texture->texels);
        EXPECT_EQ(file->texture->type, kNqrTypeRGB);
        continue;
      }
      EXPECT_EQ(imgtest::texelAt(*file->texture, 0, 0)[3], opacity >= 0 ? 100 : 255) << opacity;
      EXPECT_EQ(imgtest::texelAt(*file->texture, 1, 0)[3], 255) << opacity;
      EXPECT_EQ(file->texture->type, opacity >= 0 ? kNqrTypeRGBA : kNqrTypeRGB) << opacity;
    }
  }
  kqt::qSetEdition(kqt::kEditionHqm);
}

TEST(OpenFile, FlagsChooseTheAcceptedKinds) {
  struct Case {
    const char* bytes;
    const char* name;
    int flags;
    const char* refusal;  // null: accepted
  };
  // Native nqr files pass with flags 0. Value 4 admits pictures and 2 admits pxw files, each
  // without the other. Even 7, with all of these bits set, does not admit a file whose format is
  // unknown.
  const Case cases[] = {
      {"MRV-NQR2", "a.nqr", 0, nullptr},
      {"BM..", "a.bmp", 0, "File [a.bmp] is not a morvaine texture file\n"},
      {"BM..", "a.bmp", 4, nullptr},
      {"..", "a.pxw", 4, "File [a.pxw] is an pxw texture file\n"},
      {"..", "a.pxw", 2, nullptr},
      {"..", "a.xyz", 7, "File [a.xyz] is an unrecognised file format\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    imgtest::LogCapture log;
    const std::string bytes = c.bytes;
    auto file = NQRopenMemory(bytes.data(), bytes.size(), c.name, c.flags);
    EXPECT_EQ(file != nullptr, c.refusal == nullptr);
    if (c.refusal != nullptr) {
      EXPECT_NE(log.text().find(c.refusal), std::string::npos) << log.text();
      // The three refusals word their reasons differently but leave the same error number, so a
      // caller can test for a refusal without reading the text.
      EXPECT_EQ(qpgLogState.lastError, 0x7001);
    }
  }
}

TEST(OpenImage, MissingFilesAndBadBodiesAreReported) {
  imgtest::ScratchDir dir;
  imgtest::LogCapture log;
  std::unique_ptr<NQRfile> file;
  const std::string missing = dir.at("none.bmp");
  EXPECT_EQ(NQRopenImage(missing.c_str(), &file, kNqrAcceptAll), -1);
  EXPECT_NE(log.text().find("Failed to open file [" + missing + "]\n"), std::string::npos);
  for (const char* name : {"p.tga", "p.tif", "p.pxw"}) {
    // Sixty-four bytes of 1 match no content mark, so the names choose the readers and the bodies
    // then fail. For the pxw, 64 bytes at 4 per texel are 16 texels, a square of side 4, which is
    // the size the message reports.
    imgtest::writeFile(dir.at(name), Bytes(64, 1));
    EXPECT_EQ(NQRopenImage(dir.at(name).c_str(), &file, kNqrAcceptAll), -1) << name;
    // A failed open must not hand back a half-read record.
    EXPECT_FALSE(file);
  }
  // The mark is whole, so detection succeeds, and the failure has to come from reading the body
  // that follows it.
  imgtest::writeFile(dir.at("b.wqk"), Bytes{'M', 'R', 'V', '-', 'W', 'Q', 'K', '2', 0});
  EXPECT_EQ(NQRopenImage(dir.at("b.wqk").c_str(), &file, kNqrAcceptAll), -1);
  const std::string text = log.text();
  for (const char* what : {"TGA file is of unknown type, cannot convert.\n", "TIFF file lacks 'II' or 'MM' magic string\n",
                           "PXW Source file is invalid size. Size is 4\n", "Failed to read image\n"})
    EXPECT_NE(text.find(what), std::string::npos) << what << text;
}

TEST(OpenImage, ReadsAFileFromDisk) {
  imgtest::ScratchDir dir;
  // Each texel holds its own coordinates and the sides differ, so swapped axes or a wrong row
  // length would show at the far corner (5, 4). RGBA is used so that the alpha of 8 has to survive
  // the trip too.
  auto made = imgtest::makeTexture(6, 5, kNqrTypeRGBA, [](int x, int y) {
    return std::array<uint8_t, 4>{uint8_t(x), uint8_t(y), 7, 8};
  });
  const std::string path = dir.at("t.nqr");
  ASSERT_EQ(NQRsaveImage(path.c_str(), made.get(), kNqrFormatNqr), 0);
  std::unique_ptr<NQRfile> file;
  ASSERT_EQ(NQRopenImage(path.c_str(), &file, 0), 0);
  EXPECT_EQ(file->format, kNqrFormatNqr);
  EXPECT_EQ(file->file, nullptr);  // closed
  EXPECT_EQ(imgtest::texelAt(*file->texture, 5, 4), (std::array<uint8_t, 4>{5, 4, 7, 8}));
}

TEST(Save, UnknownAndUnwrittenFormatsMakeNoFile) {
  imgtest::ScratchDir dir;
  auto made = imgtest::makeTexture(2, 2, kNqrTypeRGB, [](int, int) { return std::array<uint8_t, 4>{1, 2, 3, 255}; });
  struct Case {
    int format;
    const char* message;
  };
  // The first three have no writer at all. The pxw writer exists but turns down the 2 x 2 size, so
  // it is the picture and not the format that is refused there.
  const Case cases[] = {
      {kNqrFormatGif, "Attempt to save an unknown file type for [%s]\n"},
      {kNqrFormatTiff, "Attempt to save an unknown file type for [%s]\n"},
      {kNqrFormatUnknown, "Attempt to save an unknown file type for [%s]\n"},
      {kNqrFormatPxw, "Cannot save [%s] as a pxw texture: size 2 x 2 (64, 128 or 256 square only)\n"},
  };
  for (const Case& c : cases) {
    imgtest::LogCapture log;
    // The format number goes into the name, so a file wrongly made by one case cannot be taken for
    // another's.
    const std::string path = dir.at("out." + std::to_string(c.format));
    EXPECT_EQ(NQRsaveImage(path.c_str(), made.get(), c.format), -1);
    EXPECT_FALSE(imgtest::exists(path));
    char expected[512];
    std::snprintf(expected, sizeof expected, c.message, path.c_str());
    EXPECT_NE(log.text().find(expected), std::string::npos) << log.text();
  }
  imgtest::LogCapture log;
  // The format and the picture are fine here; the directory is missing, so the open itself is what
  // fails.
  const std::string unwritable = dir.at("no/such/dir/x.nqr");
  EXPECT_EQ(NQRsaveImage(unwritable.c_str(), made.get(), kNqrFormatNqr), -1);
  EXPECT_NE(log.text().find("Failed to open file [" + unwritable + "] for writing\n"), std::string::npos);
}

// Greying is done in place: the checks read the caller's texture after the save, not the saved
// bytes. Code that needs the colours of an L or LA texture after saving must therefore keep its
// own copy. Alpha stays at 99 throughout.
TEST(Save, GreyTypesAreGreyedBeforeWritingAndColourIsKept) {
  for (int type : {kNqrTypeL, kNqrTypeLA, kNqrTypeRGB}) {
    auto made = imgtest::makeTexture(1, 1, type, [](int, int) { return std::array<uint8_t, 4>{10, 20, 31, 99}; });
    (void)imgtest::saveBytes(made.get(), kNqrFormatBmp);
    const auto t = imgtest::texelAt(*made->texture, 0, 0);
    if (type == kNqrTypeRGB)
      EXPECT_EQ(t, (std::array<uint8_t, 4>{10, 20, 31, 99}));
    else
      EXPECT_EQ(t, (std::array<uint8_t, 4>{20, 20, 20, 99}));  // (10 + 20 + 31 + 1) / 3
  }
}

TEST(Dumps, PaletteAndPictureAreWrittenUnderTheirMonitorBit) {
  imgtest::ScratchDir dir;
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  // The dumps go to fixed names in the current directory, so the test moves into the scratch
  // directory to keep them there, and goes back at the end because the directory is shared by the
  // whole process.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  auto made = imgtest::makeTexture(2, 1, kNqrTypeRGB, [](int x, int) { return std::array<uint8_t, 4>{uint8_t(x), 2, 3, 4}; });
  const uint8_t palette[3] = {7, 8, 9};
  {
    imgtest::LogCapture log;
    // With the monitor bit still off, both calls must leave no trace. The same calls are repeated
    // once it is set, so the bit is the one thing that differs.
    NQRdumpPalette(palette, 3);
    NQRdumpPicture(made->texture.get());
    EXPECT_FALSE(imgtest::exists("PALETTE"));
    qpgLogState.monitorMask = 0x20000;
    NQRdumpPalette(palette, 3);
    NQRdumpPicture(made->texture.get());
    EXPECT_NE(log.text().find("MONITOR: Writing palette data to file PALETTE\n"), std::string::npos);
    EXPECT_NE(log.text().find("MONITOR: Writing raw picture data to file PICTURE\n"), std::string::npos);
  }
  EXPECT_EQ(imgtest::readBytes("PALETTE"), (Bytes{7, 8, 9}));
  // Texels are written raw with four bytes each, even for type RGB: two texels give eight bytes,
  // the unused alpha of 4 included.
  EXPECT_EQ(imgtest::readBytes("PICTURE"), (Bytes{0, 2, 3, 4, 1, 2, 3, 4}));
  ASSERT_EQ(::chdir(old), 0);
}

// img2pxw's build announces the dumps in the older form and reports a
// source it cannot open or refuses once more as it gives up on it.
TEST(Editions, ThePxwBuildsDumpAndOpenTexts) {
  imgtest::ScratchDir dir;
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  // Short relative names are used because the log repeats the name as it was given, which lets the
  // expected texts be plain literals.
  imgtest::writeFile("t.pxw", Bytes(64 * 64 * 4, 0));
  // The 0xff bytes form a 64 x 64 pxw, since 64 * 64 * 4 is 16384, so the read gets far enough to
  // dump a picture.
  imgtest::expectBuildTexts({
      {"picture dump", Bytes(64 * 64 * 4, 0xff), "a.pxw", "MONITOR: Writing raw picture data to file PICTURE\n",
       "\nDEBUG 2, writing raw picture data to file PICTURE\n", kNqrFormatPxw, kMonitorDumps, false},
  });
  struct Build {
    const kqt::Edition* edition;
    std::vector<std::string> texts;
  };
  const Build builds[] = {
      {&kqt::kEditionImageMain,
       {"MONITOR: Writing palette data to file PALETTE\n", "Error: Failed to open file [none]\n",
        "Error: File [t.pxw] is an pxw texture file\n"}},
      {&kqt::kEditionImagePxw,
       {"\nDEBUG 2, writing palette data to file PALETTE\n", "prog Error! Failed to open file none\n",
        "Error - Failed to open source file none, or invalid file type\n",
        "Error - Source file t.pxw is an pxw texture file\n",
        "Error - Failed to open source file t.pxw, or invalid file type\n"}},
  };
  const uint8_t palette[3] = {7, 8, 9};
  for (const Build& b : builds) {
    SCOPED_TRACE(b.edition->profileName);
    kqttest::LogCapture log(kqttest::LogStart::fresh, "prog");
    kqt::qSetEdition(*b.edition);
    qpgLogState.monitorMask = kMonitorDumps;
    NQRdumpPalette(palette, 3);
    std::unique_ptr<NQRfile> out;
    // Both opens end with -1 in either build. The special 5 and 6 of img2pxw's build are not used
    // for a missing or refused source; there it adds a second line to the log instead.
    EXPECT_EQ(NQRopenImage("none", &out, kNqrAcceptAll), -1);
    EXPECT_EQ(NQRopenImage("t.pxw", &out, kNqrAcceptPictures), -1);
    for (const std::string& text : b.texts) EXPECT_NE(log.text().find(text), std::string::npos) << text << log.text();
    // The edition changes the announcement, not the data: the dumped palette must be the same
    // three bytes in both builds.
    EXPECT_EQ(imgtest::readBytes("PALETTE"), (Bytes{7, 8, 9}));
  }
  // The loop dumps no picture, as both of its opens fail, so this file comes from the pxw read
  // before it. Its size is that picture's 4096 texels at four bytes each.
  EXPECT_EQ(imgtest::readBytes("PICTURE").size(), 64u * 64 * 4);
  kqt::qSetEdition(kqt::kEditionHqm);
  ASSERT_EQ(::chdir(old), 0);
}

}  // namespace
