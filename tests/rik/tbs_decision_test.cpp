// Decisions: outcome lists with and without a default, the errors of a malformed list, and the
// collection of outcome branches from a link or from the element tree.
#include <vector>

#include "model_fixture.h"

namespace {

// Run with a small link (searched in order) and with one that starts with filler branches
// (searched through its tables).
class DecisionTest : public ModelTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    groups_ = MakeGroup({{"&Branches", "1"}, {"&Other", "2"}, {"Both", "s1+2"}});
    link_ = NewTestLink(groups_);
    AddFillerBranches(link_, groups_, 2, GetParam());
  }
  void TearDown() override {
    FreeLink(link_);
    FreeCoverageTypeGroups(groups_);
    ModelTest::TearDown();
  }
  Branch *Add(uint8_t key, const char *expr, uintptr_t type = 1) {
    return NewBranch(key, X(expr), groups_, type, link_, true);
  }
  static std::vector<uintptr_t> Numbers(const BranchCell *cell) {
    std::vector<uintptr_t> out;
    for (; cell; cell = cell->next) out.push_back(cell->branch->expr->value);
    return out;
  }
  static void FreeDecision(Decision *d) {
    Element *holder = NewElement(ELT_DECISION);
    holder->payload = d;
    FreeElement(holder);
  }
  CoverageTypeGroup *groups_;
  Link *link_;
};

TEST_P(DecisionTest, OutcomeListsWithAndWithoutDefault) {
  struct Case {
    const char *outcomes;
    const char *listed;  // what stays as the outcome expression
    int32_t defaultId;
  } cases[] = {
      {"1|2", "1|2", -1},
      {"(1|2|3)|4", "1|2|3", 4},
      {"(7)|0", "7", 0},
  };
  for (const Case &c : cases) {
    Decision *d = NewDecision(groups_, Leaf(1), X(c.outcomes), link_);
    Expr *listed = X(c.listed);
    EXPECT_TRUE(ExprEqual(d->outcomes, listed)) << c.outcomes;
    EXPECT_EQ(d->defaultId, c.defaultId) << c.outcomes;
    EXPECT_EQ(ResolvedType(d->types), TypeAt(groups_, 0));
    FreeExpr(listed);
    FreeDecision(d);
  }
  Decision *all = NewDecision(groups_, X("s1+2"), nullptr, nullptr);
  EXPECT_EQ(all->outcomes, nullptr);
  EXPECT_EQ(all->defaultId, -1);
  EXPECT_EQ(ResolvedType(all->types->right), TypeAt(groups_, 1));
  FreeDecision(all);
  EXPECT_INTERNAL_ERROR(NewDecision(groups_, Leaf(1), X("1&2"), link_),
                        "Bad decision in FDC file, operator must be a |");
  EXPECT_INTERNAL_ERROR(NewDecision(groups_, Leaf(1), X("(1|2)|(3)"), link_),
                        "Bad decision in FDC file, right operand of | must be an id");
  EXPECT_INTERNAL_ERROR(NewDecision(groups_, Leaf(9), nullptr, link_),
                        "Bad sum expression -> no corresponding coverage type");
}

TEST_P(DecisionTest, OutcomesComeFromTheLinksSingleNumberBranches) {
  Add(0, "1");
  Add(1, "2");
  Add(0, "3", 2);  // a type the decision does not name
  Add(2, "4");
  Add(0, "5");
  Add(0, "1|2");  // not a single number
  Add(3, "0");
  NewBranch(1, Leaf(1), groups_, 1, link_, false);  // a second number 1, of another class
  struct Case {
    const char *types;
    const char *outcomes;
    std::vector<uintptr_t> collected;  // newest first
    intptr_t defaultNumber;            // -1: none
  } cases[] = {
      {"1", "(1|2|3)|4", {1, 2, 1}, 4},
      {"1", "1|5", {1, 5, 1}, -1},
      {"1", "(1|4)|4", {1, 4, 1}, -1},  // a listed number is no default
      {"1", "(2)|0", {2}, -1},          // a default of 0 is none
      {"2", "(1|3)|5", {3}, -1},
      {"s1+2", "(3|5)|2", {5, 3}, 2},
      {"1", "9|8", {}, -1},
  };
  for (const Case &c : cases) {
    Decision *d = NewDecision(groups_, X(c.types), X(c.outcomes), link_);
    CollectDecisionOutcomes(d);
    EXPECT_EQ(Numbers(d->collected), c.collected) << c.types << " " << c.outcomes;
    if (c.defaultNumber < 0) {
      EXPECT_EQ(d->defaultBranch, nullptr) << c.outcomes;
    } else {
      ASSERT_NE(d->defaultBranch, nullptr) << c.outcomes;
      EXPECT_EQ(d->defaultBranch->expr->value, uintptr_t(c.defaultNumber));
    }
    FreeDecision(d);
  }
  // Outside any node, nothing is collected.
  Decision *loose = NewDecision(groups_, Leaf(1), X("(1|2)|4"), nullptr);
  CollectDecisionOutcomes(loose);
  EXPECT_EQ(loose->collected, nullptr);
  EXPECT_EQ(loose->defaultBranch, nullptr);
  FreeDecision(loose);
}

TEST_P(DecisionTest, WithoutOutcomeListEveryBranchOfTheTypesInsideIsAnOutcome) {
  auto branchElt = [&](const char *expr, uintptr_t type, Element *children) {
    Element *e = NewParentElement(ELT_BRANCH, children);
    e->payload = NewBranch(0, X(expr), groups_, type, link_, true);
    return e;
  };
  Element *popup = NewParentElement(ELT_POPUP, TextElt("head"));
  Popup *p = CheckedNew<Popup>();
  p->body = NewParentElement(ELT_POPUP_BODY, branchElt("5", 1, nullptr));
  p->texts = FinishElementTree(p->body);
  popup->payload = p;
  Element *decision = NewParentElement(
      ELT_DECISION,
      List({branchElt("1", 1, branchElt("2", 1, nullptr)),  // its inner branch is not visited
            branchElt("3", 2, branchElt("4", 1, nullptr)), popup}));
  Decision *d = NewDecision(groups_, Leaf(1), nullptr, link_);
  decision->payload = d;
  Element *root = NewParentElement(ELT_FILE, decision);
  Text *texts = FinishElementTree(root);
  EXPECT_EQ(Numbers(d->collected), (std::vector<uintptr_t>{5, 4, 1}));
  FreeElementList(root);
  while (texts) {
    Text *next = texts->next;
    CheckedFree(texts);
    texts = next;
  }
}

INSTANTIATE_TEST_SUITE_P(SmallAndIndexedLinks, DecisionTest, ::testing::Values(0, 16));

}  // namespace
