// hqmtmap's front end: options, help page and the per-file worker.
#include "tools/hqmtmap.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pfile/pfcount.h"
#include "pfile/pffile.h"
#include "tools/tloption.h"
#include "util/edition.h"
#include "util/pgeneral.h"

// Maps texture co-ordinates onto one loaded file at a time. qtlGetHqmtmapOptions first fills
// qtlTmpState.mapping with defaults, then tmapOption changes it option by option, while
// methodCount tallies the -m options so that a second one can be refused. The wrap count travels
// separately, in qtlSettings.textureWraps. qtlTmpWorker brings the two together in a copy, passes
// it to the two texturing calls and prints the distortion count. Parsing has to come before the
// first file, and a bad option ends the program there.
QtlTmpTool qtlTmpState = {{"hqmtmap", ""}, {}};

namespace {

// Both option tables use these codes, so tmapOption needs no split by tool line.
enum : int {
  kOptWraps = kQtlOptOwnFirst,
  kOptAxial,
  kOptCylindrical,
  kOptPlanar,
  kOptReference,
  kOptSize,
  kOptRepeats,
};

constexpr qgpOption kTmapOwnEntries[] = {
    {"w", kOptJoinedOrNext, kOptWraps},  {"ma", kOptJoinedOpt, kOptAxial},
    {"mc", kOptJoinedOpt, kOptCylindrical}, {"mp", kOptJoinedOpt, kOptPlanar},
    {"r", kOptJoinedOrNext, kOptReference}, {"s", kOptJoinedOrNext, kOptSize},
    {"tw", kOptJoinedOrNext, kOptRepeats},
};
// The kwl line has no -tw.
constexpr qgpOption kTmapKwlEntries[] = {
    {"w", kOptJoinedOrNext, kOptWraps},  {"ma", kOptJoinedOpt, kOptAxial},
    {"mc", kOptJoinedOpt, kOptCylindrical}, {"mp", kOptJoinedOpt, kOptPlanar},
    {"r", kOptJoinedOrNext, kOptReference}, {"s", kOptJoinedOrNext, kOptSize},
};

// Counts uses of -ma, -mc and -mp, not distinct methods, so -mp given twice is refused as well.
int methodCount = 0;

bool kwl() { return kqt::qEdition().toolLine == kqt::ToolLine::Kwl; }

// Must not return: the callers go on to use variables that a short sscanf left unset.
[[noreturn]] void badParameter(const char* value, const char* option) {
  qpgFatal("Bad parameter %s given with -%s option\nOption -h gives further help\n", value, option);
}

// Has to run before parsing, as it would wipe what the options set. Clearing methodCount keeps an
// earlier parse from counting towards this one.
void setUpMapping() {
  qtlTmpState.mapping = qptTextureMappingDefaults();
  methodCount = 0;
}

bool tmapOption(int code, const char* first, const char*) {
  qptTextureMapping& m = qtlTmpState.mapping;
  // A missing value becomes an empty text, on which sscanf falls short, so it ends in the usage
  // error. The three -m cases test `first` themselves: without a value they change the method and
  // keep the default axes.
  const char* value = first != nullptr ? first : "";
  switch (code) {
    case kOptWraps: {
      const std::int32_t wraps = qtlReadLong(value);
      if (wraps < 1) qpgFatal("Number of texture wraps must be 1 or greater\nOption -h gives further help\n");
      // Kept in the shared settings, not in the mapping; the worker copies it over for each file.
      qtlSettings.textureWraps = wraps;
      return true;
    }
    case kOptAxial: {
      m.method = kqptMapAxial;
      ++methodCount;
      if (first == nullptr) return true;
      char letters[3];
      if (std::sscanf(value, "%c,%c,%c", &letters[0], &letters[1], &letters[2]) < 3) badParameter(value, "ma");
      // Slot i refuses axis i itself, so u cannot run along the dominant axis. The letters z,x,x
      // are stored as 2,0,0.
      m.uAxisByDominant[0] = qtlTmpAxisLetter("ma", letters[0], "yz", 'x');
      m.uAxisByDominant[1] = qtlTmpAxisLetter("ma", letters[1], "xz", 'x');
      m.uAxisByDominant[2] = qtlTmpAxisLetter("ma", letters[2], "xy", 'x');
      return true;
    }
    case kOptCylindrical: {
      m.method = kqptMapCylindrical;
      ++methodCount;
      if (first == nullptr) return true;
      char axis = 0, coordinate = 0;
      float angle = 0;
      if (std::sscanf(value, "%c,%c,%f", &axis, &coordinate, &angle) < 3) badParameter(value, "mc");
      // The second letter is measured from 'u', not 'x', which makes swap 0 or 1: -mcy,v,90 gives
      // vAxis 1, swap 1 and startAngle 90.
      m.vAxis = qtlTmpAxisLetter("mc", axis, "xyz", 'x');
      m.swap = qtlTmpAxisLetter("mc", coordinate, "uv", 'u');
      m.startAngle = angle;
      return true;
    }
    case kOptPlanar: {
      m.method = kqptMapPlanar;
      ++methodCount;
      if (first == nullptr) return true;
      char u = 0, v = 0;
      if (std::sscanf(value, "%c,%c", &u, &v) < 2) badParameter(value, "mp");
      m.uAxis = qtlTmpAxisLetter("mp", u, "xyz", 'x');
      m.vAxis = qtlTmpAxisLetter("mp", v, "xyz", 'x');
      // Compared as indices after case folding, so -mpx,X is caught too: both letters give 0.
      if (m.uAxis == m.vAxis) {
        qpgFatal("Cannot use same axis for u and v texture coordinates\nOption -h gives further help\n");
      }
      return true;
    }
    case kOptReference: {
      float r[3];
      if (std::sscanf(value, "%f,%f,%f", &r[0], &r[1], &r[2]) < 3) badParameter(value, "r");
      for (int i = 0; i < 3; ++i) m.reference[i] = r[i];
      // A separate flag is needed because 0,0,0 is a valid reference point and cannot stand for
      // "none given".
      m.referenceGiven = 1;
      return true;
    }
    case kOptSize: {
      float u = 0, v = 0;
      // note: a size of 0 or less (or a non-finite one) would divide by zero
      // or mirror the texture; refused like a missing value.
      if (std::sscanf(value, "%f,%f", &u, &v) < 2 || !(u > 0.0f) || !(v > 0.0f) || !std::isfinite(u) ||
          !std::isfinite(v)) {
        badParameter(value, "s");
      }
      // Reached only with two finite sizes above 0: -s2,0.5 gets here, -s2,0 does not. NaN is
      // stopped by the negated comparisons, since it is not greater than 0.
      m.uSize = u;
      m.vSize = v;
      m.sizesGiven = 1;
      return true;
    }
    case kOptRepeats: {
      float u = 0, v = 0;
      // note: a positive u is used with v as it is, so a v of 0 or less
      // there would give infinite sizes; a u of 0 or less means "from the
      // wraps" for both.
      if (std::sscanf(value, "%f,%f", &u, &v) < 2 || !std::isfinite(u) || !std::isfinite(v) ||
          (u > 0.0f && !(v > 0.0f))) {
        badParameter(value, "tw");
      }
      // -tw4,2 is stored as it stands and -tw0,0 is let through, but -tw4,0 is refused.
      m.uRepeats = u;
      m.vRepeats = v;
      return true;
    }
    default:
      return false;
  }
}

// True only if all four counts are 0 or less; a file holding nothing but points or line nodes is
// still textured.
bool withoutVertices(qpfFile* file) {
  (void)qpfCountFileContent(file);
  return qpfGetFileNoVertices(file) <= 0 && qpfGetFileNoPolygonVertices(file) <= 0 &&
         qpfGetFileNoPoints(file) <= 0 && qpfGetFileNoLineNodes(file) <= 0;
}

const char* nameOf(const qpfFile* file) {
  const char* name = qpfGetFileName(file);
  // The name goes to a %s in the failure messages, which must not be given null.
  return name != nullptr ? name : "";
}

void parseTmap(int argc, char** argv) { qtlGetHqmtmapOptions(argc, argv); }

}  // namespace

