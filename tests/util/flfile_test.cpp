// File handle and value I/O: byte order with and without swapping, short
// reads and writes with their texts and codes, memory and pipe backing, the
// standard streams, path creation on open and the write fault injection.
#include "util/flfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "util/edition.h"
#include "util/flread.h"
#include "util/flwrite.h"
#include "util/support/utilfixture.h"

namespace {

using kqttest::LogCapture;
using kqttest::ScratchDir;
using Bytes = std::vector<uint8_t>;

// Writes one value of each kind into a memory sink and returns the bytes: 1 + 2 + 4 + 4 + 8 + 2 =
// 21. The byte tables and the read-back test below rest on this order and these values, so a
// change here has to be carried into both.
Bytes writeAll(int swap) {
  Bytes sink;
  qflFile* f = qflOpenMemoryWrite(&sink, "mem");
  qflSetSwap(f, swap);
  // 0x1ff does not fit a byte: only its low eight bits, 0xff, reach the sink, and the count
  // returned is still 1.
  EXPECT_EQ(qflWriteU8(f, 0x1ff), 1);
  EXPECT_EQ(qflWrite16(f, 0x1234), 2);
  EXPECT_EQ(qflWrite32(f, 0x01020304), 4);
  EXPECT_EQ(qflWriteFloat(f, 1.0f), 4);
  EXPECT_EQ(qflWrite64(f, 2.0), 8);
  EXPECT_EQ(qflWriteBytes(f, "ab", 2), 2);
  // The handle writes into the local vector through its address, so it is closed before the vector
  // is handed back.
  EXPECT_EQ(qflClose(f), 0);
  return sink;
}

TEST(ValueIO, LittleEndianUnlessSwapped) {
  // 1.0f is 0x3f800000, hence 00 00 80 3f with the low byte first. 2.0 has a single non-zero byte,
  // the top one 0x40, which comes last here and first in the swapped table.
  const Bytes plain = {0xff, 0x34, 0x12, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x80, 0x3f,
                       0,    0,    0,    0,    0,    0,    0,    0x40, 'a',  'b'};
  const Bytes swapped = {0xff, 0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0x3f, 0x80, 0x00, 0x00,
                         0x40, 0,    0,    0,    0,    0,    0,    0,    'a',  'b'};
  EXPECT_EQ(writeAll(0), plain);
  EXPECT_EQ(writeAll(7), swapped);  // any non-zero flag swaps; raw bytes never do
}

TEST(ValueIO, ReadsBackWhatWasWrittenWithTheSameFlag) {
  for (int swap : {0, 1}) {
    Bytes bytes = writeAll(swap);
    qflFile* f = qflOpenMemory(bytes.data(), bytes.size());
    qflSetSwap(f, swap);
    uint8_t b = 0;
    uint16_t h = 0;
    int32_t i = 0;
    float x = 0;
    double d = 0;
    char raw[2];
    ASSERT_EQ(qflRead8(f, &b), 0);
    ASSERT_EQ(qflRead16(f, &h), 0);
    ASSERT_EQ(qflRead32(f, &i), 0);
    ASSERT_EQ(qflReadFloat(f, &x), 0);
    ASSERT_EQ(qflReadDouble(f, &d), 0);
    ASSERT_EQ(qflReadBytes(f, raw, 2), 0);
    EXPECT_EQ(b, 0xff);
    EXPECT_EQ(h, 0x1234);
    EXPECT_EQ(i, 0x01020304);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(d, 2.0);
    EXPECT_EQ(std::memcmp(raw, "ab", 2), 0);
    EXPECT_EQ(qflTell(f), 21);
    EXPECT_EQ(qflBytesLeft(f), 0);
    EXPECT_EQ(qflClose(f), 0);
  }
}

TEST(ValueIO, ArraysAndRealConversions) {
  Bytes sink;
  qflFile* w = qflOpenMemoryWrite(&sink);
  // The reads further down must follow this layout: three 16-bit values (6 bytes), two floats (8),
  // two doubles (16), then one real of each width (4 + 8).
  for (int v : {1, 2, 3}) qflWrite16(w, v);
  qflWriteFloat(w, 0.5f);
  qflWriteFloat(w, -1.5f);
  qflWrite64(w, 0.25);
  qflWrite64(w, 1e300);
  // The middle argument picks the stored width: 0 writes a float of 4 bytes, 1 widens the same
  // value to a double of 8.
  EXPECT_EQ(qflWriteReal(w, 0, 0.5f), 4);
  EXPECT_EQ(qflWriteReal(w, 1, 0.5f), 8);
  ASSERT_EQ(qflClose(w), 0);
  EXPECT_EQ(sink.size(), 6u + 8u + 16u + 12u);
  qflFile* r = qflOpenMemory(sink.data(), sink.size());
  uint16_t halves[3];
  ASSERT_EQ(qflRead16Array(r, 3, halves), 0);
  EXPECT_EQ(halves[2], 3);
  double wide[2];
  ASSERT_EQ(qflReadFloatToDoubleArray(r, 2, wide), 0);
  EXPECT_EQ(wide[0], 0.5);
  EXPECT_EQ(wide[1], -1.5);
  float narrow[2];
  ASSERT_EQ(qflReadDoubleToFloatArray(r, 2, narrow), 0);
  EXPECT_EQ(narrow[0], 0.25f);
  // 1e300 lies far beyond the range of a float, so narrowing gives infinity while the read itself
  // still returns 0.
  EXPECT_TRUE(std::isinf(narrow[1]));
  float real = 0;
  ASSERT_EQ(qflReadFloat(r, &real), 0);
  ASSERT_EQ(qflReadDoubleToFloat(r, &real), 0);
  EXPECT_EQ(real, 0.5f);
  qflClose(r);
}

TEST(ValueIO, ShortReadReportsNameAndPosition) {
  LogCapture log;
  const uint8_t one[] = {7};
  qflFile* f = qflOpenMemory(one, 1, "tiny.hqm");
  uint16_t v = 0;
  // Two bytes are wanted and one is there. The single byte is consumed before the failure is
  // noticed, which is why the message says position 1 and not 0.
  EXPECT_EQ(qflRead16(f, &v), -1);
  EXPECT_EQ(qpgLogState.lastError, 0x2001);
  EXPECT_EQ(log.text(), "prog Error: File [tiny.hqm] position 1, Read failure\n");
  // Level -1 silences the report but not the result: the next read still returns -1 and the log
  // keeps just the first message.
  qpgLogState.errorLevel = -1;
  EXPECT_EQ(qflRead32Array(f, 2, &v), -1);
  EXPECT_EQ(log.text(), "prog Error: File [tiny.hqm] position 1, Read failure\n");
  // A count whose byte size overflows is a short read, not an overrun.
  EXPECT_EQ(qflRead64Array(f, SIZE_MAX / 4, &v), -1);
  qflClose(f);
}

TEST(ValueIO, ShortWriteReportsAndCloseFails) {
  LogCapture log;
  Bytes sink;
  qflFile* f = qflOpenMemoryWrite(&sink, "out.hqm");
  qflResetFaults();
  // The first argument counts writes and the second closes, with 0 leaving that kind alone. So (2,
  // 0) lets the first write through and fails from the second on; the third write below fails as
  // well.
  qflSetWriteFault(2, 0);
  EXPECT_EQ(qflWrite32(f, 1), 4);
  EXPECT_EQ(qflWrite32(f, 2), -1);
  EXPECT_EQ(qpgLogState.lastError, 0x2002);
  EXPECT_EQ(log.text(), "prog Error: File [out.hqm] write failue\nNo space left on device\n");
  qpgLogState.errorLevel = -1;
  EXPECT_EQ(qflWrite16(f, 3), 0);  // the bytes actually written when not reporting
  // Unlike the plain writers, which return the bytes written once reporting is off, a failed print
  // gives -1.
  EXPECT_EQ(qflPrintf(f, "x%d", 1), -1);
  EXPECT_EQ(qflClose(f), -1);  // a failed write never closes as success
  EXPECT_EQ(sink.size(), 4u);
  // The fault setting belongs to no single handle. Left in place, it would fail the writes of
  // whichever test runs next.
  qflResetFaults();
}

TEST(FaultInjection, FailsTheNthCloseAndCounts) {
  qflResetFaults();
  Bytes sink;
  qflFile* a = qflOpenMemoryWrite(&sink);
  // Two handles share one sink to show that the counters span handles: one write on each makes 2,
  // and the close of the second handle is close number 2, the one set to fail.
  qflFile* b = qflOpenMemoryWrite(&sink);
  qflWriteU8(a, 1);
  qflWriteU8(b, 2);
  EXPECT_EQ(qflWriteCount(), 2);
  qflSetWriteFault(0, 2);
  EXPECT_EQ(qflClose(a), 0);
  EXPECT_EQ(qflClose(b), -1);
  EXPECT_EQ(qflCloseCount(), 2);
  qflResetFaults();
  EXPECT_EQ(qflWriteCount(), 0);
}

TEST(FaultInjection, EveryFailingWriteOrCloseIsSeenUntilTheRunCompletes) {
  // The I/O-error loop: fail the Nth write (then the Nth close) with N rising
  // until a run writes everything; every earlier run must report failure.
  auto run = [](std::vector<uint8_t>* sink) {
    qflFile* f = qflOpenMemoryWrite(sink);
    bool ok = qflWrite32(f, 1) == 4;
    // The call stands left of "&& ok" so that it runs even after an earlier write failed. The
    // other way round, the short circuit would skip it and the number of writes per run would vary
    // with the fault.
    ok = qflWriteFloat(f, 2.0f) == 4 && ok;
    ok = qflWriteBytes(f, "abc", 3) == 3 && ok;
    ok = qflPrintf(f, "%d", 42) == 2 && ok;
    return qflClose(f) == 0 && ok;
  };
  LogCapture log;
  qpgLogState.errorLevel = -1;
  for (int closing = 0; closing < 2; ++closing) {
    int64_t n = 1;
    for (;; ++n) {
      // Counting starts again for each run; otherwise the writes of the previous run would be
      // included and the nth write would no longer be the nth of this one.
      qflResetFaults();
      qflSetWriteFault(closing ? 0 : n, closing ? n : 0);
      std::vector<uint8_t> sink;
      if (run(&sink)) break;
      // Stops the loop if no run ever succeeds. Normally writes fail for n = 1 to 4 and pass at 5,
      // closes fail at 1 and pass at 2.
      ASSERT_LT(n, 100);
    }
    EXPECT_EQ(n, closing ? 2 : 5);  // four writes (one close) fail first, then all pass
  }
  qflResetFaults();
}

TEST(Handle, NamedFilesPrintfGetcAndSkip) {
  ScratchDir dir;
  std::string name = dir.at("t.txt");
  qflFile* w = qflOpen(name.c_str(), "wb", 0);
  ASSERT_NE(w, nullptr);
  // 600 letters, a space, one digit and a newline make 603, so a long result has to come out
  // whole.
  EXPECT_EQ(qflPrintf(w, "%s %d\n", std::string(600, 'q').c_str(), 5), 603);
  EXPECT_EQ(qflTell(w), 603);
  EXPECT_EQ(qflClose(w), 0);
  qflFile* r = qflOpen(name.c_str(), "rb", 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->name, name);
  EXPECT_EQ(qflBytesLeft(r), 603);
  EXPECT_EQ(qflSkip(r, 600), 0);
  EXPECT_EQ(qflGetc(r), ' ');
  EXPECT_EQ(qflGetc(r), '5');
  EXPECT_EQ(qflGetc(r), '\n');
  EXPECT_EQ(qflGetc(r), EOF);
  EXPECT_EQ(qflSkip(r, 1), -1);
  EXPECT_EQ(qflClose(r), 0);
  EXPECT_EQ(qflOpen(dir.at("missing").c_str(), "rb", 0), nullptr);
}

TEST(Handle, KwlLineReadsThroughItsOwnBuffer) {
  kqt::qSetEdition(kqt::kEditionKwl);
  ScratchDir dir;
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += static_cast<char>(i * 7);
  dir.write("big", bytes);
  qflFile* r = qflOpen(dir.at("big").c_str(), "rb", 0);
  // The edition matters at the open only: the handle keeps its buffer after the switch back.
  // Restoring it before the assertion means a failed open cannot leave the kwl edition set for
  // later tests.
  kqt::qSetEdition(kqt::kEditionHqm);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->readBuffer.size(), 8192u);
  EXPECT_EQ(r->fileSize, 20000);
  std::string back(20000, '\0');
  // The three reads end at 3, 10003 and 20000. The second starts inside the first 8192 bytes and
  // crosses that edge, and the third crosses the next one at 16384, so buffered and fresh bytes
  // must join without a gap.
  ASSERT_EQ(qflReadBytes(r, back.data(), 3), 0);
  ASSERT_EQ(qflReadBytes(r, back.data() + 3, 10000), 0);
  ASSERT_EQ(qflReadBytes(r, back.data() + 10003, 9997), 0);
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(qflGetc(r), EOF);
  qflClose(r);
}

