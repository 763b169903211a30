// Visualisation geometry: the show materials, normal arrows, bound boxes,
// bound spheres, bound pmesh copies and their removal by name.
#include "ptool/pthedge.h"

#include <cmath>
#include <string_view>
#include <vector>

#include "pfile/pfbound.h"
#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfmater.h"
#include "pfile/pfnodes.h"
#include "pfile/pfobject.h"
#include "pfile/pfplist.h"
#include "pfile/pfstring.h"
#include "pfile/pfsurface.h"
#include "pfile/pfvertex.h"
#include "util/pgeneral.h"
#include "util/qm.h"

namespace {

// One show kind's material. The name is the constant that showPatch also uses as surface name and
// front material, so patch, material and removal meet only through equal strings.
struct ShowColour {
  const char* name;
  float rgba[4];
};

// Ambient and diffuse colour of each show material.
constexpr ShowColour kShowColours[4] = {
    {kqptShowNormal, {1, 0, 0, 0}},
    {kqptShowBBox, {0, 0, 1, 0}},
    {kqptShowBSphere, {0, 1, 0, 0}},
    {kqptShowBPmesh, {0.7f, 0, 0.7f, 0}},
};

// The box faces: one connection list of 6 faces of 4 corners.
constexpr int32_t kBoxFaces[6][4] = {{0, 1, 3, 2}, {4, 5, 1, 0}, {5, 7, 3, 1},
                                     {7, 6, 2, 3}, {6, 4, 0, 2}, {6, 7, 5, 4}};

// A new patch of the show name, front material the name in the library.
qpfPatch* showPatch(const char* library, const char* name) {
  // The patch comes back unlinked, and the caller must add it to a level of detail. The surface
  // name set here is what qptRemoveShow later searches for.
  qpfPatch* patch = qpfCreatePatch();
  qpfSetSurfaceName(patch, qpfDupName(name));
  qpfSetSurfaceF_Material(patch, 1, qpfComposeMaterialName(nullptr, library, name));
  qpfSetSurfaceB_Material(patch, 0, nullptr);
  return patch;
}

// Only the point is set on the new vertex, so a copied vertex brings no normal or other data
// along.
qpfVertex* pointVertex(const float p[3]) {
  qpfVertex* v = qpfCreateVertex();
  (void)qpfSetVertexPoint(v, p);
  return v;
}

// The bound tree from `root` in pre-order (children in order), without
// recursion: a file's tree may be deep.
template <class Visit>
void walkBounds(qpfBound* root, Visit visit) {
  // The root must not be null; the callers check that. Siblings of the root are not visited, only
  // its descendants.
  std::vector<qpfBound*> stack{root};
  while (!stack.empty()) {
    qpfBound* b = stack.back();
    stack.pop_back();
    visit(b);
    // The stack hands back the last entry first, so children are pushed in reverse. Children A, B,
    // C go on as C, B, A; A is popped next and its whole subtree is done before B.
    std::vector<qpfBound*> children;
    for (qpfBound* c = qpfGetFrstBound(b); c != nullptr; c = qpfGetNextBound(c)) children.push_back(c);
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
}

void addBoxOf(qpfBound* b, qpfPatch* patch) {
  float minimum[3], maximum[3], orientation[3];
  // A bound without a box leaves the patch as it was.
  if (qpfGetBoundBox(b, minimum, maximum, orientation) == 0) return;
  const qmEuler e{orientation[0], orientation[1], orientation[2]};
  qmQuat q;
  qfromeul(&q, &e);
  qmMatrix m;
  mfromq(&m, &q);
  qpfGeometry* g = qpfCreatePmesh();
  // The bits of i pick the corner: a set bit takes the minimum of its axis, a clear one the
  // maximum. Corner 0 is (max, max, max) and corner 5 is (min, max, min). kBoxFaces relies on this
  // numbering: its first face 0, 1, 3, 2 has bit 2 clear throughout, the side at maximum z.
  for (int i = 0; i < 8; ++i) {
    const qmVector corner{(i & 1) != 0 ? minimum[0] : maximum[0], (i & 2) != 0 ? minimum[1] : maximum[1],
                          (i & 4) != 0 ? minimum[2] : maximum[2]};
    qmVector turned;
    // The turn is about the origin of the coordinates, not about the middle of the box.
    vxfrmmat(&turned, &corner, &m);
    const float p[3] = {turned.x, turned.y, turned.z};
    (void)qpfAddVERTEX(g, pointVertex(p));
  }
  qpfCList* cl = qpfCreateCList(4, 6);
  for (int32_t f = 0; f < 6; ++f) (void)qpfSetCListFace(cl, f, kBoxFaces[f]);
  (void)qpfAddCList(g, cl);
  (void)qpfAddGeometry(patch, g);
}

void addSphereOf(qpfBound* b, qpfPatch* patch, int32_t diceU, int32_t diceV) {
  float centre[3], radius = 0;
  if (qpfGetBoundSphere(b, &radius, centre) == 0) return;
  // The dice counts are cut to their low 8 bits below: 24 stays 24, 256 becomes 0.
  qpfGeometry* g = qpfCreateSphere();
  (void)qpfSetSphereDice(g, diceU & 0xff, diceV & 0xff);
  qpfSphereNode* node = qpfCreateSphereNode();
  (void)qpfSetSphereNodeData(node, radius, centre);
  (void)qpfAddSphere(g, node);
  (void)qpfAddGeometry(patch, g);
}

void addPmeshOf(qpfBound* b, qpfPatch* patch) {
  qpfGeometry* source = qpfGetBoundPmesh(b);
  // The bound's geometry may be of another kind, and only a pmesh is copied.
  if (source == nullptr || qpfGetGeometryType(source) != kqpfPmesh) return;
  qpfGeometry* g = qpfCreatePmesh();
  int32_t poolSize = 0;
  // The vertices are copied in list order, so a face index means the same vertex in the copy and
  // needs no renumbering. The count taken here is the limit for the face check below.
  for (qpfVertex* v = qpfGetFrstVERTEX(source); v != nullptr; v = qpfGetNextVERTEX(v), ++poolSize) {
    (void)qpfAddVERTEX(g, pointVertex(v->point));
  }
  for (qpfCList* cl = qpfGetFrstCList(source); cl != nullptr; cl = qpfGetNextCList(cl)) {
    const int32_t p = qpfGetCListPCount(cl);
    if (p < 1) continue;
    // note: faces come from the file; one that indexes outside the pool is
    // not copied, so the copy never refers past its vertices.
    std::vector<int32_t> kept;
    // Counts the faces kept, which may be fewer than the source has; the copy is sized by it.
    int32_t faces = 0;
    for (int32_t f = 0; f < qpfGetCListFCount(cl); ++f) {
      const int32_t* face = qpfGetCListFace(cl, f);
      if (face == nullptr) continue;
      bool inside = true;
      // One bad corner rejects the whole face. With a pool of 8 vertices, 0 to 7 pass, while -1 or
      // 8 drops the face.
      for (int32_t j = 0; j < p; ++j) inside = inside && face[j] >= 0 && face[j] < poolSize;
      if (!inside) continue;
      kept.insert(kept.end(), face, face + p);
      ++faces;
    }
    if (faces == 0) continue;
    qpfCList* copy = qpfCreateCList(p, faces);
    // The kept faces lie end to end, p indices each, so with 4 corners face 2 starts at index 8.
    // Faces close up over dropped ones: if source faces 0 and 2 were kept, they become 0 and 1.
    for (int32_t f = 0; f < faces; ++f) (void)qpfSetCListFace(copy, f, &kept[static_cast<size_t>(f) * static_cast<size_t>(p)]);
    (void)qpfAddCList(g, copy);
  }
  (void)qpfAddGeometry(patch, g);
}

// The patch for a bound kind on the first LOD of the first object, or none
// when the file has no root bound, object or LOD.
qpfPatch* boundPatch(qpfFile* file, const char* library, const char* name) {
  // The checks come before the patch is created, so an early return has nothing to free.
  if (qpfGetFileBound(file) == nullptr) return nullptr;
  qpfObject* object = qpfGetFrstObject(file);
  if (object == nullptr) return nullptr;
  qpfLOD* lod = qpfGetFrstLOD(object);
  if (lod == nullptr) return nullptr;
  qpfPatch* patch = showPatch(library, name);
  (void)qpfAddPatch(lod, patch);
  // The patch is already linked here, so it stays in the file, empty, when no bound turns out to
  // have the wanted kind.
  return patch;
}

// Narrower than the function of the same name in ptgwalk.h: lines and point lists are left out, so
// their vertices get no arrows.
bool carriesVertices(int32_t kind) {
  return kind == kqpfPolygon || kind == kqpfTristrip || kind == kqpfPolystrip || kind == kqpfPmesh;
}

}  // namespace

int qptAddShowMaterials(qpfFile* file) {
  if (file == nullptr) return qpgNullPointer("qptAddShowMaterials");
  for (const ShowColour& c : kShowColours) {
    qpfMaterial* m = qpfCreateMaterial();
    (void)qpfSetMaterialName(m, qpfDupName(c.name));
    (void)qpfSetMaterialAmbient(m, c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3]);
    (void)qpfSetMaterialDiffuse(m, c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3]);
    (void)qpfSetMaterialOpacity(m, 0.5f, 0.5f, 0.5f, 0);
    if (qpfAddMaterial(file, m) != m) (void)qpfFreeMaterial(m);  // refused: the present one stays
  }
  return 0;
}

