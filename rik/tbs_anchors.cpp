// The anchor index: every link numbered in preorder per Drik, so that "the first anchor of this
// name in that part of the tree" is a binary search over the anchors of the name, sorted in
// search order, instead of a walk over every link of every file. Links and names are found
// through open-addressed tables of plain slots, which a look-up reaches in one cache line.
#include "tbs_anchors.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <tuple>
#include <vector>

#include "tbs_index.h"

namespace {

// Where a link stands: its Drik's place in the list and its preorder interval.
struct LinkPosition {
  uint32_t drik;  // index of the Drik in the list
  uint32_t pre;   // preorder number of the link within its Drik
  uint32_t end;   // one past the preorder number of the link's last descendant
};

// One anchor in search order, with its name.
struct Candidate {
  const PoolEntry *name;  // the anchor's name (interned: compared by identity)
  uint32_t drik;          // index of the declaring link's Drik
  uint32_t pre;           // preorder number of the declaring link
  uint32_t position;      // place in the link's anchor list
  LinkAnchor *anchor;     // the anchor

  // Name first (any fixed order), then search order.
  bool operator<(const Candidate &o) const {
    if (name != o.name) return std::less<const PoolEntry *>()(name, o.name);
    return std::tie(drik, pre, position) < std::tie(o.drik, o.pre, o.position);
  }
};

// The candidates of one name: [begin, end) of the sorted candidate list.
struct Range {
  uint32_t begin;
  uint32_t end;
};

// An open-addressed table from a pointer key to a value, made for a known number of keys: at
// most three quarters full.
template <typename Value>
class PointerTable {
 public:
  void reserve(size_t keys) {
    size_t capacity = 16;
    while (capacity * 3 < keys * 4) capacity *= 2;
    slots_.assign(capacity, Slot{});
  }
  Value &operator[](const void *key) {
    Slot &s = slotOf(key);
    s.key = key;
    return s.value;
  }
  const Value *find(const void *key) const {
    if (slots_.empty()) return nullptr;
    const Slot &s = const_cast<PointerTable *>(this)->slotOf(key);
    return s.key ? &s.value : nullptr;
  }

 private:
  struct Slot {
    const void *key = nullptr;  // null: empty
    Value value{};
  };
  Slot &slotOf(const void *key) {
    size_t mask = slots_.size() - 1;
    size_t i = MixHash(reinterpret_cast<uintptr_t>(key)) & mask;
    while (slots_[i].key && slots_[i].key != key) i = (i + 1) & mask;
    return slots_[i];
  }
  std::vector<Slot> slots_;
};

// First anchor among list[range] declared in Drik d by a link numbered in [lo, hi).
LinkAnchor *firstIn(const std::vector<Candidate> &list, Range range, uint32_t d, uint32_t lo,
                    uint32_t hi) {
  if (lo >= hi) return nullptr;
  auto first = list.begin() + range.begin, last = list.begin() + range.end;
  auto it = std::lower_bound(first, last, std::make_pair(d, lo), [](const Candidate &c, auto key) {
    return std::tie(c.drik, c.pre) < std::tie(key.first, key.second);
  });
  if (it == last || it->drik != d || it->pre >= hi) return nullptr;
  return it->anchor;
}

// Files the sorted list's ranges of each name.
void fileNames(const std::vector<Candidate> &list, PointerTable<Range> &names) {
  for (uint32_t i = 0; i < list.size();) {
    uint32_t j = i + 1;
    while (j < list.size() && list[j].name == list[i].name) ++j;
    names[list[i].name] = Range{i, j};
    i = j;
  }
}

}  // namespace

struct AnchorIndex {
  PointerTable<LinkPosition> links;
  std::vector<Candidate> all;       // every anchor, sorted by name then search order
  std::vector<Candidate> belowTop;  // those not declared by a top-level link, sorted alike
  PointerTable<Range> allNames;     // name -> its range of all
  PointerTable<Range> belowNames;   // name -> its range of belowTop
};

