// Marking branches from trace parts and counting reached and total points per link and type:
// ranges, uncounted branches, several parts, saturation, sums declared before or after their
// components, and the totals a Drik adds into the root.
#include "tbs_count.h"

#include <gtest/gtest.h>

#include "model_fixture.h"
#include "traces.h"
#include "view.h"

namespace {

// Fixture building a top link and one child over a type group. Its trace parts belong to Test
// objects kept in tests_ and freed in TearDown, and markAndCount marks and counts the whole tree.
class Counting : public ModelTest {
 protected:
  void TearDown() override {
    FreeLink(top_);
    FreeCoverageTypeGroups(groups_);
    for (::Test *t : tests_) FreeTest(t);
    ModelTest::TearDown();
  }
  // A Drik-less top-level link with one child, over the groups.
  void build(CoverageTypeGroup *groups) {
    groups_ = groups;
    top_ = NewTestLink(groups_);
    child_ = NewTestLink(groups_, top_);
  }
  FilePart *part(bool counts) {
    ::Test *t = NewTest();
    tests_.push_back(t);
    // The last argument chooses a counting part over a flag part, which matches whether the tests
    // fill it with AddHitCount or SetHitFlag.
    return AddFilePart(t, 1, 2, counts ? 1 : 0);
  }
  // Marks from the parts in order, then counts.
  void markAndCount(std::initializer_list<FilePart *> parts) {
    // A local Drik whose only link is top_ is all ApplyHitSet is given here.
    Drik drik{};
    drik.firstLink = top_;
    // Hits are reset before marking, so calling markAndCount again with the same parts yields the
    // same counts, as the second call in PartsAddUp shows.
    ResetMarks(top_, 0);
    for (FilePart *p : parts) ApplyHitSet(p, &drik);
    CountLink(groups_, top_);
  }
  // The type's cell index picks the count cell out of the link's counts, and the cell is returned
  // by value.
  CountCell cell(Link *l, int type) { return *l->counts[TypeAt(groups_, type)->cell]; }

  CoverageTypeGroup *groups_ = nullptr;
  Link *top_ = nullptr;
  Link *child_ = nullptr;
  std::vector<::Test *> tests_;
};

}  // namespace

TEST_F(Counting, ARangeCountsEachOfItsNumbers) {
  build(MakeGroup({{"&Statements", "1"}}));
  NewBranch(0, X("r10-13"), groups_, 1, child_, false);
  // Totals: r10-13 gives 4 and r20-21 gives 2, so 6. Hits 10, 12 and 21 reach 3.
  NewBranch(0, X("!(r20-21)"), groups_, 1, child_, false);  // the marked form does not apply to ranges
  FilePart *p = part(false);
  SetHitFlag(p, 0, 10);
  SetHitFlag(p, 0, 12);
  SetHitFlag(p, 0, 21);
  markAndCount({p});
  EXPECT_EQ(cell(child_, 0).total, 6u);
  EXPECT_EQ(cell(child_, 0).reached, 3u);
  // top_ has no branch of its own here, so its cell equals the child's.
  EXPECT_EQ(cell(top_, 0).total, 6u);  // the parent covers its subtree
  EXPECT_EQ(cell(top_, 0).reached, 3u);
}

TEST_F(Counting, AnUncountedBranchIsStillSeenByACompoundOne) {
  build(MakeGroup({{"&Statements", "1"}}));
  NewBranch(1, X("!(4)"), groups_, 1, child_, true);
  NewBranch(1, X("5"), groups_, 1, child_, true);
  Branch *both = NewBranch(1, X("4&5"), groups_, 1, child_, true);
  // Resolves the leaves of 4&5 to the branches for 4 and 5 before marking, so the compound gets a
  // hit when both are hit.
  AffectLinkBranches(groups_, top_);
  FilePart *p = part(false);
  SetHitFlag(p, 1, 4);
  SetHitFlag(p, 1, 5);
  markAndCount({p});
  EXPECT_EQ(both->hits, 1u);
  EXPECT_EQ(cell(child_, 0).total, 2u);  // 5 and 4&5; !(4) is not counted
  EXPECT_EQ(cell(child_, 0).reached, 2u);
}

TEST_F(Counting, PartsAddUpAsFlagsOrSaturatingCounts) {
  build(MakeGroup({{"&Statements", "1"}}));
  Branch *three = NewBranch(1, X("3"), groups_, 1, child_, true);
  Branch *five = NewBranch(1, X("5"), groups_, 1, child_, true);
  Branch *far = NewBranch(1, X("99"), groups_, 1, child_, true);
  FilePart *a = part(false), *b = part(false);
  SetHitFlag(a, 1, 3);
  SetHitFlag(b, 1, 5);
  markAndCount({a, b});
  EXPECT_EQ(three->hits, 1u);
  EXPECT_EQ(five->hits, 1u);
  EXPECT_EQ(far->hits, 0u);  // beyond the array: not reached
  EXPECT_EQ(cell(child_, 0).reached, 2u);

  FilePart *c = part(true), *d = part(true);
  AddHitCount(c, 1, 3, 0xFFFFFFFEu);
  AddHitCount(d, 1, 3, 5);
  AddHitCount(c, 1, 5, 2);
  AddHitCount(d, 1, 5, 3);
  markAndCount({c, d});
  // 0xFFFFFFFE plus 5 stops at 0xFFFFFFFF rather than wrapping; for five, 2 plus 3 gives 5.
  EXPECT_EQ(three->hits, 0xFFFFFFFFu);
  EXPECT_EQ(five->hits, 5u);
  // Marking again recounts from zero rather than adding twice.
  markAndCount({c, d});
  EXPECT_EQ(five->hits, 5u);
  EXPECT_EQ(cell(child_, 0).reached, 2u);
  // three, five and far make 3 points in the child, which the top counts through its subtree.
  EXPECT_EQ(cell(top_, 0).total, 3u);
}

