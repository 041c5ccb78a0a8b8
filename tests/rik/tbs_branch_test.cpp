// Branches: sharing of equal branches across hit classes, marked groups, ranges, the resolution of
// numbers and range elements to branches, and the per-link check of cells.
#include <vector>

#include "model_fixture.h"
#include "tbs_index.h"

namespace {

// Run with a small link (searched in order) and with one that starts with filler branches
// (searched through its tables).
class BranchTest : public ModelTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    groups_ = MakeGroup({{"&Statements", "1"}, {"&Decisions", "2"}, {"Label", nullptr}});
    link_ = NewTestLink(groups_);
    AddFillerBranches(link_, groups_, 2, GetParam());
  }
  void TearDown() override {
    FreeLink(link_);
    FreeCoverageTypeGroups(groups_);
    ModelTest::TearDown();
  }
  Branch *Add(uint8_t key, const char *expr, uintptr_t type = 1, bool share = true) {
    return NewBranch(key, X(expr), groups_, type, link_, share);
  }
  // The link's branches after the fillers.
  std::vector<Branch *> Branches() {
    std::vector<Branch *> out;
    int skip = GetParam();
    for (Branch *b = link_->branches; b; b = b->next)
      if (skip-- <= 0) out.push_back(b);
    return out;
  }
  CoverageTypeGroup *groups_;
  Link *link_;
};

TEST_P(BranchTest, EqualBranchesOfOneTypeAreSharedWhateverTheirKey) {
  Branch *first = Add(0, "1|2");
  EXPECT_EQ(Add(3, "2|1"), first);            // another key, commuted operands
  EXPECT_NE(Add(0, "1|2", 2), first);         // another type
  EXPECT_NE(Add(0, "1|2", 1, false), first);  // sharing off
  Branch *single = Add(1, "7");
  EXPECT_EQ(Add(2, "7"), single);
  EXPECT_EQ(first->key, 0);
  EXPECT_EQ(first->type, TypeAt(groups_, 0));
  std::vector<Branch *> all = Branches();
  ASSERT_EQ(all.size(), 4u);  // new branches go to the end, in order
  EXPECT_EQ(all[0], first);
  EXPECT_EQ(all[3], single);
  // The first equal branch in list order is the one shared, also after one made without sharing.
  EXPECT_EQ(Add(1, "2|1", 1), first);
}

TEST_P(BranchTest, MarkedGroupsAreUnwrappedAndNotCounted) {
  Branch *b = Add(0, "!(1|2)");
  EXPECT_EQ(b->flags, BRANCH_UNCOUNTED);
  EXPECT_EQ(b->expr->kind, EXPR_OR);
  EXPECT_EQ(Add(0, "2|1"), b);  // shares with the unwrapped expression
  Branch *counted = Add(0, "3");
  EXPECT_EQ(counted->flags, 0);
  EXPECT_EQ(counted->hits, 0u);
}

TEST_P(BranchTest, RangesGetOneHitEntryPerNumber) {
  struct Case {
    const char *expr;
    uint32_t entries;
  } cases[] = {{"r5-5", 1}, {"r10-13", 4}, {"r0-4095", 4096}};
  for (const Case &c : cases) {
    Branch *b = Add(0, c.expr, 1, false);
    uint32_t *hits = reinterpret_cast<uint32_t *>(b->hits);
    ASSERT_NE(hits, nullptr);
    for (uint32_t i = 0; i < c.entries; ++i) EXPECT_EQ(hits[i], 0u) << c.expr;
    hits[c.entries - 1] = 1;  // the last entry is there (checked by the address sanitizer)
  }
}

TEST_P(BranchTest, BranchesNeedANumberedType) {
  EXPECT_INTERNAL_ERROR(Add(0, "1", 3), "No existing selectable coverage type for a branch\n");
  CoverageTypeGroup *unnumbered = MakeGroup({{"&Late", "1"}});
  EXPECT_INTERNAL_ERROR(NewBranch(0, Leaf(1), unnumbered, 1, link_, true),
                        "No existing selectable coverage type for a branch\n");
  FreeCoverageTypeGroups(unnumbered);
}

