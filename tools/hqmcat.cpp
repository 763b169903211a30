// hqmcat's front end: the cat record, the join of each input and the write.
#include "tools/hqmcat.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "pfile/pfcheck.h"
#include "pfile/pffile.h"
#include "pfile/pfmater.h"
#include "pfile/pfobject.h"
#include "pfile/pframp.h"
#include "pfile/pftextur.h"
#include "ptool/ptjoin.h"
#include "ptool/ptscale.h"
#include "tools/tloption.h"
#include "tools/tloutput.h"
#include "tools/tlsettings.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

const qtlToolRecord kCatRecord = {"hqmcat", ""};

constexpr qgpOption kCatOwnEntries[] = {
    {"b", kOptFlag, kQtlOptBackup},
    {"o", kOptJoinedOrNext, kQtlOptOutputName},
};

// The joined record and whether a file has been joined into it yet.
qpfFile* catFile = nullptr;
bool joinedAny = false;

bool kwlLine() { return kqt::qEdition().toolLine == kqt::ToolLine::Kwl; }

const char* textOr(const char* text) { return text != nullptr ? text : ""; }

void makeCatRecord() {
  qtlCatReleaseFile();
  const std::string name = qtlSettings.outputName ? *qtlSettings.outputName : qtlLineName("hqmcat");
  catFile = qpfNewFile(name.c_str());
  qpfObject* object = catFile != nullptr ? qpfCreateObject() : nullptr;
  if (object == nullptr || qpfAddObject(catFile, object) != 0) qpgFatal("Failed to create internal hqmcat file\n");
  joinedAny = false;
}

// Brings a later file to the record's scale, as the statistics totals do:
// coordinates are multiplied by the record's scale over the file's. A scale
// of 0 or one that is not finite gives no ratio and is left alone.
int matchScale(qpfFile* file) {
  const float want = qpfGetFileScale(catFile);
  const float have = qpfGetFileScale(file);
  if (have == want || have == 0.0f || !std::isfinite(have) || want == 0.0f || !std::isfinite(want)) return 0;
  const float factor = want / have;
  const float scale[3] = {factor, factor, factor};
  if (qptScaleFile(file, scale) != 0) return -1;
  qpfSetFileScale(file, want);
  return 0;
}

// Moves every record of one family (materials, textures, ramps) of `file`
// into the cat record. A record the cat record refuses for its name is freed
// (the library has reported a difference); a nameless one fails the join.
template <class T>
int moveRecords(qpfFile* file, T* (*first)(const qpfFile*), T* (*next)(const T*), T* (*add)(qpfFile*, T*),
                int (*release)(T*), char* (*name)(const T*), const char* failText) {
  for (T* r = first(file); r != nullptr;) {
    T* following = next(r);
    T* kept = add(catFile, r);
    if (kept != r) {
      const std::string label = textOr(name(r));
      (void)release(r);
      if (kept == nullptr) return qpgFail(kErrToolFailed, failText, label.c_str());
    }
    r = following;
  }
  return 0;
}

char* textureName(const qpfTexture* t) { return t->name; }

void parseCat(int argc, char** argv) { qtlGetHqmcatOptions(argc, argv); }

int mergeCatLevels() { return catFile != nullptr ? qptCoalesceFile(catFile, 1, 0) : -1; }

void mergeLevelsHook() { (void)mergeCatLevels(); }

const QtlCatHooks kCatHooks = {
    .record = qtlCatRecord,
    .mergeLevels = mergeLevelsHook,
    .write = qtlCatWriteFile,
    .release = qtlCatReleaseFile,
};

}  // namespace

void qtlGetHqmcatOptions(int argc, char** argv) {
  static const std::vector<qgpOption> table =
      qtlBuildOptionTable({kQtlCommonEntries, std::span<const qgpOption>(kCatOwnEntries)});
  qtlParseToolOptions(argc, argv, table.data(), kCatRecord, qtlCatHelp, nullptr);
  makeCatRecord();
}

