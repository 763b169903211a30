// hqmstat's front end: options, the statistics worker, the report and the
// run's totals.
#include "tools/hqmstat.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "pfile/pfbody.h"
#include "pfile/pfcount.h"
#include "pfile/pffile.h"
#include "pfile/pfobject.h"
#include "pfile/pfsurface.h"
#include "ptool/ptbbox.h"
#include "tools/tloption.h"
#include "util/edition.h"
#include "util/pgeneral.h"
#include "util/platform.h"

// Gathers one loaded file's counts, patch slots and box into a local record, prints it when asked,
// and merges it into the shared totals. Option parsing sets the flags and the prompt that steer
// the worker and clears the totals, so it has to run before the first file. The tool runtime
// enters through the descriptor at the end, whose hooks for stdin, quitting and the end of the run
// read the state that the worker and the parser write. A quit at the pause is kept as a negative
// prompt, and that file stays out of the totals.
QtlStaTool qtlStaState = {{"hqmstat", ""}, 0, 0};

namespace {

// Largest finite float. A box starts with its minimum at kBig and its maximum at -kBig, so a
// minimum above the maximum means that nothing has been boxed yet; addBox and the printer test
// axis 0 for this.
constexpr float kBig = 3.4028235e38f;

// The slot counted for each patch vertex format 0 to 15.
constexpr int kFormatSlots[16] = {0, 1, 2, 8, 8, 8, 8, 8, 3, 4, 5, 8, 8, 8, 8, 8};
// The order has to match the values in kFormatSlots and the three slot constants below, because
// the printer uses one index for both the name and the count.
constexpr const char* kSlotNames[9] = {"P", "PN", "PC", "PT", "PNT", "PCT", "FRONT", "BACK", "INVALID"};
constexpr int kSlotFront = 6;
constexpr int kSlotBack = 7;
constexpr int kSlotInvalid = 8;

// The code 28 is tested as a literal in statOption, so both places have to change together.
constexpr qgpOption kStatOwnEntries[] = {
    {"v", kOptFlag, kQtlOptVerbose},
    {"P", kOptFlag, 28},
};

// Static storage starts this at zero, which would read as a real box at the origin and stretch the
// merged extent to include it. clearTotals therefore has to run before the first merge.
QtlStaStats totals;

// Selects between the two report layouts: patch or geogroup wording, how pmeshes are broken down,
// and whether point lists appear.
bool kwlLine() { return kqt::qEdition().toolLine == kqt::ToolLine::Kwl; }

void clearTotals() {
  totals = QtlStaStats{};
  for (int axis = 0; axis < 3; ++axis) {
    totals.minimum[axis] = kBig;
    totals.maximum[axis] = -kBig;
  }
}

// Gives the second ending for a count of exactly 1 and the first otherwise, zero included. Stems
// that change pass both endings: "Geometr" becomes "Geometry" for 1 and "Geometries" for 2.
const char* plural(std::int32_t count, const char* many = "s", const char* one = "") {
  return count == 1 ? one : many;
}

// a / b as the report prints it; b == 0 gives the IEEE result (inf or nan)
// without dividing by zero.
double ratio(std::int32_t a, std::int32_t b) {
  if (b != 0) return static_cast<double>(a) / static_cast<double>(b);
  if (a > 0) return std::numeric_limits<double>::infinity();
  if (a < 0) return -std::numeric_limits<double>::infinity();
  return std::numeric_limits<double>::quiet_NaN();
}

// note: a run over many large files can pass 2^31 elements; the totals stop
// at the 32-bit maximum instead of overflowing.
void addCount(std::int32_t* total, std::int32_t value) {
  // The sum is formed in 64 bits so that it cannot overflow before the clamp: 2147483000 + 1000
  // gives 2147484000, which is stored as 2147483647.
  long long sum = static_cast<long long>(*total) + value;
  if (sum > INT32_MAX) sum = INT32_MAX;
  if (sum < INT32_MIN) sum = INT32_MIN;
  *total = static_cast<std::int32_t>(sum);
}

// Only reads counts through the file's getters, so qtlStaStatFile has to recount a changed record
// first. A count added here must also go into countFields, or the totals miss it.
void fillCounts(const qpfFile* file, QtlStaStats* s) {
  s->materials = qpfGetFileNoMaterials(file);
  s->textures = qpfGetFileNoTextures(file);
  s->ramps = qpfGetFileNoRamps(file);
  s->objects = qpfGetFileNoObjects(file);
  s->lods = qpfGetFileNoLODs(file);
  s->patches = qpfGetFileNoPatches(file);
  s->geometries = qpfGetFileNoGeometries(file);
  s->tristrips = qpfGetFileNoTristrips(file);
  s->polystrips = qpfGetFileNoPolystrips(file);
  s->pmeshes = qpfGetFileNoPmeshes(file);
  s->cLists = qpfGetFileNoCLists(file);
  s->cFaces = qpfGetFileNoCFaces(file);
  s->cVertexRefs = qpfGetFileCFtimesP(file);
  s->sLists = qpfGetFileNoSLists(file);
  s->sFaces = qpfGetFileNoSFaces(file);
  s->sVertexRefs = qpfGetFileSFtimesP(file);
  s->triangles = qpfGetFileNoTriangles(file);
  s->vertices = qpfGetFileNoVertices(file);
  s->polygons = qpfGetFileNoPolygons(file);
  s->polygonVertices = qpfGetFileNoPolygonVertices(file);
  s->sphereLists = qpfGetFileNoSphereLists(file);
  s->spheres = qpfGetFileNoSpheres(file);
  s->pointLists = qpfGetFileNoPointLists(file);
  s->points = qpfGetFileNoPoints(file);
  s->lines = qpfGetFileNoLines(file);
  s->lineNodes = qpfGetFileNoLineNodes(file);
  s->texts = qpfGetFileNoTexts(file);
  s->textStrings = qpfGetFileNoTextStrings(file);
}

// The counts from materials to text strings, in record order.
std::vector<std::int32_t*> countFields(QtlStaStats* s) {
  // The merge pairs two of these lists by position, which works because both come from this one
  // function. The slots are not listed; the worker adds them in a loop of their own.
  return {&s->materials,  &s->textures,        &s->ramps,       &s->objects,     &s->lods,
          &s->patches,    &s->geometries,      &s->tristrips,   &s->polystrips,  &s->pmeshes,
          &s->cLists,     &s->cFaces,          &s->cVertexRefs, &s->sLists,      &s->sFaces,
          &s->sVertexRefs, &s->triangles,      &s->vertices,    &s->polygons,    &s->polygonVertices,
          &s->sphereLists, &s->spheres,        &s->pointLists,  &s->points,      &s->lines,
          &s->lineNodes,  &s->texts,           &s->textStrings};
}

// Material use is counted on top of the format, so the slots can add up to more than the number of
// patches. A patch of format 9 with both a front and a back material adds one each to PNT, FRONT
// and BACK.
void countSlots(qpfFile* file, QtlStaStats* s) {
  for (int& slot : s->slots) slot = 0;
  for (qpfObject* object = qpfGetFrstObject(file); object != nullptr; object = qpfGetNextObject(object)) {
    for (qpfLOD* lod = qpfGetFrstLOD(object); lod != nullptr; lod = qpfGetNextLOD(lod)) {
      for (qpfPatch* patch = qpfGetFrstPatch(lod); patch != nullptr; patch = qpfGetNextPatch(patch)) {
        const qpfSurface* surface = qpfGetPatchSurface(patch);
        if (surface == nullptr) continue;
        unsigned format = qpfGetSurfaceVertex(surface);
        // The range test comes before the table lookup, so a format of 16 or more lands in INVALID
        // instead of reading past the table.
        s->slots[format < 16 ? kFormatSlots[format] : kSlotInvalid] += 1;
        char* name = nullptr;
        if (qpfGetSurfaceF_Material(surface, &name) != kqpfMaterialNone) s->slots[kSlotFront] += 1;
        if (qpfGetSurfaceB_Material(surface, &name) != kqpfMaterialNone) s->slots[kSlotBack] += 1;
      }
    }
  }
}

// Brings a file's box to the totals' units and scale and merges it in.
void addBox(const QtlStaStats& s) {
  // Conversion works on copies, so the caller's record keeps the file's own units and scale.
  float minimum[3] = {s.minimum[0], s.minimum[1], s.minimum[2]};
  float maximum[3] = {s.maximum[0], s.maximum[1], s.maximum[2]};
  if (s.units != totals.units) {
    // Differing units mean that one side is inches and the other metres, so the totals' unit alone
    // picks the direction. With totals in metres, a file extent of 10 inches becomes 0.254.
    float factor = totals.units != 0 ? 0.0254f : 39.370079f;
    for (int axis = 0; axis < 3; ++axis) {
      minimum[axis] *= factor;
      maximum[axis] *= factor;
    }
  }
  // A file scale of 0 (or not finite) gives no ratio; the box is then taken
  // as it is.
  if (s.scale != totals.scale && s.scale != 0.0f && std::isfinite(s.scale)) {
    // With a totals scale of 1 and a file scale of 2 the factor is 0.5, so an extent of 10 is
    // merged as 5. This applies on top of any unit conversion above.
    float factor = totals.scale / s.scale;
    for (int axis = 0; axis < 3; ++axis) {
      minimum[axis] *= factor;
      maximum[axis] *= factor;
    }
  }
  // Tested once, before the loop: writing axis 0 already makes the totals look filled, so a test
  // inside the loop would give a different answer for axes 1 and 2.
  bool empty = totals.minimum[0] > totals.maximum[0];
  for (int axis = 0; axis < 3; ++axis) {
    if (empty || totals.minimum[axis] > minimum[axis]) totals.minimum[axis] = minimum[axis];
    if (empty || totals.maximum[axis] < maximum[axis]) totals.maximum[axis] = maximum[axis];
  }
}

bool statOption(int code, const char*, const char*) {
  if (code == kQtlOptVerbose) {
    qtlStaState.flags |= 1;
    return true;
  }
  if (code == 28) {
    // Pausing without output would leave nothing to look at, so -P switches on the per-file print
    // as well.
    qtlStaState.prompt = 1;
    qtlStaState.flags |= 1;
    return true;
  }
  return false;
}

// The pause after a file: q or Q quits. The end of input quits as well: the
// question cannot be answered, and the run must not go on unattended.
bool pauseQuits() {
  std::FILE* out = qtlPromptStream();
  std::fputs("\nType 'q' to quit, any other to continue : \n", out);
  // The question has no guarantee of being visible until the stream is flushed, and the read that
  // follows blocks.
  std::fflush(out);
  int answer = qsysReadChar();
  return answer == EOF || answer == 'q' || answer == 'Q';
}

// The pause reads its answer from the input, so files cannot arrive there too.
bool statRefusesStdin() { return qtlStaState.prompt > 0; }

// Sets the same print bit as -v. The driver host replaces the whole flag word, while other hosts
// keep the bits already set; the prompt is untouched in both cases.
void statPrintEveryFile(QtlHost host) {
  if (host == QtlHost::Driver) {
    qtlStaState.flags = 1;
  } else {
    qtlStaState.flags |= 1;
  }
}

// Tells a user's quit apart from a failed file: the worker stores -1 in the prompt before it
// returns -1.
bool statUserQuit() { return qtlStaState.prompt < 0; }

int statEndOfRun(const QtlRunEnd& end) {
  // Leaves before the totals are printed, whatever the number of files.
  if (end.catMode) return 0;
  if (end.fileCount > 1) {
    if (end.host == QtlHost::Driver) {
      qpgPrint("\nTotal %s statistics for %d files\n", qtlLineName("hqmstat", true).c_str(), end.fileCount);
    } else {
      qpgPrint("\nTotal statistics for %d files\n", end.fileCount);
    }
    // Does not depend on the print bit, so a run over several files without -v still reports its
    // totals.
    qtlStaPrintStats(totals);
  }
  return qtlStaEnd(end.fileCount, nullptr);
}

void parseStat(int argc, char** argv) { qtlGetHqmstatOptions(argc, argv); }

}  // namespace