TEST_P(BranchTest, NumbersAndRangeElementsResolveToTheFirstMatchingBranch) {
  Branch *three = Add(1, "3");
  Branch *five = Add(1, "5");
  Branch *threeOther = Add(2, "3", 2);
  Branch *low = Add(1, "r1-5", 1, false);
  Branch *high = Add(1, "r6-9", 1, false);
  Add(1, "r5-5", 1, false);  // overlaps low, which comes first
  Branch *otherKey = Add(2, "r1-9", 1, false);
  struct Case {
    uint8_t key;
    uintptr_t number;
    bool element;  // a range element, else a number leaf
    Branch *expected;
  } cases[] = {
      {1, 3, false, three},   {1, 5, false, five}, {2, 3, false, threeOther},
      {2, 5, false, nullptr},  // no number 5 of that class: the leaf stays a number
      {1, 7, true, high},     {1, 5, true, low},   {1, 1, true, low},
      {2, 9, true, otherKey},
  };
  for (const Case &c : cases) {
    Expr *e =
        NewExpr(EXPR_OR, 0, NewExpr(c.element ? EXPR_ELEMENT : EXPR_ID, c.number, nullptr, nullptr),
                X("!(r2-3)"));
    AffectBranchExpr(link_, c.key, e);
    if (c.element) {
      ASSERT_NE(e->left->left, nullptr);
      EXPECT_EQ(e->left->left->kind, EXPR_RANGE);
      EXPECT_EQ(ResolvedBranch(e->left->left), c.expected) << c.number;
    } else {
      EXPECT_EQ(ResolvedBranch(e->left), c.expected) << int(c.key) << " " << c.number;
      if (!c.expected) {
        EXPECT_EQ(e->left->value, c.number);
      }
    }
    EXPECT_EQ(e->right->left->resolved, 0);  // ranges are not resolved
    FreeExpr(e);
  }
  Expr *missing = X("e10|e11");
  EXPECT_INTERNAL_ERROR(AffectBranchExpr(link_, 1, missing),
                        "Can't find branch range in AffectBranchExpr()");
  EXPECT_INTERNAL_ERROR(AffectBranchExpr(link_, 3, missing),
                        "Can't find branch range in AffectBranchExpr()");
  FreeExpr(missing);
}

TEST_P(BranchTest, LinkBranchesAreCheckedAndResolvedDownTheTree) {
  Link *child = NewTestLink(groups_, link_);
  Branch *one = Add(0, "1");
  Branch *compound = Add(0, "1|2");
  Branch *inChild = NewBranch(0, X("4&e20"), groups_, 2, child, false);
  Branch *leaf4 = NewBranch(0, Leaf(4), groups_, 1, child, true);
  Branch *range = NewBranch(0, X("r20-21"), groups_, 1, child, false);
  AffectLinkBranches(groups_, link_);
  EXPECT_EQ(ResolvedBranch(compound->expr->left), one);
  EXPECT_EQ(compound->expr->right->resolved, 0);
  EXPECT_EQ(ResolvedBranch(inChild->expr->left), leaf4);
  EXPECT_EQ(ResolvedBranch(inChild->expr->right->left), range);
  // A link whose table has no cell for a branch's type.
  Link *bare = NewTestLink(nullptr);
  NewBranch(0, Leaf(1), groups_, 1, bare, true);
  EXPECT_INTERNAL_ERROR(AffectLinkBranches(groups_, bare), "Bad sum table");
  FreeLink(bare);
}