int qtlCatJoinFile(qpfFile* file) {
  if (catFile == nullptr || file == nullptr) return qpgNullPointer("qtlCatJoinFile");
  const bool bothKinds = (qtlAcceptedKinds & kQtlKindGeometry) != 0 && (qtlAcceptedKinds & kQtlKindMaterial) != 0;
  // note: the first file joined fixes the record's scale, as the statistics
  // totals are fixed by their first file; later files are brought to it.
  if (!joinedAny) qpfSetFileScale(catFile, qpfGetFileScale(file));
  if (bothKinds) {
    if (qpfGetFileFormat(file) == 1) {
      qtlAcceptedKinds &= ~kQtlKindGeometry;
      (void)qpfSetFileFormat(catFile, 1);
    } else {
      qtlAcceptedKinds &= ~kQtlKindMaterial;
    }
    qpfSetFileUnits(catFile, qpfGetFileUnits(file));
  } else if (qptConvertFileUnits(file, qpfGetFileUnits(catFile)) != 0) {
    return qpgFail(kErrToolFailed, "Failed to hqmcat two Objects\n");
  }
  if (matchScale(file) != 0) return qpgFail(kErrToolFailed, "Failed to hqmcat two Objects\n");
  joinedAny = true;

  qpfObject* into = qpfGetFrstObject(catFile);
  for (qpfObject* object = qpfGetFrstObject(file); object != nullptr; object = qpfGetFrstObject(file)) {
    if (into == nullptr || qpfJoinObject(into, object) != 0) return qpgFail(kErrToolFailed, "Failed to hqmcat two Objects\n");
  }
  if (moveRecords<qpfMaterial>(file, qpfGetFrstMaterial, qpfGetNextMaterial, qpfAddMaterial, qpfFreeMaterial,
                               qpfGetMaterialName, "Failed to hqmcat material [%s]\n") != 0 ||
      moveRecords<qpfTexture>(file, qpfGetFrstTexture, qpfGetNextTexture, qpfAddTexture, qpfFreeTexture, textureName,
                              "Failed to hqmcat texture [%s]\n") != 0 ||
      moveRecords<qpfRamp>(file, qpfGetFrstRamp, qpfGetNextRamp, qpfAddRamp, qpfFreeRamp, qpfGetRampName,
                           "Failed to hqmcat Ramp [%s]\n") != 0) {
    return -1;
  }
  return 0;
}

int qtlCatWriteFile() {
  if (catFile == nullptr) return -1;
  int result = -1;
  if (mergeCatLevels() == 0 && qpfCheckFile(catFile) == 0) {
    std::optional<std::string> tempName, finalName;
    if (qtlOutputNames(nullptr, std::nullopt, qtlSettings.outputName, catFile, &tempName, &finalName) == 0) {
      // note: a failed commit counts as a failed write: the run must not
      // report a joined file that is not in place.
      result = qtlWriteOutput(catFile, tempName, finalName, qtlSettings.backup);
    }
  }
  qtlCatReleaseFile();
  return result;
}

qpfFile* qtlCatRecord() { return catFile; }

void qtlCatReleaseFile() {
  if (catFile != nullptr) (void)qpfKillFile(catFile);
  catFile = nullptr;
  joinedAny = false;
}

void qtlCatHelp() {
  qtlHelpHead(kCatRecord,
              kwlLine() ? "\nConcatenate geometry files together.\n"
                        : "\nConcatenate geometry or material files together.\n",
              !kwlLine(), true);
  std::fputs(kQtlHelpResponse, stdout);
  std::fputs(kQtlHelpHelp, stdout);
  std::fputs(kQtlHelpBackup, stdout);
  qtlHelpLayout();
  std::fputs("  -o<name>   : Set output file name\n", stdout);
  qtlHelpErrorLevel();
  qtlHelpLogFile();
  std::fputs(kQtlHelpWarnLevel, stdout);
  std::fputs("\nInput cannot be from stdin. The output is to stdout unless the -o option\nis used.\n\n", stdout);
  std::fflush(stdout);
}

extern const QtlToolDescriptor kQtlHqmcatTool = {
    .name = "hqmcat",
    .versionSuffix = "",
    .acceptsMaterial = true,
    .writesFile = true,
    .help = qtlCatHelp,
    .parseOptions = parseCat,
    .worker = qtlCatJoinFile,
    .cat = &kCatHooks,
};
