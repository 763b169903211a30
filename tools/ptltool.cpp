// hqmtool's driver: tool selection by name, -s or segments, the driver's own
// options, response files before the first tool, the menu and the help page.
#include "tools/ptltool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>

#include "tools/linput.h"
#include "tools/tloption.h"
#include "tools/tlsettings.h"
#include "util/edition.h"
#include "util/flname.h"
#include "util/getparam.h"
#include "util/pgeneral.h"
#include "util/platform.h"

QtlDriverState qtlDriver;

namespace {

constexpr qtlToolRecord kDriverRecord = {"hqmtool", ""};

// The driver's own entries after the common ones.
constexpr qgpOption kDriverOwnEntries[] = {
    {"m", kOptFlag, 28},
    {"ah", kOptFlag, 29},
};

// Argument texts and vectors handed to the parsers live for the process:
// the option values the parsers keep may point into them.
std::deque<std::string> keptTexts;
std::deque<std::vector<char*>> keptVectors;

// A null-terminated vector of kept copies of words[first, last).
char** keepVector(const std::vector<std::string>& words, std::size_t first, std::size_t last) {
  std::vector<char*>& vector = keptVectors.emplace_back();
  for (std::size_t i = first; i < last; ++i) vector.push_back(keptTexts.emplace_back(words[i]).data());
  vector.push_back(nullptr);
  return vector.data();
}


std::string lineName(int row) { return qtlLineName(kQtlTableOrder[row]); }

// An argument that opens a segment: a dash and a tool's name.
bool isToolArgument(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-' && qtlPtlFindTool(arg.c_str() + 1) >= 0;
}

// Runs the option parser of the tool at `row` on words[first, last), the
// first word being the parser's program name.
void runParser(int row, const std::vector<std::string>& words, std::size_t first, std::size_t last) {
  const QtlToolDescriptor* tool = qtlToolAtRow(row);
  char** vector = keepVector(words, first, last);
  qgpResetIterator();
  qpgSetProgramName(vector[0]);
  tool->parseOptions(static_cast<int>(last - first), vector);
  bool material = false;
  for (const char* name : kQtlMaterialTools) material = material || std::strcmp(kQtlTableOrder[row], name) == 0;
  if (!material) qtlAcceptedKinds &= ~kQtlKindMaterial;
}

void printAllHelp() {
  qtlPtlHelp();
  for (int row = 0; row < kQtlToolRows; ++row) {
    const QtlToolDescriptor* tool = qtlToolAtRow(row);
    if (tool == nullptr) continue;
    std::fputs("\f\n", stdout);
    tool->help();
  }
  std::fflush(stdout);
  std::exit(1);
}

bool driverOption(int code, const char*, const char*) {
  if (code == 28) {
    qtlDriver.menu = 1;
    return true;
  }
  if (code == 29) printAllHelp();
  return false;
}

// Steps 8 and 9 of the selection: at least one tool, the write flag, and a
// statistics-only run that writes nothing and switches the other tools off.
void finishSelection() {
  int selected = 0;
  int writers = 0;
  for (int row = 0; row < kQtlToolRows; ++row) {
    if (qtlDriver.selected[row] == 0) continue;
    ++selected;
    bool reporting = false;
    for (const char* name : kQtlReportingTools) reporting = reporting || std::strcmp(kQtlTableOrder[row], name) == 0;
    if (!reporting) ++writers;
  }
  if (selected == 0) qpgFatal("No tools selected\n");
  qtlDriver.write = writers > 0 ? 1 : 0;
  if (qtlToolSelected("hqmcat")) qtlDriver.write = 0;

  if (qtlStatisticsOnlyRun()) {
    qtlDriver.write = 0;
    for (int row = 0; row < kQtlToolRows; ++row) {
      const QtlToolDescriptor* tool = qtlToolAtRow(row);
      if (tool != nullptr && tool->offForStatistics) qtlDriver.selected[row] = 0;
    }
    for (const char* name : kQtlOffForStatistics) {
      int row = qtlToolRow(name);
      if (row >= 0) qtlDriver.selected[row] = 0;
    }
  }
}

}  // namespace

void qtlResetDriver() {
  qtlDriver = QtlDriverState{};
}

int qtlPtlFindTool(const char* name) {
  if (name == nullptr) return -1;
  for (int row = 0; row < kQtlToolRows; ++row) {
    if (qtlToolAtRow(row) == nullptr) continue;
    if (std::strncmp(name, lineName(row).c_str(), 8) == 0) return row;
  }
  return -1;
}

std::vector<std::string> qtlPtlTokenString(std::string_view text) {
  std::vector<std::string> words(1);
  std::size_t at = 0;
  auto separator = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (at < text.size()) {
    while (at < text.size() && separator(text[at])) ++at;
    std::size_t start = at;
    while (at < text.size() && !separator(text[at])) ++at;
    if (at > start) words.emplace_back(text.substr(start, at - start));
  }
  return words;
}

