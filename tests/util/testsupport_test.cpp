// The common test support: a log capture puts the reporting record back, so
// one test's levels, stream or name cannot leak into the next, and a scratch
// directory goes away even when a test took its write permission.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/logcapture.h"
#include "support/scratch.h"
#include "util/pgeneral.h"

namespace {

using kqttest::LogCapture;
using kqttest::LogStart;

TEST(LogCapture, PutsTheWholeRecordBackAndKeepsTheLastError) {
  for (LogStart start : {LogStart::fresh, LogStart::kept}) {
    qpgResetLogState();
    qpgSetProgramName("outer");
    qpgLogState.warningLevel = 3;
    qpgLogState.monitorMask = 0x10;
    {
      LogCapture capture(start);
      EXPECT_EQ(qpgLogState.programName, start == LogStart::fresh ? "prog" : "outer");
      EXPECT_EQ(qpgLogState.warningLevel, start == LogStart::fresh ? 1 : 3);
      qpgLogState.warningLevel = -1;
      qpgLogState.monitorMask = 0xff;
      qpgSetProgramName("inner");
      qpgFail(0x2001, "gone\n");
      EXPECT_EQ(capture.text(), "inner Error: gone\n");
      EXPECT_EQ(capture.text(), "inner Error: gone\n");  // reading does not consume
    }
    EXPECT_EQ(qpgLogState.programName, "outer");
    EXPECT_EQ(qpgLogState.errorLevel, 1);
    EXPECT_EQ(qpgLogState.warningLevel, 3);
    EXPECT_EQ(qpgLogState.monitorMask, 0x10u);
    EXPECT_EQ(qpgLogState.logStream, nullptr);
    EXPECT_EQ(qpgLogState.lastError, 0x2001);
  }
  qpgResetLogState();
}

TEST(LogCapture, NestedCapturesEachSeeTheirOwnText) {
  LogCapture outer;
  qpgPrint("a\n");
  {
    LogCapture inner(LogStart::kept);
    qpgPrint("b\n");
    EXPECT_EQ(inner.text(), "b\n");
  }
  qpgPrint("c\n");
  EXPECT_EQ(outer.text(), "a\nc\n");
}

TEST(ScratchDir, RemovesContentWhoseWritePermissionWasTaken) {
  std::string path;
  {
    kqttest::ScratchDir dir;
    path = dir.path();
    dir.write("locked/deep/file", "x");
    EXPECT_EQ(kqttest::readFile(dir / "locked/deep/file"), "x");
    ASSERT_EQ(::chmod(dir.at("locked/deep").c_str(), 0500), 0);
    ASSERT_EQ(::chmod(dir.at("locked").c_str(), 0500), 0);
  }
  EXPECT_FALSE(kqttest::exists(path));
}

}  // namespace
