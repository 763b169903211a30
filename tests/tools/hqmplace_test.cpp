// The placement tools (hqmscale, hqmrot, hqmxlate, hqmcentre, hqmicon): their
// parsers' settings and fatal messages, their help pages, their workers'
// failure lines, and runs through hqmtool that read the written file back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pfile/pfbody.h"
#include "pfile/pfmodel.h"
#include "ptool/ptxform.h"
#include "support/fatal.h"
#include "support/logcapture.h"
#include "tools/hqmcentre.h"
#include "tools/hqmicon.h"
#include "tools/hqmrot.h"
#include "tools/hqmscale.h"
#include "tools/hqmxlate.h"
#include "tools/support/toolfixture.h"
#include "tools/tlsettings.h"
#include "util/edition.h"
#include "util/getparam.h"

namespace {

using kqttest::RunOptions;
using kqttest::RunResult;
using kqttest::ScratchDir;

using Parser = void (*)(int, char**);

// Runs a tool's parser on the arguments (after the tool name) in this
// process, with fresh settings; true when it returned, false when it ended
// the program, with the status in *status.
bool parse(Parser parser, const char* tool, std::vector<std::string> args, int* status = nullptr) {
  // The parsers store their results in global settings, so whatever an earlier call left behind
  // has to be cleared first; otherwise a -x2 from one case would still be in force in the next.
  kqt::qSetEdition(kqt::kEditionHqm);
  qtlResetSettings();
  qtlScaleReset();
  qtlRotReset();
  qtlXlateReset();
  qtlIconReset();
  qgpResetIterator();
  args.insert(args.begin(), tool);
  std::vector<char*> argv;
  // The pointers refer to the strings inside args, which therefore must not be changed or resized
  // until the parser has returned.
  for (std::string& a : args) argv.push_back(a.data());
  // Ends the list as argv does in main; the count passed to the parser leaves this entry out.
  argv.push_back(nullptr);
  // While this object lives, a fatal message throws FatalExit instead of ending the test process.
  kqttest::FatalThrowScope fatal;
  try {
    parser(static_cast<int>(args.size()), argv.data());
  } catch (const kqttest::FatalExit& e) {
    // *status is written only on this path; after a normal return it keeps the caller's value.
    if (status != nullptr) *status = e.status;
    return false;
  }
  return true;
}

struct FatalCase {
  Parser parser;
  const char* tool;
  std::vector<std::string> args;
  const char* message;  // after "Fatal: "
};

TEST(PlaceOptions, FatalUsageMessages) {
  // Numbers have to be finite: inf, nan and 1e999, which is too large for the type, are refused
  // like plain text. A list must be complete, so "1,2," with an empty third place fails too.
  // Options unrelated to the transformation, such as -b, don't satisfy the demand for one. For
  // hqmrot, -g or -q can't be combined with a single axis, nor can four single-axis options be
  // given.
  const FatalCase cases[] = {
      {qtlGetHqmscaleOptions, "hqmscale", {}, "No scale option found\nOption -h gives further help\n"},
      {qtlGetHqmscaleOptions, "hqmscale", {"-b"}, "No scale option found\nOption -h gives further help\n"},
      {qtlGetHqmscaleOptions, "hqmscale", {"-xjunk"}, "Scaling factor for x not found in -x option\nOption -h gives further help\n"},
      {qtlGetHqmscaleOptions, "hqmscale", {"-z", "inf"}, "Scaling factor for z not found in -z option\nOption -h gives further help\n"},
      {qtlGetHqmscaleOptions, "hqmscale", {"-y2,*"}, "Bad scaling direction flag * found in -y option\nOption -h gives further help\n"},
      {qtlGetHqmscaleOptions, "hqmscale", {"-g1,2"}, "3 scaling factors x,y,z not found in -g option\nOption -h gives further help\n"},
      {qtlGetHqmscaleOptions, "hqmscale", {"-g1,nan,2"}, "3 scaling factors x,y,z not found in -g option\nOption -h gives further help\n"},
      {qtlGetHqmscaleOptions, "hqmscale", {"-sjunk"}, "Scaling factor not found in -s option\nOption -h gives further help\n"},
      {qtlGetHqmscaleOptions, "hqmscale", {"-s1e999"}, "Scaling factor not found in -s option\nOption -h gives further help\n"},
      {qtlGetHqmrotOptions, "hqmrot", {}, "Rotation option found\nOption -h gives further help\n"},
      {qtlGetHqmrotOptions, "hqmrot", {"-g1,2,3", "-z4"}, "Multiple rotation setups found\nOption -h gives further help\n"},
      {qtlGetHqmrotOptions, "hqmrot", {"-q0,0,1,90", "-x4"}, "Multiple rotation setups found\nOption -h gives further help\n"},
      {qtlGetHqmrotOptions, "hqmrot", {"-x1", "-x2", "-x3", "-x4"}, "Multiple rotation setups found\nOption -h gives further help\n"},
      {qtlGetHqmrotOptions, "hqmrot", {"-g1,2"}, "3 rotation factors x,y,z not found in -g option\nOption -h gives further help\n"},
      {qtlGetHqmrotOptions, "hqmrot", {"-q1,2,3"}, "4 factors x,y,z,a not found in -q option\nOption -h gives further help\n"},
      {qtlGetHqmrotOptions, "hqmrot", {"-ynan"}, "Rotation factor for y not found in -y option\nOption -h gives further help\n"},
      {qtlGetHqmxlateOptions, "hqmxlate", {}, "No translation option found\nOption -h gives further help\n"},
      {qtlGetHqmxlateOptions, "hqmxlate", {"-g1,2,"}, "3 translation factors x,y,z not found in -g option\nOption -h gives further help\n"},
      {qtlGetHqmxlateOptions, "hqmxlate", {"-x", "abc"}, "Translation factor for x not found in -x option\nOption -h gives further help\n"},
      {qtlGetHqmiconOptions, "hqmicon", {"-sjunk"}, "Icon size not found in -s option\nOption -h gives further help\n"},
      {qtlGetHqmiconOptions, "hqmicon", {"-s0"}, "Icon size of 0 given in -s option\nOption -h gives further help\n"},
      {qtlGetHqmiconOptions, "hqmicon", {"-sinf"}, "Icon size not found in -s option\nOption -h gives further help\n"},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tool << " " << (c.args.empty() ? "" : c.args[0]));
    // Opened before the parser runs, so that the fatal message is caught from its first character.
    kqttest::LogCapture capture(kqttest::LogStart::fresh, c.tool);
    int status = 0;
    EXPECT_FALSE(parse(c.parser, c.tool, c.args, &status));
    EXPECT_EQ(status, 1);
    // The whole log is compared, so a second message or a different prefix would fail as well.
    EXPECT_EQ(capture.text(), std::string("\n") + c.tool + " Fatal: " + c.message);
  }
}