void qtlPtlGetComFile(std::size_t index, std::vector<std::string>* args,
                      std::vector<std::vector<std::string>>* origins) {
  std::string name = (*args)[index].substr(1);
  std::vector<std::string> chain = (*origins)[index];
  for (const std::string& open : chain) {
    if (open == name) {
      // note: a file that names itself would be expanded for ever; its word
      // is dropped with a report instead.
      qpgFail(kqt::qEdition().optionCodeBase + kErrOptResponseOffset,
              "Response file [%s] names itself, not read again\n", name.c_str());
      args->erase(args->begin() + static_cast<std::ptrdiff_t>(index));
      origins->erase(origins->begin() + static_cast<std::ptrdiff_t>(index));
      return;
    }
  }
  QsysStat status;
  bool directory = qsysStat(name.c_str(), &status) && status.isDirectory;
  std::ifstream in(name, std::ios::binary);
  if (!in || directory) qpgFatal("Failed to open [%s] for reading\n", name.c_str());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The text ends at its first NUL, as a C string would.
  text.resize(std::strlen(text.c_str()));
  std::vector<std::string> words = qtlPtlTokenString(text);
  chain.push_back(name);
  args->erase(args->begin() + static_cast<std::ptrdiff_t>(index));
  origins->erase(origins->begin() + static_cast<std::ptrdiff_t>(index));
  args->insert(args->begin() + static_cast<std::ptrdiff_t>(index), words.begin() + 1, words.end());
  origins->insert(origins->begin() + static_cast<std::ptrdiff_t>(index), words.size() - 1, chain);
}

bool qtlToolSelected(const char* hqmName) {
  int row = qtlToolRow(hqmName);
  return row >= 0 && qtlDriver.selected[row] != 0 && qtlToolAtRow(row) != nullptr;
}

const QtlToolDescriptor* qtlSelectedTool(const char* hqmName) {
  return qtlToolSelected(hqmName) ? qtlFindDescriptor(hqmName) : nullptr;
}

void qtlGetHqmtoolOptions(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
  if (args.empty()) args.emplace_back(qtlLineName("hqmtool"));
  std::vector<std::vector<std::string>> origins(args.size());
  const std::string programArg = args[0];
  qpgSetProgramName(programArg.c_str());

  // 1. The program's own name may name a tool: it takes the whole line.
  std::string base;
  qflNameSplit(programArg, nullptr, &base, nullptr);
  int row = qtlPtlFindTool(base.c_str());
  if (row >= 0) {
    qtlDriver.singleTool = row;
    qtlDriver.selected[row] = 1;
    runParser(row, args, 0, args.size());
    finishSelection();
    return;
  }

  // 2. Scan for -s or the first tool, expanding response files in place.
  std::size_t i = 1;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (!arg.empty() && arg[0] == '@') {
      qtlPtlGetComFile(i, &args, &origins);
      continue;
    }
    if (arg.compare(0, 2, "-s") == 0 || isToolArgument(arg)) break;
    ++i;
  }

  // 3. The driver's own options, before the first tool.
  if (i > 1) {
    std::vector<qgpOption> table = qtlBuildOptionTable({kQtlCommonEntries, kDriverOwnEntries});
    char** vector = keepVector(args, 0, i);
    qgpResetIterator();
    qtlParseToolOptions(static_cast<int>(i), vector, table.data(), kDriverRecord, qtlPtlHelp, driverOption);
    qpgSetProgramName(programArg.c_str());  // the iterator took the base name
  }

  if (i < args.size() && args[i].compare(0, 2, "-s") == 0) {
    // 4. -s<tool> or -s <tool>: one tool, whose parser starts after its name.
    std::string name = args[i].substr(2);
    if (name.empty() && i + 1 < args.size()) name = args[++i];
    std::string toolBase;
    qflNameSplit(name, nullptr, &toolBase, nullptr);
    row = name.empty() ? -1 : qtlPtlFindTool(toolBase.c_str());
    if (row < 0) qpgFatal("Tool name expected after -s\nOption -h gives further help\n");
    qtlSettings.files.clear();  // files named before -s are not used
    qtlDriver.singleTool = row;
    qtlDriver.selected[row] = 1;
    runParser(row, args, i, args.size());
    finishSelection();
    return;
  }

  // 5. Segments: each runs from a tool argument to the next one.
  while (i < args.size()) {
    std::size_t end = i + 1;
    while (end < args.size() && !isToolArgument(args[end])) ++end;
    std::string name = args[i].substr(1);
    row = qtlPtlFindTool(name.c_str());
    if (qtlDriver.selected[row] != 0) qpgFatal("Can't execute tool %s twice\n", name.c_str());
    qtlDriver.selected[row] = 1;
    args[i] = name;
    runParser(row, args, i, end);
    i = end;
  }

  // 6. Back to the program's name; the menu, in segment mode only.
  qpgSetProgramName(programArg.c_str());
  if (qtlDriver.menu != 0) {
    if (qtlPtlMenu() != 0) {
      std::fflush(stdout);
      std::exit(1);
    }
    // The tools' parsers named the messages after themselves.
    qpgSetProgramName(programArg.c_str());
  }
  finishSelection();
}

