// Expressions: structural equality with commutative operators, copying, evaluation over resolved
// branches, outcome and type look-ups, and million-deep chains that must not use the call stack.
#include "model_fixture.h"

namespace {

class ExprTest : public ModelTest {};

TEST_F(ExprTest, EqualityTreatsEveryOperatorAsCommutativeAtEveryLevel) {
  struct Case {
    const char *a;
    const char *b;
    bool equal;
  } cases[] = {
      {"1|2", "2|1", true},
      {"(1|2)&3", "3&(2|1)", true},
      {"((1|2)&(3|4))|5", "5|((4|3)&(2|1))", true},
      {"(1|2)&(3|4)", "(1|3)&(2|4)", false},  // same leaves, other pairs
      {"(1|2)|3", "1|(2|3)", false},          // not associative
      {"1|2|3", "3|2|1", false},              // (1|2)|3 against (3|2)|1
      {"1|2|3", "3|(1|2)", false},            // the group is a node of its own
      {"1|2|3", "2|1|3", true},               // (1|2)|3 against (2|1)|3
      {"1|2|3", "3|1|2", false},              // the inner pairs {1,2} and {3,1} differ
      {"1&2", "1|2", false},
      {"e5", "5", false},
      {"e5", "e5", true},
      {"!(1|2)", "!(2|1)", true},
      {"r1-5", "r5-1", true},  // a range is a node too: its bounds compare either way
      {"s1+2+3", "s1+3+2", false},
      {"1|1", "1|1", true},
      {"1|(1|1)", "(1|1)|1", true},
  };
  for (const Case &c : cases) {
    Expr *a = X(c.a), *b = X(c.b);
    EXPECT_EQ(ExprEqual(a, b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(ExprEqual(b, a), c.equal) << c.b << " vs " << c.a;
    EXPECT_TRUE(ExprEqual(a, a));
    FreeExpr(a);
    FreeExpr(b);
  }
  Expr *one = Leaf(1);
  EXPECT_TRUE(ExprEqual(nullptr, nullptr));
  EXPECT_FALSE(ExprEqual(one, nullptr));
  EXPECT_FALSE(ExprEqual(nullptr, one));
  FreeExpr(one);
}

TEST_F(ExprTest, CopyIsDeepAndKeepsResolution) {
  Expr *e = X("(1|e7)&!(r2-3)");
  e->left->left->left->resolved = 1;  // as if resolved: the copy points where the original does
  Expr *copy = CopyExpr(e);
  EXPECT_TRUE(ExprEqual(e, copy));
  EXPECT_NE(copy->left, e->left);
  EXPECT_EQ(copy->left->left->left->resolved, 1);
  EXPECT_EQ(copy->right->left->kind, EXPR_RANGE);
  EXPECT_EQ(CopyExpr(nullptr), nullptr);
  FreeExpr(e);
  FreeExpr(copy);
}

TEST_F(ExprTest, EvaluatesOverTheHitsOfResolvedBranches) {
  CoverageTypeGroup *groups = MakeGroup({{"&Branches", "1"}});
  Link *link = NewTestLink(groups);
  NewBranch(0, Leaf(1), groups, 1, link, true)->hits = 1;
  NewBranch(0, Leaf(2), groups, 1, link, true);
  Branch *range = NewBranch(0, X("r10-13"), groups, 1, link, false);
  uint32_t *hits = reinterpret_cast<uint32_t *>(range->hits);
  hits[0] = 1;
  hits[2] = 7;
  struct Case {
    const char *expr;
    bool value;
  } cases[] = {
      {"1|2", true},  {"1&2", false}, {"2|(1&2)", false}, {"!(1)", true},   {"(2)", false},
      {"e10", true},  {"e11", false}, {"1&e12", true},    {"e13|2", false}, {"9", false},
      {"2|9", false}, {"9|1", true},  {"r10-13", false},
  };
  for (const Case &c : cases) {
    Expr *e = X(c.expr);
    AffectBranchExpr(link, 0, e);
    EXPECT_EQ(EvalBranchExpr(e), c.value) << c.expr;
    FreeExpr(e);
  }
  EXPECT_FALSE(EvalBranchExpr(nullptr));
  FreeLink(link);
  FreeCoverageTypeGroups(groups);
}

TEST_F(ExprTest, OutcomeListsNameNumbersThroughGroupsAndOperators) {
  struct Case {
    const char *expr;
    uintptr_t number;
    bool named;
  } cases[] = {
      {"1|(2&3)", 3, true}, {"1|(2&3)", 4, false}, {"!(7)", 7, true},  {"s1+2", 2, true},
      {"e5", 5, false},     {"r1-9", 5, false},    {"r1-9", 1, false}, {"(((8)))", 8, true},
  };
  for (const Case &c : cases) {
    Expr *e = X(c.expr);
    EXPECT_EQ(IdInOutcomes(c.number, e), c.named) << c.expr << " " << c.number;
    FreeExpr(e);
  }
}

TEST_F(ExprTest, TypeExpressionsNameTheirResolvedTypes) {
  CoverageTypeGroup *groups = MakeGroup({{"&A", "1"}, {"&B", "2"}, {"&C", "3"}, {"Sum", "s1+3"}});
  ResolveSumTypes(groups);
  Expr *sum = TypeAt(groups, 3)->expr;
  EXPECT_TRUE(ExprHasType(TypeAt(groups, 0), sum));
  EXPECT_FALSE(ExprHasType(TypeAt(groups, 1), sum));
  EXPECT_TRUE(ExprHasType(TypeAt(groups, 2), sum));
  // An elementary type's own leaf holds its number, not a type.
  EXPECT_FALSE(ExprHasType(TypeAt(groups, 0), TypeAt(groups, 0)->expr));
  FreeCoverageTypeGroups(groups);
}

// 1 | 2 | ... | n read left-recursively: a million-deep left spine.
Expr *OrChain(int n, uintptr_t (*number)(int)) {
  Expr *e = Leaf(number(1));
  for (int i = 2; i <= n; ++i) e = NewExpr(EXPR_OR, 0, e, Leaf(number(i)));
  return e;
}

TEST_F(ExprTest, MillionDeepChainsAreWalkedWithoutRecursion) {
  const int n = 1000000;
  Expr *chain = OrChain(n, [](int i) { return uintptr_t(i); });
  Expr *copy = CopyExpr(chain);
  EXPECT_TRUE(ExprEqual(chain, copy));
  copy->right->value = 0;  // the last number differs
  EXPECT_FALSE(ExprEqual(chain, copy));
  EXPECT_TRUE(IdInOutcomes(1, chain));
  EXPECT_TRUE(IdInOutcomes(n, chain));
  EXPECT_FALSE(IdInOutcomes(n + 1, chain));
  FreeExpr(copy);

  CoverageTypeGroup *groups = MakeGroup({{"&Branches", "1"}});
  Link *link = NewTestLink(groups);
  Branch *last = NewBranch(2, Leaf(n), groups, 1, link, true);
  AffectBranchExpr(link, 2, chain);
  EXPECT_FALSE(EvalBranchExpr(chain));  // all leaves but the last stay numbers
  last->hits = 1;
  EXPECT_TRUE(EvalBranchExpr(chain));
  FreeExpr(chain);

  // A million-term type sum: resolved leaf by leaf.
  Expr *sum = Leaf(1);
  for (int i = 1; i < n; ++i) sum = NewExpr(EXPR_SUM, 0, sum, Leaf(1));
  CoverageType *total = NewCoverageType("Total", sum);
  TypeAt(groups, 0)->next = total;
  ResolveSumTypes(groups);
  EXPECT_EQ(ResolvedType(sum->left->left->right), TypeAt(groups, 0));
  EXPECT_TRUE(ExprHasType(TypeAt(groups, 0), sum));
  FreeLink(link);
  FreeCoverageTypeGroups(groups);
}

}  // namespace
