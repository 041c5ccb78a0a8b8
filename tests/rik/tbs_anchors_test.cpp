// Jump resolution through the anchor index, checked against a direct walk in the documented
// search order over random link forests, plus the cases that show each step of that order.
#include "tbs_anchors.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "alpha.h"
#include "machine.h"

namespace {

// Small model builder: Driks, links and anchors; everything is freed by the fixture.
class Forest {
 public:
  Forest() { NewStringPool(&pool_); }
  ~Forest() {
    for (LinkAnchor *a : anchors_) CheckedFree(a);
    for (Link *l : links_) CheckedFree(l);
    for (Drik *d : driks_) CheckedFree(d);
    FreeStringPool(pool_);
  }
  Drik *drik() {
    Drik *d = CheckedNew<Drik>();
    if (!driks_.empty()) driks_.back()->next = d;
    driks_.push_back(d);
    return d;
  }
  Link *link(Drik *d, Link *parent) {
    Link *l = CheckedNew<Link>();
    l->parent = parent;
    Link **slot = parent ? &parent->firstChild : &d->firstLink;
    while (*slot) slot = &(*slot)->nextSibling;
    *slot = l;
    if (!parent) l->drik = d;
    links_.push_back(l);
    return l;
  }
  LinkAnchor *anchor(Link *l, const char *id) {
    LinkAnchor *a = CheckedNew<LinkAnchor>();
    a->id = InternString(id, pool_);
    a->link = l;
    a->next = l->anchors;
    l->anchors = a;
    anchors_.push_back(a);
    return a;
  }
  Jump jump(Link *l, const char *id) { return Jump{InternString(id, pool_), nullptr, l}; }
  Drik *first() { return driks_.empty() ? nullptr : driks_.front(); }
  const std::vector<Link *> &links() const { return links_; }

 private:
  StringPool *pool_ = nullptr;
  std::vector<Drik *> driks_;
  std::vector<Link *> links_;
  std::vector<LinkAnchor *> anchors_;
};

LinkAnchor *inLink(Link *l, const PoolEntry *id) {
  for (LinkAnchor *a = l->anchors; a; a = a->next)
    if (a->id == id) return a;
  return nullptr;
}

// Each child's anchors, then the links below it, children in order.
LinkAnchor *below(Link *l, const PoolEntry *id, Link *skip = nullptr) {
  for (Link *k = l->firstChild; k; k = k->nextSibling) {
    if (k == skip) continue;
    if (LinkAnchor *a = inLink(k, id)) return a;
    if (LinkAnchor *a = below(k, id)) return a;
  }
  return nullptr;
}

// The search order written out directly.
LinkAnchor *directSearch(Drik *first, Link *l, const Jump &j) {
  if (LinkAnchor *a = inLink(l, j.id)) return a;
  if (LinkAnchor *a = below(l, j.id)) return a;
  Link *searched = l;
  for (Link *up = l->parent; up; up = up->parent) {
    if (LinkAnchor *a = below(up, j.id, searched)) return a;
    searched = up;
  }
  Link *top = l;
  while (top->parent) top = top->parent;
  for (Drik *d = first; d; d = d->next) {
    if (d == top->drik) continue;
    for (Link *t = d->firstLink; t; t = t->nextSibling)
      if (LinkAnchor *a = below(t, j.id)) return a;
  }
  return nullptr;
}

}  // namespace

TEST(FindAnchor, FollowsTheSearchOrderStepByStep) {
  Forest f;
  Drik *d1 = f.drik();
  Drik *d2 = f.drik();
  Link *top = f.link(d1, nullptr);
  Link *a = f.link(d1, top);
  Link *a1 = f.link(d1, a);
  Link *b = f.link(d1, top);
  Link *other = f.link(d2, nullptr);
  Link *o1 = f.link(d2, other);

  LinkAnchor *inTop = f.anchor(top, "t");          // an ancestor's own anchor: never found
  LinkAnchor *inB = f.anchor(b, "x");              // around the jump
  LinkAnchor *inBz = f.anchor(b, "z");
  LinkAnchor *inA1 = f.anchor(a1, "x");            // below the jump's link
  LinkAnchor *inOtherTop = f.anchor(other, "y");   // a top-level link of another file: skipped
  LinkAnchor *inO1 = f.anchor(o1, "y");            // below it: found
  LinkAnchor *inO1t = f.anchor(o1, "t");
  (void)inTop;
  (void)inOtherTop;
  AnchorIndex *index = BuildAnchorIndex(d1);
  struct Case {
    Link *from;
    const char *id;
    LinkAnchor *expected;
  } cases[] = {
      {a, "x", inA1},    // below first
      {a1, "x", inA1},   // the link's own anchors
      {a1, "z", inBz},   // then the ancestors' other subtrees
      {b, "x", inB},     // the link's own anchors first of all
      {a, "t", inO1t},   // the ancestor's own anchor is skipped; another file's is found
      {a, "y", inO1},
      {o1, "x", inA1},   // from the second file, the first file's subtrees
      {o1, "none", nullptr},
  };
  for (const Case &c : cases) {
    Jump j = f.jump(c.from, c.id);
    EXPECT_EQ(FindAnchor(index, c.from, &j), c.expected) << c.id;
    EXPECT_EQ(directSearch(d1, c.from, j), c.expected) << c.id;
  }
  FreeAnchorIndex(index);
}

TEST(FindAnchor, AgreesWithTheDirectSearchOnRandomForests) {
  std::mt19937 random(12345);
  const char *names[] = {"p", "q", "r", "s"};
  for (int round = 0; round < 40; ++round) {
    Forest f;
    int driks = 1 + random() % 4;
    for (int i = 0; i < driks; ++i) {
      Drik *d = f.drik();
      std::vector<Link *> mine;
      int count = random() % 25;
      for (int k = 0; k < count; ++k) {
        Link *parent = mine.empty() || random() % 4 == 0 ? nullptr : mine[random() % mine.size()];
        Link *l = f.link(d, parent);
        mine.push_back(l);
        int anchors = random() % 3;
        for (int m = 0; m < anchors; ++m) f.anchor(l, names[random() % 4]);
      }
    }
    AnchorIndex *index = BuildAnchorIndex(f.first());
    for (Link *l : f.links())
      for (const char *name : names) {
        Jump j = f.jump(l, name);
        ASSERT_EQ(FindAnchor(index, l, &j), directSearch(f.first(), l, j)) << round << name;
      }
    FreeAnchorIndex(index);
  }
}
