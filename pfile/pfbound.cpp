// Bound tree (root on the file, children in order) and the calculation of
// axis-aligned boxes and bounding spheres over geometries, patches, levels
// of detail and whole files.
#include "pfile/pfbound.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pflist.h"
#include "pfile/pfnodes.h"
#include "pfile/pfobject.h"
#include "pfile/pfvertex.h"
#include "util/pgeneral.h"

namespace {

// An empty box is inverted, so the value a maximum starts from is the most negative float and the
// value a minimum starts from is the most positive one.
constexpr float kMostNegative = kqpfEmptyBoxMaximum;
constexpr float kMostPositive = kqpfEmptyBoxMinimum;

// Releases one node with everything it owns except its children. freeTree calls it when no child
// is left, so the links of the node are not looked at here.
void releaseBound(qpfBound* b) {
  qpfFreeName(b->objectName);
  qpfFreeName(b->lodName);
  if (b->pmesh != nullptr) qpfFreeGeometry(b->pmesh);
  qpfFreeString(b->special);
  std::free(b);
}

// Frees an unlinked bound and its whole subtree without recursion, so a deep
// tree cannot exhaust the stack.
void freeTree(qpfBound* root) {
  // Goes down to the first leaf, frees it, moves on to its next sibling, and returns to the parent
  // after the last one. A root with children A and B is freed in the order A, B, root.
  qpfBound* cur = root;
  for (;;) {
    if (cur->firstChild != nullptr) {
      cur = cur->firstChild;
      continue;
    }
    // The links and the comparison with root are read before the release, since cur is gone
    // afterwards.
    qpfBound* parent = cur->parent;
    qpfBound* next = cur->next;
    bool done = cur == root;
    releaseBound(cur);
    if (done) return;
    if (next != nullptr) {
      cur = next;
    } else {
      // The children are all freed by now. Clearing the pointers turns the parent into a leaf, so
      // the next pass releases it instead of descending into freed memory.
      parent->firstChild = nullptr;
      parent->lastChild = nullptr;
      cur = parent;
    }
  }
}

// Calls visit(point, extraRadius) for every point of a geometry's content;
// false for a kind without points.
template <class Visit>
bool visitPoints(const qpfGeometry* g, Visit visit) {
  // Each accessor is tried in turn, and the first that gives a body decides the kind. A known kind
  // with an empty list still gives true, without a single visit. Just sphere nodes pass a radius
  // of their own.
  if (const qpfVertexList* list = qpfGeometryVertexList(g)) {
    for (const qpfVertex* v = list->first; v != nullptr; v = qpfVertexNext(v)) visit(v->point, 0.0f);
    return true;
  }
  if (const qpfPmesh* pmesh = qpfGeometryPmesh(g)) {
    for (const qpfVertex* v = pmesh->first; v != nullptr; v = qpfVertexNext(v)) visit(v->point, 0.0f);
    return true;
  }
  if (const qpfSphereList* spheres = qpfGeometrySphereList(g)) {
    for (const qpfSphereNode* n = spheres->first; n != nullptr; n = n->next) visit(n->centre, n->radius);
    return true;
  }
  if (const qpfText* text = qpfGeometryText(g)) {
    for (const qpfTextNode* n = text->first; n != nullptr; n = n->next) visit(n->position, 0.0f);
    return true;
  }
  return false;
}

// Walks objects, levels of detail, patches and geometries in list order and stops at the first
// geometry for which fn gives nonzero, so what fn gathered up to then stays in its target.
template <class Fn>
int forEachGeometryOfFile(const qpfFile* file, Fn fn) {
  for (const qpfObject* o = file->firstObject; o != nullptr; o = o->next) {
    for (const qpfLOD* lod = o->firstLOD; lod != nullptr; lod = lod->next) {
      for (const qpfPatch* p = lod->firstPatch; p != nullptr; p = p->next) {
        for (const qpfGeometry* g = p->firstGeometry; g != nullptr; g = g->next) {
          if (fn(g) != 0) return -1;
        }
      }
    }
  }
  return 0;
}

// Turns the squared radius gathered by qpfCalcPointBSphere into the real one and marks the sphere
// valid. It must run once, after the last point: a squared 49 becomes 7, and a second call would
// take the root again. A negative radius is the start value of -1 that no point has raised.
void finishSphere(qpfBound* b) {
  if (b->radius < 0.0f) {
    // note: content without a point has no sphere; it gets the empty sphere
    // at the origin instead of an undefined square root.
    b->centre[0] = b->centre[1] = b->centre[2] = 0.0f;
    b->radius = 0.0f;
  } else {
    b->radius = std::sqrt(b->radius);
  }
  b->sphereValid = 1;
}

}  // namespace

