/*
 * Builds small models in code, turns them into byte strings and back, and dumps a file's records
 * as text so that two files can be compared. The fixture sets the edition and the vertex layout
 * before each test; the model builders depend on that layout, because their vertices carry a
 * normal, a colour and texture coordinates at once. A model usually goes out through one of the
 * write functions, comes back through readBytes and is then passed to describe. The dump helpers
 * share one piece of state, the digit count in gDigits, which describe sets before it calls them.
 */
#include "tests/convert/support/textfix.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include <vector>

#include "convert/pfalfile.h"
#include "pfile/pfbody.h"
#include "pfile/pfmodel.h"
#include "pfile/pfv2writ.h"
#include "util/flfile.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace textfix {

void ConverterTest::SetUp() {
  kqt::qSetEdition(kqt::kEditionConverterNewest);
  useFullVertexLayout();
  dir_ = std::filesystem::temp_directory_path() /
         (prefix_ + "_" + std::to_string(::getpid()) + "_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Process numbers are reused, so a run that ended before TearDown may have left a folder of the
  // same name. A missing folder is no error here.
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
}

void ConverterTest::TearDown() {
  std::filesystem::remove_all(dir_);
  // This sets a fixed edition, not the one found before SetUp, so code that runs later and needs
  // another edition must choose it itself.
  kqt::qSetEdition(kqt::kEditionHqm);
}

void useFullVertexLayout() {
  // The vertices go before the layout changes, so a model still holding some would be left with
  // dangling pointers. The mask 0x0b is 1 + 2 + 8, the same bits under which describeVertices
  // prints normals, colours and texture coordinates.
  qpfFreeAllVertices();
  (void)qpfSetVertexFlag(0x0b, 0, 0);
}

namespace {

// The writer takes the wanted form from the file's own type field, so the field is changed for the
// call and put back before the result is looked at; the caller's file keeps its type on failure
// too. A failed write gives a marker text, which can't be mistaken for an empty file.
std::string writeAs(qpfFile* file, int type) {
  std::vector<std::uint8_t> bytes;
  qflFile* sink = qflOpenMemoryWrite(&bytes, "out");
  std::int32_t saved = file->type;
  file->type = type;
  int r = qpfWriteAnyHandle(sink, "out", file, nullptr);
  file->type = saved;
  if (r != 0) return "<write failed>";
  return std::string(bytes.begin(), bytes.end());
}

char* dup(const char* s) { return qpfDupName(s); }

// The buffer comes from malloc and is handed to the string without being freed here. Empty input
// skips the allocation and gives the string just as qpfCreateString made it.
qpfString* block(const std::string& bytes) {
  qpfString* b = qpfCreateString();
  if (!bytes.empty()) {
    auto* data = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(data, bytes.data(), bytes.size());
    (void)qpfSetString(b, static_cast<std::int32_t>(bytes.size()), data);
  }
  return b;
}

// Fixed values keep the header line of the dump the same from run to run.
void stamp(qpfFile* f) {
  qpfSetFileDate(f, 26, 12, 126);
  qpfSetFileTime(f, 6, 5);
}

// Every vertex gets all the attributes, whatever the patch's format later uses. The colour parts
// are sums of powers of two, so they print exactly even with few digits, and the texture
// coordinates repeat x and y.
qpfVertex* vertex(qpfGeometry* g, float x, float y, float z) {
  qpfVertex* v = qpfCreateVertex();
  const float p[3] = {x, y, z};
  qpfSetVertexPoint(v, p);
  const float n[3] = {0, 0, 1};
  qpfSetVertexNormal(v, n);
  const float c[4] = {0.25f, 0.5f, 0.75f, 1};
  qpfSetVertexColour(v, c);
  const float uv[2] = {x, y};
  qpfSetVertexTexture(v, uv);
  qpfAddVERTEX(g, v);
  return v;
}

// The corners run round the edge, so faces 0,1,2 and 0,2,3 split the square along one diagonal.
// The last corner is raised to z = 0.5, which takes it out of the plane of the other three.
// Returning g lets a create call be nested inside.
qpfGeometry* square(qpfGeometry* g) {
  vertex(g, 0, 0, 0);
  vertex(g, 1, 0, 0);
  vertex(g, 1, 1, 0);
  vertex(g, 0, 1, 0.5f);
  return g;
}

// The attribute makes the compiler check the arguments against the format: parameter 2 is the
// format and the values start at parameter 3.
void appendf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One call adds at most 511 characters and cuts the rest without notice. Lists of unknown length,
// such as indices and special bytes, are therefore appended one element per call.
void appendf(std::string* out, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  *out += text;
}

// Significant digits used by floats(). Nine are enough to tell any two different 32-bit floats
// apart: 0.1f prints as 0.100000001 with nine and as 0.1 with six. Values printed with a literal
// %.9g, such as the file scale, the point size and the LOD distances, don't follow this setting.
int gDigits = 9;

std::string name(const char* n) { return n == nullptr ? "<none>" : std::string("\"") + n + "\""; }
std::string bytesOf(const qpfString* s) {
  if (s == nullptr) return "<none>";
  std::string out = "[";
  for (std::int32_t i = 0; i < s->length; ++i) appendf(&out, "%02x", s->data[i]);
  return out + "]";
}
std::string floats(const float* v, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) appendf(&out, "%s%.*g", i ? "," : "", gDigits, static_cast<double>(v[i]));
  return out;
}

void describeSurface(std::string* out, const qpfSurface* s) {
  // The line width is shown as 0 when the draw mode is 0, so two surfaces that differ only in a
  // width they don't use still compare equal.
  appendf(out, "  surface name=%s front=%d:%s back=%d:%s plane=%d facet=%d decal=%d draw=%d/%d vertex=%d lock=%d special=%s\n",
          name(s->name).c_str(), s->frontKind, name(s->frontName).c_str(), s->backKind, name(s->backName).c_str(),
          s->plane, s->facet, s->decal, s->drawMode, s->drawMode != 0 ? s->lineWidth : 0, s->vertexFlags, s->lock,
          bytesOf(s->special).c_str());
}

// The format bits choose what is printed after the position: 1 the normal, 2 the colour, 8 the
// texture coordinates. With 0x0b all three appear, with 0 only the position.
void describeVertices(std::string* out, const qpfVertex* v, unsigned format) {
  for (; v != nullptr; v = qpfVertexNext(v)) {
    float n[3], c[4], t[2];
    qpfGetVertexNormal(v, n);
    qpfGetVertexColour(v, c);
    qpfGetVertexTexture(v, t);
    appendf(out, "      v %s", floats(v->point, 3).c_str());
    if (format & 1) appendf(out, " n %s", floats(n, 3).c_str());
    if (format & 2) appendf(out, " c %s", floats(c, 4).c_str());
    if (format & 8) appendf(out, " t %s", floats(t, 2).c_str());
    *out += "\n";
  }
}

void describeGeometry(std::string* out, qpfGeometry* g, unsigned format) {
  appendf(out, "    geometry %c\n", static_cast<char>(g->kind));
  switch (g->kind) {
    // These kinds keep their data in the same vertex list structure, so one branch serves them
    // all. A kind with no case here leaves only its heading line in the dump.
    case 'C': case 'D': case 'E': case 'J': case 'P': {
      const qpfVertexList* b = qpfGeometryVertexList(g);
      appendf(out, "     count=%d size=%.9g thickness=%d\n", b->vertexCount, static_cast<double>(b->pointSize), b->thickness);
      describeVertices(out, b->first, format);
      break;
    }
    case 'F': {
      const qpfPmesh* b = qpfGeometryPmesh(g);
      appendf(out, "     pool=%d\n", b->vertexCount);
      describeVertices(out, b->first, format);
      for (qpfSList* s = qpfGetFrstSList(g); s != nullptr; s = qpfGetNextSList(s)) {
        appendf(out, "     strip pcount=%d:", s->pcount);
        for (std::int32_t i = 0; i < s->vertexCount; ++i) appendf(out, " %d", s->indices[i]);
        *out += "\n";
      }
      for (qpfCList* c = qpfGetFrstCList(g); c != nullptr; c = qpfGetNextCList(c)) {
        appendf(out, "     faces pcount=%d:", c->pcount);
        const std::int32_t* idx = qpfGetCListIndices(c);
        // The indices of all faces lie in one array, pcount for each face. Two triangles give 3 *
        // 2 = 6 numbers, printed without a break between the faces.
        for (std::int32_t i = 0; i < c->pcount * c->faceCount; ++i) appendf(out, " %d", idx[i]);
        *out += "\n";
      }
      break;
    }
    case 'H': {
      const qpfSphereList* b = qpfGeometrySphereList(g);
      appendf(out, "     dice=%d,%d\n", b->diceU, b->diceV);
      // The address of the radius is passed as an array of one, so that it follows the same digit
      // setting as the centre.
      for (const qpfSphereNode* s = b->first; s != nullptr; s = s->next)
        appendf(out, "      sphere %s r=%s\n", floats(s->centre, 3).c_str(), floats(&s->radius, 1).c_str());
      break;
    }
    case 'K': {
      const qpfText* b = qpfGeometryText(g);
      appendf(out, "     font=%d scale=%s orientation=%s\n", b->font, floats(b->scale, 3).c_str(),
              floats(b->orientation, 3).c_str());
      for (const qpfTextNode* t = b->first; t != nullptr; t = t->next)
        appendf(out, "      string %s %s\n", floats(t->position, 3).c_str(), name(t->string).c_str());
      break;
    }
    default: break;
  }
}

// Siblings are handled by the loop and children by recursion one level deeper. The depth is used
// as a field width for an empty string, which indents the line by that many spaces, so the nesting
// shows in the dump. A null bound prints nothing.
void describeBound(std::string* out, const qpfBound* b, int depth) {
  for (; b != nullptr; b = b->next) {
    appendf(out, "%*sbound auto=%d object=%s lod=%s special=%s\n", depth, "", b->automatic, name(b->objectName).c_str(),
            name(b->lodName).c_str(), bytesOf(b->special).c_str());
    if (b->boxValid)
      appendf(out, "%*s box %s / %s / %s\n", depth, "", floats(b->minimum, 3).c_str(), floats(b->maximum, 3).c_str(),
              floats(b->orientation, 3).c_str());
    if (b->sphereValid) appendf(out, "%*s sphere %s r=%s\n", depth, "", floats(b->centre, 3).c_str(), floats(&b->radius, 1).c_str());
    // Format 0 limits the outline's vertices to their positions; a bound has no patch whose vertex
    // flags could be used.
    if (b->pmesh != nullptr) describeGeometry(out, b->pmesh, 0);
    describeBound(out, b->firstChild, depth + 1);
  }
}

}  // namespace

