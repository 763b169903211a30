// Name indexes of a file's materials, textures and ramps: a side index from a
// record's full name to the linked records of that name in list order, so the
// same-name rule and the lookups cost O(1) on average while the lists keep
// their order. Used only by the material, texture and ramp modules and the
// file record (which frees it).
//
// note: the index follows the list operations and the name setters. A name
// changed behind their back is caught on a hit (the index is then rebuilt
// from the list); a lookup after the last ':' of a query is the caller's.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "pfile/pffile.h"
#include "pfile/pflist.h"
#include "pfile/pfmater.h"
#include "pfile/pframp.h"
#include "pfile/pftextur.h"
#include "util/pgeneral.h"

namespace kqt::pfindex {

template <class T>
struct NameIndex {
  std::unordered_map<std::string, std::vector<T*>> byName;
  bool built = false;  // false: rebuild from the list before use
};

}  // namespace kqt::pfindex

struct qpfNameIndexes {
  kqt::pfindex::NameIndex<qpfMaterial> materials;
  kqt::pfindex::NameIndex<qpfTexture> textures;
  kqt::pfindex::NameIndex<qpfRamp> ramps;
};

void qpfFreeNameIndexes(qpfNameIndexes* indexes);

namespace kqt::pfindex {

qpfNameIndexes* indexesOf(qpfFile* file);

// The index of T's list in `file`, built from the list when needed.
template <class T>
NameIndex<T>& indexFor(qpfNameIndexes* all);
template <>
inline NameIndex<qpfMaterial>& indexFor<qpfMaterial>(qpfNameIndexes* all) { return all->materials; }
template <>
inline NameIndex<qpfTexture>& indexFor<qpfTexture>(qpfNameIndexes* all) { return all->textures; }
template <>
inline NameIndex<qpfRamp>& indexFor<qpfRamp>(qpfNameIndexes* all) { return all->ramps; }

template <class T>
void rebuild(NameIndex<T>& index, T* first) {
  index.byName.clear();
  for (T* r = first; r != nullptr; r = r->next) {
    if (r->name != nullptr) index.byName[r->name].push_back(r);
  }
  index.built = true;
}

// The part of a name after its last ':' (the whole name without one).
inline const char* lookupKey(const char* name) {
  const char* key = name;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == ':') key = p + 1;
  }
  return key;
}

// First linked record named exactly `key`; `first` is the file's list head.
template <class T>
T* find(qpfFile* file, T* first, const char* key) {
  NameIndex<T>& index = indexFor<T>(indexesOf(file));
  if (!index.built) rebuild(index, first);
  auto it = index.byName.find(key);
  if (it == index.byName.end() || it->second.empty()) return nullptr;
  T* hit = it->second.front();
  if (hit->name == nullptr || std::string(hit->name) != key) {
    rebuild(index, first);  // a name changed outside the setters
    it = index.byName.find(key);
    if (it == index.byName.end() || it->second.empty()) return nullptr;
    hit = it->second.front();
  }
  return hit;
}

// A record was appended at the end of the list.
template <class T>
void appended(qpfFile* file, T* r) {
  NameIndex<T>& index = indexFor<T>(indexesOf(file));
  if (index.built && r->name != nullptr) index.byName[r->name].push_back(r);
}

// A record is about to leave the list (its name is still `name`).
template <class T>
void removing(qpfFile* file, T* r, const char* name) {
  if (file->indexes == nullptr) return;
  NameIndex<T>& index = indexFor<T>(file->indexes);
  if (!index.built || name == nullptr) return;
  auto it = index.byName.find(name);
  if (it == index.byName.end()) {
    index.built = false;
    return;
  }
  auto& records = it->second;
  for (auto rec = records.begin(); rec != records.end(); ++rec) {
    if (*rec == r) {
      records.erase(rec);
      if (records.empty()) index.byName.erase(it);
      return;
    }
  }
  index.built = false;  // not where it should be: rebuild on the next use
}

