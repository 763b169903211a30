// hqmshow's front end: options, help page, the material library and the
// per-file worker.
#include "tools/hqmshow.h"

#include <climits>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "pfile/pfbody.h"
#include "pfile/pffile.h"
#include "ptool/pthedge.h"
#include "tools/tloption.h"
#include "tools/tloutput.h"
#include "util/flname.h"
#include "util/pgeneral.h"

// Adds or removes visible geometry for bounding boxes, bounding p-meshes, bounding spheres and
// vertex normals, and maintains the material library that this geometry can refer to. The parser
// gathers two bit sets, add and remove, with the sizes to use, and works out the library reference
// after the last option. qtlShwWriteLibrary, registered as the run-start step, creates or updates
// the library when -ln names one. The worker then makes two passes over kKinds for each file.
// These steps share qtlShwState, so the options must be parsed first.
QtlShwTool qtlShwState;

namespace {

enum : int {
  kOptArrows = kQtlOptOwnFirst,
  kOptDice,
  kOptAddBBox,
  kOptAddBPmesh,
  kOptAddBSphere,
  kOptAddNormal,
  kOptRemoveBBox,
  kOptRemoveBPmesh,
  kOptRemoveBSphere,
  kOptRemoveNormal,
  kOptLibraryName,
  kOptLibraryPath,
};

constexpr qgpOption kShowOwnEntries[] = {
    {"tn", kOptJoinedOrNext, kOptArrows},     {"ts", kOptJoinedOrNext, kOptDice},
    {"Abb", kOptFlag, kOptAddBBox},           {"Abp", kOptFlag, kOptAddBPmesh},
    {"Abs", kOptFlag, kOptAddBSphere},        {"Avn", kOptFlag, kOptAddNormal},
    {"Rbb", kOptFlag, kOptRemoveBBox},        {"Rbp", kOptFlag, kOptRemoveBPmesh},
    {"Rbs", kOptFlag, kOptRemoveBSphere},     {"Rvn", kOptFlag, kOptRemoveNormal},
    {"ln", kOptJoinedOrNext, kOptLibraryName}, {"le", kOptJoinedOrNext, kOptLibraryPath},
};

// Clamps instead of truncating, so 3000000000 becomes 2147483647 and not a negative number. Where
// long has 32 bits neither test can be true and the value passes through.
std::int32_t toInt32(long value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

bool showOption(int code, const char* first, const char*) {
  QtlShwTool& s = qtlShwState;
  const char* value = first != nullptr ? first : "";
  switch (code) {
    case kOptArrows: {
      float h = 0, w = 0;
      // Both numbers are required. A lone 1.5 gives 1, and an empty text gives EOF, which is
      // negative, so one comparison refuses both.
      if (std::sscanf(value, "%f,%f", &h, &w) < 2) {
        qpgFatal("2 scaling factors h,w not found in -tn option\nOption -h gives further help\n");
      }
      s.arrowHeight = h;
      s.arrowWidth = w;
      return true;
    }
    case kOptDice: {
      long u = 0, v = 0;
      if (std::sscanf(value, "%ld,%ld", &u, &v) < 2) {
        qpgFatal("2 Dicing factors u,v not found in -ts option\nOption -h gives further help\n");
      }
      s.diceU = toInt32(u);
      s.diceV = toInt32(v);
      return true;
    }
    case kOptAddBBox: s.add |= kQtlShowBBox; return true;
    case kOptAddBPmesh: s.add |= kQtlShowBPmesh; return true;
    case kOptAddBSphere: s.add |= kQtlShowBSphere; return true;
    case kOptAddNormal: s.add |= kQtlShowNormal; return true;
    case kOptRemoveBBox: s.remove |= kQtlShowBBox; return true;
    case kOptRemoveBPmesh: s.remove |= kQtlShowBPmesh; return true;
    case kOptRemoveBSphere: s.remove |= kQtlShowBSphere; return true;
    case kOptRemoveNormal: s.remove |= kQtlShowNormal; return true;
    case kOptLibraryName: s.libraryName = std::string(value); return true;
    case kOptLibraryPath: s.libraryPath = std::string(value); return true;
    default: return false;
  }
}

const char* nameOf(const qpfFile* file) {
  const char* name = qpfGetFileName(file);
  return name != nullptr ? name : "";
}

// Null means that no -ln was given. Otherwise the pointer belongs to the string in qtlShwState and
// is valid only until that string is changed or reset.
const char* reference() {
  return qtlShwState.libraryReference ? qtlShwState.libraryReference->c_str() : nullptr;
}

// One kind: its bit, its remove and add steps and their failure messages.
struct ShowKind {
  std::uint32_t bit;
  int (*remove)(qpfFile*);
  const char* removeFailed;
  const char* addFailed;
};

// The removal steps share one signature and can sit in the table; the add steps need different
// extra arguments and go through addKind. The order of the rows is the order in which each pass
// handles the kinds.
constexpr ShowKind kKinds[4] = {
    {kQtlShowBBox, qptRemoveShowBBox, "Failed to remove bound box visuals from file %s\n",
     "Failed to add bound box visuals to file %s\n"},
    {kQtlShowBPmesh, qptRemoveShowBPmesh, "Failed to remove bound pmesh visuals from file %s\n",
     "Failed to add bound pmesh visuals to file %s\n"},
    {kQtlShowBSphere, qptRemoveShowBSphere, "Failed to remove bound sphere visuals from file %s\n",
     "Failed to add bound sphere visuals to file %s\n"},
    {kQtlShowNormal, qptRemoveShowNormal, "Failed to remove vertex normal visuals from file %s\n",
     "Failed to add vertex normal visuals to file %s\n"},
};

int addKind(std::uint32_t bit, qpfFile* file) {
  const QtlShwTool& s = qtlShwState;
  switch (bit) {
    case kQtlShowBBox: return qptAddShowBBox(file, reference());
    case kQtlShowBPmesh: return qptAddShowBPmesh(file, reference());
    case kQtlShowBSphere: return qptAddShowBSphere(file, reference(), s.diceU, s.diceV);
    // Serves kQtlShowNormal, the one bit of the table without its own case. A further kind needs a
    // case here, or it would be drawn as vertex normals.
    default: return qptAddShowNormal(file, reference(), s.arrowHeight, s.arrowWidth);
  }
}

int failed(int result, const char* message, const qpfFile* file) {
  (void)qpgFail(kErrToolFailed, message, nameOf(file));
  return result;
}

void parseShow(int argc, char** argv) { qtlGetHqmshowOptions(argc, argv); }

}  // namespace

extern const QtlToolDescriptor kQtlHqmshowTool = {
    .name = "hqmshow",
    .versionSuffix = "",
    .acceptsMaterial = false,
    .writesFile = true,
    .help = qtlShwHelp,
    .parseOptions = parseShow,
    .worker = qtlShwWorker,
    .runStart = qtlShwWriteLibrary,
};

void qtlShwReset() { qtlShwState = QtlShwTool{}; }

void qtlGetHqmshowOptions(int argc, char** argv) {
  qtlAcceptedKinds &= ~kQtlKindMaterial;
  static const std::vector<qgpOption> table =
      qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries, kShowOwnEntries});
  qtlParseToolOptions(argc, argv, table.data(), qtlShwState.record, qtlShwHelp, showOption);
  QtlShwTool& s = qtlShwState;
  // Checked on the bit sets alone, so a run with only -ln or sizes is refused: the worker would
  // have nothing to do.
  if (s.add == 0 && s.remove == 0) qpgFatal("No Add or Remove option found\nOption -h gives further help\n");
  // The library is written under the full -ln name, but the geometry refers to it by the base name
  // composed with the -le path. Doing this after the parse lets -ln and -le come in either order;
  // -le without -ln has no effect.
  if (s.libraryName) {
    std::string base;
    qflNameSplit(*s.libraryName, nullptr, &base, nullptr);
    s.libraryReference = qflComposeName(s.libraryPath ? s.libraryPath->c_str() : nullptr, base.c_str(), nullptr);
  }
}

