// BITCOND expansion: evaluation of condition expressions, couples, condition and vector branches
// and the listing they give, the range branch above 4096 vectors, the text callback, the limits.
#include <vector>

#include "model_fixture.h"

namespace {

// CalculVector reads one prefix expression in which '.' is the next condition and A, O, X and N
// (upper or lower case) are and, or, exclusive or and not; condition k is bit k of the vector. For
// "A.." vector 3 (binary 11) gives 1, and the read stops after 3 characters with 2 conditions
// counted.
TEST(CalculVector, EvaluatesPrefixExpressions) {
  struct Case {
    const char *expression;
    // Index v holds the expected value for vector v, so the case's list length also sets how many
    // vectors are tried.
    std::vector<int> values;  // for vectors 0, 1, 2, ...
    // Characters read for one complete expression, which can be fewer than the string holds, as in
    // "..".
    int length;
    // Conditions met while reading, that is the number of '.' operands read.
    int counter;
  } cases[] = {
      {".", {0, 1}, 1, 1},
      {"A..", {0, 0, 0, 1}, 3, 2},
      {"a..", {0, 0, 0, 1}, 3, 2},
      {"X..", {0, 1, 1, 0}, 3, 2},
      {"O.N.", {1, 1, 0, 1}, 4, 2},
      {"o.N.", {1, 1, 0, 1}, 4, 2},
      {"..", {0, 1, 0, 1}, 1, 1},  // the trailing '.' is not read
      {"NN.", {0, 1}, 3, 1},
      {"AO...", {0, 0, 0, 0, 0, 1, 1, 1}, 5, 3},  // (c0 | c1) & c2
      {"A.O..", {0, 0, 0, 1, 0, 1, 0, 1}, 5, 3},  // c0 & (c1 | c2)
  };
  for (const Case &c : cases) {
    for (size_t v = 0; v < c.values.size(); ++v) {
      // Both outputs start at zero on each call, so equal results across vectors show they come
      // from one read rather than adding up over calls.
      int counter = 0, length = 0;
      EXPECT_EQ(CalculVector(c.expression, uint32_t(v), &counter, &length), c.values[v])
          << c.expression << " vector " << v;
      EXPECT_EQ(length, c.length) << c.expression;
      EXPECT_EQ(counter, c.counter) << c.expression;
    }
  }
  // A hundred thousand negations: read without recursion.
  std::string deep(100000, 'N');
  // An even number of negations around condition 0; vector 1 sets bit 0, so the result is 1.
  deep += '.';
  int counter = 0, length = 0;
  EXPECT_EQ(CalculVector(deep.c_str(), 1, &counter, &length), 1);
  // Every N plus the single '.' is read: 100000 + 1.
  EXPECT_EQ(length, 100001);
}

TEST(CalculVector, AnythingElseWhereAnOperandIsExpectedEndsTheRun) {
  // Cases: a missing second operand, lower case 'x' (exclusive or is accepted only as 'X'), an
  // unknown letter where an operand belongs, and nothing at all.
  for (const char *bad : {"A.", "x..", "A.b", ""}) {
    int counter = 0, length = 0;
    // The run ends through exit code 9 with this message; the backslashes escape the parentheses
    // in the death-test regular expression.
    EXPECT_EXIT(CalculVector(bad, 0, &counter, &length), ::testing::ExitedWithCode(9),
                "INTERNAL ERROR: Bad expression in CalculVector\\(\\)")
        << bad;
  }
}

class BitCondTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // Type 0 is given to condition branches and type 1 to vector branches, as the branch type
    // checks below expect.
    groups_ = MakeGroup({{"&Conditions", "1"}, {"&Vectors", "2"}});
    link_ = NewTestLink(groups_);
  }
  void TearDown() override {
    FreeLink(link_);
    FreeCoverageTypeGroups(groups_);
    ModelTest::TearDown();
  }
  // ELT_CONDITION holders of one text each.
  static Element *Conditions(std::initializer_list<const char *> texts) {
    Element *list = nullptr;
    for (const char *t : texts)
      list = AppendElements(list, NewParentElement(ELT_CONDITION, TextElt(t)));
    return list;
  }
  Element *Expand(const char *expression, Element *conditions, BitCondStatus *status = nullptr) {
    // The 100 is the number of the first vector: vector v becomes 100 + v, so FF is 100 and FT
    // (condition 1 true, bit 1) is 102.
    return ParseBitCond(TextElt("r"), TextElt("c:"), TextElt("cp:"), TextElt(";"), TextElt("vh:"),
                        TextElt("vp:"), expression, 100, 1, 1, 2, conditions, groups_, link_,
                        status);
  }
  // The listing: texts by their text, a marker as <4>, a branch element as [children].
  static std::string Render(const Element *e) {
    std::string out;
    for (; e; e = e->nextSibling) {
      if (!out.empty()) out += ' ';
      if (e->kind == ELT_BRANCH) {
        out += "[" + Render(e->firstChild) + "]";
        continue;
      }
      const Text *t = static_cast<const Text *>(e->payload);
      // Marker texts carry no string, only a state, and show as that state in angle brackets.
      out += t->text ? EntryText(t->text) : "<" + std::to_string(t->state) + ">";
    }
    return out;
  }
  std::vector<Branch *> Branches() {
    std::vector<Branch *> out;
    for (Branch *b = link_->branches; b; b = b->next) out.push_back(b);
    return out;
  }
  CoverageTypeGroup *groups_;
  Link *link_;
};

