// Exit statuses of the programs that replace files, run as a user runs them:
// good, missing, empty, corrupt and folder inputs in one run; a file skipped
// for its kind; a full file system (a small one mounted when the test may,
// else an injected ENOSPC); a user's quit.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scratch.h"
#include "tools/toolreg.h"

namespace {

using kqttest::exists;
using kqttest::readFile;
using kqttest::RunOptions;
using kqttest::RunResult;
using kqttest::runProgram;
using kqttest::ScratchDir;
using kqttest::writeFile;

const std::string kCube = std::string(KQT_SOURCE_DIR) + "/examples/cube.hqm";
const std::string kPaints = std::string(KQT_SOURCE_DIR) + "/examples/paints.hqv";
const std::string kPicture = std::string(KQT_TEST_DATA) + "/image/rgb24.bmp";

// One program's inputs: a good file and the bad ones named after it.
struct Program {
  const char* name;
  std::vector<std::string> options;
  const char* input;   // the good input's name
  std::string source;  // where its bytes come from
  const char* output;  // what the good input becomes
  std::string corrupt;  // bytes that do not read
};

std::vector<Program> programs() {
  std::string cube = readFile(kCube);
  return {
      {"hqmtool", {"-hqmmerge"}, "good.hqm", kCube, "good.hqm", cube.substr(0, cube.size() - 9)},
      {"hqmchange", {"-fv2"}, "good.hqm", kCube, "good.rqm", cube.substr(0, cube.size() - 9)},
      {"img2nqr", {}, "good.bmp", kPicture, "good.nqr", std::string("BM\1\2\3")},
  };
}

bool haveProgram(const Program& p) {
  return std::string(p.name) != "hqmtool" || qtlFindDescriptor("hqmmerge") != nullptr;
}

RunResult run(const Program& p, const std::vector<std::string>& files, const std::string& cwd,
              const std::string& wrapper = "") {
  RunOptions options;
  options.cwd = cwd;
  std::vector<std::string> args = p.options;
  args.insert(args.end(), files.begin(), files.end());
  if (wrapper.empty()) return runProgram(p.name, args, options);
  std::string command = "cd '" + cwd + "' && " + wrapper + " '" + KQT_BIN_DIR + "/" + p.name + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  RunResult r;
  r.status = kqttest::runCommand(command + " 2>&1", &r.err);
  return r;
}

TEST(ExitStatus, BadInputsFailTheRunAndTheGoodOnesAreDone) {
  for (const Program& p : programs()) {
    if (!haveProgram(p)) continue;
    SCOPED_TRACE(p.name);
    ScratchDir dir;
    writeFile(dir / p.input, readFile(p.source));
    const std::string ext = std::string(p.input).substr(std::string(p.input).rfind('.'));
    writeFile(dir / ("empty" + ext), "");
    writeFile(dir / ("cut" + ext), p.corrupt);
    ASSERT_EQ(::mkdir((dir / ("folder" + ext)).c_str(), 0777), 0);
    RunResult r = run(p, {"missing" + ext, "empty" + ext, "cut" + ext, "folder" + ext, p.input}, dir.path());
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(exists(dir / p.output)) << r.err;
    // Only the good file was done alone: the same run without the bad ones is clean.
    r = run(p, {p.input}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
}

TEST(ExitStatus, AFileSkippedForItsKindIsNoFailure) {
  if (qtlFindDescriptor("hqmmerge") == nullptr) GTEST_SKIP() << "this build has no hqmmerge";
  ScratchDir dir;
  writeFile(dir / "paints.hqv", readFile(kPaints));
  RunResult r = run(programs()[0], {"paints.hqv"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("-- material file\n"), std::string::npos) << r.err;
}

TEST(ExitStatus, AnUnreadableFileFailsACheckThatFindsNoErrors) {
  if (qtlFindDescriptor("hqmcheck") == nullptr) GTEST_SKIP() << "this build has no hqmcheck";
  ScratchDir dir;
  std::string cube = readFile(kCube);
  writeFile(dir / "c.hqm", cube.substr(0, cube.size() - 9));
  writeFile(dir / "a.hqm", cube);
  RunOptions options;
  options.cwd = dir.path();
  RunResult r = runProgram("hqmtool", {"-hqmcheck", "a.hqm", "c.hqm", "missing.hqm"}, options);
  EXPECT_EQ(r.status, 2) << r.err;
  // The totals count the one file checked.
  EXPECT_NE(r.err.find("\nTotal Hqmcheck statistics for 1 file "), std::string::npos) << r.err;
}

TEST(ExitStatus, TheUsersQuitIsOneAndAFailedFileWinsOverIt) {
  ScratchDir dir;
  writeFile(dir / "a.hqm", readFile(kCube));
  RunOptions options;
  options.cwd = dir.path();
  options.stdinText = "q";
  RunResult r = runProgram("hqmstat", {"-P", "a.hqm", "a.hqm"}, options);
  EXPECT_EQ(r.status, 1) << r.err;
  options.stdinText = "q";
  r = runProgram("hqmstat", {"-P", "missing.hqm", "a.hqm", "a.hqm"}, options);
  EXPECT_EQ(r.status, 2) << r.err;
}

// A small file system mounted for one test, or none where the test may not.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& path) : path_(path) {
    ::mkdir(path.c_str(), 0777);
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount(path_.c_str());
  }
  bool mounted() const { return mounted_; }
  // Fills what is left with one file.
  void fill() const {
    FILE* filler = std::fopen((path_ + "/filler").c_str(), "wb");
    if (filler == nullptr) return;
    std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST(ExitStatus, AFullFileSystemFailsTheRunAndKeepsTheOldFile) {
  std::string out;
  // note: strace may be there and still not allowed to trace (a container).
  const bool haveStrace = kqttest::runCommand("strace -f -o /dev/null true >/dev/null 2>&1", &out) == 0;
  for (const Program& p : programs()) {
    if (!haveProgram(p)) continue;
    SCOPED_TRACE(p.name);
    ScratchDir dir;
    SmallFileSystem small(dir / "small");
    std::string wrapper;
    if (!small.mounted()) {
      if (!haveStrace) GTEST_SKIP() << "neither a small file system nor strace to inject ENOSPC";
      // note: the flush of the temporary file is the step that meets a full disk last.
      wrapper = "strace -f -o /dev/null -e trace=fsync -e inject=fsync:error=ENOSPC";
    }
    const std::string cwd = dir / "small";
    writeFile(cwd + "/" + p.input, readFile(p.source));
    // A tool that replaces its input keeps the input as the old output.
    const std::string old = p.output == std::string(p.input) ? readFile(p.source) : "the old output\n";
    writeFile(cwd + "/" + p.output, old);
    if (small.mounted()) small.fill();
    RunResult r = run(p, {p.input}, cwd, wrapper);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(readFile(cwd + "/" + p.output), old);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  }
}

}  // namespace
