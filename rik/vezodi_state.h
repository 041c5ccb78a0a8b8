// The library's state beside a context's records: loaded file identities, the anchor index, and
// per Drik the trace parts in application order and a point cursor.
#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "tbs_anchors.h"
#include "tbs_records.h"
#include "workers.h"

struct Arena;
struct FilePart;
struct PoolRecent;
struct Test;

// One trace part that applies to a Drik, with the test that holds it.
struct DrikPart {
  Test *test;      // the test; its selection decides whether the part counts in a view
  FilePart *part;  // the part
};

// Where the last simple-point query of a link stopped.
struct PointCursor {
  Link *link = nullptr;      // the link queried
  uint32_t n = 0;            // the point number returned
  Branch *branch = nullptr;  // the branch that gave it
};

// The identity of a loaded file: directory, name (interned) and both keys.
struct DrikIdentity {
  const PoolEntry *dir, *name;  // interned source directory and name
  uint32_t ft, dc;              // the keys
  bool operator==(const DrikIdentity &o) const {
    return dir == o.dir && name == o.name && ft == o.ft && dc == o.dc;
  }
};
struct DrikIdentityHash {
  size_t operator()(const DrikIdentity &k) const {
    size_t h = std::hash<const void *>()(k.dir);
    h = h * 31 + std::hash<const void *>()(k.name);
    return h * 31 + ((static_cast<uint64_t>(k.ft) << 32) | k.dc);
  }
};

// What navigation keeps for one Drik of a computed context. The Drik points at it (its
// navigation field), so that the operations that take a link or a text and no context find
// their own context's data through the records. The line ends of its listing are indexed in the
// Drik's own listing index, made by the reader.
struct DrikNavigation {
  std::vector<DrikPart>
      parts;  // parts joined to the Drik: tests in trace-file order, parts in list order
  PointCursor pointCursor;  // where the last GetSimplePoint on one of its links stopped
  // What bringing the Drik up to date for view pendingView on a worker said and how it ended,
  // to be said and ended when the Drik is queried in that view; null when nothing is pending.
  std::unique_ptr<HeldWork> pending;
  uint16_t pendingView = NO_VIEW;  // the view index pending belongs to
};

// The storage one reader of FDC files works with: its arena, adopted by the context's, and its
// table of recent entries of the context's pool (in that arena). The k-th reader of every
// LoadFiles call (the calling thread when the context has one job) takes the k-th slot.
struct ReaderSlot {
  Arena *arena;        // where the reader's records are made
  PoolRecent *recent;  // POOL_RECENT slots
};

// The context's own C++ state beside its records: the loaded files' identities while loading,
// then what the computation prepares for navigation. Owned by the context; nothing of it is
// shared between contexts.
struct LibraryState {
  std::unordered_set<DrikIdentity, DrikIdentityHash> loaded;  // every Drik loaded so far
  bool computed = false;                                      // ComputeCoverage has run
  AnchorIndex *anchors = nullptr;  // every anchor by name, for jump resolution; owned
  // One entry per Drik kept by the computation, in Drik order; sized once, so the Driks'
  // navigation pointers stay valid until the context is freed.
  std::vector<DrikNavigation> navigation;
  std::vector<ReaderSlot> readers;  // the readers' storage, made by the first call that needs it
};
