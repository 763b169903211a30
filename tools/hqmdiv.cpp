// hqmdiv's front end: options, help page, part names and the dividing.
#include "tools/hqmdiv.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "pfile/pfbound.h"
#include "pfile/pfcheck.h"
#include "pfile/pfcount.h"
#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "ptool/ptbbox.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptoctize.h"
#include "ptool/ptunload.h"
#include "tools/hqmmerge.h"
#include "tools/tloption.h"
#include "tools/tloutput.h"
#include "tools/tlvalue.h"
#include "util/edition.h"
#include "util/flname.h"
#include "util/pgeneral.h"

namespace {

// A cell index picks its character here: 9 gives '9', 10 gives 'A', 36 gives 'a' and 61 gives 'z'.
// The characters are distinct, so two cells never share a suffix.
constexpr const char* kCellChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Must equal the length of kCellChars: divideSpatially refuses larger grids by it before cellParts
// indexes the string.
constexpr std::int32_t kNamedCells = 62;
// Upper limit of the counts worked out from -mu. It lies below kNamedCells, so such a grid can be
// named.
constexpr std::int32_t kMaxSizedCells = 36;

const QtlPdvTool kPdvStart = {{"hqmdiv", ""}, {2.0f, 2.0f, 2.0f}, 0, 0, 0, 'O', -1, 0, kCellChars, 1, 0, {}};

enum : std::int32_t {
  kOptM = kQtlOptOwnFirst,
  kOptR,
  kOptByLOD,
  kOptCounts,
  kOptByPatch,
  kOptSections,
  kOptSizes,
  kOptDos,
  kOptNoRefs,
};

// -DR must stay last: the kwl line takes the first 8 of these 9 entries. An entry put in front of
// it needs the 8 raised, and one put behind it would be missing on that line.
constexpr qgpOption kPdvOwnEntries[] = {
    {"M", kOptFlag, kOptM},           {"R", kOptFlag, kOptR},          {"ml", kOptFlag, kOptByLOD},
    {"mn", kOptJoinedOrNext, kOptCounts}, {"mp", kOptFlag, kOptByPatch}, {"ms", kOptFlag, kOptSections},
    {"mu", kOptJoinedOrNext, kOptSizes},  {"8", kOptFlag, kOptDos},      {"DR", kOptFlag, kOptNoRefs},
};
// The kwl line has no -DR.
constexpr std::span<const qgpOption> kPdvKwlEntries(kPdvOwnEntries, 8);

bool kwlLine() { return kqt::qEdition().toolLine == kqt::ToolLine::Kwl; }

// Three integers separated by commas (each within 32 bits).
bool readCounts(const char* text, float out[3]) {
  const char* p = text != nullptr ? text : "";
  for (int k = 0; k < 3; ++k) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    // Refuses missing digits, an overflow of long, and a value beyond 32 bits where long is wider.
    // Zero and negative counts pass here and are refused after the parse.
    if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    out[k] = static_cast<float>(v);
    p = end;
    if (k < 2) {
      if (*p != ',') return false;
      ++p;
    }
  }
  // Text after the third number is not looked at: 2,3,4x gives 2, 3 and 4, while 2,3 is refused
  // for its missing comma.
  return true;
}

// The letter goes into the part names and mode drives the later branches: 0 LODs, 1 patches, 2
// counts, 3 sections, 4 sizes. ways counts the calls, so a method given twice is as fatal as two
// different ones.
void chooseWay(char letter, std::int32_t mode) {
  qtlPdvState.letter = letter;
  qtlPdvState.mode = mode;
  ++qtlPdvState.ways;
}

bool divOption(int code, const char* first, const char*) {
  QtlPdvTool& s = qtlPdvState;
  switch (code) {
    case kQtlOptVerbose:
      s.verbose = 1;
      return true;
    case kOptM:
      s.multiple = 1;
      return true;
    case kOptR:
      s.replaceRefs = 1;
      return true;
    case kOptNoRefs:
      s.noRefs = 1;
      return true;
    case kOptDos:
      qtlSettings.dosNames = 1;
      return true;
    case kOptByLOD:
      // Dividing by LOD or by patch writes a numbered file per part, so -M is implied; -mn, -ms
      // and -mu without -M write a single file.
      s.multiple = 1;
      chooseWay('L', 0);
      return true;
    case kOptByPatch:
      s.multiple = 1;
      chooseWay('P', 1);
      return true;
    case kOptSections:
      chooseWay('S', 3);
      return true;
    case kOptCounts:
      if (!readCounts(first, s.grid)) {
        qpgFatal("3 morvaine factors x,y,z expect in -mo option\nOption -h gives further help\n");
      }
      chooseWay('N', 2);
      return true;
    case kOptSizes:
      if (qtlScanFloats(first, s.grid, 3) < 3) {
        qpgFatal("3 unit factors x,y,z expected in -mu option\nOption -h gives further help\n");
      }
      chooseWay('U', 4);
      return true;
    default:
      return false;
  }
}

