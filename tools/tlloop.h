// The per-file loops of the single-tool programs: read-only (tools that
// write nothing per file) and load-modify-write.
//
// Order of calls: after qtlCheckInputFiles, one call per input in list
// order (null: standard input). Each loop loads the file, tests the
// accepted-kinds mask, runs the worker and releases the record (the run's
// last record goes with the process, see tldrop.h); the modify loop also
// names, writes and commits the output.
// Limits: a file that cannot be loaded, named, written or committed is
// reported and skipped; the run goes on.
#pragma once

struct qpfFile;

using QtlWorker = int (*)(qpfFile* file);

// "%s : [%s]", load, then "\n" and the worker, or " -- %s\n" with the kind
// name when the mask refuses the file. Gives 0 when the file was read (the
// worker's result is the caller's), or non-zero when it could not be loaded.
int qtlRunReadTool(const char* inputName, QtlWorker worker);

// "%s : [%s] ", load, names, "-> [%s]\n", worker, then the file is checked
// again: a file the tool emptied is not written ("File is now empty,
// backing up and removing\n"; an existing output is moved to the backup
// directory); otherwise it is written through the temporary name and
// committed. Gives 0, or non-zero when the file could not be loaded. A file
// that could not be read, written or committed sets qtlSettings.runFailed:
// the program ends with qtlExitStatus (tlsettings.h).
[[nodiscard]] int qtlRunModifyTool(const char* inputName, QtlWorker worker);