qpfBound* qpfCreateBound() {
  // Relies on zeroed memory: no names, links or file, and both volumes marked not valid. The
  // automatic flag is the one field whose default is not zero.
  auto* b = static_cast<qpfBound*>(qpgCalloc(1, sizeof(qpfBound), "qpfCreateBound"));
  b->automatic = 1;
  return b;
}

// Takes b off its file or its parent, whichever holds it, and leaves its own children attached.
// Nothing is freed, so the caller holds the subtree afterwards. A bound that hangs nowhere passes
// through unharmed.
int qpfUnlinkBound(qpfBound* b) {
  if (b == nullptr) return qpgNullPointer("qpfUnlinkBound");
  if (b->file != nullptr) {
    if (b->file->bound == b) b->file->bound = nullptr;
    b->file = nullptr;
  } else if (b->parent != nullptr) {
    kqt::pflist::remove(b->parent->firstChild, b->parent->lastChild, b);
    b->parent = nullptr;
  }
  // The sibling links are cleared after the list removal, which works on a node still in its list.
  b->next = nullptr;
  b->prev = nullptr;
  return 0;
}

int qpfAddBound(qpfFile* file, qpfBound* b) {
  if (file == nullptr || b == nullptr) return qpgNullPointer("qpfAddBound");
  // Unlinking comes first, so b may be a child elsewhere, the root of another file or already this
  // file's root. In the last case file->bound is null by the next line and b is simply set again.
  qpfUnlinkBound(b);
  if (file->bound != nullptr) file->bound->file = nullptr;
  file->bound = b;
  b->file = file;
  return 0;
}

// Appends b as the last child of parent. A bound that already is a child of parent moves to the
// end.
int qpfAddBoundChild(qpfBound* parent, qpfBound* b) {
  if (parent == nullptr || b == nullptr) return qpgNullPointer("qpfAddBound");
  // note: a bound never becomes a child of itself or of its own subtree,
  // which would make a cycle that no walk or free could leave. Only a bound
  // with children can be an ancestor of `parent`, so a new leaf costs O(1).
  bool cycle = parent == b;
  for (const qpfBound* up = parent; !cycle && b->firstChild != nullptr && up != nullptr; up = up->parent) {
    cycle = up == b;
  }
  if (cycle) return qpgFail(kErrWrongState, "Bound added below itself in qpfAddBoundChild\n");
  // b is detached after the cycle check has passed, so a refused call leaves both trees as they
  // were.
  qpfUnlinkBound(b);
  kqt::pflist::append(parent->firstChild, parent->lastChild, b);
  b->parent = parent;
  return 0;
}

int qpfFreeBound(qpfBound* b) {
  if (b == nullptr) return qpgNullPointer("qpfFreeBound");
  // Unlinking first leaves no file or parent pointing at freed memory.
  qpfUnlinkBound(b);
  freeTree(b);
  return 0;
}

qpfFile* qpfGetBoundFile(const qpfBound* b) {
  if (b == nullptr) {
    qpgNullPointer("qpfGetBoundFile");
    return nullptr;
  }
  return b->file;
}