TEST(PlaceOptions, ScaleSettings) {
  struct Case {
    std::vector<std::string> args;
    // Expected factors for x, y and z; an axis that is not mentioned stays at 1.
    std::vector<float> scale;
    // Per axis: 1 limits scaling to the positive side, -1 to the negative side, and 0 scales both.
    std::vector<std::int32_t> sides;
    // oneSided is 1 as soon as one axis is limited to a side. units is -1 when no unit was asked
    // for, 0 for inches and 1 for metres.
    std::int32_t oneSided, units;
  };
  // Options are applied from left to right. In the last case -um replaces -ui, giving units 1, and
  // "-2,-" is taken as the value of -z although it begins with a dash: factor -2 on the negative
  // side. A unit option alone is enough for hqmscale, so -ui passes without a factor.
  const Case cases[] = {
      {{"-x2,+"}, {2, 1, 1}, {1, 0, 0}, 1, -1},
      {{"-x2,+", "-x3"}, {3, 1, 1}, {1, 0, 0}, 1, -1},  // a bare factor keeps the side
      {{"-x2,+", "-x3,-"}, {3, 1, 1}, {-1, 0, 0}, 1, -1},
      {{"-g1,2,3", "-y5"}, {1, 5, 3}, {0, 0, 0}, 0, -1},  // a later option wins
      {{"-y5", "-g1,2,3"}, {1, 2, 3}, {0, 0, 0}, 0, -1},
      {{"-s0"}, {0, 0, 0}, {0, 0, 0}, 0, -1},  // a projection may be meant
      {{"-s", "0x10"}, {0, 0, 0}, {0, 0, 0}, 0, -1},  // decimal only: "0" and text
      {{"-s2.5e1"}, {25, 25, 25}, {0, 0, 0}, 0, -1},
      {{"-x-1"}, {-1, 1, 1}, {0, 0, 0}, 0, -1},
      {{"-ui"}, {1, 1, 1}, {0, 0, 0}, 0, 0},
      {{"-ui", "-um", "-z", "-2,-"}, {1, 1, -2}, {0, 0, -1}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    ASSERT_TRUE(parse(qtlGetHqmscaleOptions, "hqmscale", c.args));
    const QtlScaleTool& s = qtlScaleState;
    EXPECT_EQ(std::vector<float>(s.scale, s.scale + 3), c.scale);
    EXPECT_EQ(std::vector<std::int32_t>(s.sides, s.sides + 3), c.sides);
    EXPECT_EQ(s.oneSided, c.oneSided);
    EXPECT_EQ(s.units, c.units);
  }
  // Geometry files only.
  ASSERT_TRUE(parse(qtlGetHqmscaleOptions, "hqmscale", {"-s2", "a.hqm"}));
  // The material bit must be clear in the mask of accepted kinds.
  EXPECT_EQ(qtlAcceptedKinds & kQtlKindMaterial, 0u);
  EXPECT_EQ(qtlSettings.files, std::vector<std::string>{"a.hqm"});
}

TEST(PlaceOptions, RotationMatrices) {
  auto matrixOf = [](std::vector<std::string> args) {
    EXPECT_TRUE(parse(qtlGetHqmrotOptions, "hqmrot", args));
    // Returns a copy of the 16 values, because the next parse resets the global matrix; this is
    // what lets two results be compared in one expression.
    return std::vector<float>(qtlRotState.matrix.m, qtlRotState.matrix.m + 16);
  };
  // -x, -y and -z together are one setup of three angles.
  qmMatrix m;
  // The angles are passed as x, y, z, and z, which is not given among the options, counts as 0.
  qptEulerToMatrix(&m, 90, 90, 0);
  EXPECT_EQ(matrixOf({"-x90", "-y90"}), std::vector<float>(m.m, m.m + 16));
  qptEulerToMatrix(&m, 10, 20, 30);
  // The order of the options doesn't matter: each angle belongs to its axis, and the tool applies
  // its own fixed order.
  EXPECT_EQ(matrixOf({"-z30", "-x10", "-y20"}), std::vector<float>(m.m, m.m + 16));
  EXPECT_EQ(matrixOf({"-g10,20,30"}), std::vector<float>(m.m, m.m + 16));
  // A quarter turn about z by quaternion equals -z90.
  EXPECT_EQ(matrixOf({"-q0,0,1,90"}), matrixOf({"-z90"}));
  // The z, x, y order: (0, 1, 0) goes to (0, 0, 1) by x, then (1, 0, 0) by y.
  const std::vector<float> xy = matrixOf({"-x90", "-y90"});
  qmMatrix r;
  std::memcpy(r.m, xy.data(), sizeof r.m);
  float p[3] = {0, 1, 0};
  // Source and destination are the same array, so the point is transformed in place.
  qptXformPoint(p, p, &r);
  // A tolerance is needed because the sine and cosine of 90 degrees don't come out as exactly 1
  // and 0 in floating point.
  EXPECT_NEAR(p[0], 1, 1e-6);
  EXPECT_NEAR(p[1], 0, 1e-6);
  EXPECT_NEAR(p[2], 0, 1e-6);
}

TEST(PlaceOptions, TranslationAndIconSettings) {
  ASSERT_TRUE(parse(qtlGetHqmxlateOptions, "hqmxlate", {"-x5"}));
  // One axis is enough, and the other two offsets stay 0.
  EXPECT_EQ(std::vector<float>(qtlXlateState.offset, qtlXlateState.offset + 3), (std::vector<float>{5, 0, 0}));
  // The later -z replaces the third value of -g, and its own value may be negative and stand as a
  // separate argument.
  ASSERT_TRUE(parse(qtlGetHqmxlateOptions, "hqmxlate", {"-g1,2,3", "-z", "-4"}));
  EXPECT_EQ(std::vector<float>(qtlXlateState.offset, qtlXlateState.offset + 3), (std::vector<float>{1, 2, -4}));
  ASSERT_TRUE(parse(qtlGetHqmiconOptions, "hqmicon", {}));
  // Without options an icon is sized in metres, with an extent of 1.
  EXPECT_EQ(qtlIconState.units, 1);
  EXPECT_EQ(qtlIconState.size, 1.0f);
  // A negative size is accepted and stored as given, whereas 0 is refused in FatalUsageMessages.
  ASSERT_TRUE(parse(qtlGetHqmiconOptions, "hqmicon", {"-s-5", "-ui"}));
  EXPECT_EQ(qtlIconState.units, 0);
  EXPECT_EQ(qtlIconState.size, -5.0f);
  // hqmcentre demands no option of its own, so -b alone is fine here, while hqmscale rejects the
  // same arguments.
  ASSERT_TRUE(parse(qtlGetHqmcentreOptions, "hqmcentre", {"-b"}));
}

// A file whose only geometry is of an unknown kind, in memory.
qpfFile* unknownKindFile() {
  qpfFile* f = qpfNewFile("odd.hqm");
  qpfObject* o = qpfCreateObject();
  qpfAddObject(f, o);
  qpfLOD* l = qpfCreateLOD();
  qpfAddLOD(o, l);
  qpfPatch* p = qpfCreatePatch();
  qpfAddPatch(l, p);
  // An ordinary polygon with one vertex stands in the list ahead of the odd geometry.
  qpfGeometry* g = qpfCreatePolygon();
  qpfVertex* v = qpfCreateVertex();
  const float at[3] = {1, 2, 3};
  qpfSetVertexPoint(v, at);
  qpfAddVERTEX(g, v);
  qpfAddGeometry(p, g);
  qpfGeometry* odd = qpfCreateGeometry();
  qpfAddGeometry(p, odd);
  // Changed after the geometry has been added, so that qpfAddGeometry still handles it as it was
  // created.
  odd->kind = 'Z';
  return f;
}

void freeUnknownKindFile(qpfFile* f) {
  // Clears the odd kind before the file is freed, so qpfFreeFile never meets it. Files from
  // unknownKindFile() have to be released through here.
  for (qpfGeometry* g = f->firstObject->firstLOD->firstPatch->firstGeometry; g != nullptr; g = g->next)
    if (g->kind == 'Z') g->kind = 0;
  qpfFreeFile(f);
}

TEST(PlaceWorkers, FailureLines) {
  struct Case {
    const char* name;
    int (*worker)(qpfFile*);
    std::vector<std::string> args;
    Parser parser;
    const char* line;
    // Counted in the log as the number of "Unknown geometry type" lines.
    int unknownReports;  // a failing first operation skips the second
  };
  // With -um and -s2 the worker has two operations to do, the change of unit and the scaling. One
  // report instead of two shows that it stops after the first has failed.
  const Case cases[] = {
      {"hqmscale", qtlScaleWorker, {"-s2"}, qtlGetHqmscaleOptions, "Failed to scale file odd.hqm\n", 1},
      {"hqmscale", qtlScaleWorker, {"-um", "-s2"}, qtlGetHqmscaleOptions, "Failed to scale file odd.hqm\n", 1},
      {"hqmscale", qtlScaleWorker, {"-x2,+"}, qtlGetHqmscaleOptions, "Failed to scale file odd.hqm\n", 1},
      {"hqmrot", qtlRotWorker, {"-x90"}, qtlGetHqmrotOptions, "Failed to hqmrotate file odd.hqm\n", 1},
      {"hqmxlate", qtlXlateWorker, {"-x1"}, qtlGetHqmxlateOptions, "Failed to translate file odd.hqm\n", 1},
      {"hqmcentre", qtlCenWorker, {}, qtlGetHqmcentreOptions, "Failed to hqmcentre file odd.hqm\n", 1},
      {"hqmicon", qtlIconWorker, {}, qtlGetHqmiconOptions, "Failed to iconise file odd.hqm\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The worker takes its settings from the globals that this fills in. The log capture starts
    // afterwards, so it holds just what the worker writes.
    ASSERT_TRUE(parse(c.parser, c.name, c.args));
    kqttest::LogCapture capture(kqttest::LogStart::fresh, c.name);
    // The name odd.hqm given to this file in memory is the one the failure lines quote.
    qpfFile* f = unknownKindFile();
    EXPECT_EQ(c.worker(f), -1);
    // The result of -1 only says that the worker failed; the kind of failure is left in the log
    // state.
    EXPECT_EQ(qpgLogState.lastError, kErrToolFailed);
    const std::string log = capture.text();
    EXPECT_NE(log.find(std::string(c.name) + " Error: " + c.line), std::string::npos) << log;
    int reports = 0;
    // Starting again one character after a match finds the next occurrence; the loop ends when
    // there is none.
    for (size_t at = log.find("Unknown geometry type"); at != std::string::npos;
         at = log.find("Unknown geometry type", at + 1))
      ++reports;
    EXPECT_EQ(reports, c.unknownReports) << log;
    freeUnknownKindFile(f);
  }
  // The error level below 0 silences the line; the result stays.
  ASSERT_TRUE(parse(qtlGetHqmxlateOptions, "hqmxlate", {"-x1"}));
  kqttest::LogCapture capture(kqttest::LogStart::fresh, "hqmxlate");
  qpgLogState.errorLevel = -1;
  qpfFile* f = unknownKindFile();
  EXPECT_EQ(qtlXlateWorker(f), -1);
  EXPECT_EQ(capture.text(), "");
  freeUnknownKindFile(f);
}

// --- help pages -------------------------------------------------------

const std::string kLayout =
    "  -Lp[nctso] : Set the vertex size, this can be used to save memory, where:-\n"
    "               p - points (must be given), n - normals, c - cooked colours,\n"
    "               t - texture co-ordinates, s - separate normal and colour\n"
    "               storage, o - override the file's vertex settings.\n"
    "               The default is -Lpnct\n";

std::string page(const std::string& tool, const std::string& title, const std::string& beforeLayout,
                 const std::string& beforeVerbose, const std::string& afterVerbose, const std::string& trailer = "") {
  // The options are listed in alphabetical order, so a tool's own entries go into three gaps:
  // beforeLayout between -b and -L, beforeVerbose between -p and -v, and afterVerbose behind -vw.
  // The trailer follows the whole list. A gap may be empty, as all three are for hqmcentre.
  return tool + " v3.06 - Morvaine kQT geometry tools\n\n" + title +
         "\nFiles in:  .hqm\nFiles out: .hqm\n\nCommand Line : " + tool +
         " [options] [files]\n\nwhere options can be :-\n"
         "  @<file>    : Read further options and file names from a response file.\n"
         "  -?, -h     : for this help screen.\n"
         "  -b         : Disable back-up creation.\n" +
         beforeLayout + kLayout +
         "  -o<name>   : Set output file name (number of input files must be 1)\n"
         "  -p<path>   : Set output path, default is the source file location.\n" +
         beforeVerbose +
         "  -ve[n]     : Increment or set the error reporting level, default 1\n"
         "  -vl<file>  : Send messages to a file, or to stdout or stderr\n"
         "  -vw[n]     : Increment or set the warning reporting level, see -ve\n" +
         afterVerbose + trailer +
         "\nIf no files are given, input is assumed to be from stdin and output is to\n"
         "stdout unless -o option is used\n\n";
}

TEST(PlaceHelp, PagesByteForByte) {
  struct Case {
    std::vector<std::string> args;
    std::string tool, page;
  };
  // -h and -? lead to the same page. In the last case -s0.25 comes before -h, so the size has
  // already been read when the page is printed and takes the place of the default 1.
  const Case cases[] = {
      {{"-h"}, "hqmscale",
       page("hqmscale", "\nScale a geometry file about the origin.\n", "  -g<x,y,z>  : Set all 3 scaling factors.\n",
            "  -s<size>   : Scale by <size> in all 3 axes.\n"
            "  -ui        : Scale and change unit to inches\n"
            "  -um        : Scale and change unit to metres\n",
            "  -x<x>[,<+|->] : Set scale in x axis, a ',+' hqmscales in only the positive\n"
            "                  side, a ',-' to hqmscale only in the negative side.\n"
            "  -y<y>[,<+|->] : Set scale in y axis, a ',+' or ',-' to limit to 1 side.\n"
            "  -z<z>[,<+|->] : Set scale in z axis, a ',+' or ',-' to limit to 1 side.\n")},
      {{"-?"}, "hqmrot",
       page("hqmrot", "\nRotate a geometry file about its origin.\n", "  -g<x,y,z>  : Set all 3 rotation factors.\n",
            "  -q<x,y,z,a>: Set a quaternion rotation.\n",
            "  -x<x>      : Set rotation in x axis.\n"
            "  -y<y>      : Set rotation in y axis.\n"
            "  -z<z>      : Set rotation in z axis.\n",
            "\nOrdering     : The rotations are applied in the following order z, x, y.\n")},
      {{"-h"}, "hqmxlate",
       page("hqmxlate", "\nTranslate the position of a geometry file.\n",
            "  -g<x,y,z>  : Set all 3 translation factors.\n", "",
            "  -x<x>      : Set translation in x axis.\n"
            "  -y<y>      : Set translation in y axis.\n"
            "  -z<z>      : Set translation in z axis.\n")},
      {{"-h"}, "hqmcentre",
       page("hqmcentre", "\nTranslate the geometry to centre the object at its origin (0,0,0).\n", "", "", "")},
      {{"-h"}, "hqmicon",
       page("hqmicon", "\nCentre and scale a geometry file to form an icon.\n", "",
            "  -s<size>   : Sets the size of the icon in the units of the file, \n"
            "               default is 1\n"
            "  -ui        : Size is in inches\n"
            "  -um        : Size is in metres (default)\n",
            "")},
      // The icon page shows the size in force, "%g".
      {{"-s0.25", "-h"}, "hqmicon",
       page("hqmicon", "\nCentre and scale a geometry file to form an icon.\n", "",
            "  -s<size>   : Sets the size of the icon in the units of the file, \n"
            "               default is 0.25\n"
            "  -ui        : Size is in inches\n"
            "  -um        : Size is in metres (default)\n",
            "")},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    RunOptions options;
    options.cwd = dir.path();
    // All five tools live in the one program hqmtool; the name in argv0 picks the tool whose page
    // is shown.
    options.argv0 = dir / c.tool;
    const RunResult r = kqttest::runProgram("hqmtool", c.args, options);
    EXPECT_EQ(r.status, 1);
    // Compares the complete output, so blanks at line ends count too, like the one after "file, "
    // on the icon page.
    EXPECT_EQ(r.out, c.page);
  }
}

// The kwl line: its own names and version, the -p entry without the default
// remark; the pages are otherwise the same.
TEST(PlaceHelp, KwlLinePages) {
  ScratchDir dir;
  for (const char* tool : {"scale", "rot", "xlate", "centre", "icon"}) {
    SCOPED_TRACE(tool);
    RunOptions options;
    options.cwd = dir.path();
    // The same options object serves both runs, and argv0 is changed in between to name the tool
    // of the other line.
    options.argv0 = dir / (std::string("kwl") + tool);
    const RunResult kwl = kqttest::runProgram("kwltool", {"-h"}, options);
    options.argv0 = dir / (std::string("hqm") + tool);
    const RunResult hqm = kqttest::runProgram("hqmtool", {"-h"}, options);
    EXPECT_EQ(kwl.status, 1);
    // Starts from the real hqm page and edits the places that may differ. The name is changed in
    // the title and on the command line but nowhere else, so words like "hqmscales" in an option's
    // text are expected unchanged on the kwl page.
    std::string want = hqm.out;
    const std::string hqmName = std::string("hqm") + tool, kwlName = std::string("kwl") + tool;
    // The 6 extra characters are " v3.06". If the text were not found, replace() would be given
    // npos and throw std::out_of_range, which fails the test.
    want.replace(want.find(hqmName + " v3.06"), hqmName.size() + 6, kwlName + " v3.05");
    // "Command Line : " is 15 characters long.
    want.replace(want.find("Command Line : " + hqmName), 15 + hqmName.size(), "Command Line : " + kwlName);
    const std::string pLine = "  -p<path>   : Set output path, default is the source file location.\n";
    want.replace(want.find(pLine), pLine.size(), "  -p<path>   : Set output path\n");
    EXPECT_EQ(kwl.out, want);
  }
}

// --- runs through hqmtool ---------------------------------------------

qpfVertex* addVertex(qpfGeometry* g, float x, float y, float z, float nx = 0.6f, float ny = 0, float nz = 0.8f) {
  qpfVertex* v = qpfCreateVertex();
  // The default normal (0.6, 0, 0.8) has length 1, since 0.36 + 0.64 = 1, and its x and z both
  // differ from 0, so a mirror in x or through the origin changes it visibly.
  const float p[3] = {x, y, z}, n[3] = {nx, ny, nz};
  qpfSetVertexPoint(v, p);
  qpfSetVertexNormal(v, n);
  qpfAddVERTEX(g, v);
  return v;
}

// One object with a set LOD (10, 100) and one patch with normals holding a
// polygon, an odd and an even tristrip, a pmesh of one face and one strip
// list, and a sphere list. `units` is the file's units code.
qpfFile* placementModel(std::int32_t units = 1) {
  qpfFile* f = qpfNewFile("m");
  kqttest::stampFixedDate(f);
  qpfSetFileUnits(f, units);
  qpfObject* o = qpfCreateObject();
  qpfAddObject(f, o);
  qpfLOD* l = qpfCreateLOD();
  // Distances away from 0, so that a tool which wrongly scaled them would be noticed.
  qpfSetLODDistance(l, 10, 100);
  qpfAddLOD(o, l);
  qpfPatch* p = qpfCreatePatch();
  qpfSetSurfaceVertex(p, kqpfVertexNormal, 1);
  qpfAddPatch(l, p);
  // A rectangle of 2 by 4 in the plane z = 0. It supplies the largest y of the model, 4.
  qpfGeometry* poly = qpfCreatePolygon();
  addVertex(poly, 0, 0, 0);
  addVertex(poly, 2, 0, 0);
  addVertex(poly, 2, 4, 0);
  addVertex(poly, 0, 4, 0);
  qpfAddGeometry(p, poly);
  // Both parities matter to a mirror. Reversing the vertex order of a strip turns its triangles
  // over when the count is odd, but with an even count the faces keep their direction: 0, 1, 2, 3
  // and 3, 2, 1, 0 describe the same two facings.
  for (int count : {5, 4}) {
    qpfGeometry* strip = qpfCreateTristrip();
    // Vertex i lies at (i, i % 2, i / 2), a zigzag that also climbs. The fifth vertex, (4, 0, 2),
    // supplies the largest x and z of the model.
    for (int i = 0; i < count; ++i) addVertex(strip, static_cast<float>(i), static_cast<float>(i % 2), 0.5f * i);
    qpfAddGeometry(p, strip);
  }
  qpfGeometry* pm = qpfCreatePmesh();
  // Fills a grid of three columns row by row: vertices 0 to 2 have y = 0, and 3 and 4 have y = 1.
  for (int i = 0; i < 5; ++i) addVertex(pm, static_cast<float>(i % 3), static_cast<float>(i / 3), 0.25f * i);
  qpfCList* cl = qpfCreateCList(4, 1);
  // Goes round the square of vertices (0, 0), (1, 0), (1, 1), (0, 1), seen in x and y.
  const std::int32_t face[4] = {0, 1, 4, 3};
  qpfSetCListFace(cl, 0, face);
  qpfAddCList(pm, cl);
  qpfSList* sl = qpfCreateSList(3, 4);
  // The strip list uses the same vertices as the face, so turning faces over has to be done in the
  // indices of both lists. Its count is even, the case in which reversing the order would change
  // nothing.
  const std::int32_t strip[4] = {0, 1, 3, 4};
  for (int i = 0; i < 4; ++i) qpfSetSListVertex(sl, i, strip[i]);
  qpfAddSList(pm, sl);
  qpfAddGeometry(p, pm);
  qpfGeometry* spheres = qpfCreateSphere();
  qpfSphereNode* s = qpfCreateSphereNode();
  const float c[3] = {1, 1, 1};
  qpfSetSphereNodeData(s, 0.5f, c);
  qpfAddSphere(spheres, s);
  qpfAddGeometry(p, spheres);
  return f;
}

using Vec = std::vector<float>;

// Unit vector at right angles to the triangle a, b, c, whose sign follows the winding: (0, 0, 0),
// (2, 0, 0), (2, 4, 0) gives (0, 0, 1), and swapping two corners gives (0, 0, -1). The triangle
// must have an area, as otherwise 0 / 0 yields NaN, which equals nothing.
Vec cross(const float* a, const float* b, const float* c) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  return {static_cast<float>(n[0] / len), static_cast<float>(n[1] / len), static_cast<float>(n[2] / len)};
}

// What a file holds for the checks: every point, every vertex normal, the
// facing of every triangle (sorted, rounded), sphere radii and LOD distances.
struct Content {
  // Three separate sorted lists, so the link between a point and its normal is not kept.
  std::vector<Vec> points, normals, facings;
  // These two stay in file order, with distances holding the in-distance and then the out-distance
  // of each level.
  std::vector<float> radii, distances;
  // Differs from the codes 0 and 1 used by the tests, so a Content that was never filled can't
  // pass for a file in inches or metres.
  std::int32_t units = -1;
};

Vec rounded(Vec v) {
  // Rounds to four decimals, for instance 0.600003 to 0.6, which hides small differences from
  // arithmetic. Adding 0.0f turns a negative zero, as left by negating a 0, into a plain one.
  for (float& x : v) x = std::round(x * 1e4f) / 1e4f + 0.0f;
  return v;
}

Content contentOf(qpfFile* f) {
  Content out;
  out.units = qpfGetFileUnits(f);
  for (qpfObject* o = qpfGetFrstObject(f); o != nullptr; o = qpfGetNextObject(o)) {
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      out.distances.push_back(l->inDistance);
      out.distances.push_back(l->outDistance);
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p)) {
        for (qpfGeometry* g = qpfGetFrstGeometry(p); g != nullptr; g = qpfGetNextGeometry(g)) {
          // Spheres have a centre and a radius but no vertices, so they are handled here and skip
          // the vertex table.
          if (g->kind == kqpfSphereList) {
            for (qpfSphereNode* s = qpfGetFrstSphere(g); s != nullptr; s = qpfGetNextSphere(s)) {
              out.radii.push_back(s->radius);
              out.points.push_back({s->centre[0], s->centre[1], s->centre[2]});
            }
            continue;
          }
          qpfVertex** table = nullptr;
          const std::int32_t count = qpfCreateVertexTable(g, &table);
          for (std::int32_t i = 0; i < count; ++i) {
            // Points are stored unrounded, so tests that don't round them ask for exact results;
            // normals and facings are rounded here.
            out.points.push_back({table[i]->point[0], table[i]->point[1], table[i]->point[2]});
            float n[3];
            qpfGetVertexNormal(table[i], n);
            out.normals.push_back(rounded({n[0], n[1], n[2]}));
          }
          // Takes three indices into the vertex table and records which way that triangle faces.
          auto tri = [&](std::int32_t a, std::int32_t b, std::int32_t c) {
            out.facings.push_back(rounded(cross(table[a]->point, table[b]->point, table[c]->point)));
          };
          if (g->kind == kqpfPolygon) {
            // A polygon is treated as a fan around vertex 0.
            for (std::int32_t j = 2; j < count; ++j) tri(0, j - 1, j);
          } else if (g->kind == kqpfTristrip) {
            // The winding alternates along a strip, so for an odd j the first two corners are
            // swapped: j = 2 gives (0, 1, 2) and j = 3 gives (2, 1, 3). Without the swap half of
            // the facings would point the wrong way.
            for (std::int32_t j = 2; j < count; ++j) (j % 2 == 0) ? tri(j - 2, j - 1, j) : tri(j - 1, j - 2, j);
          } else if (g->kind == kqpfPmesh) {
            // A pmesh can hold faces and strips side by side, and both are collected: face lists
            // as fans, strip lists with the same alternation as a tristrip, but going through
            // their indices.
            for (qpfCList* cl = qpfGetFrstCList(g); cl != nullptr; cl = qpfGetNextCList(cl))
              for (std::int32_t k = 0; k < cl->faceCount; ++k) {
                const std::int32_t* face = qpfGetCListFace(cl, k);
                for (std::int32_t j = 2; j < cl->pcount; ++j) tri(face[0], face[j - 1], face[j]);
              }
            for (qpfSList* sl = qpfGetFrstSList(g); sl != nullptr; sl = qpfGetNextSList(sl))
              for (std::int32_t j = 2; j < sl->vertexCount; ++j) {
                const std::int32_t* s = sl->indices;
                (j % 2 == 0) ? tri(s[j - 2], s[j - 1], s[j]) : tri(s[j - 1], s[j - 2], s[j]);
              }
          }
          // Releases the table alone; the vertices it points to belong to the file.
          std::free(table);
        }
      }
    }
  }
  // A tool may store vertices in another order, for example to turn a face over, so the lists are
  // sorted before they are compared.
  std::sort(out.points.begin(), out.points.end());
  std::sort(out.normals.begin(), out.normals.end());
  std::sort(out.facings.begin(), out.facings.end());
  return out;
}

