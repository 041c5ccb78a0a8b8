// Reading a file's annotated listing out of the library's display tree: the listing line of
// every element and jump target, the coverage types shown as columns, and the listing of one
// file with its points, jumps, decisions, condition couples, ALT alternatives and popup bodies.
#pragma once

#include <cstdint>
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

// The listing line of every link that has an anchor or a coverage point in the listing (its
// first one), and the file of every Drik: where element rows and jumps lead.
class LinkLines {
 public:
  // Walks the Drik's listing once and records it as file number `file`.
  void addDrik(Drik *drik, int32_t file);
  // The link's listing line: where its first anchor or point stands, else the line the library
  // gives it.
  uint32_t lineOf(const Link *link) const;
  // The file and line of a jump's target link; file -1 for none.
  JumpTarget targetOf(const Link *link) const;

 private:
  std::unordered_map<const Drik *, int32_t> files_;
  std::unordered_map<const Link *, uint32_t> lines_;
};

// A file's listing, with the listing line of each of its coverage points.
struct CollectedListing {
  FileListing listing;                                      // what the writers show
  std::unordered_map<const Branch *, uint32_t> pointLines;  // line of every point in the listing
};

// Reads the listing of a Drik whose marks and colours belong to the report's view.
void CollectListing(Drik *drik, const TypeColumns &columns, const LinkLines &lines,
                    CollectedListing &out);
