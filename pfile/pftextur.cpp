// Textures: creation, copy and comparison, the file's texture list with the
// same-name rule, lookup and the field accessors.
#include "pfile/pftextur.h"

#include "pfile/pffile.h"
#include "pfile/pfnameidx.h"
#include "pfile/pfrecpool.h"
#include "util/pgeneral.h"

namespace {

// Every texture record of the process.
qpfRecordPool textureRecords{{}, sizeof(qpfTexture), alignof(qpfTexture)};

// Shared by copying, freeing one texture and freeing a list. The pointers are cleared afterwards,
// so a record that lives on, as a copy's destination does, keeps no pointer to released memory.
void releaseTexts(qpfTexture* t) {
  qpfFreeName(t->name);
  qpfFreeName(t->map);
  qpfFreeName(t->detailName);
  qpfFreeString(t->special);
  t->name = t->map = t->detailName = nullptr;
  t->special = nullptr;
}

void replaceText(char** slot, char* text) {
  // Setting the text already held must not release it, or the slot would keep a dangling pointer.
  if (*slot != text) qpfFreeName(*slot);
  *slot = text;
}

}  // namespace

// The record comes from the shared pool, so it goes back through qpfFreeTexture or
// qpfFreeTextureList, not through free or delete.
qpfTexture* qpfCreateTexture() {
  return static_cast<qpfTexture*>(qpfTakeRecord(&textureRecords, "qpfCreateTexture"));
}

int qpfCpyTexture(qpfTexture* dst, const qpfTexture* src) {
  if (dst == nullptr || src == nullptr) return qpgNullPointer("qpfCpyTexture");
  // A self-copy ends here, because releasing the destination's texts would destroy the source's as
  // well.
  if (dst == src) return 0;
  kqt::pfindex::copyRecord<qpfTexture>(dst, src, releaseTexts, [](qpfTexture* to, const qpfTexture* from) {
    // Each record needs its own duplicates, since both later release their names.
    to->name = qpfDupName(from->name);
    to->map = qpfDupName(from->map);
    to->detailName = qpfDupName(from->detailName);
  });
  return 0;
}

// Gives 0 for equal and 1 for different, with no ordering, so it can't serve a sort. Two null
// pointers count as equal; bitslice and special take no part.
int qpfCmpTexture(const qpfTexture* a, const qpfTexture* b) {
  if (a == b) return 0;
  if (a == nullptr || b == nullptr) return 1;
  if (qpfCmpName(a->name, b->name) != 0 || qpfCmpName(a->map, b->map) != 0) return 1;
  if (a->minify != b->minify || a->magnify != b->magnify || a->alpha != b->alpha) return 1;
  if (a->wrapU != b->wrapU || a->wrapV != b->wrapV || a->detailKind != b->detailKind) return 1;
  // The kinds are equal by now. With kind 0 on both sides the detail names are ignored; with kind
  // 1 and names "a" and "b" the result is 1.
  if (a->detailKind != 0 && qpfCmpName(a->detailName, b->detailName) != 0) return 1;
  return 0;
}

// Callers should go on with the returned record, which may be the one already in the file instead
// of t.
qpfTexture* qpfAddTexture(qpfFile* file, qpfTexture* t) {
  if (file == nullptr || t == nullptr) {
    qpgNullPointer("qpfAddTexture");
    return nullptr;
  }
  return kqt::pfindex::addUnique<qpfTexture>(
      file, t, qpfCmpTexture, "NULL texture name pointer given to qpfAddTexture\n",
      "2 textures with the same name [%s] but different characturistics in file [%s].\n!!! NEW TEXTURE IGNORED!!!\n");
}

// The record and its texts stay alive; the caller must still free the texture or add it again.
int qpfUnlinkTexture(qpfTexture* t) {
  if (t == nullptr) return qpgNullPointer("qpfUnlinkTexture");
  kqt::pfindex::unlinkRecord(t);
  return 0;
}

int qpfFreeTexture(qpfTexture* t) {
  if (t == nullptr) return qpgNullPointer("qpfFreeTexture");
  // Unlinking comes first, so that the file's list can't reach a record already back in the pool;
  // the texts go next, while their pointers can still be read.
  kqt::pfindex::unlinkRecord(t);
  releaseTexts(t);
  qpfGiveRecord(&textureRecords, t);
  return 0;
}

int qpfFreeTextureList(qpfTexture* first) {
  kqt::pfindex::chainFreed(first);
  qpfGiveRecordList(&textureRecords, first, releaseTexts);
  return 0;
}

