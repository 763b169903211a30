// Byte identity of what the writers and the meshing tools give: FNV-1a
// hashes of the outputs of today's code on the shipped examples and on
// generated models of every geometry kind, so that work on the speed of the
// readers, writers and the mesh cannot change one output byte unseen.
//
// The generated models use reals that six significant digits write exactly,
// so their text form does not depend on how many digits a real needs.
// When an output changes on purpose, print the new hashes with
// KQT_PRINT_HASHES=1 and replace the table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pfile/pfmodel.h"
#include "support/process.h"
#include "support/scratch.h"
#include "tests/convert/support/textfix.h"
#include "util/edition.h"

namespace {

uint64_t fnv1a(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

// A fixed linear congruential sequence: the same models on every machine.
class Sequence {
 public:
  explicit Sequence(uint32_t seed) : state_(seed) {}
  uint32_t next(uint32_t bound) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % bound;
  }
  // A multiple of 1/16 in [-32, 32): exact in six digits.
  float real() { return static_cast<float>(static_cast<int>(next(1024)) - 512) / 16.0f; }

 private:
  uint32_t state_;
};

void stampFixed(qpfFile* f) {
  qpfSetFileDate(f, 26, 12, 126);
  qpfSetFileTime(f, 12, 30);
}

// A vertex of g with the attributes of `format` (1 normal, 2 colour,
// 8 texture). Points come from a small grid so that meshes share vertices.
void addVertex(qpfGeometry* g, Sequence& seq, unsigned format) {
  qpfVertex* v = qpfCreateVertex();
  const float p[3] = {static_cast<float>(seq.next(24)) * 0.5f, static_cast<float>(seq.next(24)) * 0.5f,
                      static_cast<float>(seq.next(4)) * 0.25f};
  qpfSetVertexPoint(v, p);
  if (format & kqpfVertexNormal) {
    const float n[3] = {0, static_cast<float>(seq.next(2)), 1};
    qpfSetVertexNormal(v, n);
  }
  if (format & kqpfVertexColour) {
    const float c[4] = {static_cast<float>(seq.next(5)) * 0.25f, 0.5f, 1, 1};
    qpfSetVertexColour(v, c);
  }
  if (format & kqpfVertexTexture) {
    const float t[2] = {seq.real(), seq.real()};
    qpfSetVertexTexture(v, t);
  }
  qpfAddVERTEX(g, v);
}

qpfGeometry* vertexGeometry(qpfGeometry* g, Sequence& seq, unsigned format, int vertices) {
  for (int i = 0; i < vertices; ++i) addVertex(g, seq, format);
  return g;
}

// A pmesh of `vertices` pool vertices, a triangle list, a quad list and a
// strip list, all indexing the pool.
qpfGeometry* pmesh(Sequence& seq, unsigned format, int vertices, int faces) {
  qpfGeometry* g = vertexGeometry(qpfCreatePmesh(), seq, format, vertices);
  const auto index = [&] { return static_cast<int32_t>(seq.next(static_cast<uint32_t>(vertices))); };
  qpfCList* tris = qpfCreateCList(3, faces);
  for (int f = 0; f < faces; ++f) {
    const int32_t face[3] = {index(), index(), index()};
    qpfSetCListFace(tris, f, face);
  }
  qpfAddCList(g, tris);
  qpfCList* quads = qpfCreateCList(4, faces / 4 + 1);
  for (int f = 0; f < faces / 4 + 1; ++f) {
    const int32_t face[4] = {index(), index(), index(), index()};
    qpfSetCListFace(quads, f, face);
  }
  qpfAddCList(g, quads);
  qpfSList* strip = qpfCreateSList(3, faces / 2 + 2);
  for (int i = 0; i < faces / 2 + 2; ++i) qpfSetSListVertex(strip, i, index());
  qpfAddSList(g, strip);
  return g;
}

// Every geometry kind in patches of the vertex formats a program's default
// layout holds (a normal or a colour, and texture co-ordinates).
qpfFile* makeKinds(uint32_t seed, int scale) {
  Sequence seq(seed);
  qpfFile* f = qpfNewFile("kinds");
  stampFixed(f);
  const unsigned formats[] = {0, kqpfVertexNormal, kqpfVertexColour, kqpfVertexTexture,
                              kqpfVertexNormal | kqpfVertexTexture, kqpfVertexColour | kqpfVertexTexture};
  for (int o = 0; o < 2; ++o) {
    qpfObject* object = qpfCreateObject();
    qpfAddObject(f, object);
    qpfLOD* lod = qpfCreateLOD();
    qpfAddLOD(object, lod);
    for (const unsigned format : formats) {
      for (int copy = 0; copy < 2; ++copy) {
        qpfPatch* patch = qpfCreatePatch();
        qpfAddPatch(lod, patch);
        qpfSetSurfaceVertex(qpfGetPatchSurface(patch), 0xff, 0);
        if (format != 0) qpfSetSurfaceVertex(qpfGetPatchSurface(patch), static_cast<int32_t>(format), 1);
        for (int i = 0; i < scale; ++i) {
          qpfAddGeometry(patch, vertexGeometry(qpfCreatePolygon(), seq, format, 3 + static_cast<int>(seq.next(3))));
          qpfAddGeometry(patch, vertexGeometry(qpfCreateTristrip(), seq, format, 3 + static_cast<int>(seq.next(9))));
          qpfAddGeometry(patch, vertexGeometry(qpfCreatePolystrip(), seq, format, 4 + 2 * static_cast<int>(seq.next(4))));
        }
        qpfAddGeometry(patch, pmesh(seq, format, 4 * scale + 3, 6 * scale));
        qpfAddGeometry(patch, vertexGeometry(qpfCreateLine(), seq, format, 2 + static_cast<int>(seq.next(5))));
        qpfAddGeometry(patch, vertexGeometry(qpfCreatePoint(), seq, format, 1 + static_cast<int>(seq.next(5))));
        qpfGeometry* spheres = qpfCreateSphere();
        qpfSphereNode* node = qpfCreateSphereNode();
        const float centre[3] = {seq.real(), seq.real(), seq.real()};
        qpfSetSphereNodeData(node, 0.75f, centre);
        qpfAddSphere(spheres, node);
        qpfAddGeometry(patch, spheres);
        qpfGeometry* text = qpfCreateText();
        qpfTextNode* tn = qpfCreateTextNode();
        qpfSetTextNodePoint(tn, centre);
        qpfSetTextNodeString(tn, qpfDupName("kQT"));
        qpfAddText(text, tn);
        qpfAddGeometry(patch, text);
      }
    }
  }
  return f;
}

// A triangle soup of a grid (one polygon a triangle), or the same grid as
// one pmesh.
qpfFile* makeGrid(int columns, int rows, bool asPmesh) {
  qpfFile* f = qpfNewFile("grid");
  stampFixed(f);
  qpfObject* object = qpfCreateObject();
  qpfAddObject(f, object);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(object, lod);
  qpfPatch* patch = qpfCreatePatch();
  qpfAddPatch(lod, patch);
  const auto corner = [&](qpfGeometry* g, int c, int r) {
    qpfVertex* v = qpfCreateVertex();
    const float p[3] = {static_cast<float>(c) * 0.5f, static_cast<float>(r) * 0.5f, static_cast<float>((c * r) % 3)};
    qpfSetVertexPoint(v, p);
    qpfAddVERTEX(g, v);
  };
  if (asPmesh) {
    qpfGeometry* g = qpfCreatePmesh();
    for (int r = 0; r <= rows; ++r) {
      for (int c = 0; c <= columns; ++c) corner(g, c, r);
    }
    qpfCList* cl = qpfCreateCList(3, 2 * columns * rows);
    int32_t face = 0;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        const int32_t a = r * (columns + 1) + c, b = a + 1, d = a + columns + 1, e = d + 1;
        const int32_t t0[3] = {a, b, e}, t1[3] = {a, e, d};
        qpfSetCListFace(cl, face++, t0);
        qpfSetCListFace(cl, face++, t1);
      }
    }
    qpfAddCList(g, cl);
    qpfAddGeometry(patch, g);
    return f;
  }
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      for (int half = 0; half < 2; ++half) {
        qpfGeometry* g = qpfCreatePolygon();
        corner(g, c, r);
        corner(g, c + 1, half == 0 ? r : r + 1);
        corner(g, half == 0 ? c + 1 : c, r + 1);
        qpfAddGeometry(patch, g);
      }
    }
  }
  return f;
}

