// Shared helpers of the model tests: small model builders and a test base
// that checks every vertex went back to the pool (the log capture and the
// throwing fatal exit come from the common support).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "pfile/pfmodel.h"
#include "support/fatal.h"
#include "support/logcapture.h"

namespace kqtmodel {

// The log stream captured for one scope (program name "prog", levels as at
// load time) and the fatal exit that throws, from the common support.
using Log = kqttest::LogCapture;
using Fatal = kqttest::FatalExit;
using FatalThrows = kqttest::FatalThrowScope;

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