// Null without a report means that the texture's file field is null.
qpfFile* qpfGetTextureParent(const qpfTexture* t) {
  if (t == nullptr) {
    qpgNullPointer("qpfGetTextureParent");
    return nullptr;
  }
  return t->file;
}

qpfTexture* qpfGetFrstTexture(const qpfFile* file) {
  if (file == nullptr) {
    qpgNullPointer("qpfGetFrstTexture");
    return nullptr;
  }
  return file->firstTexture;
}

qpfTexture* qpfGetNextTexture(const qpfTexture* t) {
  if (t == nullptr) {
    qpgNullPointer("qpfGetNextTexture");
    return nullptr;
  }
  return t->next;
}

qpfTexture* qpfGetPrevTexture(const qpfTexture* t) {
  if (t == nullptr) {
    qpgNullPointer("qpfGetPrevTexture");
    return nullptr;
  }
  // Without a file there is no list head to search from; this is a normal answer and is not
  // reported.
  if (t->file == nullptr) return nullptr;
  return kqt::pflist::previous(t->file->firstTexture, const_cast<qpfTexture*>(t));
}

qpfTexture* qpfFindTexture(const qpfFile* file, const char* name) {
  if (file == nullptr || name == nullptr) {
    qpgNullPointer("qpfFindTexture");
    return nullptr;
  }
  return kqt::pfindex::findRecord<qpfTexture>(file, name);
}

// The field accessors make no pointer checks. note: a replaced text is
// released here, so repeated setting does not leak the old one.
void qpfSetTextureName(qpfTexture* t, char* name) { kqt::pfindex::setName(t, name); }
char* qpfGetTextureName(const qpfTexture* t) { return t->name; }
// The map is plain text and is swapped directly, whereas the name goes through pfindex, which also
// does the lookup by name.
void qpfSetTextureMap(qpfTexture* t, char* map) { replaceText(&t->map, map); }
char* qpfGetTextureMap(const qpfTexture* t) { return t->map; }
// Codes are stored unchecked. For one outside 0 to 2, writeTexture leaves the word out and reports
// nothing.
void qpfSetTextureWrap(qpfTexture* t, int32_t wrapU, int32_t wrapV) {
  t->wrapU = wrapU;
  t->wrapV = wrapV;
}
void qpfSetTextureWrapU(qpfTexture* t, int32_t wrap) { t->wrapU = wrap; }
void qpfSetTextureWrapV(qpfTexture* t, int32_t wrap) { t->wrapV = wrap; }
int32_t qpfGetTextureWrapU(const qpfTexture* t) { return t->wrapU; }
int32_t qpfGetTextureWrapV(const qpfTexture* t) { return t->wrapV; }

void qpfSetTextureDetail(qpfTexture* t, int32_t kind, char* name) {
  // If kind is 0 and name is the text already held, the texture drops the pointer without
  // releasing it, and the caller owns it again.
  if (t->detailName != name) qpfFreeName(t->detailName);
  t->detailKind = kind;
  t->detailName = kind != 0 ? name : nullptr;
}

int32_t qpfGetTextureDetail(const qpfTexture* t, char** name) {
  // A caller that wants only the kind may pass null; the text handed out still belongs to the
  // texture.
  if (name != nullptr) *name = t->detailName;
  return t->detailKind;
}

// Stored unchecked: writeTexture has words for 0 to 8, so a 9 sets the writer error.
void qpfSetTextureMinify(qpfTexture* t, int32_t v) { t->minify = v; }
void qpfSetTextureMagnify(qpfTexture* t, int32_t v) { t->magnify = v; }
void qpfSetTextureAlpha(qpfTexture* t, int32_t v) { t->alpha = v; }
int32_t qpfGetTextureMinify(const qpfTexture* t) { return t->minify; }
int32_t qpfGetTextureMagnify(const qpfTexture* t) { return t->magnify; }
int32_t qpfGetTextureAlpha(const qpfTexture* t) { return t->alpha; }
void qpfSetTextureBitslice(qpfTexture* t, uint8_t v) { t->bitslice = v; }
uint8_t qpfGetTextureBitslice(const qpfTexture* t) { return t->bitslice; }

void qpfSetTextureSpecial(qpfTexture* t, qpfString* special) {
  // Same guard as in replaceText, but a special block is a qpfString and needs its own release
  // call.
  if (t->special != special) qpfFreeString(t->special);
  t->special = special;
}

qpfString* qpfGetTextureSpecial(const qpfTexture* t) { return t->special; }