qpfBound* qpfGetBoundParent(const qpfBound* b) {
  if (b == nullptr) {
    qpgNullPointer("qpfGetBoundParent");
    return nullptr;
  }
  return b->parent;
}

qpfBound* qpfGetFileBound(const qpfFile* file) {
  if (file == nullptr) {
    qpgNullPointer("qpfGetFileBound");
    return nullptr;
  }
  return file->bound;
}

qpfBound* qpfGetFrstBound(const qpfBound* b) {
  if (b == nullptr) {
    qpgNullPointer("qpfGetFrstBound");
    return nullptr;
  }
  return b->firstChild;
}

qpfBound* qpfGetNextBound(const qpfBound* b) {
  if (b == nullptr) {
    qpgNullPointer("qpfGetNextBound");
    return nullptr;
  }
  return b->next;
}

qpfBound* qpfGetPrevBound(const qpfBound* b) {
  if (b == nullptr) {
    qpgNullPointer("qpfGetPrevBound");
    return nullptr;
  }
  // A root has no siblings. For a child, the list helper needs the parent's first child to tell
  // where the list begins, so b->prev is not read directly here.
  if (b->parent == nullptr) return nullptr;
  return kqt::pflist::previous(b->parent->firstChild, const_cast<qpfBound*>(b));
}

// With valid 0 the centre may be null, and the old radius and centre stay stored behind the
// cleared flag.
int qpfSetBoundSphere(qpfBound* b, int32_t valid, float radius, const float centre[3]) {
  if (b == nullptr) return qpgNullPointer("qpfSetBoundSphere");
  if (valid != 0) {
    if (centre == nullptr) return qpgNullPointer("qpfSetBoundSphere");
    b->radius = radius;
    // The size is taken from the member, because the array parameter is a pointer and its sizeof
    // would be that of a pointer.
    std::memcpy(b->centre, centre, sizeof b->centre);
  }
  b->sphereValid = static_cast<uint8_t>(valid);
  return 0;
}

// Works as qpfSetBoundSphere does: all three arrays are needed when valid is nonzero, and none is
// read when it is 0.
int qpfSetBoundBox(qpfBound* b, int32_t valid, const float minimum[3], const float maximum[3],
                   const float orientation[3]) {
  if (b == nullptr) return qpgNullPointer("qpfSetBoundBox");
  if (valid != 0) {
    if (minimum == nullptr || maximum == nullptr || orientation == nullptr) return qpgNullPointer("qpfSetBoundBox");
    std::memcpy(b->minimum, minimum, sizeof b->minimum);
    std::memcpy(b->maximum, maximum, sizeof b->maximum);
    std::memcpy(b->orientation, orientation, sizeof b->orientation);
  }
  b->boxValid = static_cast<uint8_t>(valid);
  return 0;
}

// The output pointers must be given even when no sphere is valid. With a flag of 0 they keep what
// the caller had in them.
int32_t qpfGetBoundSphere(const qpfBound* b, float* radius, float centre[3]) {
  if (b == nullptr || radius == nullptr || centre == nullptr) return qpgNullPointer("qpfGetBoundSphere");
  if (b->sphereValid != 0) {
    *radius = b->radius;
    std::memcpy(centre, b->centre, sizeof b->centre);
  }
  return b->sphereValid;
}

int32_t qpfGetBoundBox(const qpfBound* b, float minimum[3], float maximum[3], float orientation[3]) {
  if (b == nullptr || minimum == nullptr || maximum == nullptr || orientation == nullptr) {
    return qpgNullPointer("qpfGetBoundBox");
  }
  if (b->boxValid != 0) {
    std::memcpy(minimum, b->minimum, sizeof b->minimum);
    std::memcpy(maximum, b->maximum, sizeof b->maximum);
    std::memcpy(orientation, b->orientation, sizeof b->orientation);
  }
  return b->boxValid;
}