std::string writeText(qpfFile* file) { return writeAs(file, kqpfTypeText2); }
// Writes through a file handle of its own, so the source's type field isn't touched. The handle is
// closed even after a failed write, and a failed close counts as a failure too. The bytes are
// copied out only after the close.
std::string writeTextRaw(qpfFile* file) {
  std::vector<std::uint8_t> bytes;
  qpfFile* out = qpfCreateFileHandle(qflOpenMemoryWrite(&bytes, "out"), "out", file->format, kqpfTypeText2);
  int r = RWLfileWrite(out, file);
  if (qpfCloseFile(out) != 0) r = -1;
  qpfFreeFile(out);
  return r == 0 ? std::string(bytes.begin(), bytes.end()) : "<write failed>";
}
std::string writeBinary(qpfFile* file) { return writeAs(file, kqpfTypeBinary2); }

// If the open fails, the result is -1 and the returned pointer is null; otherwise the result is
// that of the body. Closing comes before the return, but the record stays alive for the caller. A
// caller that passes a null result can't tell a failed body from a good one.
qpfFile* readBytes(const std::string& bytes, int* result, const char* recordName) {
  qflFile* in = qflOpenMemory(bytes.data(), bytes.size(), recordName);
  qpfFile* f = qpfOpenAnyHandle(in, recordName, 0, 0);
  int r = f == nullptr ? -1 : qpfGetFileBody(f, nullptr);
  if (f != nullptr) (void)qpfCloseFile(f);
  if (result != nullptr) *result = r;
  return f;
}