extern const QtlToolDescriptor kQtlHqmtmapTool = {
    .name = "hqmtmap",
    .versionSuffix = "",
    .acceptsMaterial = false,
    .writesFile = true,
    .help = qtlTmpHelp,
    .parseOptions = parseTmap,
    .worker = qtlTmpWorker,
};

// Adding 32 to codes up to 96 turns Y (89) into y (121), but also the digit 1 (49) into Q (81), so
// the message shows the folded character and not the typed one. With base 'x' the letters x, y, z
// give 0, 1, 2.
int qtlTmpAxisLetter(const char* optionName, char letter, const char* valid, char base) {
  int folded = static_cast<unsigned char>(letter);
  if (folded <= 96) folded += 32;
  const char c = static_cast<char>(folded);
  if (c == '\0' || std::strchr(valid, c) == nullptr) {
    qpgFatal("Bad value %c given with -%s option\nOption -h gives further help\n", c, optionName);
  }
  return c - base;
}

void qtlGetHqmtmapOptions(int argc, char** argv) {
  setUpMapping();
  // With this bit cleared, qtlPtlProcessFile passes over material files before a worker sees them.
  qtlAcceptedKinds &= ~kQtlKindMaterial;
  // Static, so each table is built once and its data pointer stays valid. Both are built whichever
  // tool line runs.
  static const std::vector<qgpOption> table =
      qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries, kTmapOwnEntries});
  static const std::vector<qgpOption> kwlTable =
      qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries, kTmapKwlEntries});
  qtlParseToolOptions(argc, argv, kwl() ? kwlTable.data() : table.data(), qtlTmpState.record, qtlTmpHelp,
                      tmapOption);
  // Tested once the whole command line is read; until then a later method option has simply
  // overwritten the earlier one.
  if (methodCount > 1) {
    qpgFatal("Cannot use more than one texturing method at the same time\nOption -h gives further help\n");
  }
}