TEST(Handle, PipesNeedNoSeeking) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FILE* writeEnd = fdopen(fds[1], "wb");
  FILE* readEnd = fdopen(fds[0], "rb");
  qflFile* w = qflOpenStream(writeEnd, true, "pipe");
  qflWrite32(w, 0x11223344);
  qflWriteBytes(w, "zz", 2);
  EXPECT_EQ(qflClose(w), 0);  // a given stream is not closed
  // Closed before anything is read, so that the reader meets an end of data instead of waiting.
  // The six bytes fit in the pipe, which lets one thread write them all first.
  std::fclose(writeEnd);
  qflFile* r = qflOpenStream(readEnd, false, "pipe");
  EXPECT_EQ(qflBytesLeft(r), -1);  // unknown on a pipe
  int32_t v = 0;
  ASSERT_EQ(qflRead32(r, &v), 0);
  EXPECT_EQ(v, 0x11223344);
  EXPECT_EQ(qflSkip(r, 2), 0);
  // A pipe has no position to ask for, so this is the handle's own count: 4 bytes read plus 2
  // skipped.
  EXPECT_EQ(qflTell(r), 6);
  qflClose(r);
  std::fclose(readEnd);
}

TEST(Handle, StandardStreamsStayOpen) {
  // With no name the mode picks the stream: reading gives stdin, writing gives stdout.
  qflFile* in = qflOpen(nullptr, "rb", 0);
  qflFile* out = qflOpen(nullptr, "wb", 0);
  EXPECT_EQ(in->name, "stdin");
  EXPECT_EQ(in->stream, stdin);
  EXPECT_EQ(out->name, "stdout");
  EXPECT_EQ(out->stream, stdout);
  EXPECT_EQ(qflClose(in), 0);
  EXPECT_EQ(qflClose(out), 0);
  // fcntl returns -1 on a closed descriptor, so any other value shows that standard output
  // survived the close.
  EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1);
}

