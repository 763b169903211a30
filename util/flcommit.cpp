// The commit of a temporary file over its final name with a backup made by a
// link or a complete copy; every step checked, flushed and undone on failure.
#include "util/flcommit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "util/flfile.h"
#include "util/flname.h"
#include "util/platform.h"

namespace {

constexpr size_t kCopyChunkBytes = 65536;
// An old file that the commit replaces, of this size or more, has its
// cached pages dropped on a thread of its own (see dropPagesThread).
constexpr off_t kReleaseBytes = off_t{1} << 20;

void printReason(int err) {
  if (qpgLogState.errorLevel >= 0) qpgPrint("%s\n", std::strerror(err));
}

std::string folderOf(const char* name) {
  std::string directory;
  qflNameSplit(name, &directory, nullptr, nullptr);
  return directory.empty() ? std::string(".") : directory;
}

// note: every step reads the hook first, so a test can fail or end the
// process at exactly that step.
int renameStep(const char* from, const char* to) {
  if (qflStepFaultFires(QflStep::Rename)) return -1;
  errno = 0;
  if (qsysRename(from, to) == 0) return 0;
  if (errno == 0) errno = EIO;  // an injected rename fault of the platform layer
  return -1;
}

int linkStep(const char* from, const char* to) {
  if (qflStepFaultFires(QflStep::Link)) return -1;
  return ::link(from, to) == 0 ? 0 : -1;
}

bool writeAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t put = ::write(fd, bytes, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    bytes += put;
    count -= static_cast<size_t>(put);
  }
  return true;
}

// Copies from's bytes into the open descriptor out. 0, or -1 with errno.
int copyInto(const char* from, int out) {
  int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  static thread_local char buffer[kCopyChunkBytes];
  bool first = true;
  int result = 0;
  for (;;) {
    ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result = -1;
      break;
    }
    if (got > 0 && !writeAll(out, buffer, static_cast<size_t>(got))) {
      result = -1;
      break;
    }
    if (first) {
      // note: the hook fires after the first chunk, so a kill leaves a
      // partial copy, the case the temporary name is there for.
      first = false;
      if (qflStepFaultFires(QflStep::Copy)) {
        result = -1;
        break;
      }
    }
    if (got == 0) break;
  }
  int err = errno;
  ::close(in);
  errno = err;
  return result;
}

int syncDescriptor(int fd) {
  if (qflStepFaultFires(QflStep::Fsync)) return -1;
  return ::fsync(fd) == 0 ? 0 : -1;
}

// A complete copy of from under the new name to (created, never replaced),
// with from's permission bits, flushed to the disk. 0, or -1 with errno and
// no file left under to.
int copyFile(const char* from, const char* to) {
  struct stat st;
  if (::stat(from, &st) != 0) return -1;
  int out = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) return -1;
  int result = copyInto(from, out);
  if (result == 0) result = syncDescriptor(out);
  int err = errno;
  if (::close(out) != 0 && result == 0) {
    result = -1;
    err = errno;
  }
  if (result != 0) {
    ::unlink(to);
    errno = err;
  }
  return result;
}

// Removes count directories of name from the deepest up (those a backup made).
void removeDirs(const std::string& name, int count) {
  std::string path = name;
  for (int i = 0; i < count; ++i) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    path.resize(slash);
    if (qsysRmdir(path.c_str()) != 0) return;
  }
}

// note: the rename that replaces a file frees the old one's cached pages
// on the spot, which for a file of some megabytes takes as long as the
// flush of the new one. A thread of its own drops the old file's clean
// pages before the rename (dropping them leaves the file as it is: its
// bytes are on the disk, and a dirty page is put there first), so the
// rename finds little left to free. The thread holds the file open until it
// is done; none is made for a file that is not regular or under
// kReleaseBytes.
std::thread dropPagesThread(const char* name) {
  // note: only a regular file is opened (a named pipe opened here would
  // meet its writer).
  struct stat st;
  if (::stat(name, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kReleaseBytes) return {};
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kReleaseBytes) {
    ::close(fd);
    return {};
  }
  try {
    return std::thread([fd] {
      // note: the pages of a file system in memory are the file itself and
      // are never dropped; asking would only walk them all.
      constexpr long kMemoryFs = 0x01021994;  // tmpfs
      struct statfs fs;
      if (::fstatfs(fd, &fs) != 0 || static_cast<long>(fs.f_type) != kMemoryFs)
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::close(fd);
    });
  } catch (...) {
    ::close(fd);  // note: without a thread the rename frees the pages
    return {};
  }
}

