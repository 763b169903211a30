// hqmedit's front end: options, help page and the global edits of the worker.
#include "tools/hqmedit.h"

#include <cstdio>
#include <vector>

#include "pfile/pfbound.h"
#include "pfile/pfcheck.h"
#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfmater.h"
#include "pfile/pfobject.h"
#include "pfile/pframp.h"
#include "pfile/pfsurface.h"
#include "pfile/pftextur.h"
#include "ptool/ptbbox.h"
#include "ptool/ptcook.h"
#include "ptool/ptjoin.h"
#include "tools/hqmeditint.h"
#include "tools/tloption.h"
#include "util/edition.h"
#include "util/pgeneral.h"

// Turns hqmedit's command line into one shared settings record, then applies that record to each
// loaded file. The option parser hands each of the tool's own options to ownOption, which only
// records what was asked for; no file is touched until qtlEdtEditFile runs the steps. Each step
// reads qtlEdtState and skips what was not requested, so parsing has to come before the first
// worker call. The settings are not changed by the steps here, so the same edits apply to file
// after file. The kwl line and the other line share the codes, the parser and the worker, and
// differ in option table, -Avc and help text.
QtlEdtSettings qtlEdtState;

namespace {

// The tool's own option codes.
enum : int {
  // Both option tables draw on this one list, so ownOption needs a single switch; a code that a
  // table leaves out, such as kOptRemoveObjects in the first, simply never arrives from that line.
  kOptInteractive = kQtlOptOwnFirst,
  kOptRemoveBound,
  kOptRemoveLodInfo,
  kOptRemoveLodReference,
  kOptRemoveLines,
  kOptRemoveMaterials,
  kOptRemoveRamps,
  kOptRemoveTextures,
  kOptRemoveColours,
  kOptRemoveNormals,
  kOptRemoveTexCoords,
  kOptPath,
  kOptLibrary,
  kOptSurfaceMaterial,
  kOptFrontMaterial,
  kOptBackMaterial,
  kOptSwitchIn,
  kOptSwitchOut,
  kOptReference,
  kOptCook,
  kOptInches,
  kOptMetres,
  kOptRemoveObjects,
};

// The value kind decides what ownOption must cope with: -slr has an optional value, so its first
// argument may be null, while a kOptFlag entry takes no value at all.
constexpr qgpOption kHqmOwnEntries[] = {
    {"i", kOptFlag, kOptInteractive},         {"Rb", kOptFlag, kOptRemoveBound},
    {"Rli", kOptFlag, kOptRemoveLodInfo},     {"Rlr", kOptFlag, kOptRemoveLodReference},
    {"Rgl", kOptFlag, kOptRemoveLines},       {"Rm", kOptFlag, kOptRemoveMaterials},
    {"Rr", kOptFlag, kOptRemoveRamps},        {"Rt", kOptFlag, kOptRemoveTextures},
    {"Rvc", kOptFlag, kOptRemoveColours},     {"Rvn", kOptFlag, kOptRemoveNormals},
    {"Rvt", kOptFlag, kOptRemoveTexCoords},   {"sp", kOptJoinedOrNext, kOptPath},
    {"sml", kOptJoinedOrNext, kOptLibrary},   {"ssm", kOptJoinedOrNext, kOptSurfaceMaterial},
    {"ssFm", kOptJoinedOrNext, kOptFrontMaterial}, {"ssBm", kOptJoinedOrNext, kOptBackMaterial},
    {"sli", kOptJoinedOrNext, kOptSwitchIn},  {"slo", kOptJoinedOrNext, kOptSwitchOut},
    {"slr", kOptJoinedOpt, kOptReference},    {"Avc", kOptJoinedOrNext, kOptCook},
    {"ui", kOptFlag, kOptInches},             {"um", kOptFlag, kOptMetres},
};

// The kwl line: -Avc takes no colour, -Ro frees the objects, and there are no
// LOD settings or LOD removals.
constexpr qgpOption kKwlOwnEntries[] = {
    {"i", kOptFlag, kOptInteractive},         {"Rb", kOptFlag, kOptRemoveBound},
    {"Ro", kOptFlag, kOptRemoveObjects},      {"Rgl", kOptFlag, kOptRemoveLines},
    {"Rm", kOptFlag, kOptRemoveMaterials},    {"Rr", kOptFlag, kOptRemoveRamps},
    {"Rt", kOptFlag, kOptRemoveTextures},     {"Rvc", kOptFlag, kOptRemoveColours},
    {"Rvn", kOptFlag, kOptRemoveNormals},     {"Rvt", kOptFlag, kOptRemoveTexCoords},
    {"sp", kOptJoinedOrNext, kOptPath},       {"sml", kOptJoinedOrNext, kOptLibrary},
    {"ssm", kOptJoinedOrNext, kOptSurfaceMaterial}, {"ssFm", kOptJoinedOrNext, kOptFrontMaterial},
    {"ssBm", kOptJoinedOrNext, kOptBackMaterial},   {"Avc", kOptFlag, kOptCook},
    {"ui", kOptFlag, kOptInches},             {"um", kOptFlag, kOptMetres},
};

// The table choice, the reading of -Avc and the help page all ask this one function, so they must
// keep agreeing: a table that takes no colour needs the branch that reads none.
bool kwlLine() { return kqt::qEdition().toolLine == kqt::ToolLine::Kwl; }

// The text must end in a newline because the help hint is appended directly to it. It does not
// return, so callers need no error path after it.
[[noreturn]] void usage(const char* text) { qpgFatal("%sOption -h gives further help\n", text); }

bool ownOption(int code, const char* first, const char*) {
  QtlEdtSettings& s = qtlEdtState;
  // Counted before the switch so that each case can return at once; an unknown code is taken back
  // at the end. -i is left out because it is tested separately when the parser checks that there
  // is something to do.
  if (code != kOptInteractive) s.editCount += 1;
  switch (code) {
    case kOptInteractive: s.interactive = 1; return true;
    case kOptRemoveBound: s.removeBound = true; return true;
    case kOptRemoveLodInfo: s.removeLodInfo = true; return true;
    case kOptRemoveLodReference: s.removeLodReference = true; return true;
    case kOptRemoveLines: s.removeLines = true; return true;
    case kOptRemoveMaterials: s.removeMaterials = true; return true;
    case kOptRemoveRamps: s.removeRamps = true; return true;
    case kOptRemoveTextures: s.removeTextures = true; return true;
    case kOptRemoveColours: s.removeColours = true; return true;
    case kOptRemoveNormals: s.removeNormals = true; return true;
    case kOptRemoveTexCoords: s.removeTexCoords = true; return true;
    case kOptRemoveObjects: s.removeObjects = true; return true;
    case kOptPath: (void)qtlEdtGetPathSubstitute(&s.paths, first, 1); return true;
    case kOptLibrary: (void)qtlEdtGetPathSubstitute(&s.libraries, first, 0); return true;
    // The numbers 3, 1 and 2 match those qtlEdtSubstituteAll passes for the same lists: 1 is the
    // front, 2 the back, and 3 both.
    case kOptSurfaceMaterial: (void)qtlEdtGetMaterialSubstitute(&s.surfaceMaterials, first, 3); return true;
    case kOptFrontMaterial: (void)qtlEdtGetMaterialSubstitute(&s.frontMaterials, first, 1); return true;
    case kOptBackMaterial: (void)qtlEdtGetMaterialSubstitute(&s.backMaterials, first, 2); return true;
    case kOptSwitchIn:
      // note: read as a whole number (12.5 gives 12, no digits give 0),
      // held within 32 bits.
      s.switchIn = qtlReadLong(first);
      // A bit records that the distance was given, since 0 is a valid distance and cannot stand
      // for "not given".
      s.lodBits |= 1;
      return true;
    case kOptSwitchOut:
      s.switchOut = qtlReadLong(first);
      s.lodBits |= 2;
      return true;
    case kOptReference:
      // Bit 4 asks for a reference point and bit 8 says the user supplied it. A bare -slr leaves
      // 4, and the centre is worked out per file; -slr1,2,3 leaves 12. Two numbers instead of
      // three end the program.
      s.lodBits |= 4;
      if (first != nullptr) {
        if (std::sscanf(first, "%f,%f,%f", &s.reference[0], &s.reference[1], &s.reference[2]) != 3)
          usage("Reference x,y,z expected in -slr option\n");
        s.lodBits |= 8;
      }
      return true;
    case kOptCook:
      s.cook = true;
      // The kwl test comes first, so sscanf is not reached there and the colour keeps its
      // defaults. On the other line all four numbers are required.
      if (!kwlLine() &&
          std::sscanf(first != nullptr ? first : "", "%f,%f,%f,%f", &s.colour[0], &s.colour[1], &s.colour[2],
                      &s.colour[3]) != 4)
        usage("Colour r,g,b,a expected with -Avc option\n");
      return true;
    case kOptInches: s.units = 0; return true;
    case kOptMetres: s.units = 1; return true;
    default: break;
  }
  // Undoes the count made above, so an option that is not the tool's own does not pass for an
  // edit.
  s.editCount -= 1;
  return false;
}

// Fits the parser to the descriptor's parseOptions slot; the dropped result is always 0, as errors
// end the program.
void parseEdit(int argc, char** argv) { (void)qtlGetHqmeditOptions(argc, argv); }

// The interactive editor needs standard input for itself. The answer is meaningful only after the
// options have been parsed.
bool refusesStdin() { return qtlEdtState.interactive != 0; }

// Guards the "%s" in the failure message against a null name.
const char* nameOf(const qpfFile* file) {
  const char* name = qpfGetFileName(file);
  return name != nullptr ? name : "";
}

// Takes the head of the list afresh each time instead of stepping on from a freed record; it ends
// because each free removes that record from the file.
void freeAll(qpfFile* file) {
  while (qpfMaterial* m = qpfGetFrstMaterial(file)) (void)qpfFreeMaterial(m);
}

}  // namespace

