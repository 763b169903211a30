// hqmchange: option table, help page, per-file conversion with the version
// and unit rules, material files and the material library.
#include "convert/hqmchange.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "convert/pfalfile.h"
#include "convert/pftexmap.h"
#include "convert/ptverbos.h"
#include "convert/pversion.h"
#include "pfile/pfmodel.h"
#include "pfile/pfv2writ.h"
#include "ptool/ptscale.h"
#include "tools/tldrop.h"
#include "tools/tledtsub.h"
#include "tools/tlenviron.h"
#include "tools/tloption.h"
#include "tools/tlsettings.h"
#include "tools/tlversion.h"
#include "tools/tloutput.h"
#include "util/flfile.h"
#include "util/flname.h"
#include "util/edition.h"
#include "util/flcommit.h"
#include "util/getparam.h"
#include "util/pgeneral.h"
#include "util/platform.h"

namespace {

constexpr const char kProgram[] = "hqmchange";
// The library's version is the one its writers stamp (2.8 in the newest
// build, 2.7 in the older ones).
int libraryMajor() { return kqt::qEdition().writeVersionMajor; }
int libraryMinor() { return kqt::qEdition().writeVersionMinor; }
constexpr const char kMoreHelp[] = "Option -h gives further help\n";
constexpr int kChgExitFailed = 2;  // an input could not be read or an output not written

enum Code : std::int32_t {
  kLayout = 1, kFrontEnd, kInfo, kHelp, kErrorLevel, kWarnLevel, kLogFile, kMonitor, kNoBackup, kOutputName,
  kOutputPath, kFormatB1, kFormatV1, kFormatB2, kFormatV2, kLibName, kLibPrefix, kLibTexture, kTextureMaps,
  kForce, kVersion, kVerbose1, kVerbose2, kVerbose3,
};

const qgpOption kOptions[] = {
    {"L", kOptJoinedOrNext, kLayout},     {"_X", kOptFlag, kFrontEnd},        {"I", kOptFlag, kInfo},
    {"?", kOptJoinedNextOpt, kHelp},      {"h", kOptJoinedNextOpt, kHelp},    {"ve", kOptJoinedOpt, kErrorLevel},
    {"vw", kOptJoinedOpt, kWarnLevel},    {"vl", kOptJoinedOrNext, kLogFile}, {"vm", kOptJoinedOrNext, kMonitor},
    {"b", kOptFlag, kNoBackup},           {"o", kOptJoinedOrNext, kOutputName}, {"p", kOptJoinedOrNext, kOutputPath},
    {"fb1", kOptFlag, kFormatB1},         {"fv1", kOptFlag, kFormatV1},       {"fb2", kOptFlag, kFormatB2},
    {"fv2", kOptFlag, kFormatV2},         {"ln", kOptJoinedOrNext, kLibName}, {"le", kOptJoinedOrNext, kLibPrefix},
    {"lt", kOptJoinedOrNext, kLibTexture}, {"m", kOptJoinedOrNext, kTextureMaps}, {"U", kOptFlag, kForce},
    {"V", kOptJoinedOrNext, kVersion},    {"v1", kOptFlag, kVerbose1},        {"v2", kOptFlag, kVerbose2},
    {"v3", kOptFlag, kVerbose3},          {"", 0, 0},
};

// The option table of the build: the older builds lack some options, the
// earliest has its verbosity flags.
std::vector<qgpOption> buildOptions() {
  const kqt::Edition& e = kqt::qEdition();
  std::vector<qgpOption> table;
  for (const qgpOption* o = kOptions; o->kind != 0; ++o) {
    if (o->code == kFrontEnd && !e.converterFrontEnd) continue;
    if (o->code == kLibTexture && !e.converterDefaultTexture) continue;
    if ((o->code == kVerbose1 || o->code == kVerbose2 || o->code == kVerbose3) && !e.converterVerbosity) continue;
    table.push_back(*o);
  }
  table.push_back(qgpOption{"", 0, 0});
  return table;
}

qtlChgSettings& settings() {
  static qtlChgSettings s;
  return s;
}

[[noreturn]] void usage(const char* text) { qpgFatal("%s%s", text, kMoreHelp); }

// An input that holds no model by its kind, reported as what it is: a
// folder, a device, an empty file. Any other goes to the readers.
int refuseByKind(const char* inputName) {
  struct stat st;
  if (::stat(inputName, &st) != 0) return 0;
  if (S_ISDIR(st.st_mode)) return qpgFail(kErrToolFailed, "File [%s] is a directory\n", inputName);
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
    return qpgFail(kErrToolFailed, "File [%s] is a device\n", inputName);
  if (S_ISREG(st.st_mode) && st.st_size == 0) return qpgFail(kErrToolFailed, "File [%s] is empty\n", inputName);
  return 0;
}

// The older builds print the tool runtime's banner.
void banner() {
  if (kqt::qEdition().converterRuntime)
    qtlPrintBanner(kProgram, "");
  else
    qtlPrintBanner(kProgram, "", 1996);
}

// A level option: the joined number, or one more without it.
void level(std::int32_t* value, const char* joined) {
  if (joined != nullptr && joined[0] != '\0')
    *value = static_cast<std::int32_t>(std::strtol(joined, nullptr, 10));
  else
    ++*value;
}

void setLayout(const char* value) {
  if (value == nullptr || std::strchr(value, 'p') == nullptr)
    usage("Invalid Vertex length setting -L, must have points (p).\n");
  std::int32_t flags = 0;
  if (std::strchr(value, 'n')) flags |= 1;
  if (std::strchr(value, 'c')) flags |= 2;
  if (std::strchr(value, 't')) flags |= 8;
  const std::int32_t shared = std::strchr(value, 's') ? 0 : 1;
  const std::int32_t override = std::strchr(value, 'o') ? 1 : 0;
  (void)qpfSetVertexFlag(flags, shared, override);
}

void setVersion(const char* value) {
  const char* colon = value != nullptr ? std::strchr(value, ':') : nullptr;
  if (colon == nullptr) usage("Format error for version number! -V M:m expected.\n");
  const long major = std::strtol(value, nullptr, 10);
  const long minor = std::strtol(colon + 1, nullptr, 10);
  if (major < 0 || major > 255 || minor < 0 || minor > 255)
    usage("Format error for version number! -V M:m expected.\n");
  settings().forcedMajor = static_cast<std::uint8_t>(major);
  settings().forcedMinor = static_cast<std::uint8_t>(minor);
}

void loadLibrary(const char* name) {
  qtlChgSettings& s = settings();
  if (s.library != nullptr) qpfFreeFile(s.library);
  s.library = nullptr;
  s.libraryName = name;
  if (qsysExists(name)) {
    qpfFile* library = nullptr;
    if (qpfLoadAnyFile(name, &library, 0, 0, nullptr) != 0) {
      if (library != nullptr) qpfFreeFile(library);
      qpgFatal("Failed to load material library [%s]\n%s", name, kMoreHelp);
    }
    s.library = library;
  } else {
    s.library = qpfNewFile(name);
  }
}

[[noreturn]] void info() {
  const char* date = kqt::qEdition().converterDate;
  if (kqt::qEdition().converterRuntime) qtlPrintVersion(kProgram, "", date);
  banner();
  std::printf("Morvaine kQT. %s. Version %s%s. %s\n", kProgram, kQtlChgToolVersion, "", date);
  qptPrintVersion(nullptr);
  std::fflush(stdout);
  std::exit(0);
}

bool holdsMaterials(const qpfFile* f) {
  return f->firstMaterial != nullptr || f->firstTexture != nullptr || f->firstRamp != nullptr;
}

const char* shownName(const std::optional<std::string>& name) { return name ? name->c_str() : "stdout"; }

// Writes `file` in its own encoding to the temporary name (standard output
// when none); a failed write removes what was written of it. `asRead`: the
// model is as its read's content check left it, so the check is not run again.
bool writeTemporary(qpfFile* file, const std::optional<std::string>& tempName, bool asRead = false) {
  qpfFile* library = settings().library;
  const char* name = tempName ? tempName->c_str() : nullptr;
  if ((asRead ? qpfWriteAnyCheckedFile(name, file, library) : qpfWriteAnyFile(name, file, library)) == 0) return true;
  if (tempName) (void)qsysRemove(tempName->c_str());
  return false;
}

void removeTemporary(const std::optional<std::string>& tempName) {
  if (tempName) (void)qsysRemove(tempName->c_str());
}

// The library reference written into the material names of old files: the
// prefix and the base name of the library, or of the output.
std::optional<std::string> libraryReference(const std::optional<std::string>& finalName, const char* inputName) {
  const qtlChgSettings& s = settings();
  std::string from;
  if (s.libraryName)
    from = *s.libraryName;
  else if (finalName)
    from = *finalName;
  else if (inputName != nullptr)
    from = inputName;
  else
    return std::nullopt;  // standard input to standard output: nothing names a library
  std::string base;
  qflNameSplit(from, nullptr, &base, nullptr);
  return qflComposeName(s.libraryPrefix ? s.libraryPrefix->c_str() : nullptr, base.c_str(), nullptr);
}

bool versionOneOutput() { return settings().outputEncoding == kqpfTypeText1 || settings().outputEncoding == kqpfTypeBinary1; }

// The version-1 rules of one file: 1 when it is done (skipped), 0 to go on,
// -1 after a failed unit switch.
int versionOneRules(qpfFile* file) {
  const qtlChgSettings& s = settings();
  if (qpfGetFileFormat(file) == kqpfFormatMaterial) {
    qpgPrint(" - Material file\n");
    return 1;
  }
  if (qpfGetFileType(file) == s.outputEncoding) {
    if (s.force == 0) {
      qpgPrint(" - File already %s v1.0\n", s.outputEncoding == kqpfTypeText1 ? "rwl" : "kwl");
      return 1;
    }
    qpgPrint("(FORCED)");
  }
  // Version 1 knows inches only.
  if (qpfGetFileUnits(file) == 1 && qptConvertFileUnits(file, 0) != 0) return -1;
  return 0;
}

bool olderThan(std::int32_t major, std::int32_t minor, std::int32_t thanMajor, std::int32_t thanMinor) {
  return major < thanMajor || (major == thanMajor && minor < thanMinor);
}

// Version-2 text of a binary input written while the input is read
// (pfv2writ.h), to the temporary name the output would take; the file is
// removed on every way out unless the conversion takes it (take).
class TextAhead {
 public:
  TextAhead(qpfFile* file, const char* inputName) : inputName_(inputName) {
    const qtlChgSettings& s = settings();
    if (s.outputEncoding == kqpfTypeText2 && file->type == kqpfTypeBinary2 && (inputName != nullptr || s.outputName))
      ahead_ = RWLbeginTextAhead(file, &TextAhead::open, this);
  }
  ~TextAhead() {
    RWLendTextAhead(ahead_);
    if (!taken_ && tempName_) (void)qsysRemove(tempName_->c_str());
  }
  TextAhead(const TextAhead&) = delete;
  TextAhead& operator=(const TextAhead&) = delete;