int qpfSetBoundPmesh(qpfBound* b, qpfGeometry* pmesh) {
  if (b == nullptr) return qpgNullPointer("qpfSetBoundBox");
  // Setting the pmesh that is already held must not free it, or the bound would keep a dangling
  // pointer. Passing null drops the held one. The name and special setters follow the same rule.
  if (b->pmesh != nullptr && b->pmesh != pmesh) qpfFreeGeometry(b->pmesh);
  b->pmesh = pmesh;
  return 0;
}

qpfGeometry* qpfGetBoundPmesh(const qpfBound* b) {
  if (b == nullptr) {
    qpgNullPointer("qpfGetBoundPmesh");
    return nullptr;
  }
  return b->pmesh;
}

int qpfSetBoundAuto(qpfBound* b, int32_t automatic) {
  if (b == nullptr) return qpgNullPointer("qpfSetBoundAuto");
  b->automatic = static_cast<uint8_t>(automatic);
  return 0;
}

int32_t qpfGetBoundAuto(const qpfBound* b) {
  if (b == nullptr) return qpgNullPointer("qpfGetBoundAuto");
  return b->automatic;
}

int qpfSetBoundObjectName(qpfBound* b, char* name) {
  if (b == nullptr) return qpgNullPointer("qpfSetBoundObjectName");
  if (b->objectName != name) qpfFreeName(b->objectName);
  b->objectName = name;
  return 0;
}

int qpfSetBoundLODName(qpfBound* b, char* name) {
  if (b == nullptr) return qpgNullPointer("qpfSetBoundLODName");
  if (b->lodName != name) qpfFreeName(b->lodName);
  b->lodName = name;
  return 0;
}

char* qpfGetBoundObjectName(const qpfBound* b) {
  if (b == nullptr) {
    qpgNullPointer("qpfGetBoundObjectName");
    return nullptr;
  }
  return b->objectName;
}

char* qpfGetBoundLODName(const qpfBound* b) {
  if (b == nullptr) {
    qpgNullPointer("qpfGetBoundLODName");
    return nullptr;
  }
  return b->lodName;
}

int qpfSetBoundSpecial(qpfBound* b, qpfString* special) {
  if (b == nullptr) return qpgNullPointer("qpfSetBoundSpecial");
  if (b->special != special) qpfFreeString(b->special);
  b->special = special;
  return 0;
}

// ---- Boxes ----

void qpfInitBBox(qpfBound* b) {
  if (b == nullptr) {
    qpgNullPointer("qpfInitBBox");
    return;
  }
  // With the limits inverted, the first point wins both compares on each axis: a coordinate of 5
  // becomes minimum and maximum at once. boxValid is not touched; qpfCalcGeometryBBox sets it.
  for (int i = 0; i < 3; ++i) {
    b->maximum[i] = kMostNegative;
    b->minimum[i] = kMostPositive;
    b->orientation[i] = 0.0f;
  }
}

// Widens the box b already holds, so calls for several geometries add up to one common box. The
// box must have been started with qpfInitBBox or hold earlier content.
int qpfCalcGeometryBBox(qpfBound* b, const qpfGeometry* g) {
  if (b == nullptr || g == nullptr) return qpgNullPointer("qpfCalcGeometryBBox");
  bool known = visitPoints(g, [b](const float* p, float r) {
    if (r == 0.0f) {
      qpfCalcPointBBox(b->minimum, b->maximum, p);
      return;
    }
    // A sphere is covered by two opposite corners of its cube: centre (1, 0, 0) with radius 2
    // gives (-1, -2, -2) and (3, 2, 2).
    float low[3] = {p[0] - r, p[1] - r, p[2] - r};
    float high[3] = {p[0] + r, p[1] + r, p[2] + r};
    qpfCalcPointBBox(b->minimum, b->maximum, low);
    qpfCalcPointBBox(b->minimum, b->maximum, high);
  });
  if (!known) {
    return qpgFail(kErrWriter, "Unknown geometry type (%d) given to qpfCalcGeometryBBox\n", static_cast<int>(g->kind));
  }
  b->boxValid = 1;
  return 0;
}