void parseDiv(int argc, char** argv) { qtlGetHqmdivOptions(argc, argv); }
// The dividing runs through kPdvParts, so the ordinary worker has nothing to do.
int noWorker(qpfFile*) { return 0; }
bool multipleFiles() { return qtlPdvState.multiple != 0; }
// Standard input brings no name to build the part names from, so -o must supply it.
bool refusesStdin() { return !qtlSettings.outputName.has_value(); }

// writePart calls this on every way out, so that no part starts with the names of the one before
// it.
void releaseNames() {
  qtlSettings.tempName.reset();
  qtlSettings.finalName.reset();
}

// What writing one part came to.
enum class Part { Written, Skipped, NotPrepared, NotWritten };

// Prepares, names and writes one part; `line` prints the verbose line with
// the final name.
Part writePart(qpfFile* file, const char* suffix, const std::function<void(const char*)>& line) {
  if (qtlPdvCreateNewFile(file, suffix) != 0) {
    releaseNames();
    return Part::NotPrepared;
  }
  // Without a final name the part goes to standard output, and the check for repeated names does
  // not apply.
  const std::string shown = qtlSettings.finalName ? *qtlSettings.finalName : "stdout";
  if (qtlSettings.finalName && qtlPdvState.written.count(*qtlSettings.finalName) != 0) {
    // note: parts whose names come out the same (names cut to eight
    // characters, bases that lose a dot) must not replace each other.
    qpgFail(kErrToolFailed, "Part [%s] was already written in this run, not replaced\n", shown.c_str());
    releaseNames();
    return Part::Skipped;
  }
  if (line) line(shown.c_str());
  const int result = qtlWriteOutput(file, qtlSettings.tempName, qtlSettings.finalName, qtlSettings.backup);
  // Entered only after a successful write, so a name whose write failed stays open to a later
  // part.
  if (result == 0 && qtlSettings.finalName) qtlPdvState.written.insert(*qtlSettings.finalName);
  releaseNames();
  // NotWritten stops the dividing by LOD and by patch, but not the spatial loops, which stop at
  // NotPrepared.
  return result == 0 ? Part::Written : Part::NotWritten;
}

void printFinal(const char* name) {
  if (qtlPdvState.verbose != 0) qpgPrint("-> [%s]\n", name);
}

// --- By LOD and by patch --------------------------------------------------

// Writes the LOD's patches one part each; false when the dividing must stop.
bool dividePatches(qpfFile* file, qpfLOD* lod) {
  // All patches are unlinked first and then put back one at a time, so that each file holds one
  // patch. Meanwhile this list is what keeps them, so the second loop must reach every entry, even
  // after a stop, to free it.
  std::vector<qpfPatch*> patches;
  while (qpfPatch* p = qpfGetFrstPatch(lod)) {
    qpfUnlinkPatch(p);
    patches.push_back(p);
  }
  bool going = true;
  std::int32_t number = 1;
  for (qpfPatch* p : patches) {
    if (going) {
      qpfAddPatch(lod, p);
      if (qtlPdvState.verbose != 0) qpgPrint("Patch %2d, File %2d ", number, qtlPdvState.partCounter);
      // partCounter runs on over LODs and objects, while number starts again in each LOD: with
      // LODs of 3 and 2 patches, the first patch of the second LOD is Patch 1, File 4.
      const std::string suffix = std::to_string(qtlPdvState.partCounter++);
      const Part r = writePart(file, suffix.c_str(), printFinal);
      // A repeated name costs only that part; a failed preparation or write ends the dividing.
      going = r == Part::Written || r == Part::Skipped;
    }
    ++number;
    qpfFreePatch(p);
  }
  return going;
}

