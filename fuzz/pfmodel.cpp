// Fuzz target of the in-memory model: the magic detection over the input's
// first bytes, then the rest of the input read as a program of model edits
// (adds, moves, unlinks, joins, conversions, face deletions, same-name adds,
// renames, counts, bounds, file joins). Pointers are re-collected by walking
// the model after every edit, so any dangling link or broken list shows
// under AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pfile/pfmodel.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

// Raw pointers into both files, in walk order. They hold only until the next edit, which may free
// or move any record, so run() gathers a fresh set for each step.
struct Walk {
  std::vector<qpfObject*> objects;
  std::vector<qpfLOD*> lods;
  std::vector<qpfPatch*> patches;
  std::vector<qpfGeometry*> geometries;
  std::vector<qpfCList*> clists;
  std::vector<qpfMaterial*> materials;
};

// Collects every record of both files, checking the list invariants.
Walk walk(qpfFile* const* files) {
  Walk w;
  for (int f = 0; f < 2; ++f) {
    qpfFile* file = files[f];
    for (qpfObject* o = file->firstObject; o != nullptr; o = o->next) {
      // The record without a successor must be the one lastObject names; a stale tail would
      // misplace the next append.
      if (o->file != file || (o->next == nullptr && file->lastObject != o)) __builtin_trap();
      w.objects.push_back(o);
      for (qpfLOD* l = o->firstLOD; l != nullptr; l = l->next) {
        if (l->object != o) __builtin_trap();
        w.lods.push_back(l);
        for (qpfPatch* p = l->firstPatch; p != nullptr; p = p->next) {
          if (p->lod != l) __builtin_trap();
          w.patches.push_back(p);
          for (qpfGeometry* g = p->firstGeometry; g != nullptr; g = g->next) {
            if (g->patch != p) __builtin_trap();
            w.geometries.push_back(g);
            // Only geometries with a pmesh have face lists; the chain's length must equal the
            // stored clistCount, so an edit that links or unlinks without counting traps here.
            if (qpfPmesh* pm = qpfGeometryPmesh(g)) {
              int32_t n = 0;
              for (qpfCList* c = pm->firstCList; c != nullptr; c = c->next, ++n) w.clists.push_back(c);
              if (n != pm->clistCount) __builtin_trap();
            }
          }
        }
      }
    }
    int32_t n = 0;
    for (qpfMaterial* m = file->firstMaterial; m != nullptr; m = m->next, ++n) {
      // The getter and the stored prev link must agree for each material.
      if (m->file != file || qpfGetPrevMaterial(m) != m->prev) __builtin_trap();
      w.materials.push_back(m);
    }
  }
  return w;
}

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  // Past the end this gives 0 instead of failing, so an edit cut short by the end of the input
  // still completes with zero operands.
  unsigned next() { return at_ < size_ ? data_[at_++] : 0u; }
  // Four bytes taken as the bits of a float (NaN and infinities included).
  float real() {
    uint32_t bits = 0;
    // The first byte lands highest: 3f 80 00 00 gives 0x3f800000, which is 1.0f.
    for (int i = 0; i < 4; ++i) bits = bits << 8 | next();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  template <class T>
  T* pick(const std::vector<T*>& from) {
    // An empty list consumes no byte, so the following operands then come from earlier in the
    // input. Otherwise the byte wraps: 7 over three records picks index 1.
    if (from.empty()) return nullptr;
    return from[next() % from.size()];
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

qpfGeometry* makeGeometry(unsigned kind, unsigned vertices) {
  // The order of this table fixes which kind a byte means (11 % 8 is 3, a pmesh); reordering it
  // changes what saved inputs do.
  static qpfGeometry* (*const creators[])() = {qpfCreatePolygon, qpfCreateTristrip, qpfCreatePolystrip,
                                               qpfCreatePmesh,   qpfCreateSphere,   qpfCreateLine,
                                               qpfCreateText,    qpfCreatePoint};
  qpfGeometry* g = creators[kind % 8]();
  if (qpfGeometryVertexList(g) != nullptr || qpfGeometryPmesh(g) != nullptr) {
    // One byte sets three sizes: 13 gives 5 vertices here, then 3 and 1 for the two lists below.
    // Zero is possible for each, so empty lists are tried too.
    for (unsigned i = 0; i < vertices % 8; ++i) qpfAddVERTEX(g, qpfCreateVertex());
  }
  if (qpfGeometryPmesh(g) != nullptr) {
    qpfCList* cl = qpfCreateCList(3, static_cast<int32_t>(vertices % 5));
    qpfAddCList(g, cl);
    qpfSList* sl = qpfCreateSList(3, static_cast<int32_t>(vertices % 6));
    qpfAddSList(g, sl);
  }
  if (qpfGeometrySphereList(g) != nullptr) qpfAddSphere(g, qpfCreateSphereNode());
  if (qpfGeometryText(g) != nullptr) qpfAddText(g, qpfCreateTextNode());
  return g;
}

void run(Reader& in) {
  qpfFile* files[2] = {qpfNewFile("a"), qpfNewFile("b")};
  for (int step = 0; step < 256 && in.more(); ++step) {
    // Walking before each edit checks the result of the one before; the walk after the loop covers
    // the last.
    Walk w = walk(files);
    unsigned op = in.next() % 16;
    qpfFile* file = files[in.next() % 2];
    switch (op) {
      case 0:
        qpfAddObject(file, qpfCreateObject());
        break;
      case 1:
        if (qpfObject* o = in.pick(w.objects)) qpfAddLOD(o, qpfCreateLOD());
        break;
      case 2:
        if (qpfLOD* l = in.pick(w.lods)) qpfAddPatch(l, qpfCreatePatch());
        break;
      case 3:
        if (qpfPatch* p = in.pick(w.patches)) qpfAddGeometry(p, makeGeometry(in.next(), in.next()));
        break;
      case 4:
        // Nothing here unlinks the geometry first, so the free itself must take it out of its
        // patch; the next walk would otherwise touch freed memory.
        if (qpfGeometry* g = in.pick(w.geometries)) qpfFreeGeometry(g);
        break;
      case 5: {
        // Both picks draw from the same list over both files, so the two may be one and the same
        // object or belong to different files.
        qpfObject* a = in.pick(w.objects);
        qpfObject* b = in.pick(w.objects);
        if (a != nullptr && b != nullptr) (void)qpfJoinObject(a, b);
        break;
      }
      case 6: {
        qpfPatch* a = in.pick(w.patches);
        qpfPatch* b = in.pick(w.patches);
        if (a != nullptr && b != nullptr) (void)qpfJoinPatch(a, b);
        break;
      }
      case 7:
        if (qpfGeometry* g = in.pick(w.geometries)) (void)qpfMakePmesh(g);
        break;
      case 8: {
        qpfMaterial* m = qpfCreateMaterial();
        if (in.next() % 3 == 0) {
          // A nameless version-1 material named from any float values.
          float values[4];
          for (float& value : values) value = in.real();
          qpfSetMaterialAmbient(m, values[0], values[1], values[2], 0);
          qpfSetMaterialSpecular(m, values[3], 0, 0, values[1]);
          qpfSetMaterialOpacity(m, values[2], 1, 1, 0);
          // The file owns m only when m itself comes back; with any other result it is still ours
          // and must be freed.
          if (qpfAddV1Material(file, m) != m) qpfFreeMaterial(m);
          break;
        }
        // Just eight names are possible, m0 to m3 with or without the prefix, so same-name adds
        // come up often.
        std::string name = (in.next() % 2 ? "lib:m" : "m") + std::to_string(in.next() % 4);
        qpfSetMaterialName(m, qpfDupName(name.c_str()));
        // Two ambient values let materials of one name be either alike or different.
        qpfSetMaterialAmbient(m, static_cast<float>(in.next() % 2), 1, 1, 0);
        if (qpfAddMaterial(file, m) != m) qpfFreeMaterial(m);
        break;
      }
      case 9:
        // The index runs from -1 to 4, so a negative one is tried as well.
        if (qpfCList* c = in.pick(w.clists)) (void)qpfDeleteCListFace(c, static_cast<int32_t>(in.next() % 6) - 1);
        break;
      case 10:
        qpfCountFileContent(file);
        (void)qpfGetFileTotNoTriangles(file);
        break;
      case 11: {
        qpfFile* src = files[1];
        // On 0 the source now belongs to the join, so it is replaced without being freed; on
        // failure files[1] stays ours and is freed at the end.
        if (qpfJoinFile(files[0], src) == 0) files[1] = qpfNewFile("b");
        break;
      }
      case 12:
        if (qpfObject* o = in.pick(w.objects)) qpfFreeObject(o);
        break;
      case 13: {
        qpfBound* b = qpfCreateBound();
        (void)qpfGetFileBBox(b, file);
        (void)qpfGetFileBSphere(b, file);
        if (file->bound != nullptr) qpfFreeBound(file->bound);
        qpfAddBound(file, b);
        break;
      }
      case 14:
        if (qpfMaterial* m = in.pick(w.materials)) {
          // This bypasses qpfAddMaterial, so the new name may be one that another material already
          // has.
          qpfSetMaterialName(m, qpfDupName(("m" + std::to_string(in.next() % 4)).c_str()));
        }
        break;
      default:
        if (qpfCList* c = in.pick(w.clists)) {
          int32_t* face = qpfCreateCListFace(c);
          // Only the first index is set, to as much as 255, while makeGeometry adds at most 7
          // vertices; later counts and bounds may thus meet an index beyond the vertex list.
          face[0] = static_cast<int32_t>(in.next());
        }
        (void)qpfFindMaterial(file, "x:m1");
        break;
    }
  }
  (void)walk(files);
  qpfFreeFile(files[0]);
  qpfFreeFile(files[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  qpgLogState.errorLevel = -1;  // the edits provoke reports by design
  qpgLogState.warningLevel = -1;
  // An input of 40 bytes or fewer goes wholly to the magic detection and leaves an empty program,
  // for which run() just makes and frees two files.
  size_t magic = size < 40 ? size : 40;
  qflFile* stream = qflOpenMemory(data, magic, "fuzz");
  if (qpfFile* opened = qpfOpenFileHandle(stream, "fuzz")) qpfFreeFile(opened);
  Reader in(data + magic, size - magic);
  run(in);
  // This must follow run(), whose files hold geometries that refer to vertices until they are
  // freed.
  qpfFreeAllVertices();
  return 0;
}