void qtlStaReset() {
  qtlStaState = {{"hqmstat", ""}, 0, 0};
  clearTotals();
}

const QtlStaStats& qtlStaTotals() { return totals; }

void qtlGetHqmstatOptions(int argc, char** argv) {
  static const std::vector<qgpOption> table = qtlBuildOptionTable({kQtlCommonEntries, kStatOwnEntries});
  // Help and usage handling go through the shared parser; statOption sees the codes and settles
  // the two that belong to this tool's table.
  qtlParseToolOptions(argc, argv, table.data(), qtlStaState.record, qtlStaHelp, statOption);
  clearTotals();
}

int qtlStaStatFile(qpfFile* file) {
  // note: a record fresh from its load already holds its counts and box;
  // any other record is counted and boxed afresh.
  if (!qpfFileIsAsLoaded(file)) (void)qpfCountFileContent(file);
  if ((qtlStaState.flags & 1) != 0) {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    if (qpfGetFileVersion(file, &major, &minor) != 0) {
      std::int32_t day = 0;
      std::int32_t month = 0;
      std::int32_t year = 0;
      (void)qpfGetFileDate(file, &day, &month, &year);
      // A minor version of one digit gets a leading zero: 3 and 7 print as 3:07.
      qpgPrint("Version %d:%s%d, Last Edited on %d/%d/%d\n", major, minor <= 9 ? "0" : "", minor, day, month, year);
    }
  }

  QtlStaStats stats{};
  stats.scale = qpfGetFileScale(file);
  stats.units = qpfGetFileUnits(file);
  fillCounts(file, &stats);
  for (int axis = 0; axis < 3; ++axis) {
    stats.minimum[axis] = kBig;
    stats.maximum[axis] = -kBig;
  }
  // The stored box is tried first and the box is computed only when that query fails. Without
  // geometries neither runs, and the inverted start values remain as the mark for no box.
  if (stats.geometries != 0 && !qpfGetLoadedBBox(file, stats.minimum, stats.maximum)) {
    float size[3];
    int result = qptGetBBoxFile(file, stats.maximum, stats.minimum, size);
    if (result != 0) {
      qpgPrint("%s : Failed to get bounding box of file %s\n", qpgLogState.programName.c_str(),
               qpfGetFileName(file) != nullptr ? qpfGetFileName(file) : "");
      return result;
    }
  }
  countSlots(file, &stats);

  // Printing comes before the pause, so the user decides with this file's figures on screen.
  if ((qtlStaState.flags & 1) != 0) qtlStaPrintStats(stats);
  if (qtlStaState.prompt > 0 && pauseQuits()) {
    // Returning here skips the merge below. The negative value is what statUserQuit looks for.
    qtlStaState.prompt = -1;
    return -1;
  }

  // Units and scale follow the latest file until one with objects has been added. A leading
  // material file without objects thus does not fix them for the geometry files after it. This has
  // to precede addBox, which converts to these values.
  if (totals.objects == 0) {
    totals.units = stats.units;
    totals.scale = stats.scale;
  }
  std::vector<std::int32_t*> into = countFields(&totals);
  std::vector<std::int32_t*> from = countFields(&stats);
  for (std::size_t k = 0; k < into.size(); ++k) addCount(into[k], *from[k]);
  for (int slot = 0; slot < 9; ++slot) addCount(&totals.slots[slot], stats.slots[slot]);
  // An inverted box is kept out, because its kBig limits would be scaled and merged as if they
  // were real coordinates.
  if (stats.geometries != 0 && !(stats.minimum[0] > stats.maximum[0])) addBox(stats);
  return 0;
}

