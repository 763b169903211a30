/*
 * Measures the address space the process holds, then forks a child that lowers its own RLIMIT_AS
 * to that figure plus the room and runs the body there, so the parent keeps its old limit.
 */
#include "support/addrlimit.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace kqttest {

namespace {

// The address space the process holds now, in bytes (0: unknown).
size_t addressSpace() {
  unsigned long pages = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
  std::fclose(f);
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

std::optional<int> runUnderAddressLimit(size_t room, const std::function<int()>& body, std::string* skip) {
  const size_t held = addressSpace();
  if (held == 0) {
    *skip = "no /proc/self/statm";
    return std::nullopt;
  }
  if (held > (size_t{1} << 40)) {
    *skip = "the process holds more address space than a limit would leave";
    return std::nullopt;
  }
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const rlimit limit{held + room, held + room};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    // _exit leaves out the atexit handlers and stdio flushes inherited from the parent. An exit
    // status keeps eight bits, so a body value of 256 arrives as 0.
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace kqttest
