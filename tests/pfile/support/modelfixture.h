// Shared helpers of the model tests: the log stream captured in memory, a
// fatal exit that throws, small model builders and a test base that checks
// every vertex went back to the pool.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "pfile/pfmodel.h"

namespace kqtmodel {

// Makes the log stream a temporary file for one scope (program name "prog",
// levels as at load time); text() gives what was written so far.
class Log {
 public:
  Log();
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  std::string text() const;

 private:
  FILE* file_;
};

// Thrown by the fatal exit hook while a FatalThrows is alive.
struct Fatal {
  int status;
};
class FatalThrows {
 public:
  FatalThrows();
  ~FatalThrows();
};

// Base of the model tests: starts from the default vertex layout and checks
// at the end that no vertex is left outside the pool.
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// A vertex at (x, y, z).
qpfVertex* vertexAt(float x, float y, float z);
// A geometry made by `create` holding `count` vertices at (i, 0, 0).
qpfGeometry* withVertices(qpfGeometry* g, int count);
// A file holding one object, one LOD (in distance -1), one patch; the patch.
qpfPatch* onePatchFile(qpfFile* file);
// A connection list holding the given faces (pcount indices each).
qpfCList* clistOf(int pcount, std::initializer_list<int32_t> indices);
// All faces of a connection list, face after face.
std::vector<int32_t> facesOf(qpfCList* cl);
// A heap copy of text (owned by whatever it is handed to).
char* heapText(const char* text);

}  // namespace kqtmodel
