// Output names and the commit: where a tool's result goes and how it
// replaces the old output.
//
// Order of calls, per file: qtlOutputNames (final name and a free temporary
// name beside it), write the file to the temporary name (qtlWriteOutput does
// the write, reports a failure and removes a partial temporary file, then
// commits), qtlCommitOutput (qflCommitFile: the temporary file flushed, the
// old output backed up without its name ever going, the temporary file
// renamed over it, the folder flushed).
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

// Replaces finalName by tempName with qflCommitFile (flcommit.h): with
// backupFlag set and backups not disabled the old output goes to its backup;
// otherwise no backup is made and an earlier one is left alone. Gives 0
// (also when either name is none), or -1 after a report: the backup or a
// flush failed (the temporary file is removed), or the rename failed (the
// old output is in place; the temporary file stays, named in the message,
// holding the only copy of the new output).
[[nodiscard]] int qtlCommitOutput(const std::optional<std::string>& tempName,
                                  const std::optional<std::string>& finalName, int backupFlag);

// Writes file with the binary writer to tempName (standard output when
// none), then commits it to finalName. A failed write sets the last error
// code to 1, reports "Failed to create or write to temporary file %s\n"
// (the name or "stdout"), removes what was written of the temporary file
// and commits nothing. Gives 0 when written and committed, else -1.
[[nodiscard]] int qtlWriteOutput(qpfFile* file, const std::optional<std::string>& tempName,
                                 const std::optional<std::string>& finalName, int backupFlag);
// qtlWriteOutput for a file whose qpfCheckFile has just given 0 and which has
// not changed since (qpfWriteCheckedFile: the check is not repeated).
[[nodiscard]] int qtlWriteCheckedOutput(qpfFile* file, const std::optional<std::string>& tempName,
                                        const std::optional<std::string>& finalName, int backupFlag);