// Builds two directions across the normal, u in the xz plane and w = u x n, and sets a triangle of
// radius `size` on them around the point. For n = (0, 0, 1), u is (1, 0, 0) and w is (0, -1, 0);
// with size 2 the corners lie at (0, -2, 0), (1.73, 1, 0) and (-1.73, 1, 0) from the point. The
// normal is not scaled to length 1, so the tip's distance is `length` times the normal's own
// length.
int qptAddShowVertexNormal(qpfPatch* patch, const qpfVertex* vertex, float length, float size) {
  if (patch == nullptr || vertex == nullptr) return qpgNullPointer("qptAddShowVertexNormal");
  float n[3] = {0, 0, 0};
  if (qpfGetVertexNormal(vertex, n) != 0) return -1;
  float u[3];
  // A unit normal this close to y has almost no x or z part to build u from, so u is laid along x.
  // Taking the sign of n.y makes w point to +z for both (0, 1, 0) and (0, -1, 0).
  if (std::fabs(n[1]) > 0.999f) {
    u[0] = n[1];
    u[1] = 0;
    u[2] = 0;
  } else {
    // note: (n.z, 0, -n.x) is 0 for a zero normal and for one along y that is
    // shorter than 0.999; dividing would put NaN into the markers.
    const float l = std::sqrt(n[2] * n[2] + n[0] * n[0]);
    // Written as a negated test so that a NaN length is refused along with 0; the second test
    // catches a sum of squares that overflowed. No geometry exists yet, so nothing is left behind.
    if (!(l > 0.0f) || !std::isfinite(l)) return -1;
    u[0] = n[2] / l;
    u[1] = 0;
    u[2] = -n[0] / l;
  }
  const float w[3] = {u[1] * n[2] - u[2] * n[1], u[2] * n[0] - u[0] * n[2], u[0] * n[1] - u[1] * n[0]};
  const float* p = vertex->point;
  float tip[3], a[3], b[3], c[3];
  for (int i = 0; i < 3; ++i) {
    tip[i] = p[i] + length * n[i];
    a[i] = p[i] + size * w[i];
    b[i] = p[i] + 0.866f * size * u[i] - 0.5f * size * w[i];
    c[i] = p[i] - 0.866f * size * u[i] - 0.5f * size * w[i];
  }
  qpfGeometry* g = qpfCreatePolystrip();
  // Corner a is given twice, which brings the strip from c back to its start.
  for (const float* q : {tip, a, b, c, a}) (void)qpfAddVERTEX(g, pointVertex(q));
  (void)qpfAddGeometry(patch, g);
  return 0;
}