// Adds each geometry to the running box and stops at the first failure, with the earlier
// geometries already included.
int qpfCalcPatchBBox(qpfBound* b, const qpfPatch* patch) {
  if (b == nullptr || patch == nullptr) return qpgNullPointer("qpfCalcPatchBBox");
  for (const qpfGeometry* g = patch->firstGeometry; g != nullptr; g = g->next) {
    if (qpfCalcGeometryBBox(b, g) != 0) return -1;
  }
  return 0;
}

int qpfCalcLODBBox(qpfBound* b, const qpfLOD* lod) {
  if (b == nullptr || lod == nullptr) return qpgNullPointer("qpfCalcLODBBox");
  for (const qpfPatch* p = lod->firstPatch; p != nullptr; p = p->next) {
    if (qpfCalcPatchBBox(b, p) != 0) return -1;
  }
  return 0;
}

// The Get forms start from an empty box and the Calc forms widen the present one. A null b is
// reported by both calls here, and the second gives the error result.
int qpfGetGeometryBBox(qpfBound* b, const qpfGeometry* g) {
  qpfInitBBox(b);
  return qpfCalcGeometryBBox(b, g);
}

int qpfGetPatchBBox(qpfBound* b, const qpfPatch* patch) {
  qpfInitBBox(b);
  return qpfCalcPatchBBox(b, patch);
}

int qpfGetLODBBox(qpfBound* b, const qpfLOD* lod) {
  qpfInitBBox(b);
  return qpfCalcLODBBox(b, lod);
}

int qpfGetFileBBox(qpfBound* b, const qpfFile* file) {
  if (b == nullptr || file == nullptr) return qpgNullPointer("qpfGetFileBBox");
  // The box is reset once, before the walk; a reset inside the loops would keep just the last
  // level of detail. Every level of every object counts towards the box.
  qpfInitBBox(b);
  for (const qpfObject* o = file->firstObject; o != nullptr; o = o->next) {
    for (const qpfLOD* lod = o->firstLOD; lod != nullptr; lod = lod->next) {
      if (qpfCalcLODBBox(b, lod) != 0) return -1;
    }
  }
  return 0;
}

// ---- Spheres ----

int qpfInitBSphere(qpfBound* b, const qpfFile* file, const qpfPatch* patch, const qpfGeometry* g) {
  if (b == nullptr || (file == nullptr && patch == nullptr && g == nullptr)) return qpgNullPointer("qpfInitBSphere");
  // The box is gathered in a scratch bound, so a box stored in b survives a sphere calculation.
  qpfBound scratch{};
  int result = 0;
  if (file != nullptr) {
    result = qpfGetFileBBox(&scratch, file);
  } else if (patch != nullptr) {
    result = qpfGetPatchBBox(&scratch, patch);
  } else {
    result = qpfGetGeometryBBox(&scratch, g);
  }
  for (int i = 0; i < 3; ++i) {
    // Half the extent is added to the minimum, so -1 and 5 give 2. Adding both limits first could
    // overflow for large coordinates of the same sign. An empty box gives no usable centre here,
    // which finishSphere replaces.
    b->centre[i] = scratch.minimum[i] + (scratch.maximum[i] - scratch.minimum[i]) / 2.0f;
  }
  // Below any squared distance, so even a point exactly on the centre, at distance 0, raises it
  // and shows that there was content.
  b->radius = -1.0f;
  return result;
}

