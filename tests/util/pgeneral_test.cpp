// Reporting: prefixes, the pending-line rule, level tests, progress, the
// fatal sequence, the log stream choice and the allocation wrappers.
#include "util/pgeneral.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "util/edition.h"
#include "util/support/utilfixture.h"

// note: the allocation-failure test asks for an impossible size; under
// AddressSanitizer that must come back as null rather than abort.
extern "C" const char* __asan_default_options() {
  // The sanitizer runtime looks this function up by name at start-up; a build without the
  // sanitizer simply never calls it. The returned string must stay valid, which a literal does.
  return "allocator_may_return_null=1";
}

namespace {

using kqttest::LogCapture;

TEST(Reporting, PrefixesCarryTheProgramName) {
  LogCapture log;
  EXPECT_EQ(qpgMonitor("m %d\n", 1), -1);
  EXPECT_EQ(qpgWarning("w\n"), -1);
  EXPECT_EQ(qpgError("e %s\n", "x"), -1);
  // qpgPrint returns the count of characters written, as printf does: "plain 42" and its newline
  // make 9. The three prefixed calls above return -1 instead, so a caller can report and fail in
  // one return statement.
  EXPECT_EQ(qpgPrint("plain %d\n", 42), 9);
  EXPECT_EQ(log.text(), "prog MONITOR: m 1\nprog Warning: w\nprog Error: e x\nplain 42\n");
}

TEST(Reporting, PendingLineIsEndedOnceBeforeTheFirstMessage) {
  LogCapture log;
  qpgPrint("%s : [%s] ", "prog", "a.hqm");
  // The text above has no newline, and the flag is raised by hand to say so. The first error then
  // writes the missing newline and clears the flag, which is why the second error gets no blank
  // line before it.
  qpgLogState.pendingLine = 1;
  qpgError("one\n");
  qpgError("two\n");
  EXPECT_EQ(qpgLogState.pendingLine, 0);
  EXPECT_EQ(log.text(), "prog : [a.hqm] \nprog Error: one\nprog Error: two\n");
}

TEST(Reporting, PendingLineIsEndedByPlainPrintToo) {
  LogCapture log;
  qpgLogState.pendingLine = 1;
  qpgPrint("x\n");
  EXPECT_EQ(log.text(), "\nx\n");
}

TEST(Reporting, FailStoresTheCodeAndPrintsOnlyAtLevelZeroOrMore) {
  struct Case {
    int32_t errorLevel;
    bool printed;
  } cases[] = {{1, true}, {0, true}, {-1, false}};
  for (const Case& c : cases) {
    LogCapture log;
    // The three levels straddle the printing threshold: 0 still prints and -1 does not. The return
    // value and the stored code must be the same in both cases, because a silent caller has
    // nothing else to go by.
    qpgLogState.errorLevel = c.errorLevel;
    EXPECT_EQ(qpgFail(0x2005, "bad %s\n", "f"), -1);
    EXPECT_EQ(qpgLogState.lastError, 0x2005);
    EXPECT_EQ(log.text(), c.printed ? "prog Error: bad f\n" : "") << c.errorLevel;
  }
}

TEST(Reporting, NullPointerAtLevelMinusOneSetsTheCodeSilently) {
  LogCapture log;
  qpgLogState.errorLevel = -1;
  EXPECT_EQ(qpgNullPointer("qflClose"), -1);
  EXPECT_EQ(qpgLogState.lastError, 0x1001);
  EXPECT_EQ(log.text(), "");
  // The log was still empty up to here, so the text checked below comes wholly from this second,
  // audible call.
  qpgLogState.errorLevel = 0;
  EXPECT_EQ(qpgNullPointer("qflClose"), -1);
  EXPECT_EQ(log.text(), "prog Error: Null pointer given to qflClose\n");
}

TEST(Reporting, WarningNoticeAndTraceLevels) {
  LogCapture log;
  // At level 2 a warning prints but a notice does not; at 3 the notice prints as well, and at -1
  // even the warning is dropped. The texts differ so that the final comparison shows which calls
  // got through.
  qpgLogState.warningLevel = 2;
  qpgWarn(0x8006, "w\n");
  qpgNotice(0x8006, "quiet\n");
  qpgLogState.warningLevel = 3;
  qpgNotice(0x8006, "loud\n");
  qpgLogState.warningLevel = -1;
  qpgWarn(0x8006, "hidden\n");
  qpgTrace(0x100000, "off\n");
  // The mask is compared bit by bit: 0x100000 matches its own bit, while 0x200000 shares none with
  // it and stays silent.
  qpgLogState.monitorMask = 0x100000;
  qpgTrace(0x100000, "on\n");
  qpgTrace(0x200000, "other\n");
  EXPECT_EQ(log.text(), "prog Warning: w\nprog Warning: loud\nprog MONITOR: on\n");
}

TEST(Reporting, ProgressPrintsChangesOnlyAndOnlyOnStandardError) {
  // Progress is compared with the last percentage shown, so a value left by an earlier test could
  // suppress the first output here.
  qpgResetLogState();
  testing::internal::CaptureStderr();
  qpgProgress(3, 7);
  qpgProgress(3, 7);
  qpgProgress(7, 7);
  std::string err = testing::internal::GetCapturedStderr();
  // 3 * 100 / 7 is 42 after truncation, and the repeated call adds nothing. The number is padded
  // to three columns, so with the percent sign it fills exactly the four columns that the
  // backspaces step over.
  EXPECT_EQ(err, "\b\b\b\b 42%\b\b\b\b100%");
  EXPECT_EQ(qpgLogState.lastProgress, 100);
  // A new operation starting at the remembered value prints nothing.
  testing::internal::CaptureStderr();
  qpgProgress(1, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  {
    LogCapture log;  // log stream is a file: no progress anywhere
    testing::internal::CaptureStderr();
    // Half done is 50, a changed percentage, so the silence is due to the log stream and not to
    // the remembered value.
    qpgProgress(1, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log.text(), "");
  }
}

TEST(Reporting, ProgressOfMillionsDoesNotOverflow) {
  qpgResetLogState();
  testing::internal::CaptureStderr();
  qpgProgress(40000000, 50000000);  // done * 100 passes 2^31
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\b\b\b\b 80%");
  testing::internal::CaptureStderr();
  // Here done * 100 would overflow 64 bits too, so widening the product is not enough to get the
  // percentage right.
  qpgProgress(INT64_MAX, INT64_MAX);  // even the largest counts give a percentage
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\b\b\b\b100%");
  qpgResetLogState();
}

TEST(Reporting, FatalWritesToTheLogFileAndStandardErrorThenExitsWithOne) {
  LogCapture log;
  // The hook turns the process exit into an exception that carries the status, so the test
  // survives and can read it.
  kqttest::installFatalThrow();
  qpgLogState.pendingLine = 1;
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    qpgFatal("Failed to %s\n", "go");
  } catch (const kqttest::FatalExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nprog Fatal: Failed to go\n");
  EXPECT_EQ(log.text(), "\nprog Fatal: Failed to go\n");
  // The leading newline in both texts belongs to the fatal message itself. Had the pending-line
  // rule been applied as well, a second newline would show and the flag would be 0.
  EXPECT_EQ(qpgLogState.pendingLine, 1);  // neither tested nor cleared
}

TEST(Reporting, FatalWithoutHookEndsTheProcess) {
  // The block runs in a child process, so its exit leaves the test runner alive and its reset does
  // not touch the state here. The pattern is searched for in the child's standard error.
  EXPECT_EXIT(
      {
        qpgResetLogState();
        qpgFatal("gone\n");
      },
      testing::ExitedWithCode(1), "Fatal: gone");
}

TEST(LogStream, StdoutAndStderrNamesCreateNoFiles) {
  kqttest::ScratchDir dir;
  // The log names are relative, so a file made by mistake would land in the scratch directory,
  // where the checks below look for it.
  kqttest::ScopedCwd cwd(dir.path());
  qpgResetLogState();
  EXPECT_EQ(qpgSetLogFile("stdout"), 0);
  EXPECT_EQ(qpgLogStream(), stdout);
  EXPECT_EQ(qpgSetLogFile("stderr"), 0);
  EXPECT_EQ(qpgLogStream(), stderr);
  EXPECT_FALSE(kqttest::exists(dir.at("stdout")));
  EXPECT_FALSE(kqttest::exists(dir.at("stderr")));
  // A longer name that begins with those letters is an ordinary file.
  EXPECT_EQ(qpgSetLogFile("stdout.log"), 0);
  qpgLogState.programName = "p";
  qpgError("to file\n");
  // The file is read back through a separate handle, so text still held in the stream's buffer
  // would be missed without this flush.
  std::fflush(qpgLogStream());
  EXPECT_EQ(kqttest::readFile(dir.at("stdout.log")), "p Error: to file\n");
  // The reset must follow the close at once, or the log state would still hold a closed stream.
  std::fclose(qpgLogStream());
  qpgResetLogState();
}

TEST(LogStream, UnopenableLogFileIsFatalOnStandardError) {
  kqttest::installFatalThrow();
  qpgLogState.programName = "p";
  testing::internal::CaptureStderr();
  EXPECT_THROW(qpgSetLogFile("/nonexistent-dir/x/log"), kqttest::FatalExit);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\np Fatal: Failed to open log file [/nonexistent-dir/x/log]\n");
  // With no log file open the log stream is standard error itself, and the message captured above
  // appears there once, not once for each destination.
  EXPECT_EQ(qpgLogStream(), stderr);
  qpgResetLogState();
}

TEST(Allocation, WrappersGiveBlocksAndReallocToZeroIsNoError) {
  void* block = qpgMalloc(16, "t");
  ASSERT_NE(block, nullptr);
  block = qpgRealloc(block, 64, "t");
  ASSERT_NE(block, nullptr);
  // Null is the expected answer for size zero and must not start the fatal sequence. The block is
  // neither used nor freed after this call.
  EXPECT_EQ(qpgRealloc(block, 0, "t"), nullptr);
  auto* zeroed = static_cast<unsigned char*>(qpgCalloc(8, 4, "t"));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(zeroed[i], 0);
  // Blocks from the wrappers are released with the ordinary free.
  std::free(zeroed);
  char* copy = qpgStrdup("abc", "t");
  EXPECT_STREQ(copy, "abc");
  std::free(copy);
  EXPECT_EQ(qpgStrdup(nullptr, "t"), nullptr);
}

TEST(Allocation, FailureMessagesFollowTheEdition) {
  struct Case {
    const kqt::Edition* edition;
    const char* expected;
  } cases[] = {
      {&kqt::kEditionHqm, "\np Fatal: Malloc failure in qgpAddFile\n"},
      {&kqt::kEditionConverterNewest,
       "\np Fatal: Malloc failure allocating 2147483647 bytes in qgpAddFile - Enough memory?\n"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    qpgLogState.programName = "p";
    kqt::qSetEdition(*c.edition);
    kqttest::installFatalThrow();
    testing::internal::CaptureStderr();
    // note: a request no allocator can meet.
    EXPECT_THROW(qpgMalloc(SIZE_MAX / 2, "qgpAddFile"), kqttest::FatalExit);
    // The fatal text goes to standard error as well; that copy is captured to keep the test output
    // quiet and then dropped, since the log holds the one compared.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.text(), c.expected);
    // The edition is shared by the whole process, so it is put back before the next case or test.
    kqt::qSetEdition(kqt::kEditionHqm);
  }
}

TEST(Reporting, NewestConverterNamesAnUnknownProgram) {
  LogCapture log;
  qpgLogState.programName.clear();
  kqt::qSetEdition(kqt::kEditionConverterNewest);
  qpgError("x\n");
  // With the name still empty, this edition prints the bare prefix, which leaves the space at the
  // start of " Error: y".
  kqt::qSetEdition(kqt::kEditionHqm);
  qpgError("y\n");
  EXPECT_EQ(log.text(), "<unknown program> Error: x\n Error: y\n");
}

}  // namespace