// Serves single files and the totals alike. Nearly every line depends on its own count being
// nonzero, so absent kinds leave no trace in the report.
void qtlStaPrintStats(const QtlStaStats& s) {
  bool kwl = kwlLine();
  if (s.objects != 0) qpgPrint("  Unit = %s, Scale = %g\n", s.units == 0 ? "inch" : "m", static_cast<double>(s.scale));
  if (s.materials != 0) qpgPrint("  %d Material%s\n", s.materials, plural(s.materials));
  if (s.textures != 0) qpgPrint("  %d Texture%s\n", s.textures, plural(s.textures));
  if (s.objects != 0) qpgPrint("  %d Object%s,\n", s.objects, plural(s.objects));
  if (s.lods != 0) qpgPrint("  %d Level%s Of Detail,\n", s.lods, plural(s.lods));
  if (s.patches != 0) {
    if (kwl) {
      qpgPrint("  %d Patch%s, (", s.patches, plural(s.patches, "es"));
    } else {
      qpgPrint("  %d Geogroup%s, (", s.patches, plural(s.patches));
    }
    for (int slot = 0; slot < 9; ++slot) {
      if (s.slots[slot] != 0) qpgPrint("%s=%d,", kSlotNames[slot], s.slots[slot]);
    }
    // Each slot entry ends in a comma; on a terminal the backspace lets the closing bracket
    // overwrite the last one.
    qpgPrint("\b)\n");
  }
  if (s.geometries != 0) {
    qpgPrint("  %d Geometr%s", s.geometries, plural(s.geometries, "ies", "y"));
    qpgPrint(kwl ? "  - %g Geometries per patch\n" : "  - %g Geometries per geogroup\n", ratio(s.geometries, s.patches));
    if (s.polygons != 0) {
      qpgPrint("  - %d Polygon%s - %g Vertices per Polygon\n", s.polygons, plural(s.polygons),
               ratio(s.polygonVertices, s.polygons));
    }
    if (kwl) {
      if (s.pmeshes != 0) {
        qpgPrint("  - %d Pmesh%s", s.pmeshes, plural(s.pmeshes, "es"));
        qpgPrint(", %d Connection List%s", s.cLists, plural(s.cLists));
        qpgPrint(", %d face%s", s.cFaces, plural(s.cFaces));
        qpgPrint(", %g Vertices per face (ave)\n", ratio(s.cVertexRefs, s.cFaces));
      }
    } else {
      if (s.pmeshes != 0) qpgPrint("  - %d Pmesh%s\n", s.pmeshes, plural(s.pmeshes, "es"));
      if (s.sLists != 0) {
        qpgPrint("    - %d Strip List%s", s.sLists, plural(s.sLists));
        qpgPrint(", %d Triangle%s", s.sFaces, plural(s.sFaces));
        qpgPrint(", %g Triangles per strip (ave)\n", ratio(s.sFaces, s.sLists));
      }
      if (s.cLists != 0) {
        qpgPrint("    - %d Connection List%s", s.cLists, plural(s.cLists));
        qpgPrint(", %d Triangle%s", s.cFaces, plural(s.cFaces));
        qpgPrint(", %g Vertices per face (ave)\n", ratio(s.cVertexRefs, s.cFaces));
      }
    }
    if (s.tristrips != 0) qpgPrint("  - %d Tristrip%s", s.tristrips, plural(s.tristrips));
    if (s.polystrips != 0) qpgPrint("  - %d Polystrip%s", s.polystrips, plural(s.polystrips));
    if (s.triangles != 0) {
      qpgPrint("\n    - %d Triangle%s", s.triangles, plural(s.triangles));
      // The divisor leaves pmeshes out because this triangle count covers strips only. The vertex
      // ratio further down includes them.
      qpgPrint(" - %g triangles per ( %s%s)\n", ratio(s.triangles, s.tristrips + s.polystrips),
               s.tristrips != 0 ? "Tristrip " : "", s.polystrips != 0 ? "Polystrip " : "");
    }
    if (s.triangles != 0 || s.sFaces != 0 || s.cFaces != 0) {
      // Adds strip triangles and both kinds of pmesh faces, saturating like the totals. Polygons
      // are not part of this sum.
      std::int32_t total = 0;
      addCount(&total, s.triangles);
      addCount(&total, s.sFaces);
      addCount(&total, s.cFaces);
      qpgPrint("  - %d Total Triangle%s\n", total, plural(total));
    }
    if (s.vertices != 0) {
      qpgPrint("    - %d Vert%s", s.vertices, plural(s.vertices, "ices", "ex"));
      qpgPrint(" - %g vertices per ( %s%s%s)\n", ratio(s.vertices, s.tristrips + s.polystrips + s.pmeshes),
               s.tristrips != 0 ? "Tristrip " : "", s.polystrips != 0 ? "Polystrip " : "",
               s.pmeshes != 0 ? "Pmesh " : "");
    }
    if (s.sphereLists != 0) {
      qpgPrint("  - %d SphereList%s,", s.sphereLists, plural(s.sphereLists));
      qpgPrint(" - %d Sphere%s\n", s.spheres, plural(s.spheres));
    }
    if (s.pointLists != 0 && !kwl) {
      qpgPrint("  - %d PointList%s,", s.pointLists, plural(s.pointLists));
      qpgPrint(" - %d Point%s\n", s.points, plural(s.points));
    }
    if (s.lines != 0) {
      qpgPrint("  - %d Line%s,", s.lines, plural(s.lines));
      qpgPrint(" - %d Line Node%s\n", s.lineNodes, plural(s.lineNodes));
    }
    if (s.texts != 0) {
      qpgPrint("  - %d Text%s,", s.texts, plural(s.texts));
      qpgPrint(" - %d Text String%s\n", s.textStrings, plural(s.textStrings));
    }
    // Skips the whole extent section when no box was found, as the inverted start values would
    // print as huge numbers.
    if (!(s.minimum[0] > s.maximum[0])) {
      double minimum[3];
      double maximum[3];
      double diff[3];
      for (int axis = 0; axis < 3; ++axis) {
        minimum[axis] = s.minimum[axis];
        maximum[axis] = s.maximum[axis];
        diff[axis] = static_cast<double>(s.maximum[axis] - s.minimum[axis]);
      }
      qpgPrint("\n  X min, max, diff (%g, %g, %g)\n", minimum[0], maximum[0], diff[0]);
      qpgPrint("  Y min, max, diff (%g, %g, %g)\n", minimum[1], maximum[1], diff[1]);
      qpgPrint("  Z min, max, diff (%g, %g, %g)\n\n", minimum[2], maximum[2], diff[2]);
      qpgPrint("  - Centre of object :-\n");
      // The centre is the minimum plus half the extent: from -1 to 3 the extent is 4 and the
      // centre is 1.
      qpgPrint("      POSITION ( %g, %g, %g )\n", static_cast<double>(s.minimum[0] + static_cast<float>(diff[0]) / 2.0f),
               static_cast<double>(s.minimum[1] + static_cast<float>(diff[1]) / 2.0f),
               static_cast<double>(s.minimum[2] + static_cast<float>(diff[2]) / 2.0f));
      qpgPrint("  - Unit cube requires:-\n");
      // The translation comes first and moves the minimum corner to the origin; the scale below
      // then brings the far corner to 1. For -1 to 3 that is a move by 1 and a scale of 0.25.
      qpgPrint("      %s %g, %g, %g\n", qtlLineName("hqmxlate").c_str(), -minimum[0], -minimum[1], -minimum[2]);
      double scale[3];
      for (int axis = 0; axis < 3; ++axis) {
        float d = static_cast<float>(diff[axis]);
        // A flat axis has no extent to divide by, so it keeps a scale of 1.
        scale[axis] = d == 0.0f ? 1.0 : static_cast<double>(1.0f / d);
      }
      qpgPrint("      %s %g, %g, %g\n", qtlLineName("hqmscale").c_str(), scale[0], scale[1], scale[2]);
    }
  }
  // Objects or levels of detail without geometry, materials or textures still count as empty, so
  // this line can follow their counts.
  if (s.materials == 0 && s.textures == 0 && s.geometries == 0) qpgPrint("\n  Empty file.\n\n");
}

