// Program and shell-command runners.
#include "support/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/scratch.h"

extern char** environ;

namespace kqttest {

RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  ScratchDir io;
  const std::string inPath = io / "stdin";
  const std::string outPath = io / "stdout";
  const std::string errPath = io / "stderr";
  if (options.stdinText) writeFile(inPath, *options.stdinText);

  // The child's environment: ours without the tool variables, then the
  // test's settings.
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    if (key == "MORVAINETOOLS" || key == "KWLTOOLS" || key == "MORVAINESAVE" || key == "MORVAINESAV") continue;
    bool overridden = false;
    // A name in options.env drops the inherited entry even when its value is none: that is how a
    // variable gets unset, and it keeps an old value from standing beside the new one.
    for (const auto& [name, value] : options.env) overridden = overridden || name == key;
    if (!overridden) environment.push_back(entry);
  }
  for (const auto& [name, value] : options.env) {
    if (value) environment.push_back(name + "=" + *value);
  }

  std::string path = std::string(KQT_BIN_DIR) + "/" + program;
  std::vector<std::string> words;
  words.push_back(options.argv0.empty() ? path : options.argv0);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv and envp point into the strings of words and environment, so both vectors must be
  // complete here and stay untouched until execve.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  // A pseudo-terminal stands in for a console; its far end stays open until
  // the child is done.
  int terminal = -1;
  std::string terminalName;
  if (options.stdinTerminal) {
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0) terminalName = ::ptsname(terminal);
  }

  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    // The terminal wins over stdinText, and stdinText over /dev/null. An empty terminalName, also
    // left when the pseudo-terminal could not be set up, falls through to the other two.
    const char* inName =
        !terminalName.empty() ? terminalName.c_str() : options.stdinText ? inPath.c_str() : "/dev/null";
    const int in = ::open(inName, O_RDONLY | O_NOCTTY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Setup failures leave with 126 and a failed execve with 127. Both reach the caller as
    // ordinary exit statuses, with no message in err.
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Changed in the child alone, so the test's own working directory stays as it was.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  RunResult result;
  int status = 0;
  // A program that exits with 2 gives 2; one killed by a signal, or a failed fork, leaves the -1
  // that RunResult starts with.
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (terminal >= 0) ::close(terminal);
  // Read only after the wait, when the program has written all it will. Since the output goes to
  // files and not pipes, a large amount cannot block the child while the parent waits.
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

int runCommand(const std::string& command, std::string* output) {
  output->clear();
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output->append(chunk, got);
  // pclose waits for the shell and gives a status in waitpid's form, hence the same macros as in
  // runProgram.
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kqttest
