// Intrusive list mechanics shared by every list family of the model.
//
// A parent keeps the first and last member of each of its lists; a member
// keeps next and prev and a pointer to its parent (set by the caller). Order
// is the order of appending and is the order the writers emit. Appending,
// unlinking and stepping back are O(1) through the prev link.
//
// note: some callers (the triangle mesh) chain members through `next` alone
// while the member is outside any list. An unlink therefore checks that the
// member's neighbours really point at it before trusting them, and falls back
// to a walk from the head when they do not; a member not found is left alone.
//
// A member's links are reached through Links<M>: its fields for every family
// but the vertex, whose record keeps them in its own form (pfvertex.h). A
// parent's first and last cells (`End`) are plain member pointers or
// reference types that read and are assigned as them (pfgeom.h).
//
// Limits: members are never owned here; freeing is the families' own work.
#pragma once

#include <type_traits>

#include "pfile/pfvertex.h"

namespace kqt::pflist {

// How a member's next and prev links are read and written.
template <class M>
struct Links {
  static M* next(const M* m) { return m->next; }
  static M* prev(const M* m) { return m->prev; }
  static void setNext(M* m, M* next) { m->next = next; }
  static void setPrev(M* m, M* prev) { m->prev = prev; }
};

template <>
struct Links<qpfVertex> {
  static qpfVertex* next(const qpfVertex* m) { return qpfVertexNext(m); }
  static qpfVertex* prev(const qpfVertex* m) { return qpfVertexPrev(m); }
  static void setNext(qpfVertex* m, qpfVertex* next) { qpfSetVertexNext(m, next); }
  static void setPrev(qpfVertex* m, qpfVertex* prev) { qpfSetVertexPrev(m, prev); }
};

// True when `m` is linked between its neighbours in the list first..last.
template <class M>
bool linkedConsistently(const M* first, const M* last, M* m) {
  using L = Links<M>;
  if (L::prev(m) == nullptr) {
    if (first != m) return false;
  } else if (L::next(L::prev(m)) != m) {
    return false;
  }
  if (L::next(m) == nullptr) return last == m;
  return L::prev(L::next(m)) == m;
}

// Appends `m` (already unlinked) at the end of first..last.
template <class M, class End>
void append(End& first, End& last, M* m) {
  using L = Links<M>;
  M* const tail = last;
  L::setNext(m, nullptr);
  L::setPrev(m, tail);
  if (tail != nullptr) {
    L::setNext(tail, m);
  } else {
    first = m;
  }
  last = m;
}

// Takes `m` out of first..last and clears its next and prev. Returns false
// when `m` was not found in the list (nothing changed then but its links).
template <class M, class End>
bool remove(End& first, End& last, M* m) {
  using L = Links<M>;
  if (!linkedConsistently<M>(first, last, m)) {
    // Slow path: find the predecessor by walking, rebuilding prev links.
    M* before = nullptr;
    M* cur = static_cast<M*>(first);
    while (cur != nullptr && cur != m) {
      L::setPrev(cur, before);
      before = cur;
      cur = L::next(cur);
    }
    if (cur == nullptr) {
      L::setNext(m, nullptr);
      L::setPrev(m, nullptr);
      return false;
    }
    L::setPrev(m, before);
    if (L::next(m) != nullptr) L::setPrev(L::next(m), m);
    if (L::next(m) == nullptr) last = m;
  }
  if (L::prev(m) != nullptr) {
    L::setNext(L::prev(m), L::next(m));
  } else {
    first = L::next(m);
  }
  if (L::next(m) != nullptr) {
    L::setPrev(L::next(m), L::prev(m));
  } else {
    last = L::prev(m);
  }
  L::setNext(m, nullptr);
  L::setPrev(m, nullptr);
  return true;
}

// Hangs the whole chain sFirst..sLast after dFirst..dLast and empties the
// source cells. The caller re-parents the moved members.
template <class M>
void splice(M*& dFirst, M*& dLast, M*& sFirst, M*& sLast) {
  using L = Links<M>;
  if (sFirst == nullptr) return;
  if (dLast != nullptr) {
    L::setNext(dLast, sFirst);
    L::setPrev(sFirst, dLast);
  } else {
    dFirst = sFirst;
    L::setPrev(sFirst, nullptr);
  }
  dLast = sLast;
  sFirst = nullptr;
  sLast = nullptr;
}

// Member `n` steps back from the head; O(1) with a consistent prev link.
template <class M>
M* previous(std::type_identity_t<M>* first, M* m) {
  using L = Links<M>;
  if (L::prev(m) != nullptr && L::next(L::prev(m)) == m) return L::prev(m);
  if (first == m) return nullptr;
  M* before = nullptr;
  for (M* cur = first; cur != nullptr; cur = L::next(cur)) {
    if (cur == m) return before;
    before = cur;
  }
  return nullptr;
}

}  // namespace kqt::pflist
