// pisave: whole-content saves through a temporary name and a rename.
#include "image/pisave.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/flname.h"

namespace {

bool fail(std::string* reason, const char* what) {
  if (reason) *reason = std::string(what) + ": " + std::strerror(errno);
  return false;
}

// Writes all bytes to an open descriptor; short writes are continued.
bool writeAll(int fd, const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string folderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

}  // namespace

bool imgSaveWhole(const char* name, const void* bytes, std::size_t size, std::string* reason) {
  const auto* data = static_cast<const unsigned char*>(bytes);
  struct stat st {};
  if (::stat(name, &st) == 0 && !S_ISREG(st.st_mode)) {
    // note: a pipe or a device keeps its name; it is written where it is.
    const int fd = ::open(name, O_WRONLY);
    if (fd < 0) return fail(reason, "open");
    const bool ok = writeAll(fd, data, size);
    const int savedErrno = errno;
    if (::close(fd) != 0 || !ok) {
      if (!ok) errno = savedErrno;
      return fail(reason, "write");
    }
    return true;
  }
  const std::optional<std::string> temp = qflTempName(name);
  if (!temp) {
    if (reason) *reason = "no free temporary name";
    return false;
  }
  const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return fail(reason, "create");
  bool ok = writeAll(fd, data, size) && ::fsync(fd) == 0;
  int savedErrno = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    savedErrno = errno;
  }
  if (ok && ::rename(temp->c_str(), name) != 0) {
    ok = false;
    savedErrno = errno;
  }
  if (!ok) {
    ::unlink(temp->c_str());
    errno = savedErrno;
    return fail(reason, "write");
  }
  const int dir = ::open(folderOf(name).c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    // note: the new name is in place; a folder that cannot be flushed (some
    // file systems refuse) does not undo it.
    (void)::fsync(dir);
    ::close(dir);
  }
  return true;
}
