// The shared option codes of every tool, the parse loop and the help-page
// pieces. Values from the command line are copied into the settings.
#include "tools/tloption.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pfile/pfvertex.h"
#include "tools/tlversion.h"
#include "util/edition.h"

namespace {

// Turns the command line into settings and prints the help text the tools share. The parse loop
// offers each option code to the common handler first and to the tool's own handler second; a code
// that neither takes ends the program. File names are gathered on the way and reach the settings
// after the last option. The edition's tool line decides which meshing table is used, what some
// codes mean and how the help reads.
bool kwlLine() { return kqt::qEdition().toolLine == kqt::ToolLine::Kwl; }

// The kwl line's meshing group: -Opf (pmesh of triangles or n-gons, flat
// shading switched off) stands before -Op (pmesh in every group).
constexpr qgpOption kKwlMeshingEntries[] = {
    {"Dc", kOptFlag, kQtlOptNoCoalesce},       {"Dr", kOptFlag, kQtlOptNoRound},
    {"td", kOptJoinedOrNext, kQtlOptDecimals}, {"ts", kOptJoinedOrNext, kQtlOptSigFigs},
    {"Opf", kOptJoinedOpt, kQtlOptPmesh},      {"Op", kOptJoinedOpt, kQtlOptTristrips},
    {"H", kOptJoinedOrNext, kQtlOptHash},      {"v", kOptFlag, kQtlOptVerbose},
};

// -Op[n] (hqm), -Opf[n] and -Op[n] (kwl): `bits` is 0x10000 or 0x20000.
void setPmesh(const char* value, std::int32_t bits, const char* optionName) {
  // The count shares one integer with the mode bits: -Op8 with bits 0x10000 stores 0x10008. The
  // limit of 255 keeps it inside the low byte, clear of those bits.
  if (value != nullptr && *value != '\0') {
    std::int32_t n = qtlReadLong(value);
    if (n < 4 || n > 255) {
      qpgFatal("Invalid value (%d) given for option -%s (4-255).\nOption -h gives further help\n", n, optionName);
    }
    qtlSettings.optimise = n | bits;
  } else {
    // Replaces the whole setting, so a count stored earlier, for example from the environment, is
    // dropped and the low byte becomes 0.
    qtlSettings.optimise = bits;
  }
}

// -Lp[nctso]: the letters may stand in any order; "p" is required.
void setLayout(const char* value) {
  const char* text = value != nullptr ? value : "";
  if (std::strchr(text, 'p') == nullptr) {
    qpgFatal("Invalid Vertex length setting -L, must have points (p).\nOption -h gives further help\n");
  }
  // The required p adds no bit. For pnct the result is 1 + 2 + 8 = 11 with shared 1 and override
  // 0; adding s turns shared to 0. Other letters are ignored.
  std::int32_t flags = 0;
  if (std::strchr(text, 'n') != nullptr) flags |= 1;
  if (std::strchr(text, 'c') != nullptr) flags |= 2;
  if (std::strchr(text, 't') != nullptr) flags |= 8;
  std::int32_t shared = std::strchr(text, 's') != nullptr ? 0 : 1;
  std::int32_t override = std::strchr(text, 'o') != nullptr ? 1 : 0;
  // A layout refused because vertices exist is reported by the model; the
  // options are parsed before any file is read, so it does not happen here.
  (void)qpfSetVertexFlag(flags, shared, override);
}

// With a value the level is set; without one it goes up by one from where it stands, so repeating
// the option raises it step by step. The test against INT32_MAX keeps the increment from
// overflowing.
void setLevel(std::int32_t* level, const char* value) {
  if (value != nullptr && *value != '\0') {
    *level = qtlReadLong(value);
  } else if (*level < INT32_MAX) {
    *level += 1;
  }
}

}  // namespace

std::span<const qgpOption> qtlMeshingEntries() {
  // In this table -Opf carries the pmesh code and -Op the tristrips code, so the common handler
  // has to ask for the line again when it meets either of them.
  if (kwlLine()) return kKwlMeshingEntries;
  return kQtlMeshingEntries;
}

