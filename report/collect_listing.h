// Reading a file's annotated listing out of the library's display tree: the listing line of
// every element and jump target, the coverage types shown as columns, and the listing of one
// file with its points, jumps, decisions, condition couples, ALT alternatives and popup bodies.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "listing.h"
#include "model.h"
#include "tbs_records.h"

// The coverage types the report shows as columns, found from any type of a file through the
// context-level type it was merged into.
class TypeColumns {
 public:
  // Adds a context-level type as the next column.
  void add(const CoverageType *contextType) { columns_.emplace(contextType, int(columns_.size())); }
  // The column of a type (its own, or its merged type's), or -1 when the report does not show it.
  int columnOf(const CoverageType *type) const;
  size_t size() const { return columns_.size(); }

 private:
  std::unordered_map<const CoverageType *, int> columns_;
};

// The listing line of LINK anchors and the file of every Drik: where jumps lead. A line is
// found when a jump first asks for it: the library's line for the anchor when the anchor stands
// on that line of the listing, else from one walk over the anchor's file.
class AnchorLines {
 public:
  // Records the Drik as file number `file`.
  void addDrik(const Drik *drik, int32_t file) { files_.emplace(drik, file); }
  // The file and line of a jump's anchor (the line its link has when the anchor stands outside
  // the listing's own text list); file -1 for none. Files collected at once on several threads
  // ask at once.
  JumpTarget targetOf(const LinkAnchor *anchor);

 private:
  // Records the line of every anchor of the Drik's listing.
  void walk(const Drik *drik);

  std::unordered_map<const Drik *, int32_t> files_;
  std::unordered_map<const LinkAnchor *, uint32_t> lines_;  // lines found so far
  std::unordered_map<const Drik *, bool> walked_;           // files walked whole
  std::mutex lock_;  // held while lines_ and walked_ are read or changed
};

// A file's listing, with the listing line of each of its coverage points and anchors.
struct CollectedListing {
  FileListing listing;                                      // what the writers show
  std::unordered_map<const Branch *, uint32_t> pointLines;  // line of every point in the listing
  std::unordered_map<const Link *, uint32_t> anchorLines;   // line of each link's first anchor

  // Empties it for the next file, keeping the memory.
  void clear();
  // The listing line of a link: where its first anchor or its first point stands, whichever
  // comes first; the line the library gives it when it has neither in the listing.
  uint32_t lineOf(const Link *link) const;
};

// Reads the listing of a Drik whose marks and colours belong to the report's view.
void CollectListing(Drik *drik, const TypeColumns &columns, AnchorLines &anchors,
                    CollectedListing &out);
