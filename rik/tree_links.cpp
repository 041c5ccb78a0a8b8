// Link navigation: down to the first child, along siblings, and from one Drik's top-level links
// to the next Drik's.
#include "message.h"
#include "tree.h"

Link *GetLinkDown(Link *link) {
  if (!link) ReportInternalError("No link in GetLinkDown()");
  return link->firstChild;
}

Link *GetLinkNext(Link *link) {
  if (!link) ReportInternalError("No link in GetLinkNext()");
  if (link->nextSibling || !link->drik) return link->nextSibling;
  // A file whose statement declares no node must not hide the files after it.
  for (Drik *d = link->drik->next; d; d = d->next)
    if (d->firstLink) return d->firstLink;
  return nullptr;
}

MetricEntry *GetLinkBaseMetrics(Link *link) {
  if (!link) ReportInternalError("No link in GetLinkBaseMetrics()");
  return link->baseMetrics;
}