  // Whether the text went ahead to a file named as `file` now asks.
  bool usable(const qpfFile* file) const { return RWLtextAheadOpened(ahead_) && file->format == format_; }
  // The names, and the file with them: the conversion writes it
  // (writeTemporary) and commits or removes it.
  void take(std::optional<std::string>* tempName, std::optional<std::string>* finalName) {
    if (drop_) drop_->wait();
    taken_ = true;
    *tempName = tempName_;
    *finalName = finalName_;
  }
  // Writes the whole text of `file` to the file taken; false after a failure
  // (the file is removed).
  bool writeTemporary(qpfFile* file) {
    if (RWLwriteTextAhead(ahead_, file) == 0) return true;
    if (tempName_) (void)qsysRemove(tempName_->c_str());
    return false;
  }

 private:
  // The output's names as the read so far gives them, and its temporary
  // file, opened; none where they cannot be had without a report.
  static qflFile* open(void* context, const qpfFile* read) {
    auto* self = static_cast<TextAhead*>(context);
    const qtlChgSettings& s = settings();
    qpfFile* probe = qpfNewFile("probe");
    probe->format = read->format;
    probe->type = s.outputEncoding;
    // note: a name that cannot be made is reported by the conversion's own
    // call after the read, once.
    const std::int32_t errorLevel = qpgLogState.errorLevel;
    const bool runFailed = qtlSettings.runFailed;
    qpgLogState.errorLevel = -1;
    std::optional<std::string> tempName, finalName;
    const bool named = qtlOutputNames(self->inputName_, s.outputPath, s.outputName, probe, &tempName, &finalName) == 0;
    qpgLogState.errorLevel = errorLevel;
    qtlSettings.runFailed = runFailed;
    qpfFreeFile(probe);
    if (!named || !tempName) return nullptr;
    qflFile* out = qflOpen(tempName->c_str(), "w+", 0);
    if (out == nullptr) return nullptr;
    qflWriteUnbuffered(out);
    self->format_ = read->format;
    self->tempName_ = std::move(tempName);
    self->finalName_ = std::move(finalName);
    // note: the old output's cached pages go while the read goes on, so
    // the commit's rename finds little left to free.
    if (self->finalName_) self->drop_.emplace(self->finalName_->c_str(), s.backup);
    return out;
  }

