// Jump targets: finding the LINK anchor a JUMP leads to, searched first in the jump's own link
// and subtree, then around it in its file, then in the other files, through an index by name.
#pragma once

#include "tbs_records.h"

struct AnchorIndex;

// Indexes every anchor of every Drik of the list (in list order) by its name. The Driks must
// not change while the index is in use.
AnchorIndex *BuildAnchorIndex(Drik *first);
void FreeAnchorIndex(AnchorIndex *index);

// The anchor with the jump's name that comes first in this order: the anchors of the jump's
// link L; the links below L (each child's anchors, then the links below it); for each ancestor
// of L from its parent up, the subtrees of its other children (not its own anchors); then every
// other Drik in list order, below its top-level links (not their own anchors). Null if none.
LinkAnchor *FindAnchor(const AnchorIndex *index, Link *link, Jump *jump);
