// hqmstat: the report of one file, the totals over several, the pause, and
// the programs that run it (hqmtool -hqmstat and hqmstat by its own name).
#include "tools/hqmstat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <string>

#include "pfile/pfbody.h"
#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfnodes.h"
#include "pfile/pfplist.h"
#include "pfile/pfv2writ.h"
#include "pfile/pfvertex.h"
#include "pfile/pfobject.h"
#include "pfile/pfsurface.h"
#include "support/toolfixture.h"
#include "tools/tlloop.h"
#include "tools/tlsettings.h"
#include "util/edition.h"
#include "util/pgeneral.h"
#include "util/platform.h"

namespace {

using kqttest::ScratchDir;

// Calls the worker inside the test process, where settings, log and statistics are global. SetUp
// and TearDown therefore clear them, so that no test sees the counts or the log of another.
class Stat : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    qtlResetSettings();
    qpgResetLogState();
    qtlStaReset();
    logPath_ = dir_ / "log.txt";
    // Comes after the log state is reset, so that this file is the one in force when the test
    // starts.
    qpgSetLogFile(logPath_.c_str());
  }
  void TearDown() override {
    qpgResetLogState();
    // The pause test installs a stream of its own as console input, and this drops it even if that
    // test ends early. The edition is put back likewise, since some tests switch to the kwl line.
    qsysSetConsoleInput(nullptr);
    kqt::qSetEdition(kqt::kEditionHqm);
  }
  // The log so far; the log file starts afresh.
  std::string log() {
    // The file is read back through its path, so text still in the stream's buffer would be missed
    // without the flush.
    std::fflush(qpgLogStream());
    std::string text = kqttest::readFile(logPath_);
    // Naming the same path again empties the log, so each call returns only what was written since
    // the one before.
    qpgSetLogFile(logPath_.c_str());
    return text;
  }
  // Runs the worker with every file printed.
  std::string report(qpfFile* file) {
    // Flag 1 is the print bit. Without it the worker only adds to the totals, as
    // TotalsTakeTheFirstFilesUnitsAndMergeBoxes checks.
    qtlStaState.flags = 1;
    EXPECT_EQ(qtlStaStatFile(file), 0);
    // The report takes over the file and frees it, so a caller can pass a builder's result
    // directly and must not use it afterwards.
    qpfFreeFile(file);
    return log();
  }
  ScratchDir dir_;
  std::string logPath_;
};

TEST_F(Stat, StripModelReport) {
  qpfFile* file = kqttest::buildStripModel(1, 1, 1, 2, 4);
  // An explicit distance range makes the level count as a level of detail. Models built without
  // this call get no such line in their report.
  qpfSetLODDistance(qpfGetFrstLOD(qpfGetFrstObject(file)), 0.0f, 100.0f);
  // Two strips of 4 vertices hold 4 - 2 = 2 triangles each, so 4 in all from 8 vertices. The y
  // extent of 3 gives the scale 1/3, while the flat z axis gets 1 instead of a division by zero.
  // The shift is the negated minimum, hence -0. The backspace after the slot list covers its last
  // comma on a terminal.
  EXPECT_EQ(report(file),
            "  Unit = inch, Scale = 1\n"
            "  1 Object,\n"
            "  1 Level Of Detail,\n"
            "  1 Geogroup, (P=1,\b)\n"
            "  2 Geometries  - 2 Geometries per geogroup\n"
            "  - 2 Tristrips\n"
            "    - 4 Triangles - 2 triangles per ( Tristrip )\n"
            "  - 4 Total Triangles\n"
            "    - 8 Vertices - 4 vertices per ( Tristrip )\n"
            "\n  X min, max, diff (0, 1, 1)\n"
            "  Y min, max, diff (0, 3, 3)\n"
            "  Z min, max, diff (0, 0, 0)\n\n"
            "  - Centre of object :-\n"
            "      POSITION ( 0.5, 1.5, 0 )\n"
            "  - Unit cube requires:-\n"
            "      hqmxlate -0, -0, -0\n"
            "      hqmscale 1, 0.333333, 1\n");
}

TEST_F(Stat, MaterialFileReportsOnlyItsCounts) {
  // The two calls cover plural and singular, and a count of 0 leaves its line out. As the whole
  // text is compared, no unit or object line may appear.
  EXPECT_EQ(report(kqttest::buildMaterialFile(3, 2)), "  3 Materials\n  2 Textures\n");
  EXPECT_EQ(report(kqttest::buildMaterialFile(1, 0)), "  1 Material\n");
}