  const char* inputName_;
  RWLTextAhead* ahead_ = nullptr;
  std::int32_t format_ = -1;
  std::optional<std::string> tempName_, finalName_;
  std::optional<QflPagesDropAhead> drop_;
  bool taken_ = false;
};

}  // namespace

qtlChgSettings& qtlChgGetSettings() { return settings(); }

void qtlChgResetSettings() {
  if (settings().library != nullptr) qpfFreeFile(settings().library);
  qpfFreeTextureMaps(settings().textureMaps);
  settings() = qtlChgSettings{};
}

void qtlChgHelp() {
  std::fputs(
      "Changes between all Morvaine geometry file formats.\n"
      "\n"
      "Files in:  .kwl, .k2l, .hqm, .hqv, .rwl, .r2l, .rqm, .rqv\n"
      "Files out: .kwl, .hqm, .hqv, .rwl, .rqm, .rqv\n"
      "\n",
      stdout);
  std::printf("Command Line : %s [options] [files]\n\n", kProgram);
  std::fputs(
      "where options can be :-\n"
      "  @<file>    : Read options from the response file <file>.\n"
      "  -?, -h     : for this help screen.\n"
      "  -b         : Disable back-up creation.\n"
      "  -fb1       : Set output file format to kwl v1.0\n"
      "  -fv1       : Set output file format to rwl v1.0\n"
      "  -fb2       : Set output file format to hqm/hqv v2.x (default)\n"
      "  -fv2       : Set output file format to rqm/rqv v2.x\n"
      "  -Lp[nctso] : Set the vertex size held in memory, where the letters are:\n"
      "               p - point (must be present), n - normal, c - cooked,\n"
      "               t - texture, s - separate normals and cooked,\n"
      "               o - over-ride. Default is -Lpnct.\n"
      "               The vertex size required is determined by the output file;\n"
      "               misuse can lead to undefined results and corrupt hqm files.\n"
      "               If in doubt, DO NOT use this option\n"
      "  -le<path>  : Set Global material file extended path - the offset\n"
      "               placed in the hqmfile before the material filename.\n"
      "               (Option used in conjunction with option -ln)\n"
      "  -ln<name>  : Set Global material file name - a path and filename of the\n"
      "               actual material file. The file basename is used in the\n"
      "               geometry file to reference the material library. (See -le).\n",
      stdout);
  if (kqt::qEdition().converterDefaultTexture)
    std::fputs(
        "  -lt<name>  : Set the name of the texture map for all input files, used\n"
        "               when converting v1 -> v2 without a sqo file.\n",
        stdout);
  std::fputs(
      "  -m<name>   : Set sqo file name for the automatic texture conversion\n"
      "               to hqv.\n"
      "  -o<name>   : Set output file name (number of input files must be 1)\n"
      "  -p<path>   : Set output path, default is the source file location.\n"
      "  -U         : Forces update of file\n"
      "  -VM:m      : Forces the version number of input files to M:m\n",
      stdout);
  std::printf(
      "  -ve[n]     : Increment or set (if [n] is given) the error reporting level,\n"
      "               -ve-1 disables all error reporting, default %d\n",
      1);
  std::fputs(
      "  -vl<file>  : Redirect all printed output to <file>, if <file> is \"stdout\"\n"
      "               output is to standard out, likewise for \"stderr\" (default)\n"
      "  -vw[n]     : Increment or set the warning reporting level, see -ve\n"
      "\nIf no files are given, input is assumed to be from stdin and output is to\n"
      "stdout unless -o option is used\n\n"
      "Example:\n\n"
      "  hqmchange -ln ../../material/kitchen/kitchen_materials.hqv -le kitchen *.kwl\n\n"
      "  Converts all of the kwl files in the current directory\n"
      "  (\"/home/morvaine/geometry/kitchen\") and creates the material file\n"
      "  \"kitchen_materials.hqv\" in that directory.\n",
      stdout);
  std::fflush(stdout);
}