// note: a drop started by qflPrepareCommit, waiting for the commit of its
// name; one at a time.
struct PreparedDrop {
  std::string name;
  std::unique_ptr<QflPagesDropAhead> drop;
};
std::mutex preparedLock;
PreparedDrop prepared;

// The drop prepared for finalName; one prepared for another name is waited
// for and let go.
std::unique_ptr<QflPagesDropAhead> takePreparedDrop(const char* finalName) {
  PreparedDrop taken;
  {
    std::lock_guard<std::mutex> guard(preparedLock);
    taken = std::move(prepared);
    prepared = PreparedDrop{};
  }
  if (taken.drop != nullptr && taken.name != finalName) taken.drop.reset();
  return std::move(taken.drop);
}

// Status of a file about to be replaced or backed up: 1 missing, 0 a
// regular file the owner may write, 2 a named pipe or device, -1 reported.
int inspectTarget(const char* name) {
  QsysStat status;
  if (!qsysExists(name)) return 1;
  if (!qsysStat(name, &status))
    return qflFailReason(kErrBackupFile, errno, "Failed to get stats on file [%s]\n", name);
  if (status.isDirectory) return qpgFail(kErrBackupIsDir, "File [%s] is a directory\n", name);
  if (!status.isRegular) return 2;
  if (!status.ownerWrite) return qpgFail(kErrBackupFile, "No write permission for file [%s]\n", name);
  return 0;
}

// Writes the temporary file's bytes into a pipe or device in place.
int writeInPlace(const char* tempName, const char* finalName) {
  int out = ::open(finalName, O_WRONLY | O_CLOEXEC);
  int result = out < 0 ? -1 : copyInto(tempName, out);
  int err = errno;
  if (out >= 0 && ::close(out) != 0 && result == 0) {
    result = -1;
    err = errno;
  }
  (void)qsysRemove(tempName);
  if (result != 0) return qflFailReason(kErrShortWrite, err, "File [%s] write failue\n", finalName);
  return 0;
}

}  // namespace

int qflFailReason(int32_t code, int err, const char* format, ...) {
  qpgSetLastError(code);
  if (qpgLogState.errorLevel < 0) return -1;
  va_list args;
  va_start(args, format);
  std::string text;
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length > 0) {
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
  }
  va_end(args);
  qpgFail(code, "%s", text.c_str());
  printReason(err);
  return -1;
}

int qflSyncFile(const char* name) {
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int result = syncDescriptor(fd);
  int err = errno;
  ::close(fd);
  errno = err;
  return result;
}

int qflSyncFolder(const char* name) {
  std::string folder = folderOf(name);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int result = 0;
  if (qflStepFaultFires(QflStep::DirSync)) {
    result = -1;
  } else if (::fsync(fd) != 0 && errno != EINVAL) {
    result = -1;  // note: EINVAL is a file system that cannot flush folders
  }
  int err = errno;
  ::close(fd);
  errno = err;
  return result;
}

