// Terminal callbacks: the console forms (status erased by backspaces,
// progress only on standard error, prompts answered from the console input)
// and the front-end forms driven by a scripted controller through pipes.
#include "convert/ptverbos.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/logcapture.h"
#include "util/platform.h"

namespace {

class Verbose : public ::testing::Test {
 protected:
  void SetUp() override {
    qptVerboseFlags = 0;
    qptInstallTermCallbacks(false);
  }
  void TearDown() override {
    qptVerboseFlags = 0;
    qptInstallTermCallbacks(false);
    qsysSetConsoleInput(nullptr);
  }
};

// Answers read from a temporary file.
struct Answers {
  explicit Answers(const char* text) : file(std::tmpfile()) {
    std::fputs(text, file);
    std::rewind(file);
    qsysSetConsoleInput(file);
  }
  ~Answers() {
    qsysSetConsoleInput(nullptr);
    std::fclose(file);
  }
  FILE* file;
};

// Standard output into a temporary file while alive.
class StdoutCapture {
 public:
  StdoutCapture() : file_(std::tmpfile()), saved_(::dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    ::dup2(::fileno(file_), STDOUT_FILENO);
  }
  ~StdoutCapture() {
    restore();
    std::fclose(file_);
  }
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) out += static_cast<char>(c);
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  FILE* file_;
  int saved_;
};

TEST_F(Verbose, AStatusIsErasedByTheNextText) {
  kqttest::LogCapture log;
  qptTerm.status("Reading");
  qptTerm.message("Done\n");
  qptTerm.status("%d of %d", 1, 2);
  qptTerm.status("x");
  const std::string longText(3000, 'z');
  qptTerm.message("%s\n", longText.c_str());  // no fixed buffer cuts it
  EXPECT_EQ(log.text(), "Reading\b\b\b\b\b\b\bDone\n1 of 2\b\b\b\b\b\bx\b" + longText + "\n");
}

TEST_F(Verbose, ConsoleProgressOnlyOnStandardError) {
  kqttest::LogCapture log;  // the log is a file
  qptTerm.progress(1, 2);
  EXPECT_EQ(log.text(), "");
}

TEST_F(Verbose, ConsolePromptsAndTheirAnswers) {
  struct Case {
    std::uint32_t flags;
    const char* input;
    int quit;
  };
  const Case cases[] = {{0, "q", 0}, {kqptPromptBit, "q", 1}, {kqptPromptBit, "Q", 1}, {kqptPromptBit, "\n", 0},
                        {kqptPromptBit, "", 0}};
  for (const Case& c : cases) {
    qptVerboseFlags = c.flags;
    Answers answers(c.input);
    EXPECT_EQ(qptTerm.quit(" now"), c.quit) << c.input;
  }
  for (const char* yes : {"y", "Y"}) {
    Answers answers(yes);
    EXPECT_EQ(qptTerm.flip(3, 2), 1);
  }
  Answers none("");
  StdoutCapture out;
  EXPECT_EQ(qptTerm.flip(3, 2), 0);  // end of input answers no
  EXPECT_EQ(qptTerm.quit(" now"), 0);
  EXPECT_EQ(out.text(),
            "Section with 5 triangles, 2 flipped. Flip (y/n) ? \n'q' to quit now, Enter to continue : ");
}

TEST_F(Verbose, FrontEndProgressPrintsEachPercentageOnce) {
  kqttest::LogCapture log;
  qptInstallTermCallbacks(true);
  for (std::int64_t done : {1, 2, 2, 3}) qptTerm.progress(done, 3);
  qptTerm.progress(1, 0);  // no total: nothing
  qptTerm.progress(std::int64_t{1} << 60, std::int64_t{1} << 61);  // 64-bit counts
  EXPECT_EQ(log.text(), "\x01P 33\n\x01P 66\n\x01P100\n\x01P 50\n");
}

// The controller's side: reads the child's output, answers each prompt as
// the script says (Q, then y, then end of input), gives the transcript.
std::string control(int fromChild, int toChild) {
  std::string transcript;
  int prompts = 0;
  char c = 0;
  while (::read(fromChild, &c, 1) == 1) {
    transcript += c;
    if (transcript.size() < 3 || transcript.compare(transcript.size() - 3, 1, "\x01") != 0 || c != '\n') continue;
    ++prompts;
    if (prompts == 1) (void)!::write(toChild, "Q", 1);
    if (prompts == 2) (void)!::write(toChild, "y", 1);
    if (prompts == 3) ::close(toChild);
  }
  if (prompts < 3) ::close(toChild);
  return transcript;
}

TEST_F(Verbose, AScriptedControllerThroughPipes) {
  int down[2], up[2];
  ASSERT_EQ(::pipe(down), 0);
  ASSERT_EQ(::pipe(up), 0);
  std::fflush(nullptr);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(down[0], STDIN_FILENO);
    ::dup2(up[1], STDOUT_FILENO);
    ::close(down[0]);
    ::close(down[1]);
    ::close(up[0]);
    ::close(up[1]);
    qtlXSetFrontEndStreams();
    qptVerboseFlags = kqptPromptBit;
    qptInstallTermCallbacks(true);
    for (std::int64_t done : {1, 2, 2, 3}) qptTerm.progress(done, 3);
    const int first = qptTerm.quit(" now");
    const int flip = qptTerm.flip(3, 2);
    const int last = qptTerm.quit("");
    std::fflush(stdout);
    ::_exit(first | (flip << 1) | (last << 2));
  }
  ::close(down[0]);
  ::close(up[1]);
  const std::string transcript = control(up[0], down[1]);
  ::close(up[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);  // quit 1, flip 1, end of input 0
  EXPECT_EQ(transcript,
            "\x01P 33\n\x01P 66\n\x01P100\nQuit now ?\x01Q\n\nSection with 5 triangles, 2 flipped. Flip ? \x01"
            "F\nQuit ?\x01Q\n");
}

}  // namespace