TEST(Handle, NullHandleIsReported) {
  LogCapture log;
  EXPECT_EQ(qflClose(nullptr), -1);
  EXPECT_EQ(qpgLogState.lastError, 0x1001);
  EXPECT_EQ(log.text(), "prog Error: Null pointer given to qflClose\n");
}

TEST(Handle, OpenForWritingOffersMissingDirectories) {
  struct Case {
    const kqt::Edition* edition;
    const char* answers;
    bool opened;
  } cases[] = {
      {&kqt::kEditionHqm, "yy", true},
      {&kqt::kEditionHqm, "n", false},
      {&kqt::kEditionHqm, "y", false},   // end of input at the second question
      {&kqt::kEditionKwl, "yy", false},  // the kwl line never creates paths
  };
  for (const Case& c : cases) {
    // Each case needs a fresh directory: once the first had made a and a/b, no later case would be
    // asked anything. Two directories are missing, so opening takes two yes answers.
    ScratchDir dir;
    kqt::qSetEdition(*c.edition);
    kqttest::ConsoleInput input(c.answers);
    testing::internal::CaptureStdout();
    qflFile* f = qflOpen(dir.at("a/b/out.hqm").c_str(), "wb", 0);
    std::string prompts = testing::internal::GetCapturedStdout();
    // Set back before the checks, since the edition is global and outlives the test.
    kqt::qSetEdition(kqt::kEditionHqm);
    EXPECT_EQ(f != nullptr, c.opened) << c.answers;
    if (c.edition == &kqt::kEditionHqm) {
      // Position 0 means that the outermost missing directory is the first thing asked about.
      EXPECT_EQ(prompts.find("Create path [" + dir.at("a") + "] (y/n) ? "), 0u);
    }
    if (f != nullptr) {
      EXPECT_EQ(qflClose(f), 0);
    }
  }
}

}  // namespace