// note: every part holds its own LOD (or patch) and nothing else: the
// objects not yet divided wait outside the record.
void divideByLevels(qpfFile* file, bool byPatch) {
  (void)qpfCheckObjects(file);
  // Takes the record apart for good: objects wait in this list and LODs in the one below, and each
  // is freed after its turn, so the file keeps none of them.
  std::vector<qpfObject*> objects;
  while (qpfObject* o = qpfGetFrstObject(file)) {
    qpfUnlinkObject(o);
    objects.push_back(o);
  }
  qtlPdvState.partCounter = 1;
  std::int32_t lodNumber = 1;
  bool going = true;
  for (qpfObject* o : objects) {
    std::vector<qpfLOD*> lods;
    while (qpfLOD* l = qpfGetFrstLOD(o)) {
      qpfUnlinkLOD(l);
      lods.push_back(l);
    }
    qpfAddObject(file, o);
    for (qpfLOD* l : lods) {
      // After a stop the remaining LODs skip the writing but are still freed below, since they no
      // longer hang on an object.
      if (going) {
        qpfAddLOD(o, l);
        if (qtlPdvState.verbose != 0) qpgPrint("LOD %2d ", lodNumber);
        ++lodNumber;
        if (byPatch) {
          going = dividePatches(file, l);
        } else {
          if (qtlPdvState.verbose != 0) qpgPrint(",File %2d ", qtlPdvState.partCounter);
          const std::string suffix = std::to_string(qtlPdvState.partCounter++);
          const Part r = writePart(file, suffix.c_str(), printFinal);
          going = r == Part::Written || r == Part::Skipped;
        }
      }
      qpfFreeLOD(l);
    }
    qpfFreeObject(o);
  }
}

// --- Spatially ------------------------------------------------------------

// The records a part must not lose: every object with its LODs in order, and
// the patches without geometry (with their LODs) taken out while a part is
// written. Empty LODs and objects are taken out too, so that the part's check
// frees nothing the dividing still holds.
struct Shelf {
  std::vector<std::pair<qpfObject*, std::vector<qpfLOD*>>> order;
  std::vector<std::pair<qpfPatch*, qpfLOD*>> patches;
};

// The first pass notes the order and takes out patches without geometry; the second takes out the
// LODs and objects this left empty. With two passes, the walk never unlinks the LOD or object it
// stands on, and the noted order is complete before anything above a patch is moved.
void setAside(qpfFile* file, Shelf* shelf) {
  shelf->order.clear();
  shelf->patches.clear();
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    std::vector<qpfLOD*> lods;
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      lods.push_back(l);
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr;) {
        qpfPatch* next = qpfGetNextPatch(p);
        if (qpfGetFrstGeometry(p) == nullptr) {
          qpfUnlinkPatch(p);
          shelf->patches.emplace_back(p, l);
        }
        p = next;
      }
    }
    shelf->order.emplace_back(o, std::move(lods));
  }
  for (auto& [o, lods] : shelf->order) {
    for (qpfLOD* l : lods) {
      // A LOD whose patches were all set aside goes out too; if one of them holds geometry, the
      // LOD stays and only the others wait.
      if (qpfGetFrstPatch(l) == nullptr) qpfUnlinkLOD(l);
    }
    if (qpfGetFrstLOD(o) == nullptr) qpfUnlinkObject(o);
  }
}

// Everything back in its order; the set-aside patches go to the ends of
// their LODs.
void putBack(qpfFile* file, Shelf* shelf) {
  while (qpfObject* o = qpfGetFrstObject(file)) qpfUnlinkObject(o);
  // Objects and LODs are all unlinked and added again, not just the missing ones, so that the
  // noted order alone decides their places.
  for (auto& [o, lods] : shelf->order) {
    qpfAddObject(file, o);
    while (qpfLOD* l = qpfGetFrstLOD(o)) qpfUnlinkLOD(l);
    for (qpfLOD* l : lods) qpfAddLOD(o, l);
  }
  for (auto& [p, l] : shelf->patches) qpfAddPatch(l, p);
  shelf->order.clear();
  shelf->patches.clear();
}