TEST_F(BitCondTest, AndOfTwoConditions) {
  Element *list = Expand("A..", Conditions({"x", "y"}));
  EXPECT_EQ(Render(list),
            "r c: [x] cp: [FT] =F , [TT] =T c: [y] cp: [TF] =F , [TT] =T vh: vp: [FF] =F");
  std::vector<Branch *> b = Branches();
  // Six branches: one per condition plus one per distinct vector; TT is used by both couples but
  // made only once.
  ASSERT_EQ(b.size(), 6u);  // condition 0, FT, TT, condition 1, TF, FF
  EXPECT_EQ(b[0]->type, TypeAt(groups_, 0));
  EXPECT_EQ(b[1]->type, TypeAt(groups_, 1));
  EXPECT_EQ(b[1]->expr->value, 102u);
  EXPECT_EQ(b[5]->expr->value, 100u);
  // Both TT elements stand for one shared vector branch.
  auto nth = [&](int i) {
    Element *e = list;
    while (i-- > 0) e = e->nextSibling;
    return e;
  };
  // Counting from 0, element 7 is the [TT] of condition 0's couple and element 15 the [TT] of
  // condition 1's; element 2 is the [x] that carries condition 0.
  EXPECT_EQ(nth(7)->payload, b[2]);
  EXPECT_EQ(nth(15)->payload, b[2]);
  EXPECT_EQ(nth(2)->payload, b[0]);
  // A condition is reached when both vectors of one of its couples were.
  AffectLinkBranches(groups_, link_);
  EXPECT_EQ(ResolvedBranch(b[0]->expr->left), b[1]);
  EXPECT_EQ(ResolvedBranch(b[0]->expr->right), b[2]);
  b[1]->hits = b[2]->hits = 1;
  // FT and TT are hit, so condition 0's couple (FT, TT) is reached; condition 1 needs TF, which is
  // not hit.
  EXPECT_TRUE(EvalBranchExpr(b[0]->expr));
  EXPECT_FALSE(EvalBranchExpr(b[3]->expr));
  // Wrapping the list in a file element makes that element its parent, so freeing list->parent
  // frees the whole tree; the returned texts are a separate chain freed one by one.
  Text *texts = FinishElementTree(NewParentElement(ELT_FILE, list));
  FreeElementList(list->parent);
  for (Text *t = texts; t;) {
    Text *next = t->next;
    CheckedFree(t);
    t = next;
  }
}