int qtlPtlMenu() {
  for (;;) {
    std::FILE* out = qtlPromptStream();
    std::fputs("\n\n", out);
    std::string valid;
    for (int row = 0; row < kQtlToolRows; ++row) {
      if (qtlToolAtRow(row) == nullptr) continue;
      char letter = static_cast<char>('a' + row);
      std::fprintf(out, " %c) %s - %s file\n", letter, qtlDriver.selected[row] != 0 ? "[YES]" : "[NO] ",
                   lineName(row).c_str());
      valid.push_back(letter);
    }
    std::fputs("\n 0) Exit\n", out);
    std::fputs(" 1) Start\n\n", out);
    valid += "10";
    int answer = qtlPromptOption("Enter option ? ", valid.c_str(), 0);
    if (answer >= 'a' && answer < 'a' + kQtlToolRows) {
      if (qtlPtlToggleOption(answer - 'a') != 0) return 1;
      continue;
    }
    return answer == '1' ? 0 : 1;
  }
}

int qtlPtlToggleOption(int row) {
  const QtlToolDescriptor* tool = qtlToolAtRow(row);
  if (tool == nullptr) return 0;
  if (qtlDriver.selected[row] != 0) {
    // The options it was given stay in force: they live in the settings.
    qtlDriver.selected[row] = 0;
    return 0;
  }
  qtlDriver.selected[row] = 1;
  std::FILE* out = qtlPromptStream();
  std::fputs("Enter command line : ", out);
  std::fflush(out);
  if (qtlReadLine() < 0) return 1;
  std::vector<std::string> words = qtlPtlTokenString(qtlLastLine());
  words[0] = lineName(row);
  runParser(row, words, 0, words.size());
  return 0;
}

void qtlPtlHelp() {
  std::string driver = qtlLineName("hqmtool");
  std::string norm = qtlLineName("hqmnorm");
  qtlPrintBanner(driver.c_str(), "");
  std::fputs("All tools in one\n", stdout);
  std::fputs("\n", stdout);
  std::fputs("Files in:  .hqm, hqv\n", stdout);
  std::fputs("Files out: .hqm, hqv\n", stdout);
  std::fputs("\n", stdout);
  std::printf("Command Line : %s [options] <tool>|[files]\n", driver.c_str());
  std::fputs("\n", stdout);
  std::fputs("Where options can be :-\n", stdout);
  std::fputs(kQtlHelpResponse, stdout);
  std::fputs(kQtlHelpHelp, stdout);
  std::printf("  -ah        : Print out the help page for every %s tool.\n", driver.c_str());
  qtlHelpLayout();
  std::fputs("  -m         : menu mode, after parsing the command line, it enters a menu.\n", stdout);
  std::printf(
      "  -s <tool>  : Single tool mode, the rest of the command line is the tool's\n"
      "               own, as when the tool is run as a program of its own, e.g.\n"
      "                   %s -s %s ........\n"
      "               cannot have more than one command given in this mode.\n",
      driver.c_str(), norm.c_str());
  std::fputs("\n", stdout);

  std::vector<std::string> left;
  std::vector<std::string> right;
  for (int row = 0; row < kQtlToolRows; ++row) {
    if (qtlToolAtRow(row) != nullptr) left.push_back("-" + lineName(row));
    if (qtlFindDescriptor(kQtlFileOrder[row]) != nullptr) right.push_back(qtlLineName(kQtlFileOrder[row]));
  }
  std::fputs("Valid tools             Order of execution\n", stdout);
  for (std::size_t k = 0; k < left.size() || k < right.size(); ++k) {
    std::printf("  %-24s%s\n", k < left.size() ? left[k].c_str() : "", k < right.size() ? right[k].c_str() : "");
  }
  std::fputs("\n", stdout);
  std::printf(
      "Files cannot come from stdin when %s or %s prompt (-P) or when %s\n"
      "is interactive (-i). The arguments of each tool are those of the tool as a\n"
      "program of its own, and a copy of this program under a tool's name becomes\n"
      "that tool. The optimisation, pre-coalescing and pre-rounding settings given\n"
      "to one tool hold for all. Files may be given anywhere after the first tool,\n"
      "and every tool runs on every file, in the fixed order of execution above.\n"
      "%s is best used on its own.\n",
      qtlLineName("hqmstat").c_str(), qtlLineName("hqmcheck").c_str(), qtlLineName("hqmedit").c_str(),
      qtlLineName("hqmbound").c_str());
  std::fflush(stdout);
}
