// Output names and the commit: where a tool's result goes and how it
// replaces the old output.
//
// Order of calls, per file: qtlOutputNames (final name and a free temporary
// name beside it), write the file to the temporary name (qtlWriteOutput does
// the write, reports a failure and removes a partial temporary file, then
// commits), qtlCommitOutput (old output moved to the backup directory, the
// temporary file renamed into place, the backup restored when that fails,
// the backup removed again when backups are off).
// Ownership: names are std::string values in the caller's optionals; none
// (an empty optional) means standard output. The commit never touches its
// arguments.
// Limits: the temporary name is the final name's base with a number 0..999.
#pragma once

#include <optional>
#include <string>

struct qpfFile;

// Composes the final name (directory: outputDir, else outputName's, else the
// input's; base from outputName without its extension, else the input's;
// extension by the file's kind and encoding) and a free temporary name
// beside it. Gives 0 (both none when there is neither an input name nor an
// output name: the output goes to standard output), or -1 after a report
// when no temporary name can be made (both none).
[[nodiscard]] int qtlOutputNames(const char* inputName, const std::optional<std::string>& outputDir,
                                 const std::optional<std::string>& outputName, const qpfFile* file,
                                 std::optional<std::string>* tempName, std::optional<std::string>* finalName);

// Replaces finalName by tempName, moving an existing output aside first
// (qflBackupFile). Gives 0 (also when either name is none), or -1 after a
// report: the backup failed (the temporary file is removed), or the rename
// failed (the backup is moved back; the temporary file stays, holding the
// only copy of the new output). With backupFlag 0, or backups disabled by the
// environment, the backup is removed after the rename.
[[nodiscard]] int qtlCommitOutput(const std::optional<std::string>& tempName,
                                  const std::optional<std::string>& finalName, int backupFlag);

// Writes file with the binary writer to tempName (standard output when
// none), then commits it to finalName. A failed write sets the last error
// code to 1, reports "Failed to create or write to temporary file %s\n"
// (the name or "stdout"), removes what was written of the temporary file
// and commits nothing. Gives 0 when written and committed, else -1.
[[nodiscard]] int qtlWriteOutput(qpfFile* file, const std::optional<std::string>& tempName,
                                 const std::optional<std::string>& finalName, int backupFlag);
