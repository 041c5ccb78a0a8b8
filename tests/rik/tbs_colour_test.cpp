// Listing colours for a view: texts take the colour of their innermost selected branch, popup
// heads and ALT heads take summaries, shortcuts recolour up to their target unless a decision
// stops them; and jump marking with its popup exception.
#include "tbs_colour.h"

#include <gtest/gtest.h>

#include "model_fixture.h"

namespace {

// Fixture over one link whose only type group is "&S" with selector "1". Tests build an element
// tree with branch() and branchElt(), hand it to finish(), and read the resulting colours back
// with colours().
class Colouring : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    groups_ = MakeGroup({{"&S", "1"}});
    link_ = NewTestLink(groups_);
  }
  void TearDown() override {
    // The tree and the text list are freed separately; the list loop reads next before freeing
    // each node.
    FreeElement(root_);
    for (Text *t = texts_; t;) {
      Text *next = t->next;
      CheckedFree(t);
      t = next;
    }
    FreeLink(link_);
    FreeCoverageTypeGroups(groups_);
    // SetUp does not touch root_ and texts_, so they are nulled here. The shortcut test calls
    // TearDown and SetUp mid-test, and gtest runs TearDown again afterwards, which would otherwise
    // free the same tree twice.
    root_ = nullptr;
    texts_ = nullptr;
    link_ = nullptr;
    groups_ = nullptr;
    ModelTest::TearDown();
  }
  // A branch of the link: selected in the view being coloured, reached or not.
  Branch *branch(uintptr_t number, bool reached, bool selected = true, uint8_t key = 0) {
    // Sharing is off, so every call yields its own branch even for a repeated number. Hits and the
    // selected flag are then set by hand instead of through marking.
    Branch *b = NewBranch(key, Leaf(number), groups_, 1, link_, false);
    b->hits = reached ? 1 : 0;
    if (selected) b->flags |= BRANCH_SELECTED;
    return b;
  }
  Element *branchElt(Branch *b, std::initializer_list<Element *> children) {
    // The branch element carries its Branch in payload; its children are the texts and elements it
    // encloses.
    Element *e = NewParentElement(ELT_BRANCH, List(children));
    e->payload = b;
    return e;
  }
  void finish(std::initializer_list<Element *> items) {
    root_ = NewParentElement(ELT_FILE, List(items));
    // texts_ keeps the text list FinishElementTree returns for the whole file; colours() and
    // TearDown walk it.
    texts_ = FinishElementTree(root_);
  }
  // "text:colour" for every text of the file's list that has a string.
  std::string colours() {
    std::string out;
    // Only the low four bits of state are shown as the colour, and texts without a string are
    // skipped.
    for (Text *t = texts_; t; t = t->next)
      if (t->text) out += Str(t) + ":" + std::to_string(t->state & 0x0F) + " ";
    return out;
  }

  CoverageTypeGroup *groups_ = nullptr;
  Link *link_ = nullptr;
  Element *root_ = nullptr;
  Text *texts_ = nullptr;
};

}  // namespace

TEST_F(Colouring, TextsTakeTheColourOfTheirInnermostSelectedBranch) {
  Branch *outer = branch(1, true);
  Branch *inner = branch(2, false);
  Branch *hidden = branch(3, true, false);
  finish({TextElt("top"),
          branchElt(outer, {TextElt("a"), branchElt(inner, {TextElt("b")}), TextElt("c")}),
          branchElt(hidden, {TextElt("h")})});
  ColourTree(root_, nullptr, 0);
  // outer is reached (1) and colours a and c. inner is unreached (2) and overrides that for b
  // only. hidden is not selected, so h keeps 0 like the text outside any branch.
  EXPECT_EQ(colours(), "top:0 a:1 b:2 c:1 h:0 ");
}

TEST_F(Colouring, APopupHeadShowsTheSummaryOfItsBody) {
  Branch *yes = branch(1, true);
  Branch *no = branch(2, false);
  // The body is not a child of the popup element: it is finished into its own text list and linked
  // to the popup through payloads in both directions.
  Element *body = NewParentElement(
      ELT_POPUP_BODY, List({branchElt(yes, {TextElt("x")}), branchElt(no, {TextElt("y")})}));
  Element *popup = NewParentElement(ELT_POPUP, List({TextElt("head")}));
  Popup *p = CheckedNew<Popup>();
  p->body = body;
  p->texts = FinishElementTree(body);
  body->payload = popup;
  popup->payload = p;
  finish({popup});
  // Set only after finish, since texts_ exists only from then on.
  p->lastTextId = texts_;
  // The body holds one reached (1) and one unreached (2) branch, and the summary 3 is both
  // returned and given to the head. The body texts are in p->texts, so colours() shows just the
  // head.
  EXPECT_EQ(ColourTree(root_, nullptr, 0), 3);
  EXPECT_EQ(colours(), "head:3 ");
}