AnchorIndex *BuildAnchorIndex(Drik *first) {
  AnchorIndex *index = new AnchorIndex;
  // The links first, so that the table is made once at its size.
  size_t linkCount = 0;
  std::vector<Link *> work;
  for (Drik *drik = first; drik; drik = drik->next)
    for (Link *top = drik->firstLink; top; top = top->nextSibling) {
      work.push_back(top);
      while (!work.empty()) {
        Link *link = work.back();
        work.pop_back();
        ++linkCount;
        for (Link *child = link->firstChild; child; child = child->nextSibling)
          work.push_back(child);
      }
    }
  index->links.reserve(linkCount);

  uint32_t d = 0;
  std::vector<Link *> stack;
  for (Drik *drik = first; drik; drik = drik->next, ++d) {
    uint32_t counter = 0;
    // Preorder over the Drik's forest; a link's end is set when its subtree is done, which the
    // second visit (marked by a null sentinel before it on the stack) tells.
    std::vector<std::pair<Link *, bool>> pending;
    for (Link *top = drik->firstLink; top; top = top->nextSibling) {
      pending.push_back({top, false});
      while (!pending.empty()) {
        auto [link, done] = pending.back();
        pending.pop_back();
        if (done) {
          index->links[link].end = counter;
          continue;
        }
        LinkPosition &pos = index->links[link];
        pos = {d, counter++, 0};
        uint32_t position = 0;
        for (LinkAnchor *a = link->anchors; a; a = a->next) {
          Candidate c{a->id, d, pos.pre, position++, a};
          index->all.push_back(c);
          if (link->parent) index->belowTop.push_back(c);
        }
        pending.push_back({link, true});
        stack.clear();
        for (Link *child = link->firstChild; child; child = child->nextSibling)
          stack.push_back(child);
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) pending.push_back({*it, false});
      }
    }
  }
  std::sort(index->all.begin(), index->all.end());
  std::sort(index->belowTop.begin(), index->belowTop.end());
  index->allNames.reserve(index->all.size());
  index->belowNames.reserve(index->belowTop.size());
  fileNames(index->all, index->allNames);
  fileNames(index->belowTop, index->belowNames);
  return index;
}

void FreeAnchorIndex(AnchorIndex *index) { delete index; }

LinkAnchor *FindAnchor(const AnchorIndex *index, Link *link, Jump *jump) {
  if (!index || !link || !jump) return nullptr;
  const Range *named = index->allNames.find(jump->id);
  const LinkPosition *at = index->links.find(link);
  if (!named || !at) return nullptr;
  const LinkPosition &here = *at;

  // The link itself and the links below it.
  if (LinkAnchor *a = firstIn(index->all, *named, here.drik, here.pre, here.end)) return a;
  // Around it: each ancestor's other subtrees, nearest ancestor first.
  const LinkPosition *searched = &here;
  for (Link *ancestor = link->parent; ancestor; ancestor = ancestor->parent) {
    const LinkPosition &up = *index->links.find(ancestor);
    if (LinkAnchor *a = firstIn(index->all, *named, here.drik, up.pre + 1, searched->pre)) return a;
    if (LinkAnchor *a = firstIn(index->all, *named, here.drik, searched->end, up.end)) return a;
    searched = &up;
  }
  // The other Driks, below their top-level links.
  const Range *below = index->belowNames.find(jump->id);
  if (!below) return nullptr;
  const Candidate &front = index->belowTop[below->begin];
  if (front.drik != here.drik) return front.anchor;
  auto first = index->belowTop.begin() + below->begin, last = index->belowTop.begin() + below->end;
  auto it = std::upper_bound(first, last, here.drik,
                             [](uint32_t drik, const Candidate &c) { return drik < c.drik; });
  return it == last ? nullptr : it->anchor;
}
