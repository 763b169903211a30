// Inputs of a tool run: the check of the input list and the loading of one
// input file with its reports.
//
// Order of calls: after the options, qtlCheckInputFiles once; then, per
// input, qtlLoadInput. The loaded record belongs to the caller (free it with
// qpfFreeFile, or hold it in a qpfFilePtr).
// Limits: only the version-2 binary encoding is loaded; every other file is
// reported and skipped, never fatal.
#pragma once

struct qpfFile;

// With no input named: standard input becomes the one input (file count 1,
// no name) when it is allowed and is not a terminal; else the fatal
// "No input files given.\nOption -h gives further help\n". Several inputs
// with -o are fatal unless `manyWithOutputName` is set.
void qtlCheckInputFiles(bool stdinAllowed, bool manyWithOutputName);

// Loads one input (null: standard input). Gives 0 and the record, or -1
// after a report with the last error code 1: "File [%s] was not found\n",
// "File [%s] is not a k2l geometry file\n", "File [%s] is empty\n" or
// "File [%s] is corrupt\n" (the name, or "from stdin").
[[nodiscard]] int qtlLoadInput(const char* inputName, qpfFile** file);
