// flcommit: replacing a file by a temporary file written beside it, so that
// at every instant the file's name holds the whole old file or the whole new
// one, and both reach the disk before the commit says it is done.
//
// Order of calls: write and close the temporary file (the caller; every
// write and the close checked), then qflCommitFile. The commit flushes the
// temporary file to the disk, makes the backup of the old file without
// taking its name away (a hard link, or a complete copy under a temporary
// name in the backup folder, flushed, then renamed to the backup's name),
// renames the temporary file over the old one and flushes the folder.
// qflMakeBackup alone gives a backup and leaves the file as it is.
//
// Ownership: names are the caller's; nothing is kept. Limits: POSIX; the
// fault hook of the file layer (qflSetStepFault) drives every step in tests.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "util/pgeneral.h"

// What qflMakeBackup made.
struct QflBackupMade {
  std::string name;              // the backup's name; empty when none was made
  int dirsMade = 0;              // directories made for it, deepest last
  bool replacedEarlier = false;  // an earlier backup of that name was replaced
};

// Reports an error as qpgFail does (code stored, text printed when the error
// level is 0 or more), followed by the system's reason for err on a line of
// its own. Gives -1.
int qflFailReason(int32_t code, int err, const char* format, ...) KQT_PRINTF(3, 4);

// Flushes the bytes of the named file to the disk. 0, or -1 with errno set.
[[nodiscard]] int qflSyncFile(const char* name);
// Flushes the entries of the folder that holds the named file. 0, or -1
// with errno set (a file system that cannot flush folders counts as done).
[[nodiscard]] int qflSyncFolder(const char* name);

// Makes a complete backup of name under qflBackupName(name) (directories
// made as needed, without asking) and leaves name itself untouched. An
// earlier backup is replaced only by a complete one, in one rename. Gives 1
// when no file of that name exists, 0 when the backup is made (*made filled),
// or -1 after a report: name a folder or not writable (0x2006, 0x2005), an
// earlier backup that is a folder or not writable, a copy that failed ("Failed
// to copy [%s] -> [%s]\n", 0x2005) or a rename that failed; what the call made
// is removed again and an earlier backup is as it was.
[[nodiscard]] int qflMakeBackup(const char* name, QflBackupMade* made);

// Replaces finalName by the written and closed tempName. With backupFlag set
// and backups not disabled (qflBackupIsDisabled) the old file goes to its
// backup (qflMakeBackup); otherwise no backup is made and an earlier one is
// left alone. A final name that exists and is neither a regular file nor a
// folder (a named pipe, a device) is written in place from the temporary
// file, which then goes. A null name on either side gives 0 (standard
// output). Gives 0, or -1 after a report and the system's reason:
// - the final name a folder or not writable, the flush of the temporary file
//   or the backup failed: the temporary file is removed, nothing changed;
// - the rename failed ("Could not rename output file %s to %s\n", 0x1): the
//   old file is in place, a backup this call made is removed again, and the
//   temporary file, named in the message, stays with the only copy;
// - the folder could not be flushed after the rename: the new file is in
//   place and its backup kept.
[[nodiscard]] int qflCommitFile(const char* tempName, const char* finalName, int backupFlag);

// Drops the cached pages of the file that a commit of finalName is expected
// to free, on a thread of its own started here, long before the commit: the
// old file, or with a backup made (backupFlag as for qflCommitFile) the
// earlier backup the new one replaces; a regular file of 1 MiB or more. The
// file's bytes stay as they are (a dirty page is put on the disk first, never
// dropped), so a run that then commits nothing loses nothing; the commit's
// rename later finds little left to free. On a file system in memory nothing
// is dropped. The destructor, or wait(), waits for the thread.
class QflPagesDropAhead {
 public:
  QflPagesDropAhead(const char* finalName, int backupFlag);
  ~QflPagesDropAhead() { wait(); }
  QflPagesDropAhead(const QflPagesDropAhead&) = delete;
  QflPagesDropAhead& operator=(const QflPagesDropAhead&) = delete;
  void wait() {
    if (helper_.joinable()) helper_.join();
  }

 private:
  std::thread helper_;
};

// Tells that a commit over finalName is about to follow (backupFlag as for
// qflCommitFile): the drop of QflPagesDropAhead starts now, while the
// temporary file is written, and the commit of that name takes it over and
// waits for it, instead of dropping the pages while it waits for its flush.
// The next call, or the end of the process, waits for a drop that no commit
// took.
void qflPrepareCommit(const char* finalName, int backupFlag);