void qtlTmpHelp() {
  qtlHelpHead(qtlTmpState.record, "\nApply texture co-ordinates to a geometry file.\n", false, true);
  std::fputs(kQtlHelpResponse, stdout);
  std::fputs(kQtlHelpHelp, stdout);
  std::fputs(kQtlHelpBackup, stdout);
  qtlHelpLayout();
  std::fputs(
      "  -ma[x,y,z] : Select axial texturing method\n"
      "               optional arguments set the axial axes, default are z,x,x\n"
      "  -mc[y,u,a] : Select cylindrical texturing method\n"
      "               optional arguments are <rotation axis (x,y,z)>,<rotation\n"
      "               co-orinate(u,v)>,<angle offset>, default is y,u,0.0\n"
      "  -mp[u,v]   : Select planar texturing method, default\n"
      "               optional arguments set the u & v axis (x,y,z), default is\n"
      "               calculated for each file to give best result\n",
      stdout);
  std::fputs(kQtlHelpOutputName, stdout);
  qtlHelpOutputDir();
  std::fputs(
      "  -r<x,y,z>  : Set the common reference point from which texture points are\n"
      "               calculated\n"
      "  -s<u,v>    : Set the size of the texture in world coordinates. The size is\n"
      "               preserved wherever possible, but when ever it can't, the \n"
      "               destortion count is incremented, default size is the size\n"
      "               of the object divided by the number of wraps\n",
      stdout);
  // The help shows -tw just where the parser takes it, as kTmapKwlEntries has no such entry.
  if (!kwl()) {
    std::fputs(
        "  -tw<u,v>   : Set the required number of wraps to u by v. Easier method of\n"
        "               setting the texture size.\n",
        stdout);
  }
  qtlHelpErrorLevel();
  qtlHelpLogFile();
  std::fputs(kQtlHelpWarnLevel, stdout);
  std::printf("  -w<wrap>   : Set the number of texture wraps allowed, default %d\n", 1);
  std::fputs(kQtlHelpStdio, stdout);
  std::fflush(stdout);
}

// A file with nothing to map gives 0, not a failure, so the driver carries on with it and a
// writing run still writes it.
int qtlTmpWorker(qpfFile* file) {
  if (withoutVertices(file)) {
    qpgPrint("No vertices in file\n");
    return 0;
  }
  // note: a copy, so that the axes, sizes and reference completed from this
  // file's box are chosen anew for the next file.
  qptTextureMapping mapping = qtlTmpState.mapping;
  // The count printed below is for this file alone.
  mapping.distortions = 0;
  mapping.wraps = qtlSettings.textureWraps;
  // Both calls get the same copy, so the second one sees what the first has set in it; if the
  // first fails, no mapping is tried.
  if (qptTextureFileInit(file, &mapping) != 0) {
    return qpgFail(kErrToolFailed, "Failed to initialise texturing for file %s\n", nameOf(file));
  }
  if (qptTextureFile(file, &mapping) != 0) {
    return qpgFail(kErrToolFailed, "Failed to texture file %s\n", nameOf(file));
  }
  if (mapping.distortions == 0) {
    qpgPrint(" (no distortions)\n");
  } else {
    qpgPrint(" (%d distortion%s)\n", mapping.distortions, mapping.distortions == 1 ? "" : "s");
  }
  return 0;
}