// One spatial part: the file holds the unloaded group.
Part spatialPart(qpfFile* file, const std::string& suffix, const std::function<void(const char*)>& line) {
  Shelf shelf;
  // Runs after the group was unloaded, so the patches without geometry are those the group does
  // not touch. They must be out before writePart, whose preparation checks the file.
  setAside(file, &shelf);
  const Part r = writePart(file, suffix.c_str(), line);
  // The next group is unloaded into the same record, so this part's geometry must go first,
  // whatever became of the write.
  qpfFreeFileGeometry(file);
  putBack(file, &shelf);
  return r;
}

std::int32_t sizedCount(float extent, float cell) {
  // Adding half a cell rounds to the nearest count: extent 10 with cell 4 gives 12/4 = 3, extent 9
  // gives 11/4 = 2.75, cut to 2.
  const float q = (extent + cell / 2.0f) / cell;
  // The negated test also catches a NaN. A flat axis of extent 0 gives 0.5 and so gets one cell.
  if (!(q >= 1.0f)) return 1;
  // Tested before the conversion to an integer, which is undefined for values that do not fit.
  if (q >= static_cast<float>(kMaxSizedCells)) return kMaxSizedCells;
  return static_cast<std::int32_t>(q);
}

// Gives LODs the centre of the whole file's box as reference point. It runs before the parts are
// split off, so that they share one point instead of getting a centre each.
void setReferences(qpfFile* file, const float centre[3]) {
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      float in = 0.0f, out = 0.0f;
      (void)qpfGetLODDistance(l, &in, &out);
      float point[3];
      // A point already present is kept unless -R was given, and a negative in distance leaves the
      // LOD alone.
      if (in >= 0.0f && (qpfGetLODReference(l, point) == 0 || qtlPdvState.replaceRefs != 0)) {
        qpfSetLODReference(l, 1, centre);
      }
    }
  }
}

// note: the group index lives from part to part, so each patch's
// triangles are walked once for all its groups.
void sectionParts(qpfFile* file, qptMesh* mesh, std::uint32_t mode) {
  const QptGroupIndexScope groupIndex(mesh);
  QptOctizeGroups groups = qptOctizeGroups(mesh);
  for (std::int32_t n = 1;; ++n) {
    std::int32_t triangles = 0;
    (void)qptOctizeUnloadGroup(mesh, groups, n, mode, &triangles);
    // The first number without triangles ends the sections. With 3 of them, n = 4 gives 0; a group
    // -1, if there is one, then becomes part 4, otherwise the loop ends without writing.
    if (triangles == 0) {
      // note: faceless geometry belongs to no section; it makes a part of
      // its own after the last section instead of vanishing.
      if (groups.count(-1) == 0) break;
      (void)qptOctizeUnloadGroup(mesh, groups, -1, mode, &triangles);
    }
    const auto line = [n, triangles](const char* name) {
      if (qtlPdvState.verbose != 0) {
        qpgPrint("Spatial area %2d - %3d Triangle%s -> [%s]\n", n, triangles, triangles == 1 ? "" : "s", name);
      }
    };
    if (spatialPart(file, std::to_string(n), line) == Part::NotPrepared) break;
    if (triangles == 0) break;
  }
}