// A linked record was renamed from `oldName` to its current name.
template <class T>
void renamed(qpfFile* file, T* r, const char* oldName) {
  removing(file, r, oldName);
  NameIndex<T>& index = indexFor<T>(indexesOf(file));
  if (!index.built || r->name == nullptr) return;
  auto& records = index.byName[r->name];
  if (records.empty()) {
    records.push_back(r);
  } else {
    index.built = false;  // duplicates keep list order: rebuild on next use
  }
}

}  // namespace kqt::pfindex

// ---- The list family shared by materials, textures and ramps ----

namespace kqt::pfindex {

template <class T>
struct Cells;
template <>
struct Cells<qpfMaterial> {
  static qpfMaterial*& first(qpfFile* f) { return f->firstMaterial; }
  static qpfMaterial*& last(qpfFile* f) { return f->lastMaterial; }
};
template <>
struct Cells<qpfTexture> {
  static qpfTexture*& first(qpfFile* f) { return f->firstTexture; }
  static qpfTexture*& last(qpfFile* f) { return f->lastTexture; }
};
template <>
struct Cells<qpfRamp> {
  static qpfRamp*& first(qpfFile* f) { return f->firstRamp; }
  static qpfRamp*& last(qpfFile* f) { return f->lastRamp; }
};

// Takes `r` out of its file's list (no-op when unlinked).
template <class T>
void unlinkRecord(T* r) {
  qpfFile* file = r->file;
  if (file != nullptr) {
    removing(file, r, r->name);
    kqt::pflist::remove(Cells<T>::first(file), Cells<T>::last(file), r);
  }
  r->next = nullptr;
  r->prev = nullptr;
  r->file = nullptr;
}

// First record of the file named like the part of `name` after its last ':'.
template <class T>
T* findRecord(const qpfFile* constFile, const char* name) {
  auto* file = const_cast<qpfFile*>(constFile);
  return find(file, Cells<T>::first(file), lookupKey(name));
}

// The same-name rule: unlink `r`; refuse a nameless one (0x8009); keep a
// present record of that name (0x8007 report when the two differ); else
// append. Gives the record the file now holds under that name, or none.
template <class T>
T* addUnique(qpfFile* file, T* r, int (*cmp)(const T*, const T*), const char* nullText, const char* dupText) {
  unlinkRecord(r);
  if (r->name == nullptr) {
    qpgFail(kErrNullName, "%s", nullText);
    return nullptr;
  }
  if (T* present = findRecord<T>(file, r->name)) {
    if (cmp(present, r) != 0) {
      qpgFail(kErrWriter, dupText, r->name, file->name != nullptr ? file->name : "");
    }
    return present;
  }
  kqt::pflist::append(Cells<T>::first(file), Cells<T>::last(file), r);
  r->file = file;
  appended(file, r);
  return r;
}

// Sets the record's name to `name` (taken over), keeping the index right.
template <class T>
void setName(T* r, char* name) {
  char* old = r->name;
  r->name = name;
  if (r->file != nullptr && old != name) renamed(r->file, r, old);
  if (old != name) qpfFreeName(old);
}

// A chain is being freed without unlinking: forget the file's index.
template <class T>
void chainFreed(T* first) {
  if (first != nullptr && first->file != nullptr && first->file->indexes != nullptr) {
    indexFor<T>(first->file->indexes).built = false;
  }
}

}  // namespace kqt::pfindex

namespace kqt::pfindex {

// qpfCpy*: `dst` takes every field of `src` with its own copies of the texts
// (dupTexts), no special data, and keeps its file, links and index entry.
template <class T>
void copyRecord(T* dst, const T* src, void (*releaseTexts)(T*), void (*dupTexts)(T*, const T*)) {
  qpfFile* file = dst->file;
  T* next = dst->next;
  T* prev = dst->prev;
  char* oldName = dst->name;
  dst->name = nullptr;
  releaseTexts(dst);
  *dst = *src;
  dupTexts(dst, src);
  dst->special = nullptr;
  dst->file = file;
  dst->next = next;
  dst->prev = prev;
  if (file != nullptr) renamed(file, dst, oldName);
  qpfFreeName(oldName);
}

}  // namespace kqt::pfindex