struct Expected {
  const char* name;
  uint64_t hash;
};

// Today's outputs. Names: model/what.
const Expected kExpected[] = {
#include "outputbytes_hashes.inc"
};

class OutputBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionConverterNewest);
    textfix::useFullVertexLayout();
    print_ = std::getenv("KQT_PRINT_HASHES") != nullptr;
  }
  void TearDown() override { kqt::qSetEdition(kqt::kEditionHqm); }

  void check(const std::string& name, const std::string& bytes) {
    ASSERT_FALSE(bytes.empty()) << name;
    ASSERT_NE(bytes, "<write failed>") << name;
    const uint64_t hash = fnv1a(bytes);
    if (print_) std::printf("    {\"%s\", 0x%016llxull},\n", name.c_str(), static_cast<unsigned long long>(hash));
    for (const Expected& e : kExpected) {
      if (name == e.name) {
        EXPECT_EQ(hash, e.hash) << name;
        return;
      }
    }
    ADD_FAILURE() << "no hash kept for " << name;
  }

  // Binary and text forms of a model, binary again from the binary read back
  // (the same bytes) and from the text read back.
  void checkWriters(const std::string& name, qpfFile* model) {
    const std::string binary = textfix::writeBinary(model);
    const std::string text = textfix::writeText(model);
    check(name + "/binary", binary);
    check(name + "/text", text);
    for (const std::string* form : {&binary, &text}) {
      int result = -1;
      qpfFile* back = textfix::readBytes(*form, &result);
      ASSERT_EQ(result, 0) << name;
      const std::string again = textfix::writeBinary(back);
      qpfFreeFile(back);
      if (form == &binary) {
        EXPECT_EQ(fnv1a(again), fnv1a(binary)) << name << " read back";
      } else {
        check(name + "/text-binary", again);
      }
    }
  }

  // The outputs of the meshing tools on a binary file.
  void checkTools(const std::string& name, const std::string& binary) {
    struct Run {
      const char* tool;
      std::vector<std::string> args;
      const char* what;
    };
    const Run runs[] = {
        {"hqmoptim", {}, "optim"},         {"hqmoptim", {"-Ot"}, "optim-Ot"},
        {"hqmoptim", {"-Op8"}, "optim-Op8"}, {"hqmmerge", {}, "merge"},
        {"hqmmerge", {"-b"}, "merge-b"},
    };
    for (const Run& run : runs) {
      kqttest::writeFile(dir_ / "a.hqm", binary);
      kqttest::RunOptions options;
      options.cwd = dir_.path();
      options.argv0 = dir_ / run.tool;
      std::vector<std::string> args = run.args;
      args.push_back("a.hqm");
      const kqttest::RunResult r = kqttest::runProgram("hqmtool", args, options);
      EXPECT_EQ(r.status, 0) << name << " " << run.what << ": " << r.err;
      check(name + "/" + run.what, kqttest::readFile(dir_ / "a.hqm"));
    }
  }

  kqttest::ScratchDir dir_;
  bool print_ = false;
};