TEST_F(Stat, PatchSlotsAndAnEmptyFile) {
  // Three patches without strips, so there is nothing to measure and the box and unit cube lines
  // give way to the empty file line.
  qpfFile* file = kqttest::buildStripModel(1, 1, 3, 0, 0);
  qpfPatch* patch = qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(file)));
  // The first patch keeps its P slot. The values 9 and 3 set on the other two must yield one PNT
  // and one INVALID, so an unusual combination is still counted.
  qpfSetSurfaceVertex(qpfGetPatchSurface(qpfGetNextPatch(patch)), 9, 1);
  qpfSetSurfaceVertex(qpfGetPatchSurface(qpfGetNextPatch(qpfGetNextPatch(patch))), 3, 1);
  EXPECT_EQ(report(file),
            "  Unit = inch, Scale = 1\n"
            "  1 Object,\n"
            "  3 Geogroups, (P=1,PNT=1,INVALID=1,\b)\n"
            "\n  Empty file.\n\n");
}

TEST_F(Stat, TotalsTakeTheFirstFilesUnitsAndMergeBoxes) {
  qpfFile* inches = kqttest::buildStripModel(1, 1, 1, 1, 4);
  qpfFile* metres = kqttest::buildStripModel(2, 1, 1, 1, 4);
  // Unit 1 is the metre here. The inch file keeps unit 0 and goes first, because the totals take
  // over the units of the first file.
  qpfSetFileUnits(metres, 1);
  EXPECT_EQ(qtlStaStatFile(inches), 0);
  EXPECT_EQ(qtlStaStatFile(metres), 0);
  // Reading the log here also confirms that the worker still gathers totals when it prints
  // nothing.
  EXPECT_EQ(log(), "");  // nothing printed without the print bit
  const QtlStaStats& totals = qtlStaTotals();
  EXPECT_EQ(totals.units, 0);
  EXPECT_EQ(totals.objects, 3);
  // One strip from the first file and one from each of the second file's two objects, every one
  // with 4 vertices and so 2 triangles.
  EXPECT_EQ(totals.triangles, 2 + 4);
  EXPECT_EQ(totals.slots[0], 3);
  // The metre file's box (x 0..1, y 0..3) is brought to inches.
  EXPECT_FLOAT_EQ(totals.maximum[0], 39.370079f);
  // 3 metres are about 118.11 inches. The inch file's own y range of 0 to 3 lies inside that, so
  // the merged maximum comes from the metre file.
  EXPECT_FLOAT_EQ(totals.maximum[1], 3 * 39.370079f);
  EXPECT_FLOAT_EQ(totals.minimum[0], 0.0f);
  qpfFreeFile(inches);
  qpfFreeFile(metres);
}

TEST_F(Stat, PauseQuitsOnQAndAtTheEndOfInput) {
  struct Case {
    const char* answers;
    int expected;
  };
  for (Case c : {Case{"x", 0}, Case{"Q", -1}, Case{"q", -1}, Case{"", -1}}) {
    // Needed in every round, since quitting leaves the prompt state at -1 and the next case must
    // begin with 1.
    qtlStaReset();
    qtlStaState.prompt = 1;
    qtlStaState.flags = 1;
    // A writable copy, because fmemopen takes a non-const buffer. It is declared before the stream
    // and lives until after the stream is closed.
    std::string text = c.answers;
    // Some C libraries refuse an fmemopen buffer of size 0, so the case without an answer reads
    // /dev/null, which is at its end at once.
    std::FILE* in = text.empty() ? std::fopen("/dev/null", "r") : fmemopen(text.data(), text.size(), "r");
    qsysSetConsoleInput(in);
    qpfFile* file = kqttest::buildMaterialFile(1, 0);
    // The question goes to standard output and the report to the log, so the capture holds the
    // question alone.
    testing::internal::CaptureStdout();
    EXPECT_EQ(qtlStaStatFile(file), c.expected) << c.answers;
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "\nType 'q' to quit, any other to continue : \n");
    // Continuing leaves the prompt on for the next file. Quitting stores -1, besides being
    // returned to the caller.
    EXPECT_EQ(qtlStaState.prompt, c.expected == 0 ? 1 : -1);
    // The console input is detached before the stream is closed, so it never refers to a closed
    // stream.
    qsysSetConsoleInput(nullptr);
    std::fclose(in);
    qpfFreeFile(file);
    log();
  }
}