void qtlEdtResetSettings() {
  // The lists must be freed before the assignment below, which overwrites their head pointers and
  // would leak them.
  for (qtlEdtSubstitute** list : {&qtlEdtState.paths, &qtlEdtState.libraries, &qtlEdtState.surfaceMaterials,
                                  &qtlEdtState.frontMaterials, &qtlEdtState.backMaterials})
    qtlEdtFreeSubstitutes(list);
  qtlEdtState = QtlEdtSettings{};
}

int qtlGetHqmeditOptions(int argc, char** argv) {
  // Static, so both tables are built once, on the first call, and the pointer handed to the parser
  // stays valid.
  static const std::vector<qgpOption> hqmTable =
      qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries, std::span<const qgpOption>(kHqmOwnEntries)});
  static const std::vector<qgpOption> kwlTable =
      qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries, std::span<const qgpOption>(kKwlOwnEntries)});
  qtlParseToolOptions(argc, argv, kwlLine() ? kwlTable.data() : hqmTable.data(), qtlEdtState.record, qtlEdtHelp,
                      ownOption);
  // -i alone is enough, since the edits can then be made by hand.
  if (qtlEdtState.editCount == 0 && qtlEdtState.interactive == 0) usage("No edit specified.\n");
  return 0;
}

// Whole records go first, so after -Ro the walk below finds no objects. The walk handles what lies
// inside the remaining levels of detail and patches.
int qtlEdtRemoveAttributes(qpfFile* file) {
  const QtlEdtSettings& s = qtlEdtState;
  // One mask lets a single call per patch clear several attributes: -Rvn with -Rvt gives 1 + 8 =
  // 9.
  const std::int32_t vertexBits = (s.removeNormals ? 1 : 0) | (s.removeColours ? 2 : 0) | (s.removeTexCoords ? 8 : 0);
  if (s.removeMaterials) freeAll(file);
  if (s.removeRamps)
    while (qpfRamp* r = qpfGetFrstRamp(file)) (void)qpfFreeRamp(r);
  if (s.removeTextures)
    while (qpfTexture* t = qpfGetFrstTexture(file)) (void)qpfFreeTexture(t);
  if (s.removeObjects)
    while (qpfObject* o = qpfGetFrstObject(file)) (void)qpfFreeObject(o);
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      // With both -Rli and -Rlr only this branch runs; -1, -1 stands for no distances.
      if (s.removeLodInfo) {
        (void)qpfSetLODDistance(l, -1.0f, -1.0f);
      } else if (s.removeLodReference) {
        (void)qpfSetLODReference(l, 0, nullptr);
      }
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p)) {
        if (vertexBits != 0) qpfSetSurfaceVertex(qpfGetPatchSurface(p), vertexBits, 0);
        if (!s.removeLines) continue;
        for (qpfGeometry* g = qpfGetFrstGeometry(p); g != nullptr;) {
          // The successor is fetched before the possible free, because a freed geometry can no
          // longer be asked for it.
          qpfGeometry* next = qpfGetNextGeometry(g);
          if (qpfGetGeometryType(g) == kqpfLine) (void)qpfFreeGeometry(g);
          g = next;
        }
      }
    }
  }
  // With the distances gone, levels that used to differ may have become equal, so they are joined
  // here, before the bound is dropped and the file checked.
  if (s.removeLodInfo && qptCoalesceFile(file, 1, 0) != 0) return -1;
  if (s.removeBound) {
    // A file may have no bound, hence the test; the check below runs either way.
    if (qpfBound* root = qpfGetFileBound(file)) (void)qpfFreeBound(root);
    if (qpfCheckFile(file) != 0) return -1;
  }
  return 0;
}