int qtlGetHqmchangeOptions(int argc, char** argv) {
  qtlChgSettings& s = settings();
  if (kqt::qEdition().converterRuntime) {
    // The older builds take the tools variable first; its -b switches the
    // converter's backups off.
    qtlSettings.envName = kqt::qEdition().toolsEnvVar;
    qtlReadEnvironment();
    if (qtlSettings.backup == 0) s.backup = 0;
  }
  const std::vector<qgpOption> table = buildOptions();
  qgpArgList files;
  for (;;) {
    const char* first = nullptr;
    const char* second = nullptr;
    int code = qgpGetopt(argc, argv, table.data(), &files, &first, &second);
    if (code == 0) break;
    switch (code) {
      case kLayout: setLayout(first); break;
      case kFrontEnd:
        s.frontEnd = 1;
        qtlXSetFrontEndStreams();
        break;
      case kInfo: info();
      case kHelp:
        banner();
        qtlChgHelp();
        std::exit(1);
      case kErrorLevel: level(&qpgLogState.errorLevel, first); break;
      case kWarnLevel: level(&qpgLogState.warningLevel, first); break;
      case kLogFile: qpgSetLogFile(first); break;
      case kMonitor: qpgLogState.monitorMask = static_cast<std::uint32_t>(std::strtoul(first, nullptr, 16)); break;
      case kNoBackup: s.backup = 0; break;
      case kOutputName: s.outputName = first; break;
      case kOutputPath: s.outputPath = first; break;
      case kFormatB1: s.outputEncoding = 3; ++s.formatOptions; break;
      case kFormatV1: s.outputEncoding = 2; ++s.formatOptions; break;
      case kFormatB2: s.outputEncoding = 0; ++s.formatOptions; break;
      case kFormatV2: s.outputEncoding = 1; ++s.formatOptions; break;
      case kLibName: loadLibrary(first); break;
      case kLibPrefix: s.libraryPrefix = first; break;
      case kLibTexture: s.defaultTexture = first; break;
      case kTextureMaps:
        // note: a file that cannot be opened gives an empty list, silently.
        qpfFreeTextureMaps(s.textureMaps);
        s.textureMaps = qpfReadTextureMapFile(first);
        break;
      case kForce: s.force = 1; break;
      case kVersion: setVersion(first); break;
      case kVerbose1: s.verbosity = 1; break;
      case kVerbose2: s.verbosity = 2; break;
      case kVerbose3: s.verbosity = 3; break;
      default:
        qpgPrint("%s", kMoreHelp);
        std::exit(1);
    }
  }
  s.files = files.names;
  const bool listMaps = kqt::qEdition().converterVerbosity ? s.verbosity > 1 : qpgMonitorOn(0x1);
  if (listMaps) qpfPrintTextureMaps(s.textureMaps);
  if (s.formatOptions > 1) usage("Cannot output to more than out format at the same time.\n");
  return 0;
}

