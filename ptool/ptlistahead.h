// Asks ahead for the triangle lists of the vertices a walk of a mesh's hash
// in bucket and chain order reaches next.
//
// Order of calls: construct after the walk has read its first bucket head
// (the chains are then settled); step() before each vertex of the walk.
// Limits: only hints: it reads the chains as they stand and changes
// nothing, so a walk that changes the lists stays correct, and one that
// inserts vertices behind the current one (never visited by it) keeps the
// window in step. The walk must not take vertices ahead of it out of the
// hash.
#pragma once

#include <cstdint>

#include "pfile/pfvertex.h"
#include "ptool/ptmesh.h"

// The vertices the walk of the hash reaches next: when a vertex enters the
// window, the head of its triangle list and that entry's triangle are asked
// for, so they are in the cache when its vertex's turn comes. note: only
// hints, and only the vertex's own words are read: the entries of a list
// may be given back by the walk before their turn, so none is read here.
class QptListLookahead {
 public:
  explicit QptListLookahead(qptMesh* mesh) : mesh_(mesh) {}
  // Called before each vertex of the walk: the vertices after it, kDepth
  // of them, are in the window.
  void step() {
    ++stepped_;
    while (pushed_ < stepped_ + kDepth && advanceFeed()) {
      // note: the feed's record was asked for when it was reached.
      const auto* head = reinterpret_cast<const qptTriList*>(qpfVertexParent(feed_));
      if (head != nullptr) {
        __builtin_prefetch(head);
        __builtin_prefetch(qptTriListTriangle(head));
      }
      ++pushed_;
    }
  }

 private:
  static constexpr std::int64_t kDepth = 8;
  // Moves the feed to the next vertex of the walk; false at its end.
  // note: the walk has read the first head, so the chains are settled and
  // the hash's heads are those qptMeshBucketHead gives.
  bool advanceFeed() {
    feed_ = feed_ != nullptr ? qpfVertexNext(feed_) : nullptr;
    while (feed_ == nullptr && feedBucket_ + 1 < mesh_->hashSize) feed_ = mesh_->hash[++feedBucket_];
    if (feed_ == nullptr) return false;
    __builtin_prefetch(qpfVertexNext(feed_));
    return true;
  }
  qptMesh* mesh_;
  qpfVertex* feed_ = nullptr;    // the last vertex to enter the window
  std::int32_t feedBucket_ = -1;  // its bucket
  std::int64_t stepped_ = 0;     // vertices of the walk reached
  std::int64_t pushed_ = 0;      // vertices that entered the window
};

