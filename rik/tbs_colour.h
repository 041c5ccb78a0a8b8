// Listing colours for a view and the marks set once per computation: decision outcomes, jump
// targets and the jump flag of texts, colouring of texts by their branches, popup and ALT
// summaries, and the recolouring after a shortcut.
#pragma once

#include "tbs_anchors.h"
#include "tbs_records.h"

// Walks an element tree once per computation: resolves jumps through the anchor index and flags
// the texts of resolved jumps (0x80). The outcomes of decisions that list them are collected by
// the reader, once their statement is complete (CollectDecisionOutcomes).
void MarkElements(const AnchorIndex *anchors, Element *e, int inJump);
// What MarkElements does for one jump element: resolves it and, when its anchor is found, flags
// every text below it. Marking each jump of a tree, in any order, marks the tree as
// MarkElements does.
void MarkJump(const AnchorIndex *anchors, Element *jump);

// Colours the texts below e for the view whose marks the branches hold: each text takes the
// colour of its innermost selected branch (owner), else the context colour c. Returns 1 when a
// reached text was coloured below, 2 when a not-reached one was, 3 for both.
uint8_t ColourTree(Element *e, Element *owner, uint8_t c);

// Gives every ALT head below e the summary of its alternative texts.
void ColourAlternatives(Element *e);

// Marks as not reached the branches of the shortcut's class from the reached branch element b
// up to the branch the shortcut leaves, stopping at a decision whose other outcomes were taken.
void ShortcutRecolour(Element *b, Shortcut *s);

// Recolours a Drik's listing: ColourTree from its root, then ColourAlternatives.
void ColourDrik(Drik *drik);