qpfFile* makeMaterialModel() {
  qpfFile* f = qpfNewFile("materials");
  stamp(f);
  qpfSetFileFormat(f, kqpfFormatMaterial);
  qpfSetFileUnits(f, 1);
  qpfSetFileScale(f, 2.5f);
  qpfSetFilePrecision(f, 1);
  qpfSetFileSpecial(f, block("sp"));
  // The length is given by hand and must match the 8 bytes: a quote, a backslash, a newline, a
  // byte above 127 and a control byte among plain letters. These are the ones a text form can
  // easily lose or confuse with its own syntax.
  qpfSetFileComment(f, block(std::string("a\"b\\c\n\xe9\x07", 8)));

  qpfTexture* t = qpfCreateTexture();
  qpfSetTextureName(t, dup("wood"));
  qpfSetTextureMap(t, dup("maps\\wood.nqr"));
  qpfSetTextureMinify(t, 6);
  qpfSetTextureMagnify(t, 4);
  qpfSetTextureAlpha(t, 1);
  qpfSetTextureWrapU(t, 1);
  qpfSetTextureWrapV(t, 2);
  qpfSetTextureDetail(t, 1, dup("grain"));
  qpfSetTextureBitslice(t, 3);
  qpfAddTexture(f, t);
  // Only the name is set, so this record shows how the defaults are written and read, next to one
  // with nearly every field filled.
  qpfTexture* plain = qpfCreateTexture();
  qpfSetTextureName(plain, dup("plain"));
  qpfAddTexture(f, plain);

  qpfRamp* r = qpfCreateRamp();
  qpfSetRampName(r, dup("sky"));
  const float c1[4] = {0.1f, 0.2f, 0.3f, 0};
  const float c2[4] = {0.4f, 0.5f, 0.6f, 0};
  qpfSetRampColours(r, c1, c2);
  qpfSetRampSpecial(r, block("r"));
  qpfAddRamp(f, r);

  qpfMaterial* m = qpfCreateMaterial();
  qpfSetMaterialName(m, dup("red"));
  // Materials refer to textures and ramps by name, so "wood" here and "sky" below must stay equal
  // to the names of the records added above.
  qpfSetMaterialTexture(m, 2, dup("wood"));
  qpfSetMaterialEnvironment(m, 1, dup("env.nqr"));
  qpfSetMaterialAmbient(m, 1, 0, 0, 0);
  qpfSetMaterialDiffuse(m, 0.5f, 0, 0, 0);
  qpfSetMaterialSpecular(m, 1, 1, 1, 32);
  qpfSetMaterialEmissive(m, 0.1f, 0.1f, 0.1f, 0);
  qpfSetMaterialOpacity(m, 0.5f, 0.5f, 0.5f, 0);
  qpfSetMaterialRamp(m, dup("sky"));
  qpfAddMaterial(f, m);
  qpfMaterial* d = qpfCreateMaterial();
  qpfSetMaterialName(d, dup("grey"));
  qpfSetMaterialTexture(d, 1, nullptr);
  qpfAddMaterial(f, d);
  return f;
}