// Raises b->radius, squared at this stage, to reach the point. The centre must be set before the
// first point and stay fixed until finishSphere. Working with squares saves a root for each plain
// point, and double keeps the squares of large floats from overflowing.
void qpfCalcPointBSphere(qpfBound* b, const float point[3], float extraRadius) {
  double d2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    double d = static_cast<double>(point[i]) - static_cast<double>(b->centre[i]);
    d2 += d * d;
  }
  double reach = d2;
  if (extraRadius != 0.0f) {
    // The extra radius has to be added to the distance, not to its square. At distance 5 with
    // radius 2 the reach is 7, stored as 49; adding the squares would give 29.
    double d = std::sqrt(d2) + static_cast<double>(extraRadius);
    reach = d * d;
  }
  // A NaN distance fails this compare and leaves the radius as it was.
  if (reach > static_cast<double>(b->radius)) b->radius = static_cast<float>(reach);
}

// Adds one geometry to a sphere begun by qpfInitBSphere. The radius stays squared, so further
// geometries can follow before finishSphere.
int qpfCalcBSphere(qpfBound* b, const qpfGeometry* g) {
  if (b == nullptr || g == nullptr) return qpgNullPointer("qpfCalcBSphere");
  bool known = visitPoints(g, [b](const float* p, float r) { qpfCalcPointBSphere(b, p, r); });
  if (!known) {
    return qpgFail(kErrWriter, "Unknown geometry type (%d) given to qpfCalcBSphere\n", static_cast<int>(g->kind));
  }
  return 0;
}

int qpfGetGeometryBSphere(qpfBound* b, const qpfGeometry* g) {
  if (b == nullptr || g == nullptr) return qpgNullPointer("qpfGetGeometryBSphere");
  // The first call walks the points for the box and its centre, the second walks them again for
  // the farthest one. If either fails, sphereValid keeps its earlier value.
  if (qpfInitBSphere(b, nullptr, nullptr, g) != 0 || qpfCalcBSphere(b, g) != 0) return -1;
  finishSphere(b);
  return 0;
}

int qpfGetPatchBSphere(qpfBound* b, const qpfPatch* patch) {
  if (b == nullptr || patch == nullptr) return qpgNullPointer("qpfGetPatchBSphere");
  if (qpfInitBSphere(b, nullptr, patch, nullptr) != 0) return -1;
  for (const qpfGeometry* g = patch->firstGeometry; g != nullptr; g = g->next) {
    if (qpfCalcBSphere(b, g) != 0) return -1;
  }
  // Stands after the loop because each geometry compares against the squared radius.
  finishSphere(b);
  return 0;
}

int qpfGetFileBSphere(qpfBound* b, const qpfFile* file) {
  if (b == nullptr || file == nullptr) return qpgNullPointer("qpfGetFileBSphere");
  if (qpfInitBSphere(b, file, nullptr, nullptr) != 0) return -1;
  // The same geometries that gave the box are measured again from its centre, and the largest
  // reach over the whole file remains.
  if (forEachGeometryOfFile(file, [b](const qpfGeometry* g) { return qpfCalcBSphere(b, g); }) != 0) return -1;
  finishSphere(b);
  return 0;
}

int qpfGetFileBSphereInBox(qpfBound* b, const qpfFile* file, const float minimum[3], const float maximum[3]) {
  if (b == nullptr || file == nullptr || minimum == nullptr || maximum == nullptr) {
    return qpgNullPointer("qpfGetFileBSphereInBox");
  }
  // The centre is complete before b is written, so the limits may point into b itself, as when a
  // root passes its own box.
  float centre[3];
  for (int i = 0; i < 3; ++i) centre[i] = minimum[i] + (maximum[i] - minimum[i]) / 2.0f;
  std::memcpy(b->centre, centre, sizeof centre);
  // Same start value and centre formula as qpfInitBSphere, so the box from qpfGetFileBBox leads to
  // the same sphere as qpfGetFileBSphere. Another box would still give a sphere around all points,
  // but about a different centre.
  b->radius = -1.0f;
  if (forEachGeometryOfFile(file, [b](const qpfGeometry* g) { return qpfCalcBSphere(b, g); }) != 0) return -1;
  finishSphere(b);
  return 0;
}