TEST_F(BitCondTest, ListingsOfOtherExpressions) {
  struct Case {
    const char *expression;
    std::vector<const char *> conditions;
    const char *listing;
    size_t branches;
  } cases[] = {
      // Exclusive or: two couples per condition, every vector used.
      {"X..",
       {"x", "y"},
       "r c: [x] cp: [FF] =F , [TF] =T ; [FT] =T , [TT] =F "
       "c: [y] cp: [FF] =F , [FT] =T ; [TF] =T , [TT] =F",
       6},
      // Upper and lower case alike.
      {"O.N.",
       {"x", "y"},
       "r c: [x] cp: [FT] =F , [TT] =T c: [y] cp: [FF] =T , [FT] =F vh: vp: [TF] =T",
       6},
      {"o.N.",
       {"x", "y"},
       "r c: [x] cp: [FT] =F , [TT] =T c: [y] cp: [FF] =T , [FT] =F vh: vp: [TF] =T",
       6},
      // Two conditions, one evaluated: the second has no couple and no coverage point.
      {"..", {"x", "y"}, "r c: [x] cp: [FF] =F , [TF] =T ; [FT] =F , [TT] =T c: <4> y cp:", 5},
      // Fewer texts than conditions: the third condition gets no coverage point.
      {"A.A..",
       {"x", "y"},
       "r c: [x] cp: [FTT] =F , [TTT] =T c: [y] cp: [TFT] =F , [TTT] =T "
       "vh: vp: [FFF] =F vp: [TFF] =F vp: [FTF] =F vp: [TTF] =F vp: [FFT] =F",
       10},
  };
  for (const Case &c : cases) {
    Element *conditions = nullptr;
    for (const char *t : c.conditions)
      conditions = AppendElements(conditions, NewParentElement(ELT_CONDITION, TextElt(t)));
    // Started at a value other than BITCOND_EXPANDED, so the check after the call shows the status
    // was written.
    BitCondStatus status = BITCOND_TOO_MANY_TEXTS;
    Element *list = Expand(c.expression, conditions, &status);
    EXPECT_EQ(status, BITCOND_EXPANDED);
    EXPECT_EQ(Render(list), c.listing) << c.expression;
    EXPECT_EQ(Branches().size(), c.branches) << c.expression;
    FreeUnfinishedElementList(list);
    FreeLink(link_);
    // A new link for each case, so the branch count holds only that case's branches.
    link_ = NewTestLink(groups_);
  }
}

// Returning null for every request makes the built-in English message appear in the listing.
const char *SilentCallback(const char *, const char *) { return nullptr; }

std::vector<std::string> gReleased;
const char *OwnTextCallback(const char *identifier, const char *text) {
  // A call with no identifier hands back a text this callback gave out earlier; the test expects
  // exactly one such call, with "own text".
  if (identifier) return "own text";
  gReleased.push_back(text);
  return nullptr;
}

// Thirteen conditions (8192 vectors): no names, no couple listing, one range branch.
TEST_F(BitCondTest, AboveFourThousandVectorsOneRangeBranchStandsForAll) {
  struct Case {
    TextCallback callback;
    const char *tooMany;
  } cases[] = {
      {DefaultTextCallback, "VEZODI_TEXT_TOO_MANY_COMPOUND"},
      {SilentCallback, "\nToo many compound conditions,\nconditions detail is disabled"},
      {OwnTextCallback, "own text"},
  };
  // Twelve ands over thirteen conditions, so 2^13 = 8192 vectors, numbered 100 to 100 + 8191.
  const char *andOf13 = "AAAAAAAAAAAA.............";
  for (const Case &c : cases) {
    SetTextCallback(c.callback);
    gReleased.clear();
    Element *list = Expand(andOf13, Conditions({"x", "y"}));
    EXPECT_EQ(Render(list), std::string("r c: [x] c: [y] vp: ") + c.tooMany);
    std::vector<Branch *> b = Branches();
    ASSERT_EQ(b.size(), 3u);
    Branch *range = b[2];
    ASSERT_EQ(range->expr->kind, EXPR_RANGE);
    EXPECT_EQ(range->expr->left->value, 100u);
    EXPECT_EQ(range->expr->right->value, 100u + 8191);
    EXPECT_EQ(range->type, TypeAt(groups_, 1));
    // The conditions refer to the range: condition 0 of an and is decided by the couple
    // (all true but condition 0, all true).
    AffectLinkBranches(groups_, link_);
    uint32_t *hits = reinterpret_cast<uint32_t *>(range->hits);
    // 0x1FFF has all 13 bits set, and 0x1FFE is the same with bit 0 clear; together they are
    // condition 0's couple. Condition 1 would need 0x1FFD, which stays unhit.
    hits[0x1FFE] = hits[0x1FFF] = 1;
    EXPECT_TRUE(EvalBranchExpr(b[0]->expr));
    EXPECT_FALSE(EvalBranchExpr(b[1]->expr));
    if (c.callback == OwnTextCallback) {
      EXPECT_EQ(gReleased, std::vector<std::string>{"own text"});
    }
    FreeUnfinishedElementList(list);
    FreeLink(link_);
    link_ = NewTestLink(groups_);
  }
}