TEST_F(OutputBytes, WritersOnGeneratedModels) {
  qpfFile* every = textfix::makeGeometryModel();
  checkWriters("every", every);
  qpfFreeFile(every);
  qpfFile* materials = textfix::makeMaterialModel();
  checkWriters("materials", materials);
  qpfFreeFile(materials);
  qpfFile* kinds = makeKinds(13, 5);
  checkWriters("kinds", kinds);
  qpfFreeFile(kinds);
  qpfFile* soup = makeGrid(40, 25, false);
  checkWriters("soup", soup);
  qpfFreeFile(soup);
  qpfFile* mesh = makeGrid(40, 25, true);
  checkWriters("pmesh", mesh);
  qpfFreeFile(mesh);
}

TEST_F(OutputBytes, ToolsOnGeneratedModelsAndExamples) {
  const struct {
    const char* name;
    qpfFile* (*make)();
  } models[] = {
      {"kinds", [] { return makeKinds(29, 12); }},
      {"soup", [] { return makeGrid(60, 40, false); }},
      {"pmesh", [] { return makeGrid(60, 40, true); }},
  };
  for (const auto& m : models) {
    qpfFile* model = m.make();
    const std::string binary = textfix::writeBinary(model);
    qpfFreeFile(model);
    check(std::string(m.name) + "-tools/binary", binary);
    checkTools(std::string(m.name) + "-tools", binary);
  }
  for (const char* example : {"bracket", "cube"}) {
    const std::string bytes = kqttest::readFile(std::string(KQT_SOURCE_DIR) + "/examples/" + example + ".hqm");
    ASSERT_FALSE(bytes.empty()) << example;
    int result = -1;
    qpfFile* back = textfix::readBytes(bytes, &result);
    ASSERT_EQ(result, 0) << example;
    check(std::string(example) + "/binary", textfix::writeBinary(back));
    qpfFreeFile(back);
    checkTools(example, bytes);
  }
}

}  // namespace