void qtlShwWriteLibrary() {
  const QtlShwTool& s = qtlShwState;
  if (!s.libraryName) return;
  const std::string& name = *s.libraryName;
  qpfFilePtr library;
  std::error_code error;
  // An existing library is loaded and extended; only one that is not found starts as a new file.
  // The overload with an error code does not throw.
  if (!std::filesystem::exists(name, error)) {
    library.reset(qpfNewFile(name.c_str()));
  } else {
    qpfFile* loaded = nullptr;
    // note: a geometry file named by -ln would be rewritten as a material file
    // without its objects; it is refused instead.
    if (qpfLoadFile(name.c_str(), &loaded) != 0 || loaded == nullptr || qpfGetFileFormat(loaded) != kqpfFormatMaterial) {
      // The smart pointer does not own this record yet, so it is freed by hand before the program
      // ends.
      if (loaded != nullptr) qpfFreeFile(loaded);
      qpgFatal("Failed to load material library [%s]\n", name.c_str());
    }
    library.reset(loaded);
  }
  (void)qptAddShowMaterials(library.get());
  (void)qpfSetFileFormat(library.get(), kqpfFormatMaterial);
  // note: written beside the old library and committed over it (the old one
  // backed up first), so a failed write leaves the old library as it was.
  const std::optional<std::string> temp = qflTempName(name.c_str());
  if (!temp || qtlWriteOutput(library.get(), temp, name, 1) != 0) {
    qpgFatal("Failed to create or write to material file %s\n", name.c_str());
  }
}

