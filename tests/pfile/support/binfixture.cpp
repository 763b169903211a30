// Byte builders and memory round trips for the binary file tests.
#include "binfixture.h"

#include <cstring>
#include <memory>

#include "pfile/pfb2fmt.h"
#include "pfile/pfb2read.h"
#include "pfile/pfb2writ.h"
#include "pfile/pfbody.h"
#include "util/flfile.h"

namespace kqtbin {

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes u8(std::initializer_list<unsigned> values) {
  Bytes out;
  for (unsigned v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

Bytes u16(unsigned value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

Bytes i32(int32_t value) {
  Bytes out(4);
  std::memcpy(out.data(), &value, 4);
  return out;
}

Bytes f32(std::initializer_list<float> values) {
  Bytes out;
  for (float v : values) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

Bytes f64(std::initializer_list<double> values) {
  Bytes out;
  for (double v : values) {
    uint8_t b[8];
    std::memcpy(b, &v, 8);
    out.insert(out.end(), b, b + 8);
  }
  return out;
}

Bytes str(const std::string& text) {
  Bytes out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

Bytes blk(unsigned tag, const Bytes& body) {
  uint8_t h[6];
  const int n = qpfEncodeBlockHeader(h, tag, static_cast<int64_t>(body.size()));
  Bytes out(h, h + n);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes rawBlk(unsigned tagWord, int64_t length, int form, const Bytes& body) {
  const unsigned word = (tagWord & 0x3FFFu) | (static_cast<unsigned>(form) << 14);
  Bytes out = u16(word);
  const int bytes = form == 0 ? 1 : form == 1 ? 2 : 4;
  const auto value = static_cast<uint32_t>(length);
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes kwl(const Bytes& blocks) {
  Bytes out(kKwl2Magic, kKwl2Magic + kKwl2MagicSize);
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

Bytes headerBlk(unsigned major, unsigned minor, unsigned format) {
  Bytes body = cat({blk(0x2002, u8({major, minor})), blk(0x2003, u8({1, 2, 99})), blk(0x2004, u8({10, 30}))});
  if (format != 0) body = cat({body, blk(0x2007, u8({format}))});
  return blk(0x03, body);
}

Bytes endBlk() {
  return {0x05, 0x00, 0x00};
}

Bytes onePatchFile(const Bytes& geometry, unsigned minor) {
  return kwl(
      cat({headerBlk(2, minor), blk(0x40, cat({blk(0x2036, u8({0})), blk(0x42, geometry)})), endBlk()}));
}

namespace {

qpfFilePtr readWith(const Bytes& bytes, int* result, bool checked) {
  // note: an exact-size heap copy, so a read past the end is an ASan error.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  qflFile* stream = qflOpenMemory(copy.get(), bytes.size(), "test.hqm");
  qpfFile* file = qpfOpenFileHandle(stream, "test.hqm");
  if (file == nullptr) {
    *result = -2;
    return nullptr;
  }
  *result = checked ? qpfGetFileBody(file) : qpfBreadFileBody(file);
  (void)qpfCloseFile(file);
  return qpfFilePtr(file);
}

}  // namespace

qpfFilePtr readBody(const Bytes& bytes, int* result) {
  return readWith(bytes, result, false);
}
qpfFilePtr readChecked(const Bytes& bytes, int* result) {
  return readWith(bytes, result, true);
}

Bytes writeBody(qpfFile* content, int precision, int* result) {
  Bytes sink;
  qpfFile* out =
      qpfCreateFileHandle(qflOpenMemoryWrite(&sink, "out.hqm"), "out.hqm", content->format, kqpfTypeBinary2);
  out->precision = precision;
  const int r = KWLfileWrite(out, content);
  if (result != nullptr) *result = r;
  qpfFreeFile(out);
  return sink;
}

Bytes withoutStamp(Bytes bytes) {
  // The HEADER block opens the body; its first children are VERSION (5
  // bytes), DATE (3 + 3) and TIME (3 + 2), as every writer orders them.
  Kwl2BlockHeader h{};
  if (bytes.size() < 8 || qpfDecodeBlockHeader(bytes.data() + 8, bytes.size() - 8, &h) != 0) {
    return bytes;
  }
  const size_t date = 8 + static_cast<size_t>(h.headerSize) + 5;
  if (bytes.size() < date + 11) return bytes;
  for (size_t i : {date + 3, date + 4, date + 5, date + 9, date + 10}) bytes[i] = 0;
  return bytes;
}

}  // namespace kqtbin

namespace kqtbin {

namespace {

qpfString* blockOf(std::initializer_list<uint8_t> bytes) {
  qpfString* s = qpfCreateString();
  auto* data = static_cast<uint8_t*>(std::malloc(bytes.size()));
  std::memcpy(data, std::data(bytes), bytes.size());
  qpfSetString(s, static_cast<int32_t>(bytes.size()), data);
  return s;
}

qpfVertex* fullVertex(float x, float y, float z) {
  qpfVertex* v = qpfCreateVertex();
  const float p[3] = {x, y, z};
  const float n[3] = {0, 0, 1};
  const float uv[2] = {x / 10, y / 10};
  qpfSetVertexPoint(v, p);
  qpfSetVertexNormal(v, n);
  qpfSetVertexTexture(v, uv);
  return v;
}

qpfGeometry* filled(qpfGeometry* g, int count) {
  for (int i = 0; i < count; ++i) {
    qpfAddVERTEX(g, fullVertex(static_cast<float>(i), static_cast<float>(i % 3), 0.5f));
  }
  return g;
}

}  // namespace

qpfPatch* simplePatch(qpfFile* file) {
  qpfObject* object = qpfCreateObject();
  qpfLOD* lod = qpfCreateLOD();
  qpfPatch* patch = qpfCreatePatch();
  qpfAddObject(file, object);
  qpfAddLOD(object, lod);
  qpfAddPatch(lod, patch);
  return patch;
}

qpfFile* richGeometry() {
  qpfFile* file = qpfNewFile("rich.hqm");
  qpfSetFileDate(file, 26, 12, 126);
  qpfSetFileTime(file, 7, 45);
  qpfSetFileScale(file, 2.5f);
  qpfSetFileUnits(file, 1);
  qpfSetFileComment(file, blockOf({'m', 'a', 'd', 'e', 0, '!'}));
  qpfSetFileSpecial(file, blockOf({0, 1, 2}));

  qpfBound* root = qpfCreateBound();
  const float centre[3] = {1, 2, 3};
  const float lo[3] = {-1, -2, -3};
  const float hi[3] = {4, 5, 6};
  const float turn[3] = {0, 0.5f, 0};
  qpfSetBoundSphere(root, 1, 9.0f, centre);
  qpfSetBoundBox(root, 1, lo, hi, turn);
  qpfSetBoundSpecial(root, blockOf({7}));
  qpfAddBound(file, root);
  qpfBound* child = qpfCreateBound();
  qpfSetBoundAuto(child, 0);
  qpfSetBoundObjectName(child, qpfDupName("objA"));
  qpfSetBoundLODName(child, qpfDupName("near"));
  qpfGeometry* outline = qpfCreatePmesh();
  for (int i = 0; i < 4; ++i) {
    qpfVertex* v = qpfCreateVertex();
    const float p[3] = {static_cast<float>(i), static_cast<float>(i * i), 1};
    qpfSetVertexPoint(v, p);
    qpfAddVERTEX(outline, v);
  }
  qpfCList* faces = qpfCreateCList(3, 2);
  const int32_t idx[6] = {0, 1, 2, 2, 1, 3};
  std::memcpy(qpfGetCListIndices(faces), idx, sizeof idx);
  qpfAddCList(outline, faces);
  qpfSetBoundPmesh(child, outline);
  qpfAddBoundChild(root, child);
  qpfBound* grandChild = qpfCreateBound();
  qpfSetBoundSphere(grandChild, 1, 0.5f, centre);
  qpfAddBoundChild(child, grandChild);

  qpfObject* a = qpfCreateObject();
  qpfAddObject(file, a);
  qpfSetSurfaceName(a, qpfDupName("objA"));
  qpfSetSurfaceF_Material(a, 1, qpfDupName("red"));
  qpfSetSurfaceB_Material(a, 3, nullptr);
  qpfSetSurfacePlane(a, 1);
  qpfSetSurfaceFacet(a, 3);
  qpfSetSurfaceDecal(a, -7);
  qpfSetSurfaceDrawMode(a, 1, 2);
  qpfSetSurfaceLock(a, 1);
  qpfSetSurfaceVertex(a, 9, 1);
  qpfSetSurfaceSpecial(a, blockOf({5}));

  qpfLOD* nearLOD = qpfCreateLOD();
  qpfAddLOD(a, nearLOD);
  qpfSetLODDistance(nearLOD, 0, 100);
  qpfSetLODName(nearLOD, qpfDupName("near"));
  qpfSetLODTransition(nearLOD, 1);
  nearLOD->referenceFlag = 1;
  nearLOD->reference[0] = 1;
  nearLOD->reference[1] = 2;
  nearLOD->reference[2] = 3;
  qpfSetLODSpecial(nearLOD, blockOf({9, 9}));

  qpfPatch* same = qpfCreatePatch();
  qpfCopySurface(same, a);
  qpfAddPatch(nearLOD, same);
  qpfAddGeometry(same, filled(qpfCreatePolygon(), 4));
  qpfAddGeometry(same, filled(qpfCreateTristrip(), 5));

  qpfPatch* other = qpfCreatePatch();
  qpfCopySurface(other, a);
  qpfSetSurfaceName(other, qpfDupName("second"));
  qpfSetSurfaceF_Material(other, 2, nullptr);
  qpfSetSurfacePlane(other, 0);
  qpfSetSurfaceDrawMode(other, 0, 1);
  qpfSetSurfaceSpecial(other, nullptr);
  qpfAddPatch(nearLOD, other);
  qpfGeometry* mesh = filled(qpfCreatePmesh(), 6);
  qpfCList* tris = qpfCreateCList(3, 2);
  const int32_t t[6] = {0, 1, 2, 3, 4, 5};
  std::memcpy(qpfGetCListIndices(tris), t, sizeof t);
  qpfAddCList(mesh, tris);
  qpfCList* quads = qpfCreateCList(4, 1);
  const int32_t q[4] = {0, 1, 4, 5};
  std::memcpy(qpfGetCListIndices(quads), q, sizeof q);
  qpfAddCList(mesh, quads);
  qpfSList* strip = qpfCreateSList(3, 5);
  const int32_t s[5] = {5, 4, 3, 2, 1};
  std::memcpy(strip->indices, s, sizeof s);
  qpfAddSList(mesh, strip);
  qpfAddGeometry(other, mesh);

  qpfLOD* farLOD = qpfCreateLOD();
  qpfAddLOD(a, farLOD);
  qpfSetLODDistance(farLOD, 100, 200);
  qpfPatch* odd = qpfCreatePatch();
  qpfCopySurface(odd, a);
  qpfAddPatch(farLOD, odd);
  qpfGeometry* spheres = qpfCreateSphere();
  qpfGeometrySphereList(spheres)->diceU = 4;
  qpfGeometrySphereList(spheres)->diceV = 300;
  qpfSphereNode* nodes = qpfCreateSphereNodeBlock(2);
  for (int i = 0; i < 2; ++i) {
    const float c[3] = {static_cast<float>(3 - 6 * i), 0, 0};
    qpfSetSphereNodeData(nodes + i, 1.0f, c);
    qpfAddSphere(spheres, nodes + i);
  }
  qpfAddGeometry(odd, spheres);
  qpfGeometry* line = filled(qpfCreateLine(), 2);
  qpfGeometryVertexList(line)->thickness = 3;
  qpfAddGeometry(odd, line);
  qpfGeometry* text = qpfCreateText();
  qpfSetTextFont(text, 2);
  const float scale[3] = {2, 2, 2};
  const float orient[3] = {0, 0, 90};
  qpfSetTextScale(text, scale);
  qpfSetTextOrientation(text, orient);
  qpfTextNode* hello = qpfCreateTextNode();
  const float at[3] = {1, 1, 1};
  qpfSetTextNodePoint(hello, at);
  qpfSetTextNodeString(hello, qpfDupName("hello"));
  qpfAddText(text, hello);
  qpfAddText(text, qpfCreateTextNode());
  qpfAddGeometry(odd, text);
  qpfGeometry* points = filled(qpfCreatePoint(), 3);
  qpfGeometryVertexList(points)->pointSize = 2.5f;
  qpfAddGeometry(odd, points);

  qpfObject* b = qpfCreateObject();
  qpfAddObject(file, b);
  qpfLOD* implicit = qpfCreateLOD();
  qpfSetLODDistance(implicit, -1, -1);
  qpfAddLOD(b, implicit);
  qpfPatch* plain = qpfCreatePatch();
  qpfAddPatch(implicit, plain);
  qpfAddGeometry(plain, filled(qpfCreatePolystrip(), 3));
  return file;
}

qpfFile* richMaterials() {
  qpfFile* file = qpfNewFile("rich.hqv");
  qpfSetFileFormat(file, kqpfFormatMaterial);
  qpfSetFileDate(file, 1, 1, 100);
  qpfSetFileTime(file, 0, 0);
  qpfMaterial* m = qpfCreateMaterial();
  qpfSetMaterialName(m, qpfDupName("wood"));
  qpfSetMaterialTexture(m, 2, qpfDupName("grain"));
  qpfSetMaterialAmbient(m, 0.5f, 0.25f, 1.0f, 0);
  qpfSetMaterialDiffuse(m, 0.1f, 0.2f, 0.3f, 0);
  qpfSetMaterialSpecular(m, 0.1f, 0.2f, 0.3f, 40);
  qpfSetMaterialEmissive(m, 0.0f, 0.5f, 0.0f, 0);
  qpfSetMaterialOpacity(m, 0.9f, 0.9f, 0.9f, 0);
  qpfSetMaterialRamp(m, qpfDupName("sky"));
  qpfSetMaterialSpecial(m, blockOf({1, 2, 3}));
  qpfAddMaterial(file, m);
  qpfRamp* r = qpfCreateRamp();
  qpfSetRampName(r, qpfDupName("sky"));
  const float c1[4] = {1, 0, 0, 1};
  const float c2[4] = {0, 0, 1, 1};
  qpfSetRampColours(r, c1, c2);
  qpfAddRamp(file, r);
  qpfTexture* t = qpfCreateTexture();
  qpfSetTextureName(t, qpfDupName("grain"));
  qpfSetTextureMap(t, qpfDupName("grain.nqr"));
  qpfSetTextureMinify(t, 2);
  qpfSetTextureMagnify(t, 3);
  qpfSetTextureAlpha(t, 1);
  qpfSetTextureWrapU(t, 1);
  qpfSetTextureWrapV(t, 2);
  qpfSetTextureDetail(t, 2, qpfDupName("fine"));
  qpfSetTextureBitslice(t, 4);
  t->special = blockOf({4, 4});
  qpfAddTexture(file, t);
  return file;
}

std::string withoutMonitorLines(const std::string& text) {
  std::string kept;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    if (line.find(" MONITOR: ") == std::string::npos) kept += line;
    start = end;
  }
  return kept;
}

}  // namespace kqtbin