int qptAddShowNormalLOD(qpfLOD* lod, const char* library, float length, float size) {
  if (lod == nullptr) return qpgNullPointer("qptAddShowNormalLOD");
  // Linked before the layout is looked at, so the level has its patch even when no arrow follows.
  qpfPatch* arrows = showPatch(library, kqptShowNormal);
  (void)qpfAddPatch(lod, arrows);
  if ((qpfGetVertexLayout()->flags & kqpfVertexNormal) == 0) return 0;  // no normals to show
  for (qpfPatch* p = qpfGetFrstPatch(lod); p != nullptr; p = qpfGetNextPatch(p)) {
    // The arrow patch is itself in the list being walked and grows during the walk, so it must be
    // skipped.
    if (p == arrows || (qpfGetSurfaceVertex(p) & kqpfVertexNormal) == 0) continue;
    for (qpfGeometry* g = qpfGetFrstGeometry(p); g != nullptr; g = qpfGetNextGeometry(g)) {
      if (!carriesVertices(qpfGetGeometryType(g))) continue;
      // A vertex that gets no arrow does not stop the others: the result of the call is dropped.
      for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) {
        (void)qptAddShowVertexNormal(arrows, v, length, size);
      }
    }
  }
  return 0;
}

int qptAddShowNormal(qpfFile* file, const char* library, float length, float size) {
  if (file == nullptr) return qpgNullPointer("qptAddShowNormal");
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      (void)qptAddShowNormalLOD(l, library, length, size);
    }
  }
  return 0;
}