// Without -Avc this reports success, so the worker can call it unconditionally. It runs after the
// removals, so -Rvc with -Avc drops the old colours and then sets new ones.
int qtlEdtCookFile(qpfFile* file) {
  if (!qtlEdtState.cook) return 0;
  return qptCookFile(file, qtlEdtState.colour);
}

// Later passes see the results of earlier ones. With -ssm/a/b/ and -ssFm/b/c/, a front material a
// becomes b and then c, while a back one stays at b.
int qtlEdtSubstituteAll(qpfFile* file) {
  const QtlEdtSettings& s = qtlEdtState;
  for (const qtlEdtSubstitute* p = s.paths; p != nullptr; p = p->next) qtlEdtSubstitutePath(file, p);
  for (const qtlEdtSubstitute* p = s.libraries; p != nullptr; p = p->next) qtlEdtSubstituteLibrary(file, p);
  for (const qtlEdtSubstitute* p = s.surfaceMaterials; p != nullptr; p = p->next) qtlEdtSubstituteMaterial(file, p, 3);
  for (const qtlEdtSubstitute* p = s.frontMaterials; p != nullptr; p = p->next) qtlEdtSubstituteMaterial(file, p, 1);
  for (const qtlEdtSubstitute* p = s.backMaterials; p != nullptr; p = p->next) qtlEdtSubstituteMaterial(file, p, 2);
  qtlEdtSetLODs(file);
  return 0;
}

