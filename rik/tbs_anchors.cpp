// The anchor index: every link numbered in preorder per Drik, so that "the first anchor of this
// name in that part of the tree" is a binary search over the anchors of the name, sorted in
// search order, instead of a walk over every link of every file.
#include "tbs_anchors.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace {

// Where a link stands: its Drik's place in the list and its preorder interval.
struct LinkPosition {
  uint32_t drik;  // index of the Drik in the list
  uint32_t pre;   // preorder number of the link within its Drik
  uint32_t end;   // one past the preorder number of the link's last descendant
};

// One anchor in search order.
struct Candidate {
  uint32_t drik;       // index of the declaring link's Drik
  uint32_t pre;        // preorder number of the declaring link
  uint32_t position;   // place in the link's anchor list
  LinkAnchor *anchor;  // the anchor

  bool operator<(const Candidate &o) const {
    return std::tie(drik, pre, position) < std::tie(o.drik, o.pre, o.position);
  }
};

// The anchors of one name: all of them, and those not declared by a top-level link.
struct NameEntry {
  std::vector<Candidate> all;
  std::vector<Candidate> belowTop;
};

// First anchor of the list declared in Drik d by a link numbered in [lo, hi).
LinkAnchor *firstIn(const std::vector<Candidate> &list, uint32_t d, uint32_t lo, uint32_t hi) {
  if (lo >= hi) return nullptr;
  auto it = std::lower_bound(list.begin(), list.end(), Candidate{d, lo, 0, nullptr});
  if (it == list.end() || it->drik != d || it->pre >= hi) return nullptr;
  return it->anchor;
}

}  // namespace

struct AnchorIndex {
  std::unordered_map<const Link *, LinkPosition> links;
  std::unordered_map<const PoolEntry *, NameEntry> names;
};

AnchorIndex *BuildAnchorIndex(Drik *first) {
  AnchorIndex *index = new AnchorIndex;
  uint32_t d = 0;
  std::vector<Link *> stack;
  for (Drik *drik = first; drik; drik = drik->next, ++d) {
    uint32_t counter = 0;
    // Preorder over the Drik's forest; a link's end is set when its subtree is done, which the
    // second visit (marked by a null sentinel before it on the stack) tells.
    std::vector<std::pair<Link *, bool>> work;
    for (Link *top = drik->firstLink; top; top = top->nextSibling) {
      work.push_back({top, false});
      while (!work.empty()) {
        auto [link, done] = work.back();
        work.pop_back();
        if (done) {
          index->links[link].end = counter;
          continue;
        }
        LinkPosition &pos = index->links[link];
        pos = {d, counter++, 0};
        uint32_t position = 0;
        for (LinkAnchor *a = link->anchors; a; a = a->next) {
          Candidate c{d, pos.pre, position++, a};
          NameEntry &entry = index->names[a->id];
          entry.all.push_back(c);
          if (link->parent) entry.belowTop.push_back(c);
        }
        work.push_back({link, true});
        stack.clear();
        for (Link *child = link->firstChild; child; child = child->nextSibling)
          stack.push_back(child);
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) work.push_back({*it, false});
      }
    }
  }
  for (auto &[name, entry] : index->names) {
    std::sort(entry.all.begin(), entry.all.end());
    std::sort(entry.belowTop.begin(), entry.belowTop.end());
  }
  return index;
}

void FreeAnchorIndex(AnchorIndex *index) { delete index; }

LinkAnchor *FindAnchor(const AnchorIndex *index, Link *link, Jump *jump) {
  if (!index || !link || !jump) return nullptr;
  auto named = index->names.find(jump->id);
  auto at = index->links.find(link);
  if (named == index->names.end() || at == index->links.end()) return nullptr;
  const NameEntry &entry = named->second;
  const LinkPosition &here = at->second;

  // The link itself and the links below it.
  if (LinkAnchor *a = firstIn(entry.all, here.drik, here.pre, here.end)) return a;
  // Around it: each ancestor's other subtrees, nearest ancestor first.
  const LinkPosition *searched = &here;
  for (Link *ancestor = link->parent; ancestor; ancestor = ancestor->parent) {
    const LinkPosition &up = index->links.at(ancestor);
    if (LinkAnchor *a = firstIn(entry.all, here.drik, up.pre + 1, searched->pre)) return a;
    if (LinkAnchor *a = firstIn(entry.all, here.drik, searched->end, up.end)) return a;
    searched = &up;
  }
  // The other Driks, below their top-level links.
  const std::vector<Candidate> &others = entry.belowTop;
  if (others.empty()) return nullptr;
  if (others.front().drik != here.drik) return others.front().anchor;
  auto it = std::upper_bound(others.begin(), others.end(),
                             Candidate{here.drik, UINT32_MAX, UINT32_MAX, nullptr});
  return it == others.end() ? nullptr : it->anchor;
}