TEST_F(Stat, KwlLineNamesPatchesAndItsTools) {
  // Set before the report is made, because the wording follows the edition in force at printing:
  // patch instead of geogroup, and kwlxlate instead of hqmxlate.
  kqt::qSetEdition(kqt::kEditionKwl);
  std::string text = report(kqttest::buildStripModel(1, 1, 2, 1, 3));
  EXPECT_NE(text.find("  2 Patches, (P=2,\b)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  - 1 Geometries per patch\n"), std::string::npos) << text;
  EXPECT_NE(text.find("      kwlxlate "), std::string::npos) << text;
}

TEST_F(Stat, PmeshAndPointListLinesOfBothToolLines) {
  // The record is filled by hand to reach the printer without a file. The zeroed slots leave the
  // slot list empty, which is why only the backspace stands between the parentheses.
  QtlStaStats s{};
  s.scale = 1;
  s.objects = 1;
  s.patches = 1;
  // Two pmeshes and one point list. The averages come from the counts below: 18 references over 6
  // faces give 3 vertices per face, and 4 faces in 1 strip list give 4. The total is 6 + 4 = 10
  // triangles.
  s.geometries = 3;
  s.pmeshes = 2;
  s.cLists = 2;
  s.cFaces = 6;
  s.cVertexRefs = 18;
  s.sLists = 1;
  s.sFaces = 4;
  s.pointLists = 1;
  s.points = 3;
  for (int axis = 0; axis < 3; ++axis) {
    // A minimum above the maximum marks a box that no point has entered, and the printer then
    // omits the extents, centre and unit cube.
    s.minimum[axis] = 1;
    s.maximum[axis] = -1;  // no box
  }
  qtlStaPrintStats(s);
  EXPECT_EQ(log(),
            "  Unit = inch, Scale = 1\n"
            "  1 Object,\n"
            "  1 Geogroup, (\b)\n"
            "  3 Geometries  - 3 Geometries per geogroup\n"
            "  - 2 Pmeshes\n"
            "    - 1 Strip List, 4 Triangles, 4 Triangles per strip (ave)\n"
            "    - 2 Connection Lists, 6 Triangles, 3 Vertices per face (ave)\n"
            "  - 10 Total Triangles\n"
            "  - 1 PointList, - 3 Points\n");

  // The kwl line: the pmesh line names its connection lists and faces, and
  // there are no strip-list or point-list lines.
  kqt::qSetEdition(kqt::kEditionKwl);
  // The record is changed and used again, so the point list is still in it. Its absence from the
  // next report comes from the edition, and the total falls to the 6 connection list faces.
  s.pmeshes = 1;
  s.sLists = 0;
  s.sFaces = 0;
  qtlStaPrintStats(s);
  EXPECT_EQ(log(),
            "  Unit = inch, Scale = 1\n"
            "  1 Object,\n"
            "  1 Patch, (\b)\n"
            "  3 Geometries  - 3 Geometries per patch\n"
            "  - 1 Pmesh, 2 Connection Lists, 6 faces, 3 Vertices per face (ave)\n"
            "  - 6 Total Triangles\n");
}

// --- the load's box and counts ---------------------------------------------

// Vertices at the given points added to g; g.
qpfGeometry* withPoints(qpfGeometry* g, std::initializer_list<std::array<float, 3>> points) {
  // Vertices are appended in the order given, which the face indices of the pmesh below rely on.
  // Returning g lets a call be nested inside qpfAddGeometry.
  for (const auto& p : points) {
    qpfVertex* v = qpfCreateVertex();
    qpfSetVertexPoint(v, p.data());
    qpfAddVERTEX(g, v);
  }
  return g;
}

