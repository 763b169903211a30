// Shared helpers of the converter tests: text written to and read from
// memory, the log captured (through the common support), and small models
// built in code.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "support/logcapture.h"

struct qpfFile;

namespace textfix {

// A test of the newest converter's edition with the full vertex layout, in
// a folder of its own (dir_, made empty before and removed after); the
// folder's name starts with `prefix` and holds the process and the test.
class ConverterTest : public ::testing::Test {
 protected:
  explicit ConverterTest(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path dir_;

 private:
  std::string prefix_;
};

// Separate storage of normals and colours, so that a vertex can carry both;
// call before the test's first vertex (no model may be alive).
void useFullVertexLayout();

// The file written as version-2 text.
std::string writeText(qpfFile* file);
// The same through the text writer alone (no content check).
std::string writeTextRaw(qpfFile* file);
// The file written as version-2 binary.
std::string writeBinary(qpfFile* file);
// A file read from bytes in any encoding (body and check); *result gets the
// body's result. The record is given back also when the body failed.
qpfFile* readBytes(const std::string& bytes, int* result, const char* name = "mem");

// Everything the library reports while alive, under the reporting record
// as it stands (levels and program name kept); the whole record is put back
// afterwards.
class LogCapture : public kqttest::LogCapture {
 public:
  LogCapture() : kqttest::LogCapture(kqttest::LogStart::kept) {}
};

// A model with every section: materials, textures and ramps (material
// format when `material`), or a bound tree and objects with every geometry
// kind and surface attribute. Date and time are fixed.
qpfFile* makeMaterialModel();
qpfFile* makeGeometryModel();

// A readable dump of every record of a file, for comparing two files.
// Reals with `digits` significant digits (6 is what the text keeps).
std::string describe(qpfFile* file, int digits = 9);

}  // namespace textfix