TEST_F(BitCondTest, MoreTextsThanConditionsIsRefused) {
  BitCondStatus status = BITCOND_EXPANDED;
  // Three texts for an expression of two conditions: nothing past the first text is emitted, and
  // no branch is made.
  Element *result = Expand("A..", Conditions({"x", "y", "z"}), &status);
  EXPECT_EQ(status, BITCOND_TOO_MANY_TEXTS);
  EXPECT_EQ(Render(result), "r");
  EXPECT_EQ(link_->branches, nullptr);
  FreeUnfinishedElementList(result);
}

TEST_F(BitCondTest, LimitsAndMisuseAreInternalErrors) {
  // Thirty ands over thirty-one conditions.
  std::string thirtyOne = std::string(30, 'A') + std::string(31, '.');
  EXPECT_INTERNAL_ERROR(Expand(thirtyOne.c_str(), Conditions({"x", "y"})),
                        "Too many modified conditions in ParseBitCond()");
  // A single condition text for a two-condition expression is refused with this message, and so is
  // a text that is not held by an ELT_CONDITION element.
  EXPECT_INTERNAL_ERROR(Expand("A..", Conditions({"x"})),
                        "No modified conditions texts in ParseBitCond()");
  EXPECT_INTERNAL_ERROR(Expand("A..", TextElt("not a condition")),
                        "No modified conditions texts in ParseBitCond()");
  EXPECT_INTERNAL_ERROR(
      {
        SetTextCallback(nullptr);
        Expand("A..", Conditions({"x", "y"}));
      },
      "Null text callback");
  BitCondExpansion x{};
  EXPECT_INTERNAL_ERROR(BuildCouples(&x, nullptr), "Nul expression in BuildCouples()");
  EXPECT_INTERNAL_ERROR(BuildCouples(&x, X("1|2")), "Bad expression in BuildCouples()");
  EXPECT_INTERNAL_ERROR(CopyTree(NewParentElement(ELT_COMMENT, TextElt("c"))),
                        "Bad elt in CopyTree()");
}

TEST_F(BitCondTest, CopyTreeMakesFreshTexts) {
  // The copy must keep the text states, the sibling chain and the child, each with a new Text
  // payload that shares the original's string.
  Element *original = List({TextElt("a", TEXT_NOT_REACHED), TextElt("b")});
  original->firstChild = TextElt("child", TEXT_IN_POPUP);
  Element *copy = CopyTree(original);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, original);
  EXPECT_NE(copy->payload, original->payload);
  EXPECT_EQ(TextOf(copy)->text, TextOf(original)->text);
  EXPECT_EQ(TextOf(copy)->state, TEXT_NOT_REACHED);
  EXPECT_EQ(Str(TextOf(copy->nextSibling)), "b");
  ASSERT_NE(copy->firstChild, nullptr);
  EXPECT_EQ(TextOf(copy->firstChild)->state, TEXT_IN_POPUP);
  // Copying an empty tree gives an empty tree.
  EXPECT_EQ(CopyTree(nullptr), nullptr);
  FreeUnfinishedElementList(original);
  FreeUnfinishedElementList(copy);
}

}  // namespace