// A model holding every geometry kind (polygon, tristrip, polystrip, pmesh,
// sphere list, point list, line, text), signed zeros and a far degenerate
// polygon the load's check removes.
qpfFile* everyKindModel() {
  qpfFile* file = kqttest::buildStripModel(1, 1, 1, 1, 4);
  qpfPatch* patch = qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(file)));
  // The x values hold both -0 and 0. They compare equal but can print differently, so the two ways
  // of finding the box must also keep the same one of them.
  qpfAddGeometry(patch, withPoints(qpfCreatePolygon(), {{-0.0f, 1, 2}, {0.0f, -3, 2}, {4, 1, -0.0f}}));
  qpfAddGeometry(patch, withPoints(qpfCreatePolystrip(), {{1, 1, 1}, {2, 1, 1}, {1, 2, 1}, {2, 2, 1}}));
  // Two points make no polygon. If the load took its box before dropping this one, x would reach
  // 901 and differ from a walk over the repaired file.
  qpfAddGeometry(patch, withPoints(qpfCreatePolygon(), {{900, 900, 900}, {901, 900, 900}}));
  qpfGeometry* mesh = withPoints(qpfCreatePmesh(), {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}, {1, 1, 6}});
  qpfCList* faces = qpfCreateCList(3, 2);
  // Two triangles that share the edge between vertices 1 and 2, three indices for each.
  const int32_t indices[6] = {0, 1, 2, 1, 3, 2};
  std::copy(indices, indices + 6, qpfGetCListIndices(faces));
  qpfAddCList(mesh, faces);
  qpfAddGeometry(patch, mesh);
  qpfGeometry* spheres = qpfCreateSphere();
  qpfSphereNode* node = qpfCreateSphereNode();
  // This centre has the lowest x in the model, so the way spheres enter the box decides the x
  // minimum.
  const float centre[3] = {-2, 0, 0};
  qpfSetSphereNodeData(node, 0.75f, centre);
  qpfAddSphere(spheres, node);
  qpfAddGeometry(patch, spheres);
  qpfAddGeometry(patch, withPoints(qpfCreatePoint(), {{3, 3, 3}, {-1, 7, 0}}));
  // The ends of the line give the lowest and highest z once the far polygon is gone, so a box that
  // skips lines would show it.
  qpfAddGeometry(patch, withPoints(qpfCreateLine(), {{0, 0, -8}, {0, 0, 8}}));
  qpfGeometry* text = qpfCreateText();
  qpfTextNode* label = qpfCreateTextNode();
  // The label has the greatest x and the lowest y of what remains after the repair, which makes
  // its treatment visible on both axes.
  const float at[3] = {10, -10, 0};
  qpfSetTextNodePoint(label, at);
  qpfSetTextNodeString(label, qpgStrdup("label", "test"));
  qpfAddText(text, label);
  qpfAddGeometry(patch, text);
  return file;
}

// Writes a model (freed here) in the given encoding without the check that
// refuses an empty one; false on failure.
bool writeUnchecked(qpfFile* content, const std::string& path, int32_t type) {
  // Takes ownership at once, so the model is freed on every return, also when the output cannot be
  // created.
  qpfFilePtr model(content);
  qpfFile* out = qpfCreateFile(path.c_str(), 0, type);
  if (out == nullptr) return false;
  const int written = type == kqpfTypeText2 ? RWLfileWrite(out, model.get()) : qpfPutFileBody(out, model.get());
  // Closing and freeing happen even after a failed write. Both results are kept and judged only at
  // the end.
  const int closed = qpfCloseFile(out);
  qpfFreeFile(out);
  return written == 0 && closed == 0;
}

// The report of the worker run by the loop that loads a file, with the
// load's box and counts (as the loop marks the record) and without them.
std::string loopReport(const std::string& path, bool reuse, const std::function<std::string()>& log) {
  qtlStaReset();
  qtlStaState.flags = 1;
  // With reuse the worker sees the record as the loop marked it. Otherwise the lambda first takes
  // the mark away, which makes the worker walk the whole model. It captures nothing, so it can
  // serve as a plain function.
  QtlWorker worker = reuse ? qtlStaStatFile : [](qpfFile* f) {
    qpfMarkFileAsLoaded(f, false);
    return qtlStaStatFile(f);
  };
  (void)qtlRunReadTool(path.c_str(), worker);
  // Printing the totals as well puts both the file's report and the accumulated figures into the
  // compared text.
  qtlStaPrintStats(qtlStaTotals());
  return log();
}

TEST_F(Stat, LoadsBoxAndCountsGiveTheReportOfTheWalks) {
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> write;
  };
  // Strips of 2 vertices hold no triangle, so the load removes them and leaves an empty model.
  // writeModel would refuse such a file, hence writeUnchecked. The last case writes nothing and
  // reports success, to compare the two ways on a missing file.
  const Case cases[] = {
      {"every kind, repaired", [](const std::string& p) { return kqttest::writeModel(everyKindModel(), p); }},
      {"strips of many objects and levels",
       [](const std::string& p) { return kqttest::writeModel(kqttest::buildStripModel(2, 3, 2, 3, 5, 9, 0.5f), p); }},
      {"materials", [](const std::string& p) { return kqttest::writeModel(kqttest::buildMaterialFile(2, 1), p); }},
      {"emptied by the check",
       [](const std::string& p) { return writeUnchecked(kqttest::buildStripModel(1, 1, 2, 2, 2), p, kqpfTypeBinary2); }},
      {"text encoding",
       [](const std::string& p) { return writeUnchecked(kqttest::buildStripModel(1, 1, 1, 1, 4), p, kqpfTypeText2); }},
      {"no file", [](const std::string&) { return true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share this path, and the removal that follows keeps a file of an earlier case from
    // standing in for the missing one.
    const std::string path = dir_ / "m.hqm";
    (void)qsysRemove(path.c_str());
    ASSERT_TRUE(c.write(path));
    const std::string plain = loopReport(path, false, [this] { return log(); });
    // Two empty texts would be equal and prove nothing, so the plain report must contain
    // something, even for the missing file.
    EXPECT_NE(plain, "");
    EXPECT_EQ(loopReport(path, true, [this] { return log(); }), plain);
  }
}

// --- the programs --------------------------------------------------------

class StatProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 1, 2, 4), dir_ / "a.hqm"));
    // This model has 2 objects with 2 levels of one patch each. Together with the single object
    // and patch of a.hqm that makes the 3 objects and 5 geogroups of the totals.
    ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(2, 2, 1, 1, 5), dir_ / "b.hqm"));
  }
  ScratchDir dir_;
};