void qtlEdtSetLODs(qpfFile* file) {
  const QtlEdtSettings& s = qtlEdtState;
  // Bit 8 is not tested, as it is never set without 4.
  if ((s.lodBits & 7) == 0) return;
  qpfObject* first = qpfGetFrstObject(file);
  // A material file has no objects, so there is nothing to set and no box to measure.
  if (first == nullptr || qpfGetFrstLOD(first) == nullptr) return;
  // A copy, so that the centre computed for one file does not carry over to the next.
  float reference[3] = {s.reference[0], s.reference[1], s.reference[2]};
  // The centre is the minimum plus half the size: a minimum of 2 and a size of 6 give 5 on that
  // axis. All levels in the file share this point. If no box can be had, the stored settings
  // stand.
  if ((s.lodBits & 4) != 0 && (s.lodBits & 8) == 0) {
    float maximum[3], minimum[3], size[3];
    if (qptGetBBoxFile(file, maximum, minimum, size) == 0)
      for (int axis = 0; axis < 3; ++axis) reference[axis] = minimum[axis] + size[axis] / 2.0f;
  }
  for (qpfObject* o = first; o != nullptr; o = qpfGetNextObject(o)) {
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      // The file's own distances are read first, so an option that was not given leaves its half
      // unchanged.
      float in = 0, out = 0;
      (void)qpfGetLODDistance(l, &in, &out);
      if ((s.lodBits & 1) != 0) in = static_cast<float>(s.switchIn);
      if ((s.lodBits & 2) != 0) {
        out = static_cast<float>(s.switchOut);
        // A level without distances holds -1; given only -slo50, -1 and -1 become 0 and 50 rather
        // than a range with a negative start.
        if (in < 0) in = 0;
      }
      (void)qpfSetLODDistance(l, in, out);
      if ((s.lodBits & 4) != 0) (void)qpfSetLODReference(l, 1, reference);
    }
  }
}

int qtlEdtEditFile(qpfFile* file) {
  const QtlEdtSettings& s = qtlEdtState;
  // -1 means neither units option was given, and the file's code is kept.
  if (s.units >= 0) qpfSetFileUnits(file, s.units);
  // note: every failure but a declined save is reported, so that a file the
  // chain does not write is never silent.
  bool failed = qtlEdtRemoveAttributes(file) != 0 || qtlEdtCookFile(file) != 0;
  // Removal and cooking are joined by ||, so a failed removal skips cooking, and either failure
  // skips everything here.
  if (!failed) {
    (void)qtlEdtSubstituteAll(file);
    // The editor opens on the file with all global edits already applied. A nonzero result leaves
    // at once, past the message below.
    if (s.interactive != 0 && qtlEdtInteractive(file) != 0) return -1;
    // The LOD options can give different levels the same distances, for example -sli5 with -slo50,
    // so the join is needed here even if one followed -Rli.
    failed = qptCoalesceFile(file, 1, 0) != 0;
  }
  if (failed) return qpgFail(kErrToolFailed, "Failed to hqmedit file %s\n", nameOf(file));
  return 0;
}

