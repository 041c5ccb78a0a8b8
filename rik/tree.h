// The tree module: building display-tree element lists for the FDC reader, finishing an element
// tree after parsing, and link navigation across the Driks of a context.
#pragma once

#include "tbs_records.h"

// First nested link of a link. A null link is the internal error "No link in GetLinkDown()".
Link *GetLinkDown(Link *link);
// Next link at the same level; after the last top-level link of a Drik, the first top-level link
// of the next Drik that has one (null after the last). Null link: "No link in GetLinkNext()".
Link *GetLinkNext(Link *link);
// The link's metric list. Null link: "No link in GetLinkBaseMetrics()".
MetricEntry *GetLinkBaseMetrics(Link *link);