void cellParts(qpfFile* file, qptMesh* mesh, const std::int32_t counts[3], std::uint32_t mode) {
  const QptGroupIndexScope groupIndex(mesh);
  QptOctizeGroups groups = qptOctizeGroups(mesh);
  // The cells with content, z slowest and x fastest.
  std::vector<std::int32_t> keys;
  for (const auto& [key, group] : groups) {
    if (key >= 0) keys.push_back(key);
  }
  // A key packs a cell as x<<16 | y<<8 | z, and swapping the outer bytes makes z count most: cell
  // (1,2,3) is 0x010203 and sorts as 0x030201. The verbose walk below depends on this order.
  const auto zyx = [](std::int32_t k) { return (k & 0xff) << 16 | (k & 0xff00) | (k >> 16 & 0xff); };
  std::sort(keys.begin(), keys.end(), [&](std::int32_t a, std::int32_t b) { return zyx(a) < zyx(b); });
  // note: geometry the grid did not cut has no cell: it goes with the first
  // part rather than vanish.
  if (auto uncut = groups.find(-1); uncut != groups.end()) {
    std::vector<qpfGeometry*> kept = std::move(uncut->second.kept);
    groups.erase(uncut);
    // When no geometry was cut at all, cell (0,0,0) is added to carry the rest, so one part with
    // the suffix 000 still comes out.
    if (keys.empty()) keys.push_back(0);
    auto& first = groups[keys.front()].kept;
    first.insert(first.end(), kept.begin(), kept.end());
  }
  const bool verbose = qtlPdvState.verbose != 0;
  const auto part = [&](std::int32_t key) {
    std::int32_t triangles = 0;
    (void)qptOctizeUnloadGroup(mesh, groups, key, mode, &triangles);
    const char* c = qtlPdvState.cellChars;
    // One character per axis, x first: cell (1,10,0) gives 1A0. The limit tested in
    // divideSpatially keeps the indices inside the string.
    const std::string suffix{c[key >> 16 & 0xff], c[key >> 8 & 0xff], c[key & 0xff]};
    const auto line = [triangles](const char* name) {
      if (qtlPdvState.verbose != 0) qpgPrint("%3d Triangles -> [%s]\n", triangles, name);
    };
    return spatialPart(file, suffix, line);
  };
  // Both ways write the same parts in the same order; the quiet one visits only the cells with
  // content, the verbose one also reports the empty cells.
  if (!verbose) {
    for (std::int32_t key : keys) {
      if (part(key) == Part::NotPrepared) return;
    }
    return;
  }
  size_t next = 0;
  for (std::int32_t z = 0; z < counts[2]; ++z) {
    for (std::int32_t y = 0; y < counts[1]; ++y) {
      for (std::int32_t x = 0; x < counts[0]; ++x) {
        qpgPrint("Voxel %d %d %d - ", x, y, z);
        const std::int32_t key = x << 16 | y << 8 | z;
        // Keys and grid run in the same order, so comparing with the one pending key is enough and
        // no search is needed.
        if (next < keys.size() && keys[next] == key) {
          ++next;
          if (part(key) == Part::NotPrepared) return;
        } else {
          qpgPrint("No Triangles\n");
        }
      }
    }
  }
}

void divideSpatially(qpfFile* file) {
  QtlPdvTool& s = qtlPdvState;
  (void)qpfCheckObjects(file);
  float maximum[3], minimum[3], size[3];
  if (qptGetBBoxFile(file, maximum, minimum, size) != 0) {
    qpgFail(kErrToolFailed, "Failed to get bounding box of file\n");
    return;
  }
  const float centre[3] = {(minimum[0] + maximum[0]) / 2.0f, (minimum[1] + maximum[1]) / 2.0f,
                           (minimum[2] + maximum[2]) / 2.0f};
  std::int32_t counts[3] = {1, 1, 1};
  for (int k = 0; k < 3; ++k) {
    if (s.mode == 2) counts[k] = static_cast<std::int32_t>(s.grid[k]);
    if (s.mode == 4) counts[k] = sizedCount(size[k], s.grid[k]);
  }
  // No mesh exists yet, so this exit does not need finish.
  if (qtlMeshPreSteps(file, true) != 0) return;
  qptMesh* mesh = qptCreateMesh(qtlSettings.hashSize, 0);
  const auto mode = static_cast<std::uint32_t>(qtlSettings.optimise);
  // Every exit after the mesh is made must call this: it unloads what the mesh still holds, then
  // frees the mesh.
  const auto finish = [&] {
    (void)qptMeshUnloadMesh(mesh, mode);
    qptFreeMesh(mesh);
  };
  if (qptMeshLoadFile(mesh, file) != 0) {
    qpgFail(kErrToolFailed, "Failed to mesh file\n");
    finish();
    return;
  }
  float origin[3] = {minimum[0], minimum[1], minimum[2]};
  float extent[3] = {size[0], size[1], size[2]};
  // Sections are numbered within the mesh as it is; the other modes cut it by a grid laid over the
  // file's box.
  const int divided = s.mode == 3 ? qptMeshNumberSections(mesh) : qptOctizeMesh(mesh, counts, origin, extent);
  if (divided != 0) {
    qpgFail(kErrToolFailed, "Failed to divide file\n");
    finish();
    return;
  }
  // Only -mn with -M can fail here: -mu stops at 36 cells, sections get numbers, and a single file
  // needs no cell names. So -mn70,1,1 is refused with -M and passes this test without it.
  if (s.multiple != 0 && s.mode != 3 && std::max({counts[0], counts[1], counts[2]}) > kNamedCells) {
    // note: a part's name gives each cell index one character.
    qpgFail(kErrToolFailed, "Cannot name more than %d cells on an axis (%d,%d,%d)\n", kNamedCells, counts[0],
            counts[1], counts[2]);
    finish();
    return;
  }
  if (s.noRefs == 0 || kwlLine()) setReferences(file, centre);
  // Without -M the divided geometry is written as one file. The null suffix makes
  // qtlPdvCreateNewFile leave out the freeing of the bound and the check, and the empty function
  // prints no line.
  if (s.multiple == 0) {
    (void)qptOctizeUnloadAll(mesh, mode);
    (void)writePart(file, nullptr, {});
  } else if (s.mode == 3) {
    sectionParts(file, mesh, mode);
  } else {
    cellParts(file, mesh, counts, mode);
  }
  finish();
}

