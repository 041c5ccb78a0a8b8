// Count tables, the root link, and the free operations of Driks, links and coverage-type groups
// (elements are freed by the tree module).
#include "tbs.h"

#include "alpha.h"
#include "machine.h"
#include "message.h"
#include "metrics.h"
#include "tbs_index.h"
#include "tree.h"

CountCell **NewCountTable(CoverageTypeGroup *groups, int16_t *count) {
  int32_t n = 0;
  for (CoverageTypeGroup *g = groups; g; g = g->next) {
    for (CoverageType *t = g->first; t; t = t->next) {
      if (!t->expr) continue;
      // The count of cells is a 16-bit field of every link.
      if (n == INT16_MAX) ReportInternalError("Too many coverage types");
      t->cell = n++;
    }
  }
  *count = static_cast<int16_t>(n);
  if (!n) return nullptr;
  CountCell **counts = CheckedNewArray<CountCell *>(n);
  for (int32_t i = 0; i < n; ++i) counts[i] = CheckedNew<CountCell>();
  return counts;
}

void ClearCountTable(CoverageTypeGroup *groups, CountCell **counts) {
  if (!counts) return;
  for (CoverageTypeGroup *g = groups; g; g = g->next) {
    for (CoverageType *t = g->first; t; t = t->next) {
      if (t->cell < 0 || !counts[t->cell]) continue;
      counts[t->cell]->total = 0;
      counts[t->cell]->reached = 0;
    }
  }
}

void InitRootLink(Link *link) {
  *link = Link{};
  link->name = Intern("Root");
}

void FreeCountTable(CountCell **counts, int16_t count) {
  if (!counts) return;
  for (int16_t i = 0; i < count; ++i) CheckedFree(counts[i]);
  CheckedFree(counts);
}

void FreeCoverageTypeGroup(CoverageTypeGroup *group) {
  if (!group) return;
  for (CoverageType *t = group->first; t;) {
    CoverageType *next = t->next;
    FreeExpr(t->expr);
    CheckedFree(t->selection);
    CheckedFree(t);
    t = next;
  }
  FreeTypeIndex(group->typeIndex);
  CheckedFree(group);
}

void FreeCoverageTypeGroups(CoverageTypeGroup *first) {
  while (first) {
    CoverageTypeGroup *next = first->next;
    FreeCoverageTypeGroup(first);
    first = next;
  }
}

namespace {

// What a link owns besides its child links.
void releaseLink(Link *link) {
  FreeMetrics(link->baseMetrics);
  for (Branch *b = link->branches; b;) {
    Branch *next = b->next;
    if (b->expr && b->expr->kind == EXPR_RANGE) CheckedFree(reinterpret_cast<void *>(b->hits));
    FreeExpr(b->expr);
    CheckedFree(b);
    b = next;
  }
  FreeCountTable(link->counts, link->countCells);
  for (LinkAnchor *a = link->anchors; a;) {
    LinkAnchor *next = a->next;
    CheckedFree(a);
    a = next;
  }
  FreeBranchIndex(link->branchIndex);
  CheckedFree(link);
}

}  // namespace

void FreeLink(Link *link) {
  if (!link) return;
  // The child links, seen as a binary tree (firstChild left, nextSibling right): rotating each
  // first child above its parent frees the whole subtree without a stack.
  Link *l = link->firstChild;
  while (l) {
    if (Link *child = l->firstChild) {
      l->firstChild = child->nextSibling;
      child->nextSibling = l;
      l = child;
    } else {
      Link *next = l->nextSibling;
      releaseLink(l);
      l = next;
    }
  }
  releaseLink(link);
}

void FreeDrik(Drik *drik) {
  if (!drik) return;
  FreeCoverageTypeGroups(drik->coverageTypes);
  for (Link *l = drik->firstLink; l;) {
    Link *next = l->nextSibling;
    FreeLink(l);
    l = next;
  }
  FreeElementList(drik->tree);
  for (Text *t = drik->texts; t;) {
    Text *next = t->next;
    CheckedFree(t);
    t = next;
  }
  FreeListingIndex(drik->listing);
  CheckedFree(drik);
}
