// Library version records of the converter's build and the newer utility
// functions that go with them: one record per library, printed once per run
// (the -I output), the program banner, and the environment option words.
//
// Order of calls: any print operation at any time; each prints its record
// the first time only and then calls the records it depends on, so one
// qptPrintVersion prints qpt, qpf, qpp, qpg, qfl, qu and qm once each.
//
// Ownership: the records are static texts. qpgReadString stores pointers
// into the text it splits; qpgReadEnvOptions keeps the copies it splits for
// the life of the process.
//
// Limits: printing goes to standard output and, when another stream is
// given, to that stream as well.
#pragma once

#include <cstdio>
#include <vector>

// Each record begins with "@(#)", by which a search of the program file
// finds it; the print operations print the text after those four bytes.
extern const char kQptVersionRecord[];
extern const char kQpgVersionRecord[];
extern const char kQpfVersionRecord[];
extern const char kQflVersionRecord[];
extern const char kQppVersionRecord[];
extern const char kQuVersionRecord[];
extern const char kQmVersionRecord[];

void qptPrintVersion(std::FILE* stream);
void qpfPrintVersion(std::FILE* stream);
void qppPrintVersion(std::FILE* stream);
void qflPrintVersion(std::FILE* stream);
void qpgPrintVersion(std::FILE* stream);
void quPrintVersion(std::FILE* stream);
void qmPrintVersion(std::FILE* stream);
// Tests: every record may print again.
void qpgResetVersionFlags();

// The converter's tool version.
inline constexpr const char kQtlChgToolVersion[] = "3.0.8";

// "<program> v<version><suffix> - Morvaine kQT file converter (c) <year>\n\n"
// on standard output.
void qtlPrintBanner(const char* programName, const char* versionSuffix, int year);

// Appends the words of `text` (split in place at blanks, tabs, carriage
// returns and line feeds; a 0x1a byte also separates before the first word)
// to *words, whose slot 0 stands for the program name; gives the new count
// (slot 0 included).
int qpgReadString(char* text, int count, std::vector<char*>* words);
// The letters a-z become A-Z in place.
void qpgUpperCase(char* text);
// Option words of the shared variable `sharedName` (none: not read) and of
// MORVAINE_<PROGRAM>, the program's name in upper case, in that order; gives
// the word count (0 when neither exists) with slot 0 as in qpgReadString.
int qpgReadEnvOptions(const char* sharedName, const char* programName, std::vector<char*>* words);