// Fixture for whole runs: original() writes the placement model and returns its content, run()
// lets a tool work on a.hqm, and result() reads the file back. Calling original() again brings
// back a fresh model for another run within the same test.
class PlaceRun : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    options_.cwd = dir_.path();
  }
  void write(qpfFile* f) { ASSERT_TRUE(kqttest::writeModel(f, dir_ / "a.hqm")); }
  Content original(std::int32_t units = 1) {
    // One model is measured and freed, and a second one built in the same way is written, so the
    // returned content doesn't depend on writing.
    qpfFile* f = placementModel(units);
    Content c = contentOf(f);
    qpfFreeFile(f);
    write(placementModel(units));
    return c;
  }
  RunResult run(const std::string& program, std::vector<std::string> args) {
    // A tool's name here selects that tool; "hqmtool" itself lets the arguments name several tools
    // for one run.
    options_.argv0 = dir_ / program;
    args.push_back("a.hqm");
    return kqttest::runProgram("hqmtool", args, options_);
  }
  Content result() {
    qpfFile* f = nullptr;
    EXPECT_EQ(qpfLoadFile((dir_ / "a.hqm").c_str(), &f), 0);
    // Without a file the content is empty and its units are -1, so the comparisons in the test
    // fail instead of following a null pointer.
    if (f == nullptr) return {};
    Content c = contentOf(f);
    qpfFreeFile(f);
    return c;
  }
  // Each point of `before` through `map`, sorted.
  static std::vector<Vec> mapped(const std::vector<Vec>& before, Vec (*map)(const Vec&)) {
    // Sorting has to come after mapping, since a map can reverse the order, as negating x does.
    // The map is a plain function pointer, so the lambdas passed in can't capture anything.
    std::vector<Vec> out;
    for (const Vec& v : before) out.push_back(map(v));
    std::sort(out.begin(), out.end());
    return out;
  }
  ScratchDir dir_;
  RunOptions options_;
};