int qflMakeBackup(const char* name, QflBackupMade* made) {
  *made = QflBackupMade{};
  if (name == nullptr) return qpgNullPointer("qflMakeBackup");
  int kind = inspectTarget(name);
  if (kind == 1 || kind < 0) return kind;

  std::string backup = qflBackupName(name);
  int dirs = qflCreatePath(backup.c_str(), 0);
  if (dirs < 0) return -1;
  auto undo = [&](int result) {
    removeDirs(backup, dirs);
    return result;
  };

  bool replacing = false;
  if (qsysExists(backup.c_str())) {
    if (qsysSameFile(name, backup.c_str())) {
      // note: a backup folder that is the file's own folder (the variable
      // empty or ".") names the file itself; a backup in another folder that
      // is a link of the file already holds it whole.
      if (qsysSameFile(folderOf(name).c_str(), folderOf(backup.c_str()).c_str()))
        return qpgFail(kErrBackupFile, "Could not rename [%s] -> [%s]\n", name, backup.c_str());
      made->name = backup;
      made->replacedEarlier = true;
      return 0;
    }
    QsysStat old;
    if (!qsysStat(backup.c_str(), &old))
      return qflFailReason(kErrBackupFile, errno, "Failed to get stats on file %s\n", backup.c_str());
    if (old.isDirectory) return qpgFail(kErrBackupIsDir, "Backup file %s is a directory\n", backup.c_str());
    if (!old.ownerWrite)
      return qpgFail(kErrBackupFile, "No write permission for backup file %s\n", backup.c_str());
    replacing = true;
  }

  // note: the backup is first made whole under a temporary name in the
  // backup folder, so the backup's own name, like the file's, only ever
  // holds a complete file.
  std::optional<std::string> aside = qflTempName(backup.c_str());
  if (!aside) return undo(-1);
  if (linkStep(name, aside->c_str()) != 0 && copyFile(name, aside->c_str()) != 0) {
    int err = errno;
    return undo(qflFailReason(kErrBackupFile, err, "Failed to copy [%s] -> [%s]\n", name, aside->c_str()));
  }
  if (renameStep(aside->c_str(), backup.c_str()) != 0) {
    int err = errno;
    (void)qsysRemove(aside->c_str());
    return undo(qflFailReason(kErrBackupFile, err, "Could not rename [%s] -> [%s]\n", aside->c_str(), backup.c_str()));
  }
  if (qflSyncFolder(backup.c_str()) != 0) {
    int err = errno;
    if (!replacing) {
      (void)qsysRemove(backup.c_str());
      removeDirs(backup, dirs);
    }
    return qflFailReason(kErrShortWrite, err, "File [%s] write failue\n", folderOf(backup.c_str()).c_str());
  }
  made->name = backup;
  made->dirsMade = dirs;
  made->replacedEarlier = replacing;
  return 0;
}

int qflCommitFile(const char* tempName, const char* finalName, int backupFlag) {
  if (tempName == nullptr || finalName == nullptr) return 0;
  int kind = inspectTarget(finalName);
  if (kind < 0) {
    (void)qsysRemove(tempName);
    return -1;
  }
  if (kind == 2) return writeInPlace(tempName, finalName);

  // note: an old file that a backup keeps is not released: its pages serve
  // the backup, and the rename frees nothing.
  const bool backingUp = kind == 0 && backupFlag != 0 && !qflBackupIsDisabled();
  std::unique_ptr<QflPagesDropAhead> release = takePreparedDrop(finalName);
  if (kind == 0 && !backingUp && release == nullptr) release = std::make_unique<QflPagesDropAhead>(finalName, 0);
  if (qflSyncFile(tempName) != 0) {
    int err = errno;
    (void)qsysRemove(tempName);
    return qflFailReason(kErrShortWrite, err, "File [%s] write failue\n", tempName);
  }

  QflBackupMade backup;
  if (backingUp && qflMakeBackup(finalName, &backup) < 0) {
    (void)qsysRemove(tempName);
    return -1;
  }

  if (renameStep(tempName, finalName) != 0) {
    int err = errno;
    qflFailReason(kErrToolFailed, err, "Could not rename output file %s to %s\n", tempName, finalName);
    // note: the old file never left its name, so there is nothing to put
    // back; only a backup that replaced nothing is taken away again.
    if (!backup.name.empty() && !backup.replacedEarlier && qsysRemove(backup.name.c_str()) == 0)
      removeDirs(backup.name, backup.dirsMade);
    return -1;
  }
  if (qflSyncFolder(finalName) != 0) {
    int err = errno;
    return qflFailReason(kErrShortWrite, err, "File [%s] write failue\n", folderOf(finalName).c_str());
  }
  return 0;
}

QflPagesDropAhead::QflPagesDropAhead(const char* finalName, int backupFlag) {
  if (finalName == nullptr) return;
  // note: with a backup made, the old file lives on as the backup; what
  // the commit frees is the earlier backup that the new one replaces.
  if (backupFlag != 0 && !qflBackupIsDisabled()) {
    const std::string earlier = qflBackupName(finalName);
    if (!qsysSameFile(earlier.c_str(), finalName)) helper_ = dropPagesThread(earlier.c_str());
    return;
  }
  helper_ = dropPagesThread(finalName);
}

void qflPrepareCommit(const char* finalName, int backupFlag) {
  if (finalName == nullptr) return;
  PreparedDrop next{finalName, std::make_unique<QflPagesDropAhead>(finalName, backupFlag)};
  {
    std::lock_guard<std::mutex> guard(preparedLock);
    std::swap(prepared, next);
  }
  // note: an earlier drop that no commit took is waited for here, outside
  // the lock.
}