TEST_F(Colouring, AShortcutRecoloursUpToItsTargetUnlessADecisionStopsIt) {
  // Each pass runs in a fresh fixture: the TearDown and SetUp at the end of the loop replace the
  // link and groups, and gtest's own TearDown still runs once after the last pass.
  for (bool otherOutcomeTaken : {true, false}) {
    SCOPED_TRACE(otherOutcomeTaken ? "other outcome taken" : "other outcome not taken");
    Branch *outer = branch(1, true);
    Branch *taken = branch(2, true);
    Branch *other = branch(3, otherOutcomeTaken);
    Shortcut *s = CheckedNew<Shortcut>();
    *s = {0, Leaf(1), link_};
    Element *shortcut = NewElement(ELT_SHORTCUT);
    shortcut->payload = s;
    Element *decision = NewParentElement(
        ELT_DECISION, List({branchElt(taken, {TextElt("t1"), shortcut, TextElt("after")}),
                            branchElt(other, {TextElt("t2")})}));
    // Both the shortcut and the decision are built over Leaf(1), the number of outer.
    decision->payload = NewDecision(groups_, Leaf(1), nullptr, link_);
    finish({branchElt(outer, {TextElt("head"), decision, TextElt("tail")})});
    ColourTree(root_, nullptr, 0);
    // In both passes the shortcut turns after to 2. tail, past the decision but inside outer, only
    // turns to 2 when the other outcome was not reached, so a reached other outcome stops the
    // recolouring at the decision.
    EXPECT_EQ(colours(), otherOutcomeTaken ? "head:1 t1:1 after:2 t2:1 tail:1 "
                                           : "head:1 t1:1 after:2 t2:2 tail:2 ");
    TearDown();
    SetUp();
  }
}

TEST_F(Colouring, AnAltHeadShowsTheSummaryOfItsAlternative) {
  Branch *no = branch(1, false);
  finish({NewAltElement(TextElt("head")), branchElt(no, {TextElt("alt")}), NewElement(ELT_ALT_END),
          TextElt("after")});
  ColourTree(root_, nullptr, 0);
  ColourAlternatives(root_);
  EXPECT_EQ(colours(), "head:2 after:0 ");
  // The ALT element's payload is read as a pointer to a Text pointer. The alternative's own text
  // is reached through it, not through texts_, and keeps its branch's colour 2, which the head
  // also shows.
  Text **alternative = static_cast<Text **>(root_->firstChild->payload);
  ASSERT_NE(*alternative, nullptr);
  EXPECT_EQ(Str(*alternative), "alt");
  EXPECT_EQ((*alternative)->state & 0x0F, 2);
}

TEST_F(Colouring, ResolvedJumpsFlagTheirTextsAndKeepThePopupFlagAlone) {
  // The anchor stands in another Drik, below its top-level link.
  Drik first{}, second{};
  // Two chained Driks: the jumps' link_ is in the first, and the anchor's link is a child of the
  // second's top-level link, so the anchor is found only because the index built from first covers
  // the chain through next.
  first.firstLink = link_;
  link_->drik = &first;
  first.next = &second;
  Link *otherTop = NewTestLink(groups_);
  otherTop->drik = &second;
  second.firstLink = otherTop;
  Link *target = NewTestLink(groups_, otherTop);
  LinkAnchor *anchor = CheckedNew<LinkAnchor>();
  *anchor = {Intern("Valve::open"), 3, target, nullptr};
  target->anchors = anchor;

  auto jump = [&](const char *id, std::initializer_list<Element *> texts) {
    Element *e = NewParentElement(ELT_JUMP, List(texts));
    Jump *j = CheckedNew<Jump>();
    *j = {Intern(id), nullptr, link_};
    e->payload = j;
    return e;
  };
  // A jump used as a popup head, with the popup's body built and finished separately as in the
  // popup test.
  Element *inPopup = jump("Valve::open", {TextElt("p")});
  Element *popup = NewParentElement(ELT_POPUP, inPopup);
  Popup *p = CheckedNew<Popup>();
  p->body = NewParentElement(ELT_POPUP_BODY, TextElt("body"));
  p->texts = FinishElementTree(p->body);
  p->body->payload = popup;
  popup->payload = p;
  Element *plain = jump("Valve::open", {TextElt("j1"), TextElt("j2")});
  Element *lost = jump("nowhere", {TextElt("n")});
  finish({plain, popup, lost});

  // The index is freed right after marking; the targets stored in the jumps are the anchor itself,
  // as the checks below show.
  AnchorIndex *index = BuildAnchorIndex(&first);
  MarkElements(index, root_, 0);
  FreeAnchorIndex(index);
  EXPECT_EQ(static_cast<Jump *>(plain->payload)->target, anchor);
  EXPECT_EQ(static_cast<Jump *>(lost->payload)->target, nullptr);
  std::string states;
  for (Text *t = texts_; t; t = t->next) states += Str(t) + ":" + std::to_string(t->state) + " ";
  // Resolved jump texts get 128, and the text of the jump in the popup head gets 160, that is 128
  // plus 32. The unresolved jump leaves n at 0, and the body text is not in texts_.
  EXPECT_EQ(states, "j1:128 j2:128 p:160 n:0 ");

  // otherTop is not owned by the fixture, so the test frees it; link_ goes in TearDown.
  FreeLink(otherTop);
}