TEST_F(PlaceRun, PerFileOrderScalesBeforeTranslating) {
  const Content before = original();
  // The translation is named first, yet the scaling is expected to act first: x = 1 has to become
  // 2 * 1 + 1 = 3, where the order of the arguments would give 2 * (1 + 1) = 4.
  const RunResult r = run("hqmtool", {"-hqmxlate", "-x1", "-hqmscale", "-s2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(result().points, mapped(before.points, [](const Vec& v) { return Vec{2 * v[0] + 1, 2 * v[1], 2 * v[2]}; }));
}

TEST_F(PlaceRun, MirrorsTurnFacesAndKeepLengths) {
  struct Case {
    std::vector<std::string> args;
    Vec (*point)(const Vec&);
    Vec (*direction)(const Vec&);
  };
  // One or three negative factors both reverse handedness. With -x-1 the rectangle facing (0, 0,
  // 1) would face (0, 0, -1) if its vertices kept their order, while the mirrored facing is still
  // (0, 0, 1). So the tool must also reverse the winding.
  const Case cases[] = {
      {{"-x-1"}, [](const Vec& v) { return Vec{-v[0], v[1], v[2]}; },
       [](const Vec& v) { return rounded({-v[0], v[1], v[2]}); }},
      {{"-s-1"}, [](const Vec& v) { return Vec{-v[0], -v[1], -v[2]}; },
       [](const Vec& v) { return rounded({-v[0], -v[1], -v[2]}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Content before = original();
    const RunResult r = run("hqmscale", c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "hqmscale : [a.hqm] -> [a.hqm]\n");  // no warning, no summary
    const Content after = result();
    EXPECT_EQ(after.points, mapped(before.points, c.point));
    // Normals are directions and have to be mirrored as well: under -x-1 the normal (0.6, 0, 0.8)
    // becomes (-0.6, 0, 0.8).
    EXPECT_EQ(after.normals, mapped(before.normals, c.direction));
    // Every face is turned over: its facing is the mirrored facing.
    EXPECT_EQ(after.facings, mapped(before.facings, c.direction));
    // A factor of -1 changes no length, so the radius stays 0.5, not -0.5, and the level distances
    // stay 10 and 100.
    EXPECT_EQ(after.radii, before.radii);
    EXPECT_EQ(after.distances, before.distances);
  }
}

TEST_F(PlaceRun, OneSidedUnitsRotationCentreAndIcon) {
  Content before = original();
  RunResult r = run("hqmscale", {"-x2,+"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Just the points with x above 0 are doubled: x = 2 goes to 4, while those at x = 0 stay where
  // they are.
  EXPECT_EQ(result().points,
            mapped(before.points, [](const Vec& v) { return Vec{v[0] > 0 ? 2 * v[0] : v[0], v[1], v[2]}; }));

  // -um on a file already in metres changes nothing.
  before = original();
  // placementModel() gives the file units code 1, metres, so the conversion factor is 1.
  r = run("hqmscale", {"-um"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(result().points, before.points);

  before = original();
  r = run("hqmrot", {"-z90"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A quarter turn about z takes (x, y) to (-y, x), so (2, 4) goes to (-4, 2). Both sides are
  // rounded because the matrix holds a cosine that is not exactly 0.
  EXPECT_EQ(mapped(result().points, [](const Vec& v) { return rounded(v); }),
            mapped(before.points, [](const Vec& v) { return rounded({-v[1], v[0], v[2]}); }));

  // The box runs from (0, 0, 0) to (4, 4, 2): centred by (-2, -2, -1).
  before = original();
  r = run("hqmcentre", {});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(result().points, mapped(before.points, [](const Vec& v) { return Vec{v[0] - 2, v[1] - 2, v[2] - 1}; }));

  // hqmicon on a file in inches: to metres, centred, largest extent 1.
  original(0);
  r = run("hqmicon", {});
  ASSERT_EQ(r.status, 0) << r.err;
  const Content icon = result();
  EXPECT_EQ(icon.units, 1);
  // Start values far outside the model, so that the first point replaces all of them.
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  for (const Vec& v : icon.points)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], v[k]);
      hi[k] = std::max(hi[k], v[k]);
    }
  // The extents were 4, 4 and 2, so x and y are equally the largest and both must come out as 1
  // after the change of unit and the scaling.
  EXPECT_FLOAT_EQ(hi[0] - lo[0], 1.0f);
  EXPECT_FLOAT_EQ(hi[1] - lo[1], 1.0f);
  // A centred box has its limits at opposite values, here about -0.5 and 0.5, so their sum is
  // close to 0.
  EXPECT_NEAR(hi[0] + lo[0], 0.0f, 1e-6f);
}

TEST_F(PlaceRun, AFailingFileIsNotWritten) {
  // A single point: no extent to size, the file stays as it was; status 2
  // is not asked for (the file was read), the failure line names it.
  qpfFile* f = qpfNewFile("p");
  kqttest::stampFixedDate(f);
  qpfObject* o = qpfCreateObject();
  qpfAddObject(f, o);
  qpfLOD* l = qpfCreateLOD();
  qpfAddLOD(o, l);
  qpfPatch* p = qpfCreatePatch();
  qpfAddPatch(l, p);
  qpfGeometry* g = qpfCreatePoint();
  // With one point the box has no size in x, y or z, so there is no factor that would bring its
  // largest extent to 1.
  addVertex(g, 3, 3, 3);
  qpfAddGeometry(p, g);
  write(f);
  // Read after the model has been written and before the tool runs; equal bytes afterwards prove
  // that the file was left alone.
  const std::string bytes = kqttest::readFile(dir_ / "a.hqm");
  const RunResult r = run("hqmicon", {});
  EXPECT_NE(r.err.find("Failed to iconise file a.hqm\n"), std::string::npos) << r.err;
  EXPECT_EQ(kqttest::readFile(dir_ / "a.hqm"), bytes);
}

// Every point of a file in list order (vertices, sphere centres, text node
// positions), without sorting: scaling by positive factors keeps the order.
std::vector<std::array<float, 3>> pointsInOrder(const std::string& path) {
  std::vector<std::array<float, 3>> out;
  qpfFile* f = nullptr;
  // Returns an empty list on failure, so callers check that their reference list isn't empty, or
  // has the expected size, before they rely on it.
  if (qpfLoadFile(path.c_str(), &f) != 0 || f == nullptr) return out;
  for (qpfObject* o = qpfGetFrstObject(f); o != nullptr; o = qpfGetNextObject(o))
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l))
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p))
        for (qpfGeometry* g = qpfGetFrstGeometry(p); g != nullptr; g = qpfGetNextGeometry(g)) {
          // The position is stored differently by kind: spheres have a centre, text nodes a
          // position, and the rest go through their vertex list.
          if (g->kind == kqpfSphereList) {
            for (qpfSphereNode* s = qpfGetFrstSphere(g); s != nullptr; s = qpfGetNextSphere(s))
              out.push_back({s->centre[0], s->centre[1], s->centre[2]});
          } else if (g->kind == kqpfText) {
            for (qpfTextNode* t = qpfGetFrstText(g); t != nullptr; t = qpfGetNextText(t))
              out.push_back({t->position[0], t->position[1], t->position[2]});
          } else {
            for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfVertexNext(v))
              out.push_back({v->point[0], v->point[1], v->point[2]});
          }
        }
  qpfFreeFile(f);
  return out;
}

TEST_F(PlaceRun, ExamplesScaleAndTranslateWherePredicted) {
  const std::string source = std::string(KQT_SOURCE_DIR) + "/examples/";
  for (const char* name : {"cube.hqm", "bracket.hqm", "paints.hqv"}) {
    const std::string bytes = kqttest::readFile(source + name);
    std::FILE* out = std::fopen((dir_ / name).c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    ASSERT_EQ(std::fclose(out), 0);
  }
  // The reference points are taken from the copies before the tool overwrites them.
  const std::vector<std::array<float, 3>> cube = pointsInOrder(dir_ / "cube.hqm");
  const std::vector<std::array<float, 3>> bracket = pointsInOrder(dir_ / "bracket.hqm");
  ASSERT_FALSE(cube.empty());
  ASSERT_FALSE(bracket.empty());
  options_.argv0 = dir_ / "hqmtool";
  // One run handles three files with two tools. The material file among them is passed over
  // without spoiling the status.
  const RunResult r =
      kqttest::runProgram("hqmtool", {"-hqmscale", "-s2", "-hqmxlate", "-y1", "cube.hqm", "bracket.hqm", "paints.hqv"},
                          options_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kqttest::readFile(dir_ / "paints.hqv"), kqttest::readFile(source + "paints.hqv"));  // geometry only
  for (const auto& [name, before] : {std::pair{"cube.hqm", cube}, std::pair{"bracket.hqm", bracket}}) {
    SCOPED_TRACE(name);
    std::vector<std::array<float, 3>> want = before;
    // Scaling first and then moving along y: a point at y = 3 is expected at 2 * 3 + 1 = 7.
    for (auto& p : want) p = {2 * p[0], 2 * p[1] + 1, 2 * p[2]};
    EXPECT_EQ(pointsInOrder(dir_ / name), want);
  }
}

TEST_F(PlaceRun, MillionTrianglesPointsWherePredicted) {
  // 500 bands of 2000 triangles.
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 1, 500, 2002), dir_ / "a.hqm"));
  std::vector<std::array<float, 3>> want = pointsInOrder(dir_ / "a.hqm");
  // Strips store all their vertices, 2002 for 2000 triangles, so a little over a million points
  // are compared.
  ASSERT_EQ(want.size(), 500u * 2002u);
  // As in the small test, the translation is named first but acts last.
  const RunResult r = run("hqmtool", {"-hqmxlate", "-x1", "-hqmscale", "-s2"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (auto& p : want) p = {2 * p[0] + 1, 2 * p[1], 2 * p[2]};
  // Testing the plain comparison makes a failure report just false, without listing elements of
  // the two big vectors.
  EXPECT_TRUE(pointsInOrder(dir_ / "a.hqm") == want);
}

}  // namespace