int qtlStaEnd(std::int32_t, const char* const*) { return 0; }

void qtlStaHelp() {
  qtlHelpHead(qtlStaState.record, "\nDetermine the statistics of a geometry file in terms of facet count etc.\n", true,
              false);
  qtlHelpLayout();
  std::fputs("  -P         : Print information and pause between each file.\n", stdout);
  std::fputs("  -v         : Verbose. Print information on all files.\n", stdout);
  qtlHelpErrorLevel();
  qtlHelpLogFile();
  std::fputs(kQtlHelpWarnLevel, stdout);
  std::fputs(
      "\nFiles cannot be given through stdin with prompt mode enabled, if no files are\n"
      "given, input is assumed to be from stdin\n",
      stdout);
  std::fflush(stdout);
}

// The worker does not change the file, hence no output file. Material files are accepted, which is
// why the worker and the printer cope with records that have no objects or geometry.
extern const QtlToolDescriptor kQtlHqmstatTool = {
    .name = "hqmstat",
    .versionSuffix = "",
    .acceptsMaterial = true,
    .writesFile = false,
    .help = qtlStaHelp,
    .parseOptions = parseStat,
    .worker = qtlStaStatFile,
    .refusesStdin = statRefusesStdin,
    .printEveryFile = statPrintEveryFile,
    .userQuit = statUserQuit,
    .endOfRun = statEndOfRun,
    .offForStatistics = true,
};