namespace {

// Every text element below e, popup bodies included, as "text:state" in tree order.
std::string textStates(const Element *e) {
  // Unlike colours(), this prints the whole state byte and recurses into children and popup
  // bodies, so texts outside any one list are compared too. A text with no string prints as "-".
  std::string out;
  for (; e; e = e->nextSibling) {
    if (e->kind == ELT_TEXT && e->payload) {
      const Text *t = static_cast<const Text *>(e->payload);
      out += (t->text ? Str(t) : std::string("-")) + ":" + std::to_string(t->state) + " ";
    }
    out += textStates(e->firstChild);
    if (e->kind == ELT_POPUP && e->payload)
      out += textStates(static_cast<const Popup *>(e->payload)->body);
  }
  return out;
}

}  // namespace

// The jumps that finishing a tree notes, each marked with MarkJump, give the tree the marks that
// MarkElements gives it: the same targets and text flags, the popup exception, texts after an
// ALT, jumps in popup bodies left alone.
TEST_F(Colouring, NotedJumpsAreMarkedAsTheTreeWalkMarksThem) {
  Drik first{}, second{};
  first.firstLink = link_;
  link_->drik = &first;
  first.next = &second;
  Link *otherTop = NewTestLink(groups_);
  otherTop->drik = &second;
  second.firstLink = otherTop;
  Link *target = NewTestLink(groups_, otherTop);
  LinkAnchor *anchor = CheckedNew<LinkAnchor>();
  *anchor = {Intern("Valve::open"), 3, target, nullptr};
  target->anchors = anchor;

  auto jump = [&](const char *id, std::initializer_list<Element *> texts) {
    Element *e = NewParentElement(ELT_JUMP, List(texts));
    Jump *j = CheckedNew<Jump>();
    *j = {Intern(id), nullptr, link_};
    e->payload = j;
    return e;
  };
  auto popup = [&](Element *head, Element *body) {
    Element *p = NewParentElement(ELT_POPUP, head);
    Popup *record = CheckedNew<Popup>();
    record->body = NewParentElement(ELT_POPUP_BODY, body);
    record->texts = FinishElementTree(record->body);
    record->body->payload = p;
    p->payload = record;
    return p;
  };
  Branch *b = branch(1, true);
  // Called twice to get two equal trees, one marked by walking and one by noted jumps. b is shared
  // by both trees and by two elements in each.
  auto build = [&] {
    return NewParentElement(
        ELT_FILE,
        List({jump("Valve::open", {TextElt("j1"), TextElt("j2\n")}), TextElt("\n"),
              popup(jump("Valve::open", {TextElt("p")}), TextElt("body")),
              popup(branchElt(b, {jump("Valve::open", {TextElt("q")})}),
                    jump("Valve::open", {TextElt("inBody")})),
              jump("nowhere", {TextElt("n")}), NewAltElement(TextElt("head")),
              jump("Valve::open", {TextElt("afterAlt")}), NewElement(ELT_ALT_END),
              branchElt(b, {TextElt("b0"), jump("Valve::open", {TextElt("b1")}), TextElt("b2")})}));
  };

  AnchorIndex *index = BuildAnchorIndex(&first);
  Element *walked = build();
  Text *walkedTexts = FinishElementTree(walked);
  MarkElements(index, walked, 0);
  Element *noted = build();
  ListingIndex listing{};
  Text *notedTexts = FinishElementTree(noted, &listing);
  // The tree holds seven jumps. j1/j2, p, q, nowhere, afterAlt and b1 are noted and inBody is not,
  // giving 6.
  EXPECT_EQ(listing.jumpCount, 6u);  // not the one in a popup body
  // Each noted jump is marked on its own, with no tree walk.
  for (uint32_t i = 0; i < listing.jumpCount; ++i) MarkJump(index, listing.jumps[i]);
  FreeAnchorIndex(index);

  std::string states = textStates(walked);
  EXPECT_EQ(textStates(noted), states);
  EXPECT_NE(states.find("j1:128 "), std::string::npos) << states;
  EXPECT_NE(states.find("p:160 "), std::string::npos) << states;
  EXPECT_NE(states.find("inBody:0 "), std::string::npos) << states;
  EXPECT_NE(states.find("afterAlt:128 "), std::string::npos) << states;
  EXPECT_NE(states.find("n:0 "), std::string::npos) << states;
  for (uint32_t i = 0; i < listing.jumpCount; ++i) {
    const Jump *j = static_cast<const Jump *>(listing.jumps[i]->payload);
    EXPECT_EQ(j->target, j->id == Intern("nowhere") ? nullptr : anchor) << i;
  }

  // Both trees, both text lists, and the listing's lineEnds and jumps arrays are freed by the test
  // itself.
  for (Element *root : {walked, noted}) FreeElement(root);
  for (Text *t : {walkedTexts, notedTexts})
    while (t) {
      Text *next = t->next;
      CheckedFree(t);
      t = next;
    }
  CheckedFree(listing.lineEnds);
  CheckedFree(listing.jumps);
  FreeLink(otherTop);
}
