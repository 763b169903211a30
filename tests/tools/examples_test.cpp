// The example models under examples/: built here with the model library and
// written with the project's binary writer. The test rebuilds each one and
// compares it with the committed file; with KQT_WRITE_EXAMPLES=1 set it
// writes them instead. It then runs hqmstat over them and compares the
// report with tests/data/tools/hqmstat_examples.txt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfmater.h"
#include "pfile/pfnodes.h"
#include "pfile/pfobject.h"
#include "pfile/pfplist.h"
#include "pfile/pfsurface.h"
#include "pfile/pftextur.h"
#include "pfile/pfvertex.h"
#include "support/toolfixture.h"
#include "util/pgeneral.h"

namespace {

using kqttest::readFile;

char* copyText(const char* text) { return qpgStrdup(text, "examples"); }

qpfVertex* vertexAt(float x, float y, float z, const float* normal = nullptr) {
  qpfVertex* v = qpfCreateVertex();
  float point[3] = {x, y, z};
  qpfSetVertexPoint(v, point);
  if (normal != nullptr) qpfSetVertexNormal(v, normal);
  return v;
}

qpfPatch* addPatch(qpfLOD* lod, int vertexFormat, const char* frontMaterial) {
  qpfPatch* patch = qpfCreatePatch();
  qpfAddPatch(lod, patch);
  qpfSurface* surface = qpfGetPatchSurface(patch);
  qpfSetSurfaceVertex(surface, 0xff, 0);
  if (vertexFormat != 0) qpfSetSurfaceVertex(surface, vertexFormat, 1);
  if (frontMaterial != nullptr) qpfSetSurfaceF_Material(surface, kqpfMaterialNamed, copyText(frontMaterial));
  return patch;
}

void addMaterial(qpfFile* file, const char* name, float r, float g, float b) {
  qpfMaterial* m = qpfCreateMaterial();
  qpfSetMaterialName(m, copyText(name));
  m->diffuse[0] = r;
  m->diffuse[1] = g;
  m->diffuse[2] = b;
  m->ambient[0] = r;
  m->ambient[1] = g;
  m->ambient[2] = b;
  qpfAddMaterial(file, m);
}

// A unit cube: each face one tristrip of four vertices with its normal.
qpfFile* buildCube() {
  qpfFile* file = qpfNewFile("cube");
  kqttest::stampFixedDate(file);
  addMaterial(file, "red", 0.8f, 0.1f, 0.1f);
  addMaterial(file, "grey", 0.5f, 0.5f, 0.5f);
  qpfObject* object = qpfCreateObject();
  qpfAddObject(file, object);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(object, lod);
  qpfPatch* sides = addPatch(lod, kqpfVertexNormal, "grey");
  qpfPatch* top = addPatch(lod, kqpfVertexNormal, "red");
  // Each face: axis, side (0 or 1); corners in strip order, counter-clockwise
  // seen from outside.
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      float normal[3] = {0, 0, 0};
      normal[axis] = side == 0 ? -1.0f : 1.0f;
      int u = (axis + 1) % 3;
      int v = (axis + 2) % 3;
      qpfGeometry* strip = qpfCreateTristrip();
      const int corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
      for (int k = 0; k < 4; ++k) {
        int c = side == 0 ? k : (k ^ 1);  // the far side runs the other way
        float p[3];
        p[axis] = static_cast<float>(side);
        p[u] = static_cast<float>(corners[c][0]);
        p[v] = static_cast<float>(corners[c][1]);
        qpfAddVERTEX(strip, vertexAt(p[0], p[1], p[2], normal));
      }
      qpfAddGeometry(axis == 2 && side == 1 ? top : sides, strip);
    }
  }
  return file;
}

