// File bodies on named files, pipes and the standard streams: loading,
// writing with its commit, the empty-file refusal, wrong encodings, and
// failed writes and closes that must leave an old file as it was.
#include "pfile/pfbody.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "pfile/support/binfixture.h"
#include "pfile/support/modelfixture.h"
#include "pfile/pfbound.h"
#include "pfile/pfcheck.h"
#include "pfile/pfcount.h"
#include "pfile/pfnodes.h"
#include "util/flfile.h"
#include "util/flname.h"
#include "util/pgeneral.h"
#include "util/platform.h"

namespace {

namespace fs = std::filesystem;
using kqtbin::Bytes;

class BinBody : public kqtmodel::ModelTest {
 protected:
  void SetUp() override {
    kqtmodel::ModelTest::SetUp();
    dir_ = fs::temp_directory_path() / ("kqt-body-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    qflResetFaults();
    fs::remove_all(dir_);
    kqtmodel::ModelTest::TearDown();
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

Bytes slurp(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(BinBody, WriteThenLoadANamedFile) {
  kqtmodel::Log log;
  qpfFilePtr model(kqtbin::richGeometry());
  const std::string name = path("rich.hqm");
  ASSERT_EQ(qpfWriteFile(name.c_str(), model.get()), 0) << log.text();
  EXPECT_EQ(entries(), std::vector<std::string>{"rich.hqm"});
  qpfFile* loaded = nullptr;
  ASSERT_EQ(qpfLoadFile(name.c_str(), &loaded), 0) << log.text();
  qpfFilePtr back(loaded);
  EXPECT_EQ(back->stream, nullptr);
  EXPECT_STREQ(back->name, name.c_str());
  EXPECT_EQ(kqtbin::writeBody(back.get()), slurp(name));
  EXPECT_EQ(log.text(), "");
}

// A file just checked is written without a second check, to the same bytes
// as the plain write, through the same temporary name and commit.
TEST_F(BinBody, CheckedWriteGivesThePlainWritesBytes) {
  kqtmodel::Log log;
  qpfFilePtr plain(kqtbin::richGeometry());
  qpfFilePtr checked(kqtbin::richGeometry());
  ASSERT_EQ(qpfWriteFile(path("plain.hqm").c_str(), plain.get()), 0) << log.text();
  ASSERT_EQ(qpfCheckFile(checked.get()), 0);
  ASSERT_EQ(qpfWriteCheckedFile(path("checked.hqm").c_str(), checked.get()), 0) << log.text();
  EXPECT_EQ(entries(), (std::vector<std::string>{"checked.hqm", "plain.hqm"}));
  EXPECT_EQ(slurp(path("checked.hqm")), slurp(path("plain.hqm")));
  EXPECT_EQ(qpfWriteCheckedFile(path("x.hqm").c_str(), nullptr), -1);
}

// The root box a load gives is the box of what the check keeps: geometry the
// check removes (far from the rest) does not widen it, and it is the box a
// walk of the loaded model gives, signed zeros and all.
TEST_F(BinBody, LoadedRootBoxIsTheBoxOfTheKeptGeometry) {
  kqtmodel::Log log;
  qpfFilePtr model(qpfNewFile("box"));
  qpfPatch* patch = kqtmodel::onePatchFile(model.get());
  qpfGeometry* kept = qpfCreatePolygon();
  qpfAddVERTEX(kept, kqtmodel::vertexAt(-0.0f, 1, 2));
  qpfAddVERTEX(kept, kqtmodel::vertexAt(0.0f, 3, -0.0f));
  qpfAddVERTEX(kept, kqtmodel::vertexAt(1, -2, 0.0f));
  qpfAddGeometry(patch, kept);
  qpfGeometry* line = qpfCreatePolygon();  // two vertices: removed
  qpfAddVERTEX(line, kqtmodel::vertexAt(100, 100, 100));
  qpfAddVERTEX(line, kqtmodel::vertexAt(101, 100, 100));
  qpfAddGeometry(patch, line);
  qpfGeometry* empty = qpfCreatePmesh();  // no faces: removed
  for (int i = 0; i < 3; ++i) qpfAddVERTEX(empty, kqtmodel::vertexAt(-50, -50, static_cast<float>(-50 - i)));
  qpfAddCList(empty, qpfCreateCList(3, 0));
  qpfAddGeometry(patch, empty);
  qpfGeometry* spheres = qpfCreateSphere();
  qpfSphereNode* node = qpfCreateSphereNode();
  const float centre[3] = {2, 0, 0};
  qpfSetSphereNodeData(node, 0.5f, centre);
  qpfAddSphere(spheres, node);
  qpfAddGeometry(patch, spheres);
  const Bytes bytes = kqtbin::writeBody(model.get());
  qpfFile* loaded = nullptr;
  ASSERT_EQ(qpfLoadFileHandle(qflOpenMemory(bytes.data(), bytes.size(), "box"), "box", &loaded), 0) << log.text();
  qpfFilePtr back(loaded);
  ASSERT_NE(back->bound, nullptr);
  qpfBound walked{};
  ASSERT_EQ(qpfGetFileBBox(&walked, back.get()), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::signbit(back->bound->minimum[i]), std::signbit(walked.minimum[i])) << i;
    EXPECT_EQ(back->bound->minimum[i], walked.minimum[i]) << i;
    EXPECT_EQ(back->bound->maximum[i], walked.maximum[i]) << i;
  }
  EXPECT_EQ(back->bound->maximum[0], 2.5f);
  EXPECT_EQ(back->bound->maximum[2], 2.0f);
  EXPECT_EQ(back->bound->minimum[2], -0.5f);
  qpfBound sphere{};
  ASSERT_EQ(qpfGetFileBSphere(&sphere, back.get()), 0);
  EXPECT_EQ(back->bound->radius, sphere.radius);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(back->bound->centre[i], sphere.centre[i]) << i;
}

// A polygon of three points at the given corners, added to patch.
void addTriangle(qpfPatch* patch, const float (&corners)[3][3]) {
  qpfGeometry* g = qpfCreatePolygon();
  for (const auto& c : corners) qpfAddVERTEX(g, kqtmodel::vertexAt(c[0], c[1], c[2]));
  qpfAddGeometry(patch, g);
}

// While a record is marked as loaded, the box and the counts its load kept
// are bit for bit those of a walk and a recount of the loaded model, for
// every geometry kind, for files the check repairs, for signed zeros and
// NaN; unmarked, or read into a record that held geometry, nothing is given.
TEST_F(BinBody, LoadedBoxAndCountsStandForTheModelWhileMarked) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    qpfFile* (*build)();
  };
  const Case cases[] = {
      {"every kind", [] { return kqtbin::richGeometry(); }},
      {"materials only", [] { return kqtbin::richMaterials(); }},
      {"repaired: far degenerate polygon and empty patch",
       [] {
         qpfFile* f = kqtbin::richGeometry();
         qpfAddGeometry(kqtbin::simplePatch(f), kqtmodel::withVertices(qpfCreatePolygon(), 2));
         (void)kqtbin::simplePatch(f);
         return f;
       }},
      {"signed zeros over two geometries",
       [] {
         qpfFile* f = qpfNewFile("zeros");
         qpfPatch* patch = kqtmodel::onePatchFile(f);
         addTriangle(patch, {{0.0f, 1, 1}, {1, 0.0f, 1}, {1, 1, -0.0f}});
         addTriangle(patch, {{-0.0f, 1, 1}, {1, -0.0f, 1}, {1, 1, 0.0f}});
         return f;
       }},
      {"NaN co-ordinates",
       [] {
         qpfFile* f = qpfNewFile("nan");
         qpfPatch* patch = kqtmodel::onePatchFile(f);
         addTriangle(patch, {{kNaN, 1, 1}, {2, kNaN, 1}, {1, 1, kNaN}});
         addTriangle(patch, {{kNaN, kNaN, kNaN}, {3, -4, 5}, {kNaN, 0, 0}});
         return f;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qpfFilePtr model(c.build());
    const Bytes bytes = kqtbin::writeBody(model.get());
    int result = -9;
    qpfFilePtr loaded = kqtbin::readChecked(bytes, &result);
    ASSERT_EQ(result, 0);
    float minimum[3] = {7, 7, 7};
    float maximum[3] = {7, 7, 7};
    EXPECT_FALSE(qpfGetLoadedBBox(loaded.get(), minimum, maximum));
    EXPECT_EQ(minimum[0], 7.0f);
    qpfMarkFileAsLoaded(loaded.get(), true);
    EXPECT_TRUE(qpfFileIsAsLoaded(loaded.get()));
    ASSERT_TRUE(qpfGetLoadedBBox(loaded.get(), minimum, maximum));
    qpfBound walked{};
    ASSERT_EQ(qpfGetFileBBox(&walked, loaded.get()), 0);
    EXPECT_EQ(std::memcmp(minimum, walked.minimum, sizeof minimum), 0);
    EXPECT_EQ(std::memcmp(maximum, walked.maximum, sizeof maximum), 0);
    int32_t kept[kqpfCountSlots];
    std::memcpy(kept, loaded->counts, sizeof kept);
    ASSERT_EQ(qpfCountFileContent(loaded.get()), 0);
    for (int slot = 0; slot < kqpfCountSlots; ++slot) EXPECT_EQ(kept[slot], loaded->counts[slot]) << "slot " << slot;
    qpfMarkFileAsLoaded(loaded.get(), false);
    EXPECT_FALSE(qpfGetLoadedBBox(loaded.get(), minimum, maximum));
  }

  // A body read into a record that already held geometry: the read's box
  // leaves that geometry out, so none is given.
  qpfFilePtr model(kqtbin::richGeometry());
  const Bytes bytes = kqtbin::writeBody(model.get());
  qpfFilePtr joined(qpfOpenFileHandle(qflOpenMemory(bytes.data(), bytes.size(), "j"), "j"));
  ASSERT_NE(joined, nullptr);
  addTriangle(kqtmodel::onePatchFile(joined.get()), {{-900, 0, 0}, {0, 900, 0}, {0, 0, 900}});
  ASSERT_EQ(qpfGetFileBody(joined.get()), 0);
  qpfMarkFileAsLoaded(joined.get(), true);
  float minimum[3];
  float maximum[3];
  EXPECT_FALSE(qpfGetLoadedBBox(joined.get(), minimum, maximum));
}

TEST_F(BinBody, LoadFailuresGiveNoRecord) {
  kqtmodel::Log log;
  qpfFile* loaded = reinterpret_cast<qpfFile*>(1);
  EXPECT_EQ(qpfLoadFile(path("missing.hqm").c_str(), &loaded), -1);
  EXPECT_EQ(loaded, nullptr);
  // A file holding only a header and the END block reads but has no content.
  const Bytes empty = kqtbin::kwl(kqtbin::cat({kqtbin::headerBlk(), kqtbin::endBlk()}));
  std::ofstream(path("empty.hqm"), std::ios::binary)
      .write(reinterpret_cast<const char*>(empty.data()), static_cast<std::streamsize>(empty.size()));
  EXPECT_EQ(qpfLoadFile(path("empty.hqm").c_str(), &loaded), -1);
  EXPECT_EQ(loaded, nullptr);
  EXPECT_EQ(qpgLogState.lastError, kErrEmptyFile);
  // A text file is refused by its magic.
  std::ofstream(path("text.rqm")) << "MRV-RWL2\n";
  EXPECT_EQ(qpfLoadFile(path("text.rqm").c_str(), &loaded), -1);
  EXPECT_NE(log.text().find("is not kwl v2.0 format"), std::string::npos);
}

TEST_F(BinBody, EmptyFileIsNotWritten) {
  kqtmodel::Log log;
  qpfFilePtr model(qpfNewFile("degenerate.hqm"));
  qpfAddGeometry(kqtbin::simplePatch(model.get()), kqtmodel::withVertices(qpfCreatePolygon(), 2));
  const std::string name = path("out.hqm");
  EXPECT_EQ(qpfWriteFile(name.c_str(), model.get()), -1);
  EXPECT_EQ(qpgLogState.lastError, kErrEmptyFile);
  EXPECT_EQ(log.text(), "prog Error: Attmept to write empty file [" + name + "].\n");
  EXPECT_TRUE(entries().empty());
}

TEST_F(BinBody, WrongEncodings) {
  kqtmodel::Log log;
  qpfFilePtr model(kqtbin::richGeometry());
  Bytes sink;
  qpfFilePtr text(qpfCreateFileHandle(qflOpenMemoryWrite(&sink), "out.rqm", 0, kqpfTypeText2));
  EXPECT_EQ(qpfPutFileBody(text.get(), model.get()), -1);
  EXPECT_EQ(qpgLogState.lastError, kErrWrongState);
  EXPECT_NE(log.text().find("prog Error: File out.rqm is of wrong type for qpfPutFileBody."),
            std::string::npos);
  EXPECT_TRUE(sink.empty());
  qpfSetFileType(model.get(), kqpfTypeText2);
  EXPECT_EQ(qpfGetFileBody(model.get()), -1);
  EXPECT_NE(log.text().find("File [rich.hqm] is of wrong type for qpfGetFileBody."), std::string::npos);
}

// Fail the n-th write request or the close, n rising until the write
// succeeds: every failure is -1, the old file is intact and no temporary
// file remains.
TEST_F(BinBody, FailedWriteOrCloseKeepsTheOldFile) {
  const std::string name = path("model.hqm");
  std::ofstream(name, std::ios::binary) << "old contents";
  qpfFilePtr model(kqtbin::richGeometry());
  for (const bool failClose : {false, true}) {
    for (int64_t n = 1;; ++n) {
      kqtmodel::Log log;
      qflResetFaults();
      if (failClose) {
        qflSetWriteFault(0, n);
      } else {
        qflSetWriteFault(n, 0);
      }
      const int result = qpfWriteFile(name.c_str(), model.get());
      qflResetFaults();
      EXPECT_EQ(entries(), std::vector<std::string>{"model.hqm"}) << n;
      if (result == 0) break;
      EXPECT_EQ(result, -1);
      const Bytes old = slurp(name);
      EXPECT_EQ(std::string(old.begin(), old.end()), "old contents") << n;
      ASSERT_LT(n, 50);
    }
    EXPECT_EQ(slurp(name), kqtbin::writeBody(model.get()));
    std::ofstream(name, std::ios::binary) << "old contents";
  }
}

TEST_F(BinBody, FailedRenameOrReadOnlyTargetKeepsTheOldFile) {
  kqtmodel::Log log;
  const std::string name = path("model.hqm");
  std::ofstream(name, std::ios::binary) << "old contents";
  qpfFilePtr model(kqtbin::richGeometry());
  qsysSetRenameFault(1);
  EXPECT_EQ(qpfWriteFile(name.c_str(), model.get()), -1);
  qsysSetRenameFault(0);
  EXPECT_EQ(entries(), std::vector<std::string>{"model.hqm"});
  const Bytes old = slurp(name);
  EXPECT_EQ(std::string(old.begin(), old.end()), "old contents");
  // A target its owner may not write is left alone, as an open would.
  fs::permissions(name, fs::perms::owner_read);
  EXPECT_EQ(qpfWriteFile(name.c_str(), model.get()), -1);
  EXPECT_EQ(entries(), std::vector<std::string>{"model.hqm"});
  fs::permissions(name, fs::perms::owner_all);
  EXPECT_EQ(qpfWriteFile(name.c_str(), model.get()), 0);
  EXPECT_EQ(slurp(name), kqtbin::writeBody(model.get()));
}

// The tool runtime writes to a temporary name of its own (the first free
// "base.N" beside the output) and commits it itself: writing there leaves
// exactly that file, and a failed write leaves no file at all.
TEST_F(BinBody, WritingToTheRuntimesTemporaryName) {
  kqtmodel::Log log;
  const std::string final = path("model.hqm");
  std::ofstream(final, std::ios::binary) << "old contents";
  qpfFilePtr model(kqtbin::richGeometry());
  const std::optional<std::string> temp = qflTempName(final.c_str());
  ASSERT_TRUE(temp.has_value());
  qflSetWriteFault(1, 0);
  EXPECT_EQ(qpfWriteFile(temp->c_str(), model.get()), -1);
  qflResetFaults();
  EXPECT_EQ(entries(), std::vector<std::string>{"model.hqm"});
  EXPECT_EQ(qpfWriteFile(temp->c_str(), model.get()), 0);
  EXPECT_EQ(entries(), (std::vector<std::string>{"model.0", "model.hqm"}));
  EXPECT_EQ(slurp(*temp), kqtbin::writeBody(model.get()));
}

// A named pipe given as the output is written through, not replaced by a
// regular file renamed over it.
TEST_F(BinBody, NamedPipeTargetIsWrittenInPlace) {
  qpfFilePtr model(kqtbin::richGeometry());
  const Bytes expected = kqtbin::writeBody(model.get());
  const std::string name = path("pipe.hqm");
  ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
  // The read end opens without waiting for a writer, so a write that went
  // elsewhere shows as nothing received instead of a hang.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  std::atomic<bool> done{false};
  int result = -9;
  std::thread writer([&] {
    result = qpfWriteFile(name.c_str(), model.get());
    done = true;
  });
  Bytes received;
  uint8_t buffer[4096];
  for (bool last = false;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      received.insert(received.end(), buffer, buffer + n);
      continue;
    }
    if (last) break;
    if (done) last = true;
    if (!last) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  writer.join();
  ::close(fd);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(received, expected);
  EXPECT_TRUE(fs::is_fifo(name));
  EXPECT_EQ(entries(), std::vector<std::string>{"pipe.hqm"});
}

// The shipped files load (reader and check) and rewrite byte for byte.
TEST_F(BinBody, ShippedFilesRewriteByteForByte) {
  struct Shipped {
    const char* name;
    int objects;
    int ramps;
    int precision;
  };
  const Shipped files[] = {{"sky.hqv", 0, 1, 0},
                           {"triangle.hqm", 1, 0, 0},
                           {"rich.hqm", 2, 0, 0},
                           {"rich-double.hqm", 2, 0, 1},
                           {"rich.hqv", 0, 1, 0}};
  for (const Shipped& s : files) {
    kqtmodel::Log log;
    const std::string name = std::string(KQT_TEST_DATA) + "/pfile/binary/" + s.name;
    const Bytes original = slurp(name);
    ASSERT_FALSE(original.empty()) << name;
    int result = -9;
    qpfFilePtr body = kqtbin::readBody(original, &result);
    ASSERT_EQ(result, 0) << s.name << log.text();
    EXPECT_EQ(kqtbin::writeBody(body.get(), s.precision), original) << s.name;
    qpfFile* loaded = nullptr;
    ASSERT_EQ(qpfLoadFile(name.c_str(), &loaded), 0) << s.name << log.text();
    qpfFilePtr checked(loaded);
    EXPECT_EQ(qpfGetFileNoObjects(checked.get()), s.objects) << s.name;
    EXPECT_EQ(qpfGetFileNoRamps(checked.get()), s.ramps) << s.name;
    EXPECT_EQ(log.text(), "") << s.name;
  }
}

// Written into a pipe by one thread, read from it by another: the stream
// cannot seek, and the bytes come back the same.
TEST_F(BinBody, ThroughAPipe) {
  qpfFilePtr model(kqtbin::richGeometry());
  const Bytes expected = kqtbin::writeBody(model.get());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int writeResult = -9;
  std::thread writer([&] {
    FILE* out = ::fdopen(fds[1], "wb");
    qpfFile* record = qpfCreateFileHandle(qflOpenStream(out, true, "pipe"), "pipe", 0, kqpfTypeBinary2);
    writeResult = qpfPutFileBody(record, model.get());
    qpfFreeFile(record);
    std::fclose(out);
  });
  FILE* in = ::fdopen(fds[0], "rb");
  qpfFile* loaded = nullptr;
  const int readResult = qpfLoadFileHandle(qflOpenStream(in, false, "pipe"), "pipe", &loaded);
  writer.join();
  std::fclose(in);
  EXPECT_EQ(writeResult, 0);
  ASSERT_EQ(readResult, 0);
  qpfFilePtr back(loaded);
  EXPECT_EQ(kqtbin::writeBody(back.get()), expected);
}

// A child reads its standard input and writes its standard output, both
// pipes: a file this writer produced comes back byte for byte.
TEST_F(BinBody, StandardInputToStandardOutput) {
  qpfFilePtr model(kqtbin::richGeometry());
  const Bytes original = kqtbin::writeBody(model.get());
  int in[2];
  int out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    qpfFile* loaded = nullptr;
    int status = qpfLoadFile(nullptr, &loaded) == 0 ? 0 : 2;
    if (status == 0 && qpfWriteFile(nullptr, loaded) != 0) status = 3;
    std::fflush(stdout);
    ::_exit(status);
  }
  ::close(in[0]);
  ::close(out[1]);
  ASSERT_EQ(::write(in[1], original.data(), original.size()), static_cast<ssize_t>(original.size()));
  ::close(in[1]);
  Bytes echoed;
  uint8_t buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    echoed.insert(echoed.end(), buffer, buffer + n);
  ::close(out[0]);
  int status = -1;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(echoed, original);
}

}  // namespace