// The reader resolves compound branches early and quietly: what resolves stays resolved (a
// resolved range element keeps its reference), a range element without a range is left for
// AffectLinkBranches, which reports it.
TEST_P(BranchTest, CompoundBranchesResolvedEarlyKeepTheirReferences) {
  Branch *three = Add(1, "3");
  Branch *range = Add(1, "r10-12", 1, false);
  Branch *found = Add(1, "3|e11", 1, false);
  ResolveLinkBranches(link_);
  EXPECT_EQ(ResolvedBranch(found->expr->left), three);
  Expr *reference = found->expr->right->left;
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(ResolvedBranch(reference), range);
  AffectBranchExpr(link_, 1, found->expr);
  EXPECT_EQ(found->expr->right->left, reference);  // kept, not made again
  AffectLinkBranches(groups_, link_);
  EXPECT_EQ(found->expr->right->left, reference);

  Branch *missing = Add(1, "3&e20", 1, false);
  ResolveLinkBranches(link_);
  EXPECT_EQ(ResolvedBranch(missing->expr->left), three);
  EXPECT_EQ(missing->expr->right->left, nullptr);
  EXPECT_INTERNAL_ERROR(AffectLinkBranches(groups_, link_),
                        "Can't find branch range in AffectBranchExpr()");
}

// A released index is built again by the next look-up: first by a resolution (which needs no
// sharing table), then by sharing, which fills its table over the branches already indexed.
TEST_P(BranchTest, ReleasedIndexesAreBuiltAgainOnTheNextLookUp) {
  Link *child = NewTestLink(groups_, link_);
  Branch *three = Add(1, "3");
  Branch *compound = Add(0, "1|2");
  Branch *range = Add(1, "r10-12", 1, false);
  NewBranch(0, Leaf(4), groups_, 1, child, true);
  ReleaseBranchIndexes(link_);
  EXPECT_EQ(link_->branchIndex, nullptr);
  EXPECT_EQ(child->branchIndex, nullptr);
  // Built again over the whole list, each branch is filed once.
  std::vector<Branch *> visited;
  VisitNumberBranches(link_, 3, [&](Branch *b, uint32_t) { visited.push_back(b); });
  EXPECT_EQ(visited, std::vector<Branch *>{three});
  ReleaseBranchIndexes(link_);
  Expr *e = X("3|e11");
  AffectBranchExpr(link_, 1, e);
  EXPECT_EQ(ResolvedBranch(e->left), three);
  EXPECT_EQ(ResolvedBranch(e->right->left), range);
  FreeExpr(e);
  ASSERT_NE(link_->branchIndex, nullptr);
  EXPECT_EQ(link_->branchIndex->sharing, 0);
  EXPECT_EQ(Add(2, "2|1"), compound);
  EXPECT_EQ(Add(3, "3"), three);
  EXPECT_EQ(link_->branchIndex->sharing, 1);
  Branch *later = Add(0, "5");
  EXPECT_EQ(Add(1, "5"), later);                    // filed in the sharing table as it is added
  EXPECT_EQ(FindNumberBranch(link_, 0, 5), later);  // and in the table by number
  ReleaseBranchIndexes(link_);
  EXPECT_EQ(Add(2, "1|2"), compound);
  EXPECT_EQ(Branches().size(), 4u);
}

// Sharing and resolution use the link's index: a link with very many branches does not make
// each new branch walk the earlier ones.
TEST_P(BranchTest, ManyBranchesInOneLinkStayLinear) {
  const int n = 200000;
  std::vector<Branch *> made;
  for (int i = 0; i < n; ++i) made.push_back(NewBranch(i % 4, Leaf(i), groups_, 1, link_, true));
  for (int i = 0; i < n; i += 7) EXPECT_EQ(NewBranch(0, Leaf(i), groups_, 1, link_, true), made[i]);
  Expr *chain = Leaf(0);
  for (int i = 1; i < n; ++i) chain = NewExpr(EXPR_OR, 0, chain, Leaf(i));
  AffectBranchExpr(link_, 3, chain);
  EXPECT_EQ(ResolvedBranch(chain->right), made[n - 1]);  // (n - 1) % 4 == 3
  EXPECT_EQ(chain->left->right->resolved, 0);            // n - 2 is of class 2
  FreeExpr(chain);
}

INSTANTIATE_TEST_SUITE_P(SmallAndIndexedLinks, BranchTest, ::testing::Values(0, 16));

}  // namespace
