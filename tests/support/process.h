// Running a built program or a shell command from a test and collecting what
// it printed. runProgram starts KQT_BIN_DIR/<program> directly (no shell),
// with standard input from text, /dev/null or a pseudo-terminal, and an
// environment derived from the test's own; it waits for the program and
// gives its status and both output streams. runCommand hands one command
// line to the shell. Both block until the child has ended.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kqttest {

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

struct RunOptions {
  std::optional<std::string> stdinText;  // none: standard input is /dev/null
  bool stdinTerminal = false;            // standard input is a terminal (a pseudo-terminal) instead
  std::string cwd;                       // empty: the test's own
  // Variables to set (value) or unset (none). MORVAINETOOLS, KWLTOOLS and
  // MORVAINESAVE are unset unless given here.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  std::string argv0;  // empty: the program's path
};

// Runs KQT_BIN_DIR/<program> with args.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// Runs a command line through the shell, standard output and error into
// *output; gives the exit status (-1 when it did not exit normally).
int runCommand(const std::string& command, std::string* output);

}  // namespace kqttest