// The names must be set up before the dividing, which builds each part name from partBase and
// partDir.
const QtlPartHooks kPdvParts = {qtlPdvSetUpNames, multipleFiles, qtlPdvDivideFile};

}  // namespace

// kPdvStart stands higher up in this file and is therefore initialised first, which this copy
// needs.
QtlPdvTool qtlPdvState = kPdvStart;

extern const QtlToolDescriptor kQtlHqmdivTool = {
    .name = "hqmdiv",
    .versionSuffix = "",
    .acceptsMaterial = false,
    .writesFile = true,
    .help = qtlPdvHelp,
    .parseOptions = parseDiv,
    .worker = noWorker,
    .refusesStdin = refusesStdin,
    .parts = &kPdvParts,
};

// Needed before options are parsed a second time in one process: the parser does not clear ways,
// so a second method would count as two, and names written earlier would still be refused.
void qtlPdvReset() { qtlPdvState = kPdvStart; }

void qtlGetHqmdivOptions(int argc, char** argv) {
  QtlPdvTool& s = qtlPdvState;
  qtlAcceptedKinds &= ~kQtlKindMaterial;
  s.verbose = qtlSettings.verbose;
  static const std::vector<qgpOption> table = qtlBuildOptionTable(
      {kQtlCommonEntries, kQtlOutputEntries, qtlMeshingEntries(), kwlLine() ? kPdvKwlEntries : kPdvOwnEntries});
  qtlParseToolOptions(argc, argv, table.data(), s.record, qtlPdvHelp, divOption);
  if (s.ways == 0) qpgFatal("No morvaine method specified.\nOption -h gives further help\n");
  if (s.ways > 1) {
    qpgFatal("Cannot use more than one texturing method at the same time\nOption -h gives further help\n");
  }
  // The negated test refuses a NaN as well. sizedCount divides by these values, and a count below
  // 1 would leave an axis without cells; the other modes do not read the grid.
  if ((s.mode == 2 || s.mode == 4) && !(s.grid[0] > 0.0f && s.grid[1] > 0.0f && s.grid[2] > 0.0f)) {
    qpgFatal("Bad dimensions given (%g,%g,%g), must be greater than 0\n", static_cast<double>(s.grid[0]),
             static_cast<double>(s.grid[1]), static_cast<double>(s.grid[2]));
  }
}

void qtlPdvHelp() {
  qtlHelpHead(qtlPdvState.record,
              kwlLine() ? "\nDivide a geometry file into multiple files using LOD or patch information.\n"
                        : "\nDivide a geometry file into multiple files using LOD, patch or geometry\ninformation.\n",
              false, true);
  std::fputs(kQtlHelpResponse, stdout);
  std::fputs(kQtlHelpHelp, stdout);
  std::fputs(kQtlHelpBackup, stdout);
  std::fputs(kQtlHelpNoCoalesce, stdout);
  // Follows the option table, which has no -DR on the kwl line.
  if (!kwlLine()) std::fputs("  -DR        : Diable LOD reference point addition (-M).\n", stdout);
  std::fputs(kQtlHelpNoRound, stdout);
  qtlHelpLayout();
  std::fputs(
      "  -M         : Output to Multiple files (for -mn -ms and -mu options).\n"
      "  -ml        : Divide the file by Levels of detail\n"
      "  -mn<x,y,z> : Divide the file into x by y by z number of pieces, no default\n"
      "  -mp        : Divide the file by Patches\n"
      "  -ms        : Divide the file Spatially\n"
      "  -mu<x,y,z> : Divide the file into x by y by z sized voxels, no default\n",
      stdout);
  qtlHelpOptimise();
  if (!kwlLine()) std::fputs(kQtlHelpTristrips, stdout);
  std::fputs(kQtlHelpOutputName, stdout);
  qtlHelpOutputDir();
  std::fputs("  -R         : Replace LOD reference point even if already given (-M).\n", stdout);
  qtlHelpDecimals();
  qtlHelpSigFigs();
  std::fputs(kQtlHelpVerbose, stdout);
  qtlHelpErrorLevel();
  qtlHelpLogFile();
  std::fputs(kQtlHelpWarnLevel, stdout);
  std::fputs("\nIf no files are given, input is assumed to be from stdin and the -o option\nmust be used.\n\n", stdout);
  std::fflush(stdout);
}