int qtlChgConvertFile(const char* inputName) {
  qtlChgSettings& s = settings();
  const char* quoted = inputName != nullptr ? inputName : "from stdin";
  qpgPrint("%s : [%s] ", kProgram, inputName != nullptr ? inputName : "stdin");
  qpgLogState.pendingLine = 1;
  if (inputName != nullptr && !qsysExists(inputName)) return qpgFail(kErrToolFailed, "File [%s] was not found\n", inputName);
  if (inputName != nullptr && refuseByKind(inputName) != 0) return -1;
  qpfFile* file = qpfOpenAnyFile(inputName, s.forcedMajor, s.forcedMinor);
  if (file == nullptr) return qpgFail(kErrToolFailed, "File [%s] is not a valid gmo geometry file\n", quoted);
  if (s.textureMaps != nullptr) qpfSetTextureMaps(file, s.textureMaps);
  TextAhead ahead(file, inputName);
  if (qpfGetFileBody(file, s.defaultTexture ? s.defaultTexture->c_str() : nullptr) != 0) {
    qpfFreeFile(file);
    return qpgFail(kErrToolFailed, "File [%s] was corrupt\n", quoted);
  }
  (void)qpfCloseFile(file);
  qpgLogState.pendingLine = 0;
  std::int32_t major = 0, minor = 0;
  if (qpfGetFileVersion(file, &major, &minor) != 0)
    qpgPrint("(%d:%s%d)", major, minor < 10 ? "0" : "", minor);
  else
    qpgPrint("(unknown)");

  // note: whether the model is still as its read's check left it (the
  // write then spares the check's walk).
  bool asRead = true;
  // Old metric files hold millimetres.
  if (major == 2 && minor <= 4 && qpfGetFileUnits(file) == 1) {
    asRead = false;
    const float milli[3] = {0.001f, 0.001f, 0.001f};
    if (qptScaleFile(file, milli) != 0) {
      qpfFreeFile(file);
      return qpgFail(kErrToolFailed, "File [%s] was corrupt\n", quoted);
    }
  }
  if (versionOneOutput()) {
    asRead = false;  // the unit switch
    const int rule = versionOneRules(file);
    if (rule != 0) {
      qpfFreeFile(file);
      return rule > 0 ? 0 : qpgFail(kErrToolFailed, "File [%s] was corrupt\n", quoted);
    }
  } else if (qpfGetFileType(file) == s.outputEncoding &&
             !olderThan(major, minor, libraryMajor(), libraryMinor())) {
    if (s.force == 0) {
      // note: only the earliest build names the version-2 extensions here.
      const bool v2 = kqt::qEdition().converterV2UpToDateNames;
      qpgPrint(" - Already an up to date v2 %s file\n",
               s.outputEncoding == 1 ? (v2 ? "rqm" : "rwl") : (v2 ? "hqm" : "kwl"));
      qpfFreeFile(file);
      return 0;
    }
    qpgPrint("(FORCED)");
  }
  qpfSetFileType(file, s.outputEncoding);

  std::optional<std::string> tempName, finalName;
  // note: text written ahead stands only for a model as its read left it.
  const bool textAhead = asRead && ahead.usable(file);
  if (textAhead) {
    ahead.take(&tempName, &finalName);
  } else if (qtlOutputNames(inputName, s.outputPath, s.outputName, file, &tempName, &finalName) != 0) {
    qpfFreeFile(file);
    qpgSetLastError(kErrToolFailed);  // the name layer has reported
    return -1;
  }
  // note: for text written after the read, the old output's cached pages
  // go while it is written (as they go while the read goes on when the
  // text went ahead).
  std::optional<QflPagesDropAhead> drop;
  if (!textAhead && finalName && (s.outputEncoding == kqpfTypeText1 || s.outputEncoding == kqpfTypeText2))
    drop.emplace(finalName->c_str(), s.backup);
  qpgPrint(" -> [%s] ", shownName(finalName));
  if (versionOneOutput())
    qpgPrint("(1:00)\n");
  else
    qpgPrint("(%d:%s%d)\n", libraryMajor(), libraryMinor() < 10 ? "0" : "", libraryMinor());
  if (!versionOneOutput() && olderThan(major, minor, 2, 5)) {
    if (std::optional<std::string> reference = libraryReference(finalName, inputName)) {
      qtlEdtSubstitute pattern;
      pattern.matchKind = kQtlMatchAll;
      pattern.newKind = 1;
      pattern.text = *reference;
      pattern.toText = pattern.text.c_str();
      qtlEdtSubstituteLibrary(file, &pattern);
      asRead = false;
    }
  }

  if (!(textAhead ? ahead.writeTemporary(file) : writeTemporary(file, tempName, asRead))) {
    qpfFreeFile(file);
    return qpgFail(kErrToolFailed, "Failed to create or write to file %s\n", shownName(tempName));
  }
  // note: version-1 output carries its colours in the geometry.
  const bool materials = !versionOneOutput() && qpfGetFileFormat(file) == kqpfFormatGeometry && holdsMaterials(file);
  if (materials && s.library == nullptr) {
    // note: the material file is written before either output is
    // committed, so a failure leaves both old outputs as they were.
    qpfSetFileFormat(file, kqpfFormatMaterial);
    std::optional<std::string> materialTemp, materialFinal;
    bool ok = qtlOutputNames(inputName, s.outputPath, s.outputName, file, &materialTemp, &materialFinal) == 0 &&
              writeTemporary(file, materialTemp);
    if (!ok) {
      removeTemporary(tempName);
      qpfFreeFile(file);
      return qpgFail(kErrToolFailed, "Failed to create or write material file for %s\n", shownName(finalName));
    }
    if (qtlCommitOutput(tempName, finalName, s.backup) != 0) {
      removeTemporary(materialTemp);
      qpfFreeFile(file);
      return qpgFail(kErrToolFailed, "Failed to create or write to file %s\n", shownName(tempName));
    }
    if (qtlCommitOutput(materialTemp, materialFinal, s.backup) != 0) {
      // The material file stays under its temporary name: nothing is lost.
      qpfFreeFile(file);
      return qpgFail(kErrToolFailed, "Failed to create or write material file for %s\n", shownName(finalName));
    }
    qpfFreeFile(file);
    return 0;
  }
  if (qtlCommitOutput(tempName, finalName, s.backup) != 0) {
    qpfFreeFile(file);
    return qpgFail(kErrToolFailed, "Failed to create or write to file %s\n", shownName(tempName));
  }
  if (materials) {
    while (file->firstObject != nullptr) qpfFreeObject(file->firstObject);
    qpfFreeBound(file->bound);
    file->bound = nullptr;
    if (qpfJoinFile(s.library, file) != 0) {
      // A refused join leaves the record with the caller.
      qpfFreeFile(file);
      return qpgFail(kErrToolFailed, "Failed to create or write material file for %s\n", shownName(finalName));
    }
    return 0;
  }
  qtlFreeUnlessLast(file);
  return 0;
}