int qptAddShowBoxBound(qpfBound* bound, qpfPatch* patch) {
  if (bound == nullptr || patch == nullptr) return qpgNullPointer("qptAddShowBoxBound");
  // The boxes of all levels of the bound tree go into the one patch.
  walkBounds(bound, [&](qpfBound* b) { addBoxOf(b, patch); });
  return 0;
}

int qptAddShowSphereBound(qpfBound* bound, qpfPatch* patch, int32_t diceU, int32_t diceV) {
  if (bound == nullptr || patch == nullptr) return qpgNullPointer("qptAddShowSphereBound");
  walkBounds(bound, [&](qpfBound* b) { addSphereOf(b, patch, diceU, diceV); });
  return 0;
}

int qptAddShowPmeshBound(qpfBound* bound, qpfPatch* patch) {
  if (bound == nullptr || patch == nullptr) return qpgNullPointer("qptAddShowPmeshBound");
  walkBounds(bound, [&](qpfBound* b) { addPmeshOf(b, patch); });
  return 0;
}

int qptAddShowBBox(qpfFile* file, const char* library) {
  if (file == nullptr) return qpgNullPointer("qptAddShowBBox");
  qpfPatch* patch = boundPatch(file, library, kqptShowBBox);
  // A patch is returned only when the root bound exists, so the bound passed on is not null. The
  // sphere and pmesh variants below rely on the same.
  return patch != nullptr ? qptAddShowBoxBound(qpfGetFileBound(file), patch) : 0;
}

int qptAddShowBSphere(qpfFile* file, const char* library, int32_t diceU, int32_t diceV) {
  if (file == nullptr) return qpgNullPointer("qptAddShowBSphere");
  qpfPatch* patch = boundPatch(file, library, kqptShowBSphere);
  return patch != nullptr ? qptAddShowSphereBound(qpfGetFileBound(file), patch, diceU, diceV) : 0;
}

int qptAddShowBPmesh(qpfFile* file, const char* library) {
  if (file == nullptr) return qpgNullPointer("qptAddShowBPmesh");
  qpfPatch* patch = boundPatch(file, library, kqptShowBPmesh);
  return patch != nullptr ? qptAddShowPmeshBound(qpfGetFileBound(file), patch) : 0;
}

int qptRemoveShow(qpfFile* file, const char* name) {
  if (file == nullptr || name == nullptr) return qpgNullPointer("qptRemoveShow");
  if (qpfMaterial* m = qpfFindMaterial(file, name); m != nullptr) {
    (void)qpfUnlinkMaterial(m);
    (void)qpfFreeMaterial(m);
  }
  const std::string_view wanted(name);
  // Every level of every object is searched, since normal arrows are put into each of them, unlike
  // the bound patches.
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr;) {
        // The successor is read first, because the patch may be unlinked and freed before the
        // step.
        qpfPatch* next = qpfGetNextPatch(p);
        const char* surface = qpfGetSurfaceName(p);
        // The null test must come first: a string view cannot be compared with a null pointer. The
        // whole name has to match, so a patch called "show_Normal2" stays.
        if (surface != nullptr && wanted == surface) {
          (void)qpfUnlinkPatch(p);
          (void)qpfFreePatch(p);
        }
        p = next;
      }
    }
  }
  return 0;
}

// Each wrapper passes the same constant as its adding function, which is what makes the pair
// match.
int qptRemoveShowNormal(qpfFile* file) { return qptRemoveShow(file, kqptShowNormal); }
int qptRemoveShowBBox(qpfFile* file) { return qptRemoveShow(file, kqptShowBBox); }
int qptRemoveShowBSphere(qpfFile* file) { return qptRemoveShow(file, kqptShowBSphere); }
int qptRemoveShowBPmesh(qpfFile* file) { return qptRemoveShow(file, kqptShowBPmesh); }