// A small bracket in metres with two levels of detail and every common
// geometry kind: tristrips, a pmesh with a connection list and a strip list,
// a polygon, a line and a sphere list.
qpfFile* buildBracket() {
  qpfFile* file = qpfNewFile("bracket");
  kqttest::stampFixedDate(file);
  qpfSetFileUnits(file, 1);
  addMaterial(file, "steel", 0.6f, 0.62f, 0.65f);
  qpfObject* object = qpfCreateObject();
  qpfAddObject(file, object);

  qpfLOD* fine = qpfCreateLOD();
  qpfAddLOD(object, fine);
  qpfSetLODDistance(fine, 0.0f, 20.0f);
  qpfPatch* plate = addPatch(fine, 0, "steel");
  // The base plate: a 4 x 2 grid as one pmesh of triangles and one strip list.
  qpfGeometry* pmesh = qpfCreatePmesh();
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 5; ++i) qpfAddVERTEX(pmesh, vertexAt(0.05f * i, 0.05f * j, 0.0f));
  }
  qpfCList* faces = qpfCreateCList(3, 8);
  int face = 0;
  for (int i = 0; i < 4; ++i) {
    int a = i;
    int b = i + 1;
    int c = i + 5;
    int d = i + 6;
    const int32_t lower[3] = {a, b, d};
    const int32_t upper[3] = {a, d, c};
    qpfSetCListFace(faces, face++, lower);
    qpfSetCListFace(faces, face++, upper);
  }
  qpfAddCList(pmesh, faces);
  qpfSList* strip = qpfCreateSList(3, 10);
  for (int i = 0; i < 5; ++i) {
    strip->indices[2 * i] = 5 + i;
    strip->indices[2 * i + 1] = 10 + i;
  }
  qpfAddSList(pmesh, strip);
  qpfAddGeometry(plate, pmesh);
  // The upright: two tristrips.
  qpfPatch* upright = addPatch(fine, 0, "steel");
  for (int s = 0; s < 2; ++s) {
    qpfGeometry* g = qpfCreateTristrip();
    float y = 0.1f * s;
    for (int k = 0; k < 6; ++k) qpfAddVERTEX(g, vertexAt(0.2f, y + 0.05f * (k % 2), 0.04f * (k / 2)));
    qpfAddGeometry(upright, g);
  }
  // A gusset polygon, a centre line and two bolt heads.
  qpfPatch* detail = addPatch(fine, 0, nullptr);
  qpfGeometry* gusset = qpfCreatePolygon();
  qpfAddVERTEX(gusset, vertexAt(0.15f, 0.05f, 0.0f));
  qpfAddVERTEX(gusset, vertexAt(0.2f, 0.05f, 0.0f));
  qpfAddVERTEX(gusset, vertexAt(0.2f, 0.05f, 0.05f));
  qpfAddVERTEX(gusset, vertexAt(0.18f, 0.05f, 0.03f));
  qpfAddGeometry(detail, gusset);
  qpfGeometry* axis = qpfCreateLine();
  qpfAddVERTEX(axis, vertexAt(0.0f, 0.05f, 0.0f));
  qpfAddVERTEX(axis, vertexAt(0.2f, 0.05f, 0.0f));
  qpfAddGeometry(detail, axis);
  qpfGeometry* bolts = qpfCreateSphere();
  for (int b = 0; b < 2; ++b) {
    qpfSphereNode* node = qpfCreateSphereNode();
    const float centre[3] = {0.05f + 0.1f * b, 0.05f, 0.0f};
    qpfSetSphereNodeData(node, 0.01f, centre);
    qpfAddSphere(bolts, node);
  }
  qpfAddGeometry(detail, bolts);

  // The coarse level: the plate as one polystrip.
  qpfLOD* coarse = qpfCreateLOD();
  qpfAddLOD(object, coarse);
  qpfSetLODDistance(coarse, 20.0f, -1.0f);
  qpfPatch* box = addPatch(coarse, 0, "steel");
  qpfGeometry* poly = qpfCreatePolystrip();
  qpfAddVERTEX(poly, vertexAt(0.0f, 0.0f, 0.0f));
  qpfAddVERTEX(poly, vertexAt(0.2f, 0.0f, 0.0f));
  qpfAddVERTEX(poly, vertexAt(0.0f, 0.1f, 0.0f));
  qpfAddVERTEX(poly, vertexAt(0.2f, 0.1f, 0.0f));
  qpfAddGeometry(box, poly);
  return file;
}

// A material file: three paints and one texture.
qpfFile* buildPaints() {
  qpfFile* file = qpfNewFile("paints");
  kqttest::stampFixedDate(file);
  qpfSetFileFormat(file, 1);
  addMaterial(file, "red", 0.8f, 0.1f, 0.1f);
  addMaterial(file, "grey", 0.5f, 0.5f, 0.5f);
  addMaterial(file, "steel", 0.6f, 0.62f, 0.65f);
  qpfTexture* texture = qpfCreateTexture();
  qpfSetTextureName(texture, copyText("brushed"));
  qpfAddTexture(file, texture);
  return file;
}

struct Example {
  const char* name;
  std::function<qpfFile*()> build;
};

const Example kExamples[] = {
    {"bracket.hqm", buildBracket},
    {"cube.hqm", buildCube},
    {"paints.hqv", buildPaints},
};

std::string examplesDir() { return std::string(KQT_SOURCE_DIR) + "/examples"; }

bool writingExamples() {
  const char* flag = std::getenv("KQT_WRITE_EXAMPLES");
  return flag != nullptr && std::string(flag) == "1";
}

TEST(Examples, CommittedModelsAreWhatTheGeneratorWrites) {
  kqttest::ScratchDir dir;
  for (const Example& example : kExamples) {
    std::string fresh = dir / example.name;
    ASSERT_TRUE(kqttest::writeModel(example.build(), fresh)) << example.name;
    std::string committed = examplesDir() + "/" + example.name;
    if (writingExamples()) kqttest::writeFile(committed, readFile(fresh));
    EXPECT_EQ(readFile(fresh), readFile(committed)) << example.name << ": rebuild with KQT_WRITE_EXAMPLES=1";
  }
}

TEST(Examples, HqmstatReport) {
  kqttest::RunOptions options;
  options.cwd = examplesDir();
  std::string report;
  for (const Example& example : kExamples) {
    kqttest::RunResult one = kqttest::runProgram("hqmstat", {example.name}, options);
    EXPECT_EQ(one.status, 0) << one.err;
    report += one.err;
  }
  kqttest::RunResult all = kqttest::runProgram("hqmstat", {"*.hqm", "*.hqv"}, options);
  EXPECT_EQ(all.status, 0) << all.err;
  report += all.err;
  std::string golden = std::string(KQT_TEST_DATA) + "/tools/hqmstat_examples.txt";
  if (writingExamples()) kqttest::writeFile(golden, report);
  EXPECT_EQ(report, readFile(golden)) << "rebuild with KQT_WRITE_EXAMPLES=1";
}

}  // namespace