// Joins the parts in the order given and closes the table with a blank entry of code 0, because
// the parser receives a bare pointer without a length. The caller must keep the vector alive while
// that pointer is in use.
std::vector<qgpOption> qtlBuildOptionTable(std::initializer_list<std::span<const qgpOption>> parts) {
  std::vector<qgpOption> table;
  for (std::span<const qgpOption> part : parts) table.insert(table.end(), part.begin(), part.end());
  table.push_back(qgpOption{{}, 0, 0});
  return table;
}

// Reads leading digits and ignores what follows: 12ab gives 12, and text without digits gives 0.
// Larger or smaller values are clamped to the 32-bit range, so a caller's range test still refuses
// them.
std::int32_t qtlReadLong(const char* text) {
  if (text == nullptr) return 0;
  errno = 0;
  long long v = std::strtoll(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

std::uint32_t qtlReadHex(const char* text) {
  if (text == nullptr) return 0;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 16);
  // No digits gives 0, while a number too wide for 32 bits gives all bits set: 1ffffffff becomes
  // ffffffff instead of losing its top digit.
  if (end == text || errno == ERANGE || v > UINT32_MAX) return end == text ? 0 : UINT32_MAX;
  return static_cast<std::uint32_t>(v);
}

// Does not return; the parse loop relies on that, having no exit of its own for a refused code.
void qtlUsageError() {
  qpgPrint("Option -h gives further help\n");
  std::fflush(qpgLogStream());
  std::exit(1);
}

// Gives true when the code was handled here and false to pass it on to the tool. Values go
// straight into the settings, so when an option is repeated the last one holds, except for the two
// levels, which can count up.
bool qtlCommonOption(int code, const char* first, const char* second, const qtlToolRecord& tool,
                     void (*help)()) {
  (void)second;
  switch (code) {
    case kQtlOptVersion:
      qtlPrintVersion(qtlLineName(tool.name).c_str(), tool.versionSuffix, qtlBuildDate());
    case kQtlOptHelp:
      if (help != nullptr) help();
      std::fflush(stdout);
      std::exit(1);
    case kQtlOptBackup:
      qtlSettings.backup = 0;
      return true;
    case kQtlOptOutputName:
      // Copies the text. A missing value still stores an empty name, which counts as a name being
      // given.
      qtlSettings.outputName = std::string(first != nullptr ? first : "");
      return true;
    case kQtlOptOutputDir:
      qtlSettings.outputDir = std::string(first != nullptr ? first : "");
      return true;
    case kQtlOptNoCoalesce:
      qtlSettings.preCoalesce = 0;
      return true;
    case kQtlOptNoRound:
      qtlSettings.preRound = 0;
      return true;
    case kQtlOptPmesh:
      // The same code is reached by different spellings in the two lines, so the name is chosen to
      // make the error message match what was typed.
      setPmesh(first, 0x10000, kwlLine() ? "Opf" : "Op");
      return true;
    case kQtlOptTristrips:
      if (kwlLine()) {
        setPmesh(first, 0x20000, "Op");
      } else {
        // Clears the pmesh bits and the count together, so this undoes an earlier -Op.
        qtlSettings.optimise = 0;
      }
      return true;
    case kQtlOptHash: {
      // note: the hash size sizes an allocation of every mesh; a value out of
      // range would end the program there, so it is refused here.
      std::int32_t n = qtlReadLong(first);
      if (n < 1 || n > kQtlMaxHashSize) {
        qpgFatal("Invalid value (%d) given for option -H (1-%d).\nOption -h gives further help\n", n,
                 kQtlMaxHashSize);
      }
      qtlSettings.hashSize = n;
      return true;
    }
    case kQtlOptDecimals:
      qtlSettings.roundDecimals = qtlReadLong(first);
      return true;
    case kQtlOptSigFigs:
      qtlSettings.roundSigFigs = qtlReadLong(first);
      return true;
    case kQtlOptLayout:
      setLayout(first);
      return true;
    case kQtlOptErrorLevel:
      setLevel(&qpgLogState.errorLevel, first);
      return true;
    case kQtlOptWarnLevel:
      setLevel(&qpgLogState.warningLevel, first);
      return true;
    case kQtlOptMonitor:
      qpgLogState.monitorMask = qtlReadHex(first);
      return true;
    case kQtlOptLogFile:
      qpgSetLogFile(first != nullptr ? first : "");
      return true;
    default:
      return false;
  }
}

void qtlParseToolOptions(int argc, char** argv, const qgpOption* table, const qtlToolRecord& tool, void (*help)(),
                         QtlOwnOption own) {
  qgpArgList files;
  for (;;) {
    // Reset for each option, so a value left from the previous one cannot be taken for this one's.
    const char* first = nullptr;
    const char* second = nullptr;
    int code = qgpGetopt(argc, argv, table, &files, &first, &second);
    if (code == 0) break;
    if (code < 0) qtlUsageError();
    // The shared codes come first, so a tool's own handler never sees them and needs codes of its
    // own.
    if (qtlCommonOption(code, first, second, tool, help)) continue;
    if (own == nullptr || !own(code, first, second)) qtlUsageError();
  }
  for (std::string& name : files.names) qtlSettings.files.push_back(std::move(name));
  // Counts the whole list, including names that were in the settings before this call.
  qtlSettings.fileCount = static_cast<std::int32_t>(qtlSettings.files.size());
}

// --- Help pages ----------------------------------------------------------

void qtlPrintBanner(const char* toolName, const char* versionSuffix) {
  std::printf("%s v%s%s - Morvaine kQT geometry tools\n\n", toolName != nullptr ? toolName : "", qtlToolVersion(),
              versionSuffix != nullptr ? versionSuffix : "");
}

// Prints the top of a help page and stops after the options heading, so the option entries must be
// printed next.
void qtlHelpHead(const qtlToolRecord& tool, const char* description, bool acceptsMaterial, bool writes) {
  std::string name = qtlLineName(tool.name);
  qtlPrintBanner(name.c_str(), tool.versionSuffix);
  std::fputs(description != nullptr ? description : "", stdout);
  std::fputs(acceptsMaterial ? "\nFiles in:  .hqm, .hqv\n" : "\nFiles in:  .hqm\n", stdout);
  if (writes) std::fputs(acceptsMaterial ? "Files out: .hqm, .hqv\n" : "Files out: .hqm\n", stdout);
  std::printf("\nCommand Line : %s [options] [files]\n\nwhere options can be :-\n", name.c_str());
}

void qtlHelpEntry(const char* option, const char* text) {
  // Pads the option to 11 columns to line the texts up; a longer option pushes its text to the
  // right. The text must bring its own line end, since one is supplied only for null.
  std::printf("  %-11s: %s", option != nullptr ? option : "", text != nullptr ? text : "\n");
}

void qtlHelpLayout() {
  std::fputs(
      "  -Lp[nctso] : Set the vertex size, this can be used to save memory, where:-\n"
      "               p - points (must be given), n - normals, c - cooked colours,\n"
      "               t - texture co-ordinates, s - separate normal and colour\n"
      "               storage, o - override the file's vertex settings.\n"
      "               The default is -Lpnct\n",
      stdout);
}

void qtlHelpOutputDir() {
  std::fputs(kwlLine() ? "  -p<path>   : Set output path\n"
                       : "  -p<path>   : Set output path, default is the source file location.\n",
             stdout);
}

void qtlHelpOptimise() {
  if (kwlLine()) {
    std::fputs(
        "  -Op[f][n]  : Optimize geometry with Pmeshes (-Opf to disable flat shaded\n"
        "               pmesh creation). n is an optional integer setting the maximum\n"
        "               number of vertices per polygon (4-255), default creates only\n"
        "               triangles\n",
        stdout);
  } else {
    std::fputs(
        "  -Op[n]     : Optimize geometry with Pmeshes, n is an optional integer\n"
        "               setting the maximum number of vertices per polygon (4-255),\n"
        "               default creates only triangles\n",
        stdout);
  }
}

void qtlHelpDecimals() {
  // The default shown is a number written here, not read from the settings, so it has to be
  // changed along with the real one. The same holds for the two entries after it.
  std::printf("  -td<dps>   : Number of decimal places to round attributes to, default %d.\n", 4);
}

void qtlHelpSigFigs() {
  std::printf("  -ts<sig>   : Number of Significant figures to round points to, default %d.\n", 6);
}

void qtlHelpErrorLevel() {
  std::printf("  -ve[n]     : Increment or set the error reporting level, default %d\n", 1);
}

void qtlHelpLogFile() {
  std::fputs("  -vl<file>  : Send messages to a file, or to stdout or stderr\n", stdout);
}
