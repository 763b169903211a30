// Library version records, the banner and the environment option words.
#include "convert/pversion.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>


// Prints the library version records and the program banner, and splits environment variables into
// option words. Each library's print function hands its record to printOnce and then calls those
// of the libraries it builds on; the shared flags in gPrinted stop repeats where these calls
// overlap. For options, qpgReadEnvOptions copies each variable's value and passes it to
// qpgReadString, which splits the copy in place and carries the word count on from one variable to
// the next.
const char kQptVersionRecord[] = "@(#)Morvaine kQT. qpt - HQM/HQV Tools Library. Version 2.5.2. Feb 23 1996";
const char kQpgVersionRecord[] = "@(#)Morvaine kQT. qpg - General Utility Library. Version 1.0.1. Feb 23 1996";
const char kQpfVersionRecord[] = "@(#)Morvaine kQT. qpf - HQM/HQV File Utility Library. Version 2.8.3. Feb 23 1996";
const char kQflVersionRecord[] = "@(#)Morvaine kQT. qfl - File Utility Library. Version 1.0.1. Feb 23 1996";
const char kQppVersionRecord[] = "@(#)Morvaine kQT. qpp - File Parser Library. Version 1.0.1. Feb 23 1996";
const char kQuVersionRecord[] = "@(#)Morvaine kQT. qu - Utilities Library. Version 2.3.0b. Dec  9 1995";
const char kQmVersionRecord[] = "@(#)Morvaine kQT. qm - Maths library.. Version 2.2.0b. Dec 10 1995";

namespace {

// kRecords sizes the flag array, so a new record goes before it.
enum Record { kQpt, kQpg, kQpf, kQfl, kQpp, kQu, kQm, kRecords };
bool gPrinted[kRecords] = {};

void printOnce(Record r, const char* record, std::FILE* stream) {
  // The flag belongs to the record, not to the stream: once printed, a record is not repeated for
  // a different stream until the flags are reset.
  if (gPrinted[r]) return;
  const char* text = record + 4;
  std::printf("%s\n", text);
  if (stream != nullptr && stream != stdout) std::fprintf(stream, "%s\n", text);
  gPrinted[r] = true;
}

bool separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void qpgPrintVersion(std::FILE* stream) { printOnce(kQpg, kQpgVersionRecord, stream); }
void quPrintVersion(std::FILE* stream) { printOnce(kQu, kQuVersionRecord, stream); }
void qmPrintVersion(std::FILE* stream) { printOnce(kQm, kQmVersionRecord, stream); }
void qppPrintVersion(std::FILE* stream) {
  printOnce(kQpp, kQppVersionRecord, stream);
  qpgPrintVersion(stream);
}
void qflPrintVersion(std::FILE* stream) {
  printOnce(kQfl, kQflVersionRecord, stream);
  qpgPrintVersion(stream);
}
void qpfPrintVersion(std::FILE* stream) {
  printOnce(kQpf, kQpfVersionRecord, stream);
  qppPrintVersion(stream);
  qflPrintVersion(stream);
  // qppPrintVersion has already printed this record by now, so the flag makes this call print
  // nothing.
  qpgPrintVersion(stream);
  quPrintVersion(stream);
}
void qptPrintVersion(std::FILE* stream) {
  printOnce(kQpt, kQptVersionRecord, stream);
  qpfPrintVersion(stream);
  qmPrintVersion(stream);
}
void qpgResetVersionFlags() {
  for (bool& p : gPrinted) p = false;
}

void qtlPrintBanner(const char* programName, const char* versionSuffix, int year) {
  std::printf("%s v%s%s - Morvaine kQT file converter (c) %d\n\n", programName != nullptr ? programName : "",
              kQtlChgToolVersion, versionSuffix != nullptr ? versionSuffix : "", year);
}

int qpgReadString(char* text, int count, std::vector<char*>* words) {
  // An empty vector gets a null slot 0 and the count restarts at 1, whatever was passed in.
  // Otherwise the count simply goes on from the caller's value.
  if (words->empty()) {
    words->push_back(nullptr);
    count = 1;
  }
  char* c = text;
  // note: a 0x1a byte separates only before the first word.
  while (*c != '\0' && (separator(*c) || *c == '\x1a')) ++c;
  // With an empty vector, "-a  -b" stores pointers to "-a" and "-b" after slot 0 and gives 3.
  while (*c != '\0') {
    words->push_back(c);
    ++count;
    while (*c != '\0' && !separator(*c)) ++c;
    // Stopping here keeps the step below from moving past the end of the text.
    if (*c == '\0') break;
    *c++ = '\0';
    while (*c != '\0' && separator(*c)) ++c;
  }
  return count;
}

void qpgUpperCase(char* text) {
  for (char* c = text; *c != '\0'; ++c)
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
}

int qpgReadEnvOptions(const char* sharedName, const char* programName, std::vector<char*>* words) {
  // The copies live for the process, as the words point into them.
  static std::vector<std::unique_ptr<char[]>> kept;
  int count = 0;
  auto take = [&](const char* value) {
    std::size_t n = std::strlen(value);
    // The split writes nulls into its text, so it must not run on getenv's own string. When kept
    // grows, only the owning pointers move, not the characters, so words stored earlier stay
    // valid.
    kept.emplace_back(new char[n + 1]);
    std::memcpy(kept.back().get(), value, n + 1);
    count = qpgReadString(kept.back().get(), count, words);
  };
  if (sharedName != nullptr) {
    if (const char* v = std::getenv(sharedName)) take(v);
  }
  // note: the variable's name is built at any length; no fixed buffer.
  std::string own = std::string("MORVAINE_") + (programName != nullptr ? programName : "");
  qpgUpperCase(own.data());
  // Read after the shared variable, so the program's own words come later in the list.
  if (const char* v = std::getenv(own.c_str())) take(v);
  return count;
}
