// Surface record: default, deep copy, reset, comparison for merging and the
// field accessors.
#include "pfile/pfsurface.h"

#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

// Keeps a surface's drawing attributes together with the heap texts it owns. Plain fields travel
// by whole-struct assignment, while owned pointers are duplicated or released one by one. A record
// must be initialised, or filled by a copy, before a reset, a free or a setter of an owned text,
// since those release whatever the pointers hold. Such setters take over the pointer they are
// given, getters lend the stored one, and the comparison decides whether two surfaces may be
// merged.
constexpr qpfSurface kDefaultSurface = {
    nullptr, 0, 0, nullptr, nullptr, 0, 0, 0, 0, 1, 0, 0, nullptr,
};

// Pointers are cleared after the release, so a second release finds only nullptr. The kinds stay
// as they were: frontKind can still be 1 with no frontName until the caller overwrites the record.
void releaseTexts(qpfSurface* s, bool name) {
  if (name) qpfFreeName(s->name);
  qpfFreeName(s->frontName);
  qpfFreeName(s->backName);
  qpfFreeString(s->special);
  if (name) s->name = nullptr;
  s->frontName = nullptr;
  s->backName = nullptr;
  s->special = nullptr;
}

}  // namespace

void qpfInitSurface(qpfSurface* s) {
  if (s == nullptr) {
    qpgNullPointer("qpfInitSurface");
    return;
  }
  *s = kDefaultSurface;
}

void qpfCopySurface(qpfSurface* dst, const qpfSurface* src) {
  if (dst == nullptr || src == nullptr) {
    qpgNullPointer("qpfCopySurface");
    return;
  }
  if (dst == src) return;
  *dst = *src;
  // The assignment above left dst holding src's own pointers; each is replaced by a duplicate
  // here, or both surfaces would free the same text.
  dst->name = qpfDupName(src->name);
  dst->frontName = qpfDupName(src->frontName);
  dst->backName = qpfDupName(src->backName);
  dst->special = qpfDupString(src->special);
}

void qpfSetSurface(qpfSurface* dst, const qpfSurface* src) {
  if (dst == nullptr || src == nullptr) {
    qpgNullPointer("qpfSetSurface");
    return;
  }
  // Without this, the release below would free the very texts about to be copied.
  if (dst == src) return;
  // note: the name is released too, so that setting a surface never leaks the
  // old name that the copy overwrites.
  releaseTexts(dst, true);
  qpfCopySurface(dst, src);
}

void qpfResetSurface(qpfSurface* s) {
  if (s == nullptr) {
    qpgNullPointer("qpfResetSurface");
    return;
  }
  releaseTexts(s, true);
  *s = kDefaultSurface;
}

void qpfFreeSurface(qpfSurface* s) {
  if (s == nullptr) {
    qpgNullPointer("qpfFreeSurface");
    return;
  }
  releaseTexts(s, true);
}

// A null on either side counts as different, even when both are null. The cheap field tests and
// the byte comparison of the special data all end in 0 or 1, so the result gives no order.
int qpfCmpSurface(const qpfSurface* a, const qpfSurface* b) {
  if (a == nullptr || b == nullptr) {
    qpgNullPointer("qpfCmpSurface");
    return 1;
  }
  if (a == b) return 0;
  if (a->frontKind != b->frontKind) return 1;
  if (qpfCmpName(a->frontName, b->frontName) != 0) return 1;
  if (a->backKind != b->backKind) return 1;
  if (qpfCmpName(a->backName, b->backName) != 0) return 1;
  if (a->plane != b->plane || a->facet != b->facet || a->decal != b->decal) return 1;
  if (kqt::qEdition().converter == kqt::ConverterBuild::Newest && a->lock != b->lock) return 1;
  if (a->drawMode != b->drawMode) return 1;
  // Width counts only for lines and dots: filled surfaces of widths 1 and 3 compare equal,
  // wireframes of those widths do not.
  if (a->drawMode != 0 && a->lineWidth != b->lineWidth) return 1;
  if (a->vertexFlags != b->vertexFlags) return 1;
  return qpfCmpString(a->special, b->special) != 0 ? 1 : 0;
}

void qpfSetSurfaceName(qpfSurface* s, char* name) {
  if (s == nullptr) {
    qpgNullPointer("qpfSetSurfaceName");
    return;
  }
  if (s->name != name) qpfFreeName(s->name);
  s->name = name;
}

char* qpfGetSurfaceName(const qpfSurface* s) {
  if (s == nullptr) {
    qpgNullPointer("qpfGetSurfaceName");
    return nullptr;
  }
  return s->name;
}

