// Test support for the tool programs: scratch directories, running a built
// program with scripted standard input and environment, and small models
// built in code and written with the project's own writer.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct qpfFile;

namespace kqttest {

// A fresh directory under the test temp dir, removed with its content.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RunResult {
  int status = -1;   // exit status, or -1 when the program did not exit normally
  std::string out;   // standard output
  std::string err;   // standard error
};

struct RunOptions {
  std::optional<std::string> stdinText;  // none: standard input is /dev/null
  bool stdinTerminal = false;            // standard input is a terminal (a pseudo-terminal) instead
  std::string cwd;                       // empty: the test's own
  // Variables to set (value) or unset (none). MORVAINETOOLS, KWLTOOLS and
  // MORVAINESAVE are unset unless given here.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  std::string argv0;                     // empty: the program's path
};

// Runs KQT_BIN_DIR/<program> with args.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

// The first of `parts` that does not follow the ones before it in `text`
// (empty when all stand there in order).
std::string missingInOrder(const std::string& text, const std::vector<std::string>& parts);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
// Names in a directory, sorted (files and directories).
std::vector<std::string> listDir(const std::string& path);

// --- models -------------------------------------------------------------

// A geometry file: `objects` objects of `lods` levels of detail of
// `patches` patches, each patch holding `strips` tristrips of `stripVertices`
// vertices laid along x (triangles of size `step`), patch vertex format
// `vertexFormat`. Date and time are fixed, so the bytes written are
// reproducible.
qpfFile* buildStripModel(int objects, int lods, int patches, int strips, int stripVertices, int vertexFormat = 0,
                         float step = 1.0f);

// A material file of `materials` materials and `textures` textures.
qpfFile* buildMaterialFile(int materials, int textures);

// Writes the record with the binary writer (and frees it); false on failure.
bool writeModel(qpfFile* file, const std::string& path);

// Fixed header stamp of the models built here.
void stampFixedDate(qpfFile* file);

}  // namespace kqttest
