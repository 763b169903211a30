// The run's last model goes with the process.
//
// Freeing millions of nodes and vertices one by one would only delay the
// exit, so the per-file loops leave the record of the run's last input
// unfreed. Sanitizer builds free it all the same, so their leak check still
// sees every record returned.
//
// Order of calls: a run's loop marks each input (qtlMarkLastInput) before
// it is processed and clears the mark after the last; the per-file function
// holds its record in a qpfFilePtr guarded by a QtlDropAtExit.
#pragma once

#include "pfile/pffile.h"

// Marks whether the input about to be processed is the run's last.
void qtlMarkLastInput(bool last);

// Frees `file`, or leaves it to the process when the input is the run's
// last (never in a sanitizer build).
void qtlFreeUnlessLast(qpfFile* file);

// Says whether the output about to be written is the last use of the run's
// last model (set around the write, cleared after it). Once such an output
// is written (qtlOutputWritten, before its commit), the pages of the
// records are given back by a helper thread while the output is committed,
// and the process's end waits for it; never in a sanitizer build. Only for
// a run in which nothing reads a record of a model after that write.
void qtlMarkLastWrite(bool last);
void qtlOutputWritten();

// At the end of its scope, releases the record without freeing it when the
// input is the run's last (never in a sanitizer build).
struct QtlDropAtExit {
  qpfFilePtr& file;
  explicit QtlDropAtExit(qpfFilePtr& held) : file(held) {}
  QtlDropAtExit(const QtlDropAtExit&) = delete;
  QtlDropAtExit& operator=(const QtlDropAtExit&) = delete;
  ~QtlDropAtExit();
};
