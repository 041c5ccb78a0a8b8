// Element trees: building and appending, BRANCH START nesting, finishing (states, text lists,
// ALT lists, popups, shortcuts, decisions), freeing, link navigation, and very deep models.
#include <vector>

#include "model_fixture.h"

namespace {

// Adds nothing to ModelTest; it only gathers these tests under one fixture name.
class TreeTest : public ModelTest {};

// Renders a sibling list: texts by their text, other elements as KIND[children].
std::string Shape(const Element *e) {
  // Renders siblings separated by single spaces and recurses through firstChild, so a text "a"
  // followed by a branch that holds text "b" gives "a B[b]".
  std::string out;
  for (; e; e = e->nextSibling) {
    if (!out.empty()) out += ' ';
    if (e->kind == ELT_TEXT) {
      // TextOf takes a non-const element, hence the cast; a text with no characters prints as
      // <null>, which the expectations below rely on.
      out += Str(TextOf(const_cast<Element *>(e)));
      continue;
    }
    // Every kind other than BRANCH and BRANCH START prints as E, so decisions, comments, popups
    // and jumps all look alike here.
    out += e->kind == ELT_BRANCH ? "B" : e->kind == ELT_BRANCH_START ? "S" : "E";
    out += "[" + Shape(e->firstChild) + "]";
  }
  return out;
}

// Collects the texts along next and checks on the way that each prev points to the text before it,
// and that the first prev is null.
std::vector<std::string> TextsOf(const Text *t) {
  std::vector<std::string> out;
  const Text *prev = nullptr;
  for (; t; prev = t, t = t->next) {
    EXPECT_EQ(t->prev, prev) << Str(t);
    out.push_back(Str(t));
  }
  return out;
}

// next is read before the free, since the freed record must not be touched afterwards.
void FreeTexts(Text *t) {
  while (t) {
    Text *next = t->next;
    CheckedFree(t);
    t = next;
  }
}

TEST_F(TreeTest, NestBranchStartsPutsFollowersUnderEachStart) {
  Element *start1 = NewElement(ELT_BRANCH_START), *start2 = NewElement(ELT_BRANCH_START);
  Element *inBranch = NewElement(ELT_BRANCH_START), *inDecision = NewElement(ELT_BRANCH_START);
  Element *done = NewParentElement(ELT_BRANCH, List({inBranch, TextElt("d")}));
  Element *decision = NewParentElement(ELT_DECISION, List({inDecision, TextElt("e")}));
  Element *list = List({TextElt("a"), start1, TextElt("b"), start2, TextElt("c"), done, decision});
  // The head comes back unchanged because the list starts with a text, not with a start.
  EXPECT_EQ(NestBranchStarts(list), list);
  // Each top-level start became a B that holds everything after it, so start2 sits inside start1.
  // The start inside the branch stays an empty S, and the start inside the decision still took the
  // e that follows it.
  EXPECT_EQ(Shape(list), "a B[b B[c B[S[] d] E[B[e]]]]");
  // The followers moved under start1, which leaves it last in the top-level list.
  EXPECT_EQ(start1->nextSibling, nullptr);
  EXPECT_EQ(start1->firstChild->parent, start1);
  EXPECT_EQ(start2->firstChild->parent, start2);
  EXPECT_EQ(done->parent, start2);
  // An element that already was a branch keeps its BRANCH START: it was nested when built.
  EXPECT_EQ(inBranch->kind, ELT_BRANCH_START);
  EXPECT_EQ(inDecision->firstChild->parent, inDecision);
  FreeUnfinishedElementList(list);
}

TEST_F(TreeTest, NestingMakesTheRememberedListEndStale) {
  Element *list = List({TextElt("a"), NewElement(ELT_BRANCH_START), TextElt("b")});
  NestBranchStarts(list);
  // After nesting, b sits under the branch and is no longer at the top-level end. The expectation
  // shows c still lands behind the branch.
  AppendElements(list, TextElt("c"));
  EXPECT_EQ(Shape(list), "a B[b] c");
  FreeUnfinishedElementList(list);
}

TEST_F(TreeTest, AppendUsesTheRememberedEndAndWalksOtherListsOnce) {
  Element *a = TextElt("a"), *b = TextElt("b"), *x = TextElt("x");
  // An empty list takes the appended list as its head, and appending nothing returns the list as
  // it is.
  EXPECT_EQ(AppendElements(nullptr, a), a);
  EXPECT_EQ(AppendElements(a, nullptr), a);
  AppendElements(a, b);
  // Cut the list behind a: an append to the same list still goes behind the remembered end,
  // which shows it was not walked again.
  a->nextSibling = nullptr;
  AppendElements(a, x);
  // x went behind b, the end remembered from the previous append, and not behind a.
  EXPECT_EQ(b->nextSibling, x);
  EXPECT_EQ(a->nextSibling, nullptr);
  // Another list is walked to its end.
  Element *p = List({TextElt("p"), TextElt("q")});
  AppendElements(p, TextElt("r"));
  EXPECT_EQ(Shape(p), "p q r");
  // Relinks b so that freeing a also reaches b and x.
  a->nextSibling = b;
  FreeUnfinishedElementList(a);
  FreeUnfinishedElementList(p);
}

TEST_F(TreeTest, AppendStopsAtAListThatLoopsBack) {
  struct Case {
    const char *name;
    int loopTo;  // index the last element points back to: itself (1) or the first (0)
  } cases[] = {{"self", 1}, {"first", 0}};
  for (const Case &c : cases) {
    // Clears any end remembered from the previous case, so that the append has to walk this list.
    ResetAppendCache();
    Element *first = TextElt("a"), *last = TextElt("b");
    first->nextSibling = last;
    // loopTo 1 makes b point at itself; loopTo 0 makes it point back to a.
    last->nextSibling = c.loopTo ? last : first;
    Element *x = TextElt("x");
    EXPECT_EQ(AppendElements(first, x), first) << c.name;
    // x replaces the pointer that looped back, which breaks the cycle so the free below ends.
    EXPECT_EQ(last->nextSibling, x) << c.name;
    FreeUnfinishedElementList(first);
  }
}

TEST_F(TreeTest, ParentElementsTakeTheirChildren) {
  Element *more = TextElt("m");
  // A null first part leaves only the second as the children.
  Element *alone = NewParentElement2(ELT_COMMENT, nullptr, more);
  EXPECT_EQ(alone->firstChild, more);
  Element *both = NewParentElement2(ELT_COMMENT, TextElt("c"), TextElt("d"));
  EXPECT_EQ(Shape(both->firstChild), "c d");
  Element *alt = NewAltElement(List({TextElt("h")}));
  // The ALT element gets a text without characters ahead of its children, marked as the ALT head.
  EXPECT_EQ(Shape(alt->firstChild), "<null> h");
  EXPECT_EQ(TextOf(alt->firstChild)->state, TEXT_ALT_HEAD);
  ASSERT_NE(alt->payload, nullptr);
  FreeUnfinishedElementList(List({alone, both, alt}));
}

TEST_F(TreeTest, FinishGivesInitialStatesAndBuildsTheTextLists) {
  Element *inCommentBranch = TextElt("b"), *inBranch = TextElt("c"),
          *commentInBranch = TextElt("d");
  Element *marker = TextElt(nullptr, TEXT_NEVER_COLOURED), *lineEnd = TextElt("\n  ");
  Element *namedMarker = TextElt("u", TEXT_NEVER_COLOURED), *anchored = TextElt("k", TEXT_ANCHOR);
  Element *popupText = TextElt("p"), *popupBranchText = TextElt("q"), *bodyText = TextElt("z");
  Element *inAlt = TextElt("x"), *plain = TextElt("a"), *after = TextElt("y");
  Element *comment = NewParentElement(ELT_COMMENT, NewParentElement(ELT_BRANCH, inCommentBranch));
  Element *branch =
      NewParentElement(ELT_BRANCH, List({inBranch, NewParentElement(ELT_COMMENT, commentInBranch),
                                         marker, lineEnd, namedMarker, anchored}));
  Element *popup =
      NewParentElement(ELT_POPUP, List({popupText, NewParentElement(ELT_BRANCH, popupBranchText)}));
  // The popup body is finished as a listing of its own before the popup element points at the
  // Popup.
  Popup *p = CheckedNew<Popup>();
  p->body = NewParentElement(ELT_POPUP_BODY, bodyText);
  p->body->payload = popup;
  p->texts = FinishElementTree(p->body);
  popup->payload = p;
  Element *alt = NewAltElement(TextElt("h"));
  Element *root = NewParentElement(
      ELT_FILE, List({plain, comment, branch, popup, alt, inAlt, NewElement(ELT_ALT_END), after}));

  // One list in document order, descending into comments, branches and popups. The popup body's z
  // is not in it, and x goes to the ALT list because ALT END closes that list before y.
  Text *texts = FinishElementTree(root);
  EXPECT_EQ(TextsOf(texts), (std::vector<std::string>{"a", "b", "c", "d", "<null>", "\n  ", "u",
                                                      "k", "p", "q", "<null>", "h", "y"}));
  // The ALT element's payload holds the list of texts between it and ALT END.
  EXPECT_EQ(TextsOf(*static_cast<Text **>(alt->payload)), std::vector<std::string>{"x"});
  EXPECT_EQ(TextsOf(p->texts), std::vector<std::string>{"z"});

  struct Case {
    Element *element;
    uint8_t state;
  } cases[] = {
      {plain, 0},
      {inCommentBranch, TEXT_NOT_REACHED},  // a branch inside a comment
      {inBranch, TEXT_NOT_REACHED},
      {commentInBranch, TEXT_NOT_COLOURED},  // a comment inside a branch
      {marker, TEXT_NEVER_COLOURED},         // unreachable markers keep their state
      {lineEnd, 0},                          // line ends keep theirs
      {namedMarker, TEXT_NEVER_COLOURED},
      {anchored, TEXT_ANCHOR | TEXT_NOT_REACHED},
      {popupText, TEXT_IN_POPUP},
      {popupBranchText, TEXT_IN_POPUP | TEXT_NOT_REACHED},
      {alt->firstChild, TEXT_ALT_HEAD},
      {inAlt, 0},
      {bodyText, 0},  // finished as its own listing, outside the popup's context
  };
  // Each case also checks that every text records its element as owner.
  for (const Case &c : cases) {
    EXPECT_EQ(TextOf(c.element)->state, c.state) << Str(TextOf(c.element));
    EXPECT_EQ(TextOf(c.element)->owner, c.element);
  }
  EXPECT_EQ(commentInBranch->parent->parent, branch);
  EXPECT_EQ(branch->parent, root);
  EXPECT_EQ(bodyText->parent, p->body);
  // The tree is freed first, and the text list that finishing returned is freed after it.
  FreeElementList(root);
  FreeTexts(texts);
}

TEST_F(TreeTest, FinishResolvesShortcutsAndFlagsTheBranchTheyLeave) {
  // Two branches below are made with 1 as first argument and one with 0. Both shortcuts carry key
  // 1.
  CoverageTypeGroup *groups = MakeGroup({{"&Branches", "1"}});
  Link *link = NewTestLink(groups);
  Branch *outer = NewBranch(1, Leaf(5), groups, 1, link, true);
  Branch *other = NewBranch(0, Leaf(6), groups, 1, link, true);
  Branch *fenced = NewBranch(1, Leaf(7), groups, 1, link, true);
  auto branchElt = [](Branch *b, Element *children) {
    Element *e = NewParentElement(ELT_BRANCH, children);
    e->payload = b;
    return e;
  };
  auto shortcut = [&](uint8_t key, uintptr_t ref) {
    Shortcut *s = CheckedNew<Shortcut>();
    s->key = key;
    s->ref = Leaf(ref);
    s->link = link;
    Element *e = NewElement(ELT_SHORTCUT);
    e->payload = s;
    return e;
  };
  // leaves sits inside other (0), which sits inside outer (1). Its ref Leaf(5) matches outer.
  Element *leaves = shortcut(1, 5);
  // stopped sits under a decision inside fenced. Its ref Leaf(7) matches fenced.
  Element *stopped = shortcut(1, 7);
  Decision *d = NewDecision(groups, Leaf(1), X("1|2"), link);
  Element *decision = NewParentElement(ELT_DECISION, stopped);
  decision->payload = d;
  Element *root = NewParentElement(
      ELT_FILE, List({branchElt(outer, branchElt(other, leaves)), branchElt(fenced, decision)}));
  FinishElementTree(root);
  // The nearest enclosing branch of the same hit class, skipping one of another class.
  EXPECT_EQ(outer->flags & BRANCH_HAS_SHORTCUT, BRANCH_HAS_SHORTCUT);
  EXPECT_EQ(other->flags & BRANCH_HAS_SHORTCUT, 0);
  // A decision stops the search.
  EXPECT_EQ(fenced->flags & BRANCH_HAS_SHORTCUT, 0);
  // Both refs resolve to their branches, even the one whose search the decision stopped.
  EXPECT_EQ(ResolvedBranch(static_cast<Shortcut *>(leaves->payload)->ref), outer);
  EXPECT_EQ(ResolvedBranch(static_cast<Shortcut *>(stopped->payload)->ref), fenced);
  // A decision with an outcome list is collected at computation, not here.
  EXPECT_EQ(d->collected, nullptr);
  FreeElementList(root);
  FreeLink(link);
  FreeCoverageTypeGroups(groups);
}

TEST_F(TreeTest, PopupLastTextSearchesBranchesAndJumpsOnly) {
  Element *c = TextElt("c");
  Element *head =
      List({TextElt("a"),
            NewParentElement(ELT_BRANCH,
                             List({TextElt("b"), NewParentElement(ELT_JUMP, c), TextElt("\n")})),
            NewParentElement(ELT_COMMENT, TextElt("d")), TextElt(nullptr), TextElt("\n    ")});
  // a and b come earlier, and the comment's d, the null text and the line ends do not count, so
  // the last text found is c inside the jump.
  EXPECT_EQ(PopupLastText(head), TextOf(c));
  Element *none = List({TextElt("\n"), NewParentElement(ELT_DECISION, TextElt("e"))});
  // A line end and a text under a decision give nothing.
  EXPECT_EQ(PopupLastText(none), nullptr);
  FreeUnfinishedElementList(head);
  FreeUnfinishedElementList(none);
}

TEST_F(TreeTest, FreeDrikReleasesEveryOwnedRecord) {
  // Checked by the leak sanitizer: every payload kind, texts, links, branches and types.
  Drik *drik = CheckedNew<Drik>();
  drik->coverageTypes = Chain({MakeGroup({{"&Statements", "1"}, {"Sum", "s1+1"}})});
  Link *top = NewTestLink(drik->coverageTypes);
  Link *child = NewTestLink(drik->coverageTypes, top);
  // A grandchild link is kept by no variable; it is reached only through child.
  NewTestLink(drik->coverageTypes, child);
  drik->firstLink = top;
  Branch *b = NewBranch(0, X("r1-4"), drik->coverageTypes, 1, child, false);
  NewBranch(0, X("e2|3"), drik->coverageTypes, 1, child, false);
  LinkAnchor *anchor = CheckedNew<LinkAnchor>();
  anchor->link = top;
  top->anchors = anchor;
  Element *branch = NewParentElement(ELT_BRANCH, TextElt("t"));
  branch->payload = b;
  Element *decision = NewParentElement(ELT_DECISION, branch);
  // This decision has no outcome list, so finishing collects it, as the check below shows (unlike
  // the decision with an outcome list in the shortcut test).
  decision->payload = NewDecision(drik->coverageTypes, Leaf(1), nullptr, top);
  Element *shortcut = NewElement(ELT_SHORTCUT);
  Shortcut *s = CheckedNew<Shortcut>();
  s->ref = Leaf(9);
  s->link = top;
  shortcut->payload = s;
  Element *popup = NewParentElement(ELT_POPUP, TextElt("h"));
  Popup *p = CheckedNew<Popup>();
  p->body = NewParentElement(ELT_POPUP_BODY, TextElt("body"));
  p->texts = FinishElementTree(p->body);
  popup->payload = p;
  Element *jump = NewParentElement(ELT_JUMP, TextElt("j"));
  jump->payload = CheckedNew<Jump>();
  drik->tree = NewParentElement(ELT_FILE, List({decision, shortcut, popup, NewAltElement(nullptr),
                                                TextElt("in alt"), NewElement(ELT_ALT_END), jump}));
  drik->tree->payload = drik;
  drik->texts = FinishElementTree(drik->tree);
  ASSERT_NE(static_cast<Decision *>(decision->payload)->collected, nullptr);
  FreeDrik(drik);
  // Every free function accepts null and does nothing with it.
  FreeDrik(nullptr);
  FreeLink(nullptr);
  FreeElement(nullptr);
  FreeExpr(nullptr);
  FreeCoverageTypeGroup(nullptr);
  FreeCountTable(nullptr, 0);
}

TEST_F(TreeTest, GetLinkNextCrossesToTheNextDrikWithLinks) {
  Drik *d1 = CheckedNew<Drik>(), *d2 = CheckedNew<Drik>(), *d3 = CheckedNew<Drik>();
  d1->next = d2;
  d2->next = d3;
  // b is made with a as its third argument and follows a as its next link. All these links are
  // made without coverage type groups.
  Link *a = NewTestLink(nullptr), *b = NewTestLink(nullptr, nullptr, a);
  Link *c = NewTestLink(nullptr), *nested = NewTestLink(nullptr, c);
  a->drik = b->drik = d1;
  c->drik = d3;
  d1->firstLink = a;
  d3->firstLink = c;  // d2 declares no node
  EXPECT_EQ(GetLinkNext(a), b);
  // b ends d1's links; d2 has no first link and is skipped, so the next link is the first one in
  // d3.
  EXPECT_EQ(GetLinkNext(b), c);
  // c is the last link of the last Drik that has links.
  EXPECT_EQ(GetLinkNext(c), nullptr);
  EXPECT_EQ(GetLinkDown(c), nested);
  EXPECT_EQ(GetLinkNext(nested), nullptr);
  EXPECT_EQ(GetLinkBaseMetrics(a), nullptr);
  struct Case {
    void (*call)();
    const char *text;
  } errors[] = {
      {[] { GetLinkDown(nullptr); }, "No link in GetLinkDown()"},
      {[] { GetLinkNext(nullptr); }, "No link in GetLinkNext()"},
      {[] { GetLinkBaseMetrics(nullptr); }, "No link in GetLinkBaseMetrics()"},
  };
  // Each function called with null reports an internal error that names the function.
  for (const Case &c : errors) EXPECT_INTERNAL_ERROR(c.call(), c.text);
  // Freeing each Drik also frees the links it holds; d2 holds none.
  for (Drik *d : {d1, d2, d3}) FreeDrik(d);
}

// Element and link nesting cost heap, not call stack: a million nested branches and a hundred
// thousand nested links are finished, walked and freed within the default stack.
TEST_F(TreeTest, DeepModelsNeedNoCallStack) {
  const int depth = 1000000;
  Element *list = nullptr, *last = nullptr;
  // Keeps the tail pointer so that building two million elements stays linear.
  auto add = [&](Element *e) {
    if (last)
      last->nextSibling = e;
    else
      list = e;
    last = e;
  };
  // Pairs of a start and a text. After nesting, each start holds its text and the next start,
  // which makes the branches a million deep.
  for (int i = 0; i < depth; ++i) {
    add(NewElement(ELT_BRANCH_START));
    add(TextElt("t"));
  }
  NestBranchStarts(list);
  Element *root = NewParentElement(ELT_FILE, list);
  Text *texts = FinishElementTree(root);
  int count = 0;
  for (Text *t = texts; t; t = t->next) ++count;
  // Exactly one text per pair, whatever the depth.
  EXPECT_EQ(count, depth);
  // The deepest text lies inside branches, so it is not reached.
  EXPECT_EQ(TextOf(last)->state, TEXT_NOT_REACHED);
  EXPECT_EQ(PopupLastText(root->firstChild), TextOf(last));
  BranchCell *cells = nullptr;
  // The tree has no decisions, so no cells are collected.
  CollectDecisionBranches(root, nullptr, &cells);
  EXPECT_EQ(cells, nullptr);
  FreeElementList(root);
  FreeTexts(texts);

  CoverageTypeGroup *groups = MakeGroup({{"&Statements", "1"}});
  Link *top = NewTestLink(groups), *l = top;
  // Each new link is made under the previous one, with one branch on it, so the chain of links is
  // a hundred thousand deep.
  for (int i = 0; i < 100000; ++i) {
    l = NewTestLink(groups, l);
    NewBranch(0, X("1|2"), groups, 1, l, false);
  }
  AffectLinkBranches(groups, top);
  EXPECT_EQ(l->branches->expr->left->resolved, 0);
  // Freeing the top link releases the whole chain below it.
  FreeLink(top);
  FreeCoverageTypeGroups(groups);
}

}  // namespace
