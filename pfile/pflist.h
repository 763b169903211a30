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
// Limits: members are never owned here; freeing is the families' own work.
#pragma once

namespace kqt::pflist {

// True when `m` is linked between its neighbours in the list first..last.
template <class M>
bool linkedConsistently(M* first, M* last, M* m) {
  if (m->prev == nullptr) {
    if (first != m) return false;
  } else if (m->prev->next != m) {
    return false;
  }
  if (m->next == nullptr) return last == m;
  return m->next->prev == m;
}

// Appends `m` (already unlinked) at the end of first..last.
template <class M>
void append(M*& first, M*& last, M* m) {
  m->next = nullptr;
  m->prev = last;
  if (last != nullptr) {
    last->next = m;
  } else {
    first = m;
  }
  last = m;
}

// Takes `m` out of first..last and clears its next and prev. Returns false
// when `m` was not found in the list (nothing changed then but its links).
template <class M>
bool remove(M*& first, M*& last, M* m) {
  if (!linkedConsistently(first, last, m)) {
    // Slow path: find the predecessor by walking, rebuilding prev links.
    M* before = nullptr;
    M* cur = first;
    while (cur != nullptr && cur != m) {
      cur->prev = before;
      before = cur;
      cur = cur->next;
    }
    if (cur == nullptr) {
      m->next = nullptr;
      m->prev = nullptr;
      return false;
    }
    m->prev = before;
    if (m->next != nullptr) m->next->prev = m;
    if (m->next == nullptr) last = m;
  }
  if (m->prev != nullptr) {
    m->prev->next = m->next;
  } else {
    first = m->next;
  }
  if (m->next != nullptr) {
    m->next->prev = m->prev;
  } else {
    last = m->prev;
  }
  m->next = nullptr;
  m->prev = nullptr;
  return true;
}

// Hangs the whole chain sFirst..sLast after dFirst..dLast and empties the
// source cells. The caller re-parents the moved members.
template <class M>
void splice(M*& dFirst, M*& dLast, M*& sFirst, M*& sLast) {
  if (sFirst == nullptr) return;
  if (dLast != nullptr) {
    dLast->next = sFirst;
    sFirst->prev = dLast;
  } else {
    dFirst = sFirst;
    sFirst->prev = nullptr;
  }
  dLast = sLast;
  sFirst = nullptr;
  sLast = nullptr;
}

// Member `n` steps back from the head; O(1) with a consistent prev link.
template <class M>
M* previous(M* first, M* m) {
  if (m->prev != nullptr && m->prev->next == m) return m->prev;
  if (first == m) return nullptr;
  M* before = nullptr;
  for (M* cur = first; cur != nullptr; cur = cur->next) {
    if (cur == m) return before;
    before = cur;
  }
  return nullptr;
}

}  // namespace kqt::pflist