void qtlShwHelp() {
  qtlHelpHead(qtlShwState.record, "\nCreates geometry to enable visualisation of a file's characteristics\n", true,
              true);
  std::fputs(kQtlHelpResponse, stdout);
  std::fputs(kQtlHelpHelp, stdout);
  std::fputs(
      "  -Abb       : Add Bounding Box visualisation information\n"
      "  -Abp       : Add Bounding P-mesh visualisation information\n"
      "  -Abs       : Add Bounding Sphere visualisation information\n"
      "  -Avn       : Add vertex normal visualisation information\n",
      stdout);
  std::fputs(kQtlHelpBackup, stdout);
  qtlHelpLayout();
  std::fputs(
      "  -le<path>  : Set material file extended path\n"
      "  -ln<name>  : Set material file name\n",
      stdout);
  std::fputs(kQtlHelpOutputName, stdout);
  qtlHelpOutputDir();
  std::fputs(
      "  -Rbb       : Remove Bounding Box visualisation information\n"
      "  -Rbp       : Remove Bounding P-mesh visualisation information\n"
      "  -Rbs       : Remove Bounding Sphere visualisation information\n"
      "  -Rvn       : Remove vertex normal visualisation information\n",
      stdout);
  // These defaults are written out here and not read from qtlShwState, so a change to the starting
  // values has to be repeated here and in the dicing line below.
  std::printf(
      "  -tn<h>,<w> : Set Vertex normal scaling factors to, <h> high and <w> wide,\n"
      "               default is %g,%g.\n",
      1.0, 0.1);
  std::printf("  -ts<u>,<v> : Set bounding sphere dicing to <u> by <v>, default is %ld,%ld\n", 16L, 8L);
  qtlHelpErrorLevel();
  qtlHelpLogFile();
  std::fputs(kQtlHelpWarnLevel, stdout);
  std::fputs(kQtlHelpStdio, stdout);
  std::fflush(stdout);
}

int qtlShwWorker(qpfFile* file) {
  const QtlShwTool& s = qtlShwState;
  for (const ShowKind& kind : kKinds) {
    // A kind that is to be added is removed first as well, so -Abb on a file that already has box
    // visuals replaces them instead of stacking a second set. With both -Abb and -Rbb the file
    // ends up with boxes, because additions come later.
    if (((s.add | s.remove) & kind.bit) == 0) continue;
    const int result = kind.remove(file);
    if (result != 0) return failed(result, kind.removeFailed, file);
  }
  for (const ShowKind& kind : kKinds) {
    // Reached only when every requested removal has succeeded. A failure in this pass leaves the
    // kinds added before it in the file record.
    if ((s.add & kind.bit) == 0) continue;
    const int result = addKind(kind.bit, file);
    if (result != 0) return failed(result, kind.addFailed, file);
  }
  return 0;
}
