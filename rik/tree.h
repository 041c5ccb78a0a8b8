// The tree module: building display-tree element lists for the FDC reader, finishing an element
// tree after parsing, freeing elements, and link navigation across the Driks of a context.
//
// Ownership: an element owns its children and its payload as listed at FreeElement; a sibling
// list belongs to whoever holds its first element. Texts of a finished tree belong to the text
// list that FinishElementTree returns (the Drik's or the popup's), not to their elements.
// Every walk here is iterative: element nesting is bounded by memory only, not by the stack.
// Elements are freed only through the free operations below, which keep AppendElements' memory
// of the last list end from outliving the elements it names. That memory belongs to whoever
// builds the lists (a reader of one file) and is bound to its thread while it builds.
#pragma once

#include "tbs_records.h"

// A new element of that kind with every other field null.
Element *NewElement(int16_t kind);
// A new element whose firstChild is the given sibling list (parents are set by
// FinishElementTree).
Element *NewParentElement(int16_t kind, Element *children);
// As NewParentElement with children followed by more (AppendElements); more alone when children
// is null.
Element *NewParentElement2(int16_t kind, Element *children, Element *more);
// A new ELT_TEXT element whose payload is a new Text {text, state}.
Element *NewTextElement(PoolEntry *text, uint8_t state);
// An ALT element: its first child a text element with a null text and state 0x10, then the
// listing (may be null); its payload a new, empty head slot (Text **) for its own text list.
Element *NewAltElement(Element *listing);

// Appends the sibling list other behind the sibling list list; returns list (other when list is
// null). With an append cache bound to the thread, the end of the list appended to last is
// remembered there, so growing one list element by element walks only the appended pieces;
// without one every append walks its list. A walk stops at an element whose nextSibling is itself
// or the first element of the list walked, so such a malformed list cannot make it loop.
Element *AppendElements(Element *list, Element *other);

// AppendElements' memory: the list appended to last and its last element, both null at first.
struct AppendCache {
  Element *list;  // the list appended to last
  Element *end;   // its last element then
};
// Binds cache to this thread (null: none); returns the one it replaces.
AppendCache *SetAppendCache(AppendCache *cache);
// Forgets the remembered list end of the cache bound to this thread, if any.
void ResetAppendCache();

// Binds an append cache to this thread for the life of the scope, then the one before it again.
class AppendCacheScope {
 public:
  explicit AppendCacheScope(AppendCache *cache) : previous_(SetAppendCache(cache)) {}
  ~AppendCacheScope() { SetAppendCache(previous_); }
  AppendCacheScope(const AppendCacheScope &) = delete;
  AppendCacheScope &operator=(const AppendCacheScope &) = delete;

 private:
  AppendCache *previous_;
};

// Turns every ELT_BRANCH_START of the list, and of the children of its non-branch elements, into
// an ELT_BRANCH whose children are the elements that followed it in its list. Children of an
// element that already was an ELT_BRANCH are left alone. Returns list.
Element *NestBranchStarts(Element *list);

// Finishes the tree under root: sets parents, chains every text into one doubly linked list in
// listing order (texts after an ALT up to its ELT_ALT_END into the ALT's own list), gives texts
// their initial colour state, collects the branches of decisions without outcome list and
// resolves shortcuts (flagging the branch they leave). A popup's body is not entered. Returns the
// first text of the list. With an index, every LINE_END_STRIDE-th line end of that list (not of
// ALT lists) and every jump element met are added to it on the way.
Text *FinishElementTree(Element *root, ListingIndex *index = nullptr);
// Frees a listing index with its arrays; null does nothing.
void FreeListingIndex(ListingIndex *index);

// The last text of a popup head that is neither null nor a line end, searched in order through
// the head's elements and inside its branch and jump elements; null when there is none.
Text *PopupLastText(Element *head);

// Frees the element, its children, and its payload by kind: a decision (its expressions and its
// collected cells), a shortcut (with its reference), an ALT (the texts of its own list and the
// head slot), a popup (its texts, its body tree, the record), a jump. Branch, anchor, text and
// file payloads belong elsewhere. The element's following siblings are not touched. Null: nothing.
void FreeElement(Element *element);
// Frees every element of a sibling list as FreeElement does.
void FreeElementList(Element *first);
// For lists that never went through FinishElementTree (templates, an unfinished reader list):
// as FreeElementList, and also frees the Text of every text element outside popup bodies.
void FreeUnfinishedElementList(Element *first);
// Frees the element record alone (its children and payload must have been taken over).
void FreeElementRecord(Element *element);

// First nested link of a link. A null link is the internal error "No link in GetLinkDown()".
Link *GetLinkDown(Link *link);
// Next link at the same level; after the last top-level link of a Drik, the first top-level link
// of the next Drik that has one (null after the last). Null link: "No link in GetLinkNext()".
Link *GetLinkNext(Link *link);
// The link's metric list. Null link: "No link in GetLinkBaseMetrics()".
MetricEntry *GetLinkBaseMetrics(Link *link);