TEST_F(Counting, SumsGiveTheSameTotalsWhereverTheyAreDeclared) {
  for (bool sumFirst : {true, false}) {
    SCOPED_TRACE(sumFirst ? "sum first" : "sum last");
    CoverageTypeGroup *g = sumFirst ? MakeGroup({{"All", "s1+2"}, {"&A", "1"}, {"&B", "2"}})
                                    : MakeGroup({{"&A", "1"}, {"&B", "2"}, {"All", "s1+2"}});
    build(g);
    ResolveSumTypes(groups_);
    NewBranch(0, X("1"), groups_, 1, child_, true);
    NewBranch(0, X("2"), groups_, 2, child_, true);
    // A type-2 branch of the top link itself, hit, so the top's sum counts 1, 2 and 3 with 1 and 3
    // reached. The child counts 1 and 2, with only 1 reached.
    NewBranch(0, X("3"), groups_, 2, top_, true);
    FilePart *p = part(false);
    SetHitFlag(p, 0, 1);
    SetHitFlag(p, 0, 3);
    markAndCount({p});
    // Index of All in the group, first or last.
    int sum = sumFirst ? 0 : 2;
    EXPECT_EQ(cell(top_, sum).total, 3u);
    EXPECT_EQ(cell(top_, sum).reached, 2u);
    EXPECT_EQ(cell(child_, sum).total, 2u);
    EXPECT_EQ(cell(child_, sum).reached, 1u);
    // Freed and nulled on each pass, so the next build starts fresh and TearDown does not free
    // them again.
    FreeLink(top_);
    FreeCoverageTypeGroups(groups_);
    top_ = nullptr;
    groups_ = nullptr;
  }
}

TEST_F(Counting, TheSelectedFlagFollowsTheViewSelection) {
  build(MakeGroup({{"&A", "1"}, {"&B", "2"}}));
  Branch *a = NewBranch(0, X("1"), groups_, 1, child_, true);
  Branch *b = NewBranch(0, X("2"), groups_, 2, child_, true);
  ViewGest views;
  InitViewGest(&views);
  views.maxIndex = 1;
  views.grown = 1;
  // Only type 0, the type of a, gets a selection, set to 1 at index 1; b's type 2 has none.
  TypeAt(groups_, 0)->selection = NewSelectionArray(&views);
  TypeAt(groups_, 0)->selection[1] = 1;
  // With index 1, ResetMarks sets BRANCH_SELECTED on a, whose type selects that index. With index
  // 0, which was not set to 1 here, a loses the flag.
  ResetMarks(top_, 1);
  EXPECT_TRUE(a->flags & BRANCH_SELECTED);
  EXPECT_FALSE(b->flags & BRANCH_SELECTED);
  ResetMarks(top_, 0);
  EXPECT_FALSE(a->flags & BRANCH_SELECTED);
}

TEST_F(Counting, ExecutionErrorsAreReportedWhenDeclared) {
  std::vector<std::string> seen;
  // The callback captures nothing and reaches seen through this static pointer.
  static std::vector<std::string> *out;
  out = &seen;
  SetMessageCallback([](int kind, const char *id, const char *const *args) {
    std::string s = std::to_string(kind) + " " + id;
    for (const char *const *a = args; *a; ++a) s += std::string(" ") + *a;
    out->push_back(s);
    return 1;
  });
  auto entry = [](uint8_t id, const char *name, ExecErrorEntry *next) {
    ExecErrorEntry *e = CheckedNew<ExecErrorEntry>();
    *e = {id, Intern(name), next};
    return e;
  };
  ExecErrorEntry *declared = entry(1, "open", entry(2, "close", entry(1, "later", nullptr)));
  ExecErrorEntry *reported = entry(2, "b.txt", entry(7, "b.txt", entry(1, "a.txt", nullptr)));
  // Reported ids are looked up among the declared ones. 2 is close, 7 is not declared and gives no
  // message, and 1 takes the first declared name, open, not later. Messages follow the reported
  // order.
  ReportExecErrors(declared, reported);
  // Cleared so later tests do not call into this test's callback and its static pointer.
  SetMessageCallback(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"0 VEZODI_MSG_EXEC_ERROR close b.txt",
                                             "0 VEZODI_MSG_EXEC_ERROR open a.txt"}));
  FreeExecErrorList(declared);
  FreeExecErrorList(reported);
}