namespace {

void setMaterial(int32_t* kind, char** slot, int32_t newKind, char* name) {
  // note: the setter takes its text over; a name given with another kind is
  // not kept, so it is released here rather than lost.
  char* old = *slot;
  *kind = newKind;
  *slot = newKind == kqpfMaterialNamed ? name : nullptr;
  if (old != nullptr && old != *slot) qpfFreeName(old);
  // With A stored, kind 1 and B frees A and keeps B; kind 2 and B frees both; kind 2 and A itself
  // frees A once, in the line above, which is why name is tested against old here.
  if (newKind != kqpfMaterialNamed && name != nullptr && name != old) qpfFreeName(name);
}

}  // namespace

void qpfSetSurfaceF_Material(qpfSurface* s, int32_t kind, char* name) {
  if (s == nullptr) {
    qpgNullPointer("qpfSetSurfaceF_Material");
    return;
  }
  setMaterial(&s->frontKind, &s->frontName, kind, name);
}

void qpfSetSurfaceB_Material(qpfSurface* s, int32_t kind, char* name) {
  if (s == nullptr) {
    qpgNullPointer("qpfSetSurfaceB_Material");
    return;
  }
  setMaterial(&s->backKind, &s->backName, kind, name);
}

int32_t qpfGetSurfaceF_Material(const qpfSurface* s, char** name) {
  // The comma drops the report's result and gives 0; *name is not written on this path.
  if (s == nullptr || name == nullptr) return qpgNullPointer("qpfGetSurfaceF_Material"), 0;
  *name = s->frontKind == kqpfMaterialNamed ? s->frontName : nullptr;
  return s->frontKind;
}

int32_t qpfGetSurfaceB_Material(const qpfSurface* s, char** name) {
  if (s == nullptr || name == nullptr) return qpgNullPointer("qpfGetSurfaceB_Material"), 0;
  *name = s->backKind == kqpfMaterialNamed ? s->backName : nullptr;
  return s->backKind;
}

// Defines a setter and getter for one int32_t member: Field spells the function names and the
// reported text, field the member. Values are stored as given, with no range check.
#define KQT_SURFACE_INT(Field, field)                                                   \
  void qpfSetSurface##Field(qpfSurface* s, int32_t value) {                             \
    if (s == nullptr) {                                                                 \
      qpgNullPointer("qpfSetSurface" #Field);                                           \
      return;                                                                           \
    }                                                                                   \
    s->field = value;                                                                   \
  }                                                                                     \
  int32_t qpfGetSurface##Field(const qpfSurface* s) {                                   \
    if (s == nullptr) return qpgNullPointer("qpfGetSurface" #Field), 0;                 \
    return s->field;                                                                    \
  }

KQT_SURFACE_INT(Plane, plane)
KQT_SURFACE_INT(Facet, facet)
KQT_SURFACE_INT(Decal, decal)
KQT_SURFACE_INT(Lock, lock)
#undef KQT_SURFACE_INT

void qpfSetSurfaceDrawMode(qpfSurface* s, int32_t mode, int32_t width) {
  if (s == nullptr) {
    qpgNullPointer("qpfSetSurfaceDrawMode");
    return;
  }
  s->drawMode = mode;
  // A width of 257 is stored as 1 and 256 as 0; it is stored for mode 0 as well.
  s->lineWidth = static_cast<uint8_t>(width & 0xff);
}

int32_t qpfGetSurfaceDrawMode(const qpfSurface* s, uint8_t* width) {
  if (s == nullptr || width == nullptr) return qpgNullPointer("qpfGetSurfaceDrawMode"), 0;
  *width = s->lineWidth;
  return s->drawMode;
}

void qpfSetSurfaceVertex(qpfSurface* s, int32_t bits, int32_t set) {
  if (s == nullptr) {
    qpgNullPointer("qpfSetSurfaceVertex");
    return;
  }
  auto mask = static_cast<uint8_t>(bits & 0xff);
  // A set of 256 clears just as 0 does, its low byte being 0. With flags 3 and bits 2, clearing
  // leaves 1 and setting leaves 3.
  if (static_cast<uint8_t>(set & 0xff) != 0) {
    s->vertexFlags = static_cast<uint8_t>(s->vertexFlags | mask);
  } else {
    s->vertexFlags = static_cast<uint8_t>(s->vertexFlags & ~mask);
  }
}

uint8_t qpfGetSurfaceVertex(const qpfSurface* s) {
  if (s == nullptr) return qpgNullPointer("qpfGetSurfaceVertex"), 0;
  return s->vertexFlags;
}

void qpfSetSurfaceSpecial(qpfSurface* s, qpfString* special) {
  if (s == nullptr) {
    qpgNullPointer("qpfSetSurfaceSpecial");
    return;
  }
  // Passing the stored block again keeps it, and nullptr removes the special data; a pointer got
  // earlier from qpfGetSurfaceSpecial is dead once a different block is set.
  if (s->special != special) qpfFreeString(s->special);
  s->special = special;
}

qpfString* qpfGetSurfaceSpecial(const qpfSurface* s) {
  if (s == nullptr) {
    qpgNullPointer("qpfGetSurfaceSpecial");
    return nullptr;
  }
  return s->special;
}