// The directory is the first one present of the output directory setting, the one in -o and the
// input's own. Input in/car with -ml gives in and car_L, so part 3 is car_L3; with -o out/van as
// well, it gives out and van_L.
void qtlPdvSetUpNames(const char* inputName) {
  QtlPdvTool& s = qtlPdvState;
  qtlSettings.partDir = qtlSettings.outputDir;
  std::string base;
  std::string inDir;
  if (inputName != nullptr) qflNameSplit(inputName, &inDir, &base, nullptr);
  if (qtlSettings.outputName) {
    std::string outDir;
    qflNameSplit(*qtlSettings.outputName, &outDir, &base, nullptr);
    if (!qtlSettings.outputDir) {
      if (!outDir.empty()) {
        qtlSettings.partDir = outDir;
      } else if (!inDir.empty()) {
        qtlSettings.partDir = inDir;
      }
    }
  } else if (!qtlSettings.outputDir && !inDir.empty()) {
    qtlSettings.partDir = inDir;
  }
  // Short names have eight characters in all. With several parts one is kept free for the suffix,
  // and qtlPdvCreateNewFile cuts further when the suffix is longer.
  size_t limit = 8;
  if (s.multiple != 0) {
    base += '_';
    base += s.letter;
    limit = 7;
  }
  if (qtlSettings.dosNames != 0 && base.size() > limit) base.resize(limit);
  qtlSettings.partBase = base;
}

int qtlPdvCreateNewFile(qpfFile* file, const char* suffix) {
  // A null suffix means the whole record, which keeps its bound and is not checked here. For a
  // part, the bound of the undivided file no longer fits the content, so it is freed first.
  if (suffix != nullptr) {
    if (qpfBound* root = qpfGetFileBound(file); root != nullptr) qpfFreeBound(root);
    if (qpfCheckFile(file) != 0) return -1;
  }
  std::string base = qtlSettings.partBase.value_or("");
  const std::string tail = suffix != nullptr ? suffix : "";
  // The suffix stays whole and the base gives way: housefr with 12 becomes housef12, while car_N
  // with 1A0 just fits. A suffix of 8 or more characters leaves no base.
  if (qtlSettings.dosNames != 0) base.resize(std::min(base.size(), tail.size() < 8 ? 8 - tail.size() : 0));
  // note: the name is taken whole (a dot in it is no extension): the
  // trailing dot gives the names an empty extension to drop.
  const std::string name = base + tail + ".";
  return qtlOutputNames(nullptr, qtlSettings.partDir, name, file, &qtlSettings.tempName, &qtlSettings.finalName);
}

// Gives 0 in every case; a failure while dividing shows only through the error reports. A file
// without the wanted kind of content writes no part and is no error.
int qtlPdvDivideFile(qpfFile* file) {
  const bool verbose = qtlPdvState.verbose != 0;
  (void)qpfCountFileContent(file);  // earlier tools of the chain may have changed it
  switch (qtlPdvState.mode) {
    case 1:
      if (qpfGetFileNoPatches(file) <= 0) {
        if (verbose) qpgPrint("No patches in file\n");
        return 0;
      }
      divideByLevels(file, true);
      return 0;
    case 0:
      if (qpfGetFileNoLODs(file) <= 0) {
        if (verbose) qpgPrint("No LODs in file\n");
        return 0;
      }
      divideByLevels(file, false);
      return 0;
    default:
      if (qpfGetFileNoGeometries(file) <= 0) {
        if (verbose) qpgPrint("No geometries in file\n");
        return 0;
      }
      divideSpatially(file);
      return 0;
  }
}