qpfFile* makeGeometryModel() {
  qpfFile* f = qpfNewFile("model");
  stamp(f);

  qpfBound* root = qpfCreateBound();
  qpfSetBoundAuto(root, 0);
  qpfSetBoundObjectName(root, dup("car"));
  const float mn[3] = {0, 0, 0}, mx[3] = {1, 1, 1}, orient[3] = {0, 0, 90};
  qpfSetBoundBox(root, 1, mn, mx, orient);
  const float centre[3] = {0.5f, 0.5f, 0.5f};
  // The sphere encloses the box: from the centre to a corner of the unit cube is about 0.866, just
  // under the radius of 0.875.
  qpfSetBoundSphere(root, 1, 0.875f, centre);
  qpfGeometry* outline = qpfCreatePmesh();
  vertex(outline, 0, 0, 0);
  vertex(outline, 1, 0, 0);
  vertex(outline, 0, 1, 0);
  qpfCList* ocl = qpfCreateCList(3, 1);
  const std::int32_t oface[3] = {0, 1, 2};
  qpfSetCListFace(ocl, 0, oface);
  qpfAddCList(outline, ocl);
  qpfSetBoundPmesh(root, outline);
  // The child has a LOD name, special bytes and a sphere but no box or outline, so the optional
  // parts of a bound are tested both present and absent.
  qpfBound* child = qpfCreateBound();
  qpfSetBoundLODName(child, dup("near"));
  qpfSetBoundSpecial(child, block("b"));
  const float c2[3] = {1, 2, 3};
  qpfSetBoundSphere(child, 1, 4, c2);
  qpfAddBoundChild(root, child);
  qpfAddBound(f, root);

  // Object 1: every surface variable, an explicit LOD with every item, and
  // patches with and without differences holding every geometry kind.
  qpfObject* o = qpfCreateObject();
  qpfSetSurfaceName(o, dup("car"));
  qpfSetSurfaceF_Material(o, 1, dup("lib:red"));
  qpfSetSurfaceB_Material(o, 3, nullptr);
  qpfSetSurfacePlane(o, 2);
  qpfSetSurfaceFacet(o, 3);
  qpfSetSurfaceDecal(o, 1234567);
  qpfSetSurfaceDrawMode(o, 1, 3);
  qpfSetSurfaceLock(o, 1);
  qpfSetSurfaceVertex(o, 0x0b, 1);
  qpfSetSurfaceSpecial(o, block("s"));
  qpfAddObject(f, o);

  qpfLOD* lod = qpfCreateLOD();
  qpfSetLODName(lod, dup("near"));
  qpfSetLODDistance(lod, 0, 100);
  qpfSetLODTransition(lod, 1);
  const float ref[3] = {1, 2, 3};
  qpfSetLODReference(lod, 1, ref);
  qpfSetLODDistance(lod, 0, 100);
  qpfSetLODSpecial(lod, block("l"));
  qpfAddLOD(o, lod);

  qpfPatch* same = qpfCreatePatch();
  qpfSetSurface(same, o);
  qpfAddPatch(lod, same);
  qpfAddGeometry(same, square(qpfCreatePolygon()));
  qpfAddGeometry(same, square(qpfCreateTristrip()));
  qpfAddGeometry(same, square(qpfCreatePolystrip()));

  qpfPatch* other = qpfCreatePatch();
  // Starts from the object's surface and then changes it item by item, so that the patch has
  // differences to record. The front kind stays 1 and only its material name changes, from lib:red
  // to lib:blue.
  qpfSetSurface(other, o);
  qpfSetSurfaceName(other, dup("p2"));
  qpfSetSurfaceF_Material(other, 1, dup("lib:blue"));
  qpfSetSurfaceB_Material(other, 0, nullptr);
  qpfSetSurfacePlane(other, 0);
  qpfSetSurfaceFacet(other, 0);
  qpfSetSurfaceDecal(other, 0);
  qpfSetSurfaceDrawMode(other, 2, 1);
  qpfSetSurfaceLock(other, 0);
  // The order matters: the first call clears all three bits and the second sets bit 1 again, which
  // leaves normals only. The other way round nothing would be left.
  qpfSetSurfaceVertex(other, 0x0b, 0);
  qpfSetSurfaceVertex(other, 0x01, 1);
  qpfSetSurfaceSpecial(other, nullptr);
  qpfAddPatch(lod, other);
  qpfGeometry* pm = qpfCreatePmesh();
  // One pool of four vertices serves the two triangles, the quad and the strip below, so all their
  // indices must stay within 0 to 3.
  square(pm);
  qpfCList* cl = qpfCreateCList(3, 2);
  const std::int32_t f0[3] = {0, 1, 2}, f1[3] = {0, 2, 3};
  qpfSetCListFace(cl, 0, f0);
  qpfSetCListFace(cl, 1, f1);
  qpfAddCList(pm, cl);
  qpfCList* quads = qpfCreateCList(4, 1);
  const std::int32_t q0[4] = {0, 1, 2, 3};
  qpfSetCListFace(quads, 0, q0);
  qpfAddCList(pm, quads);
  qpfSList* sl = qpfCreateSList(3, 4);
  // The strip runs backwards through the pool, 3, 2, 1, 0, so a reader that ignored the indices
  // and took the pool's order would be noticed.
  for (std::int32_t i = 0; i < 4; ++i) qpfSetSListVertex(sl, i, 3 - i);
  qpfAddSList(pm, sl);
  qpfAddGeometry(other, pm);
  qpfGeometry* spheres = qpfCreateSphere();
  qpfGeometrySphereList(spheres)->diceU = 8;
  // 300 doesn't fit in one byte, so a form that narrowed this field to 8 bits would change it.
  qpfGeometrySphereList(spheres)->diceV = 300;
  qpfSphereNode* sn = qpfCreateSphereNode();
  const float sc[3] = {1, 2, 3};
  qpfSetSphereNodeData(sn, 0.5f, sc);
  qpfAddSphere(spheres, sn);
  qpfAddGeometry(other, spheres);
  qpfGeometry* line = square(qpfCreateLine());
  qpfGeometryVertexList(line)->thickness = 2;
  qpfAddGeometry(other, line);
  qpfGeometry* text = qpfCreateText();
  qpfSetTextFont(text, 3);
  const float ts[3] = {2, 2, 2}, to[3] = {0, 0, 90};
  qpfSetTextScale(text, ts);
  qpfSetTextOrientation(text, to);
  qpfTextNode* tn = qpfCreateTextNode();
  const float tp[3] = {1, 2, 3};
  qpfSetTextNodePoint(tn, tp);
  // The inner quotes make the text writer deal with its own delimiter inside a string.
  qpfSetTextNodeString(tn, dup("Hello \"kQT\""));
  qpfAddText(text, tn);
  qpfAddGeometry(other, text);
  qpfGeometry* points = square(qpfCreatePoint());
  qpfGeometryVertexList(points)->pointSize = 2.5f;
  qpfAddGeometry(other, points);

  // Object 2: default surface, one implicit LOD.
  qpfObject* o2 = qpfCreateObject();
  qpfAddObject(f, o2);
  qpfLOD* implicit = qpfCreateLOD();
  qpfAddLOD(o2, implicit);
  qpfPatch* p = qpfCreatePatch();
  qpfAddPatch(implicit, p);
  qpfAddGeometry(p, square(qpfCreatePolygon()));
  return f;
}