TEST_F(StatProgram, OneFilePrintsItsReportWithVersionAndDate) {
  kqttest::RunOptions options;
  options.cwd = dir_.path();
  options.argv0 = "hqmstat";  // a copy of hqmtool under the tool's name
  kqttest::RunResult r = kqttest::runProgram("hqmtool", {"a.hqm"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // Searching backwards from position 0 can match only at the start, so this is a test of the
  // prefix. The report goes to the error stream and standard output stays empty.
  EXPECT_EQ(r.err.rfind("hqmstat : [a.hqm] \nVersion 2:07, Last Edited on 24/12/126\n  Unit = inch", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("  - 4 Total Triangles\n"), std::string::npos);
}

TEST_F(StatProgram, SeveralFilesPrintOnlyTheTotals) {
  kqttest::RunOptions options;
  options.cwd = dir_.path();
  kqttest::RunResult r = kqttest::runProgram("hqmtool", {"-hqmstat", "a.hqm", "b.hqm"}, options);
  EXPECT_EQ(r.status, 0);
  // No argv0 is set in this test, so the messages begin with the full path under which the program
  // was started.
  std::string program = std::string(KQT_BIN_DIR) + "/hqmtool";
  // The totals must follow directly on the two name lines, which leaves no room for a report of
  // either file.
  EXPECT_EQ(r.err.rfind(program + " : [a.hqm] \n" + program + " : [b.hqm] \n\nTotal Hqmstat statistics for 2 files\n", 0),
            0u)
      << r.err;
  // Implicit levels of detail (in distance -1) are not counted.
  EXPECT_NE(r.err.find("  3 Objects,\n  5 Geogroups, (P=5,\b)\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Version"), std::string::npos);
}

TEST_F(StatProgram, PromptModeAnsweredFromStandardInput) {
  kqttest::RunOptions options;
  options.cwd = dir_.path();
  // One character answers each pause: a script's line feeds would be
  // answers too (pending input is discarded only on a terminal).
  options.stdinText = "cq";
  options.argv0 = "hqmstat";
  kqttest::RunResult r = kqttest::runProgram("hqmtool", {"-P", "a.hqm", "b.hqm", "a.hqm"}, options);
  // The c continues after the first file and the q stops at the second, so the third is not
  // reached. That gives two questions, status 1 and no totals.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "\nType 'q' to quit, any other to continue : \n"
            "\nType 'q' to quit, any other to continue : \n");
  EXPECT_EQ(r.err.find("Total Hqmstat"), std::string::npos);
  // Continuing through every file ends with 0 and the totals.
  options.stdinText = "ccc";
  r = kqttest::runProgram("hqmtool", {"-P", "a.hqm", "b.hqm", "a.hqm"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("\nTotal Hqmstat statistics for 3 files\n"), std::string::npos) << r.err;
}

TEST_F(StatProgram, PromptModeRefusesStandardInput) {
  kqttest::RunOptions options;
  // Standard input carries a valid model, so the refusal comes from -P, which needs that input for
  // its answers. The same text is accepted below once -P is dropped.
  options.stdinText = kqttest::readFile(dir_ / "a.hqm");
  options.argv0 = "hqmstat";
  kqttest::RunResult r = kqttest::runProgram("hqmtool", {"-P"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("No input files given.\nOption -h gives further help\n"), std::string::npos) << r.err;
  r = kqttest::runProgram("hqmtool", {}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("hqmstat : [stdin] \nVersion 2:07"), std::string::npos) << r.err;
}

}  // namespace
