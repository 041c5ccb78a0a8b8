// The library's state beside a context's records: loaded file identities, the anchor index, the
// trace parts of each Drik in application order, and the line ends of each Drik's listing.
#pragma once

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tbs_anchors.h"
#include "tbs_records.h"

struct FilePart;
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

// The context's own C++ state beside its records: the loaded files' identities while loading,
// then what the computation prepares for navigation. Owned by the context.
struct LibraryState {
  std::unordered_set<DrikIdentity, DrikIdentityHash> loaded;  // every Drik loaded so far
  bool computed = false;                                      // ComputeCoverage has run
  AnchorIndex *anchors = nullptr;  // every anchor by name, for jump resolution; owned
  // The parts whose Drik is the key, tests in trace-file order and parts in list order.
  std::unordered_map<const Drik *, std::vector<DrikPart>> parts;
  // For each Drik's first text: the Drik's index of its listing's line ends (owned by the Drik).
  std::unordered_map<const Text *, const ListingIndex *> lineEnds;
  PointCursor pointCursor;  // for GetSimplePoint
};

// The state of the context being worked on (one at a time), for the navigation operations
// that take no context; null after FreeContext.
LibraryState *CurrentLibraryState();