std::string describe(qpfFile* f, int digits) {
  // The setting stays in force after the return, until the next call replaces it.
  gDigits = digits;
  std::string out;
  std::int32_t a, b, c;
  qpfGetFileVersion(f, &a, &b);
  appendf(&out, "version %d.%d", a, b);
  qpfGetFileDate(f, &a, &b, &c);
  appendf(&out, " date %d/%d/%d", a, b, c);
  qpfGetFileTime(f, &a, &b);
  appendf(&out, " time %d:%d units=%d scale=%.9g precision=%d format=%d\n", a, b, qpfGetFileUnits(f),
          static_cast<double>(qpfGetFileScale(f)), qpfGetFilePrecision(f), qpfGetFileFormat(f));
  appendf(&out, "comment=%s special=%s\n", bytesOf(qpfGetFileComment(f)).c_str(), bytesOf(qpfGetFileSpecial(f)).c_str());
  // Records are printed in list order, so two files with the same records in a different order
  // give different dumps.
  for (const qpfTexture* t = f->firstTexture; t != nullptr; t = t->next)
    appendf(&out, "texture %s map=%s min=%d mag=%d alpha=%d wrap=%d,%d detail=%d:%s bitslice=%d special=%s\n",
            name(t->name).c_str(), name(t->map).c_str(), t->minify, t->magnify, t->alpha, t->wrapU, t->wrapV,
            t->detailKind, name(t->detailName).c_str(), t->bitslice, bytesOf(t->special).c_str());
  for (const qpfRamp* r = f->firstRamp; r != nullptr; r = r->next)
    appendf(&out, "ramp %s %s / %s special=%s\n", name(r->name).c_str(), floats(r->first, 3).c_str(),
            floats(r->second, 3).c_str(), bytesOf(r->special).c_str());
  // Four values are printed for the specular colour and three for the others, so a difference in
  // the fourth value of those doesn't show.
  for (const qpfMaterial* m = f->firstMaterial; m != nullptr; m = m->next)
    appendf(&out, "material %s texture=%d:%s ramp=%s env=%d:%s a=%s d=%s s=%s e=%s o=%s special=%s\n",
            name(m->name).c_str(), m->textureKind, name(m->textureName).c_str(), name(m->rampName).c_str(),
            m->environmentKind, name(m->environmentName).c_str(), floats(m->ambient, 3).c_str(),
            floats(m->diffuse, 3).c_str(), floats(m->specular, 4).c_str(), floats(m->emissive, 3).c_str(),
            floats(m->opacity, 3).c_str(), bytesOf(m->special).c_str());
  describeBound(&out, f->bound, 0);
  for (qpfObject* o = f->firstObject; o != nullptr; o = o->next) {
    out += "object\n";
    describeSurface(&out, o);
    for (qpfLOD* lod = o->firstLOD; lod != nullptr; lod = lod->next) {
      appendf(&out, " lod %s in=%.9g out=%.9g transition=%d ref=%d:%s special=%s\n", name(lod->name).c_str(),
              static_cast<double>(lod->inDistance), static_cast<double>(lod->outDistance), lod->transition,
              lod->referenceFlag, floats(lod->reference, 3).c_str(), bytesOf(lod->special).c_str());
      for (qpfPatch* p = lod->firstPatch; p != nullptr; p = p->next) {
        out += "  patch\n";
        describeSurface(&out, p);
        // The patch's vertex flags decide which attributes are printed. The vertices built here
        // carry all of them, and those outside the patch's format would otherwise show up as
        // differences.
        for (qpfGeometry* g = p->firstGeometry; g != nullptr; g = g->next) describeGeometry(&out, g, p->vertexFlags);
      }
    }
  }
  return out;
}

}  // namespace textfix