// Also handed to the option parser. Entries that only one line accepts are printed under the same
// test that picks the option table, so a new option needs both places changed.
void qtlEdtHelp() {
  const bool kwl = kwlLine();
  qtlHelpHead(qtlEdtState.record,
              kwl ? "\nGlobally edit attributes of a geometry file.\n"
                  : "\nGlobally or interactively edit attributes of a geometry or material file.\n",
              true, true);
  std::fputs(kQtlHelpResponse, stdout);
  std::fputs(kQtlHelpHelp, stdout);
  if (kwl) {
    qtlHelpEntry("-Avc", "Add colour values to the vertices (Front diffuse colour)\n");
  } else {
    qtlHelpEntry("-Avc<r,g,b,a>", "Set vertex cooked colour values to the given colour\n");
  }
  std::fputs(kQtlHelpBackup, stdout);
  qtlHelpEntry("-i", "Enter inter-active mode\n");
  qtlHelpLayout();
  std::fputs("  -o<name>   : Set output file name\n", stdout);
  qtlHelpOutputDir();
  qtlHelpEntry("-Rb",
               "Remove all given boundary information, replacing it with a\n"
               "               single bounding box and sphere\n");
  qtlHelpEntry("-Rgl", "Remove all line geometries\n");
  if (kwl) {
    qtlHelpEntry("-Ro", "Remove all Objects (inc. lods, patches, geometries).\n");
  } else {
    qtlHelpEntry("-Rli", "Remove all LOD information\n");
    qtlHelpEntry("-Rlr", "Remove all LOD reference points\n");
  }
  qtlHelpEntry("-Rm", "Remove all materials\n");
  qtlHelpEntry("-Rr", "Remove all ramps\n");
  qtlHelpEntry("-Rt", "Remove all textures\n");
  qtlHelpEntry("-Rvc", "Remove colour values from the vertices\n");
  qtlHelpEntry("-Rvn", "Remove normals from the vertices\n");
  qtlHelpEntry("-Rvt", "Remove texture co-ordinates from the vertices\n");
  if (!kwl) {
    qtlHelpEntry("-sli<dist>", "Set the LOD switch-in distance\n");
    qtlHelpEntry("-slo<dist>", "Set the LOD switch-out distance\n");
    qtlHelpEntry("-slr[ref]", "Set all LODs' reference point to [ref] if given, default the centre\n");
  }
  // The substitution entries stand from the first column.
  std::fputs("-sp/p1/p2/   : Substitute all paths p1 to p2. (Any character may be used\n"
             "               instead of /)\n",
             stdout);
  std::fputs("-sml/m1/m2/  : Substitute all referances to material library m1 to m2 (/*/ & // can be used).\n",
             stdout);
  std::fputs("-ssm/m1/m2/  : substitute all referances to material m1 in a surface to m2\n", stdout);
  std::fputs("-ssFm/m1/m2/   the names can be //, /DEFAULT/, /F_MATERIAL/, /B_MATERIAL/, /*/\n", stdout);
  std::fputs("-ssBm/m1/m2/   or a user defined material.\n", stdout);
  qtlHelpEntry("-ui", "Set the units code to inches (no scaling)\n");
  qtlHelpEntry("-um", "Set the units code to metres (no scaling)\n");
  qtlHelpErrorLevel();
  qtlHelpLogFile();
  std::fputs(kQtlHelpWarnLevel, stdout);
  std::fputs("\nFiles cannot be given through stdin if in inter-active mode.\n\n", stdout);
  std::fputs("NOTE:- command shells often alter arguements with '*'s, enclose any option with\n"
             "       a '*' in \"s, i.e. -ssm/*// -> \"-ssm/*//\"\n\n",
             stdout);
  // Pushes the buffered page out at once, so it is not held back behind later output on another
  // stream.
  std::fflush(stdout);
}

// A const object at namespace scope is private to its source file by default; extern makes this
// one visible to the tool registry.
extern const QtlToolDescriptor kQtlHqmeditTool = {
    .name = "hqmedit",
    .versionSuffix = "",
    .acceptsMaterial = true,
    .writesFile = true,
    .help = qtlEdtHelp,
    .parseOptions = parseEdit,
    .worker = qtlEdtEditFile,
    .refusesStdin = refusesStdin,
};