int qtlChgRun() {
  qtlChgSettings& s = settings();
  if (s.files.empty()) {
    if (qsysStdinIsTerminal()) usage("No input files given.\n");
  } else if (s.files.size() > 1 && s.outputName) {
    usage("Cannot specify output file name for multiple input files\n");
  }
  // note: in front-end mode the log is standard output, so a model written
  // there would be mixed with it.
  if (s.frontEnd != 0 && s.files.empty() && !s.outputName)
    usage("Cannot write to stdout in front-end mode (-_X): give an output file name with -o\n");
  qptInstallTermCallbacks(s.frontEnd != 0);
  // note: a file that could not be read, written or committed fails the
  // run's status; the run goes on with the next file.
  bool failed = false;
  // note: the last input's model goes with the process (tldrop.h).
  if (s.files.empty()) {
    qtlMarkLastInput(true);
    failed = qtlChgConvertFile(nullptr) != 0;
  } else {
    for (const std::string& name : s.files) {
      qtlMarkLastInput(&name == &s.files.back());
      failed = qtlChgConvertFile(name.c_str()) != 0 || failed;
    }
  }
  qtlMarkLastInput(false);
  if (!versionOneOutput() && s.library != nullptr && holdsMaterials(s.library)) {
    qpfSetFileType(s.library, s.outputEncoding);
    qpfSetFileFormat(s.library, kqpfFormatMaterial);
    std::optional<std::string> tempName, finalName;
    bool ok = qtlOutputNames(nullptr, std::nullopt, s.libraryName, s.library, &tempName, &finalName) == 0 &&
              writeTemporary(s.library, tempName) && qtlCommitOutput(tempName, finalName, s.backup) == 0;
    if (!ok) {
      qpgFail(kErrToolFailed, "Failed to create or write material file %s\n", shownName(finalName));
      failed = true;
    }
  }
  qpfFreeTextureMaps(s.textureMaps);
  s.textureMaps = nullptr;
  return failed ? kChgExitFailed : 0;
}
