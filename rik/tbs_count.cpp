// Marking and counting. Link trees are walked with an explicit stack (preorder for marking,
// postorder for counting) so that deep nesting costs heap, not call stack.
#include "tbs_count.h"

#include <vector>

#include "alpha.h"
#include "message.h"
#include "tbs.h"
#include "tbs_colour.h"
#include "traces.h"

namespace {

bool isRange(const Expr *e) { return e && e->kind == EXPR_RANGE; }
uint32_t rangeLow(const Expr *e) { return static_cast<uint32_t>(e->left->value); }
uint32_t rangeHigh(const Expr *e) { return static_cast<uint32_t>(e->right->value); }
uint32_t *rangeHits(Branch *b) { return reinterpret_cast<uint32_t *>(b->hits); }

// Calls visit on the link and every link below it, parents before children.
template <typename Visit>
void forEachLink(Link *top, Visit visit) {
  std::vector<Link *> stack{top};
  while (!stack.empty()) {
    Link *link = stack.back();
    stack.pop_back();
    visit(link);
    for (Link *child = link->firstChild; child; child = child->nextSibling) stack.push_back(child);
  }
}

// One hit array entry added to a branch's value: summed for counts, ORed for flags.
uint32_t addHit(uint32_t value, uint32_t entry, bool counts) {
  if (counts) {
    uint32_t sum = value + entry;
    return sum < value ? 0xFFFFFFFFu : sum;
  }
  return entry != 0 ? 1 : value;
}

// Adds the cells of every elementary type of the children into the link, then computes every
// sum type from the link's final elementary cells.
void accumulateCells(CoverageTypeGroup *groups, Link *link) {
  for (CoverageTypeGroup *g = groups; g; g = g->next)
    for (CoverageType *t = g->first; t; t = t->next) {
      if (!t->expr || t->expr->kind != EXPR_ID || t->cell < 0 || t->cell >= link->countCells)
        continue;
      CountCell *cell = link->counts[t->cell];
      for (Link *child = link->firstChild; child; child = child->nextSibling) {
        cell->total += child->counts[t->cell]->total;
        cell->reached += child->counts[t->cell]->reached;
      }
    }
  for (CoverageTypeGroup *g = groups; g; g = g->next)
    for (CoverageType *t = g->first; t; t = t->next) {
      if (!t->expr || t->expr->kind == EXPR_ID || t->cell < 0 || t->cell >= link->countCells)
        continue;
      CountCell *cell = link->counts[t->cell];
      // The sum is a left-leaning chain: right operands are leaves, the last left is a leaf.
      for (const Expr *e = t->expr; e; e = e->kind == EXPR_SUM ? e->left : nullptr) {
        const Expr *leaf = e->kind == EXPR_SUM ? e->right : e;
        CoverageType *u = ResolvedType(leaf);
        if (!u || u->cell < 0 || u->cell >= link->countCells) continue;
        cell->total += link->counts[u->cell]->total;
        cell->reached += link->counts[u->cell]->reached;
      }
    }
}

// Counts the link's own branches into its cells.
void countOwnBranches(Link *link) {
  for (int16_t i = 0; i < link->countCells; ++i) *link->counts[i] = {0, 0};
  for (Branch *b = link->branches; b; b = b->next) {
    if (!b->type || b->type->cell < 0 || b->type->cell >= link->countCells)
      ReportInternalError("Bad sum table");
    CountCell *cell = link->counts[b->type->cell];
    if (isRange(b->expr)) {
      uint32_t n = rangeHigh(b->expr) - rangeLow(b->expr) + 1;
      uint32_t *hits = rangeHits(b);
      cell->total += n;
      for (uint32_t i = 0; i < n; ++i) cell->reached += hits[i] != 0;
      continue;
    }
    if (b->expr && b->expr->kind != EXPR_ID) b->hits = EvalBranchExpr(b->expr) ? 1 : 0;
    if (b->flags & BRANCH_UNCOUNTED) continue;
    cell->total += 1;
    cell->reached += b->hits != 0;
  }
}

}  // namespace

void ResetMarks(Link *top, uint16_t viewIndex) {
  forEachLink(top, [viewIndex](Link *link) {
    for (Branch *b = link->branches; b; b = b->next) {
      if (isRange(b->expr)) {
        uint32_t n = rangeHigh(b->expr) - rangeLow(b->expr) + 1;
        uint32_t *hits = rangeHits(b);
        for (uint32_t i = 0; i < n; ++i) hits[i] = 0;
      } else {
        b->hits = 0;
      }
      bool selected = b->type && b->type->selection && b->type->selection[viewIndex] != 0;
      if (selected)
        b->flags |= BRANCH_SELECTED;
      else
        b->flags &= static_cast<uint8_t>(~BRANCH_SELECTED);
    }
  });
}

void ApplyHitSet(const FilePart *part, Drik *drik) {
  bool counts = part->countOriented != 0;
  for (Link *top = drik->firstLink; top; top = top->nextSibling) {
    forEachLink(top, [part, counts](Link *link) {
      for (Branch *b = link->branches; b; b = b->next) {
        if (!b->expr || b->key >= HIT_CLASSES) continue;
        if (b->expr->kind == EXPR_ID) {
          uint32_t n = static_cast<uint32_t>(b->expr->value);
          b->hits = addHit(static_cast<uint32_t>(b->hits), HitEntry(part, b->key, n), counts);
        } else if (isRange(b->expr)) {
          uint32_t low = rangeLow(b->expr), n = rangeHigh(b->expr) - low + 1;
          uint32_t *hits = rangeHits(b);
          uint32_t size = HitArraySize(part, b->key);
          // Entries at or beyond the array's size are zero: only the part below it can add.
          for (uint32_t i = 0; i < n && low + i >= low && low + i < size; ++i)
            hits[i] = addHit(hits[i], HitEntry(part, b->key, low + i), counts);
        }
      }
    });
  }
}

void CountLink(CoverageTypeGroup *groups, Link *top) {
  // Postorder: a link is finished after all its children.
  std::vector<std::pair<Link *, bool>> stack{{top, false}};
  while (!stack.empty()) {
    auto [link, childrenDone] = stack.back();
    stack.pop_back();
    if (childrenDone) {
      accumulateCells(groups, link);
      continue;
    }
    countOwnBranches(link);
    stack.push_back({link, true});
    for (Link *child = link->firstChild; child; child = child->nextSibling)
      stack.push_back({child, false});
  }
}

void CountDrik(Drik *drik) {
  if (!drik->tree) ReportInternalError("No tree in D-RIK");
  for (Link *top = drik->firstLink; top; top = top->nextSibling)
    CountLink(drik->coverageTypes, top);
}

void RecomputeDrik(Drik *drik) {
  CountDrik(drik);
  ColourDrik(drik);
}

void AddDrikToRoot(Drik *drik, CountCell **root) {
  for (CoverageTypeGroup *g = drik->coverageTypes; g; g = g->next)
    for (CoverageType *t = g->first; t; t = t->next) {
      if (t->cell < 0 || !t->merged || t->merged->cell < 0) continue;
      CountCell *into = root[t->merged->cell];
      for (Link *top = drik->firstLink; top; top = top->nextSibling) {
        if (t->cell >= top->countCells) continue;
        into->total += top->counts[t->cell]->total;
        into->reached += top->counts[t->cell]->reached;
      }
    }
}

void ReportExecErrors(const ExecErrorEntry *declared, const ExecErrorEntry *reported) {
  // Identifiers are 8-bit: the first declaration of each is found through a table.
  const ExecErrorEntry *byId[256] = {};
  for (const ExecErrorEntry *d = declared; d; d = d->next)
    if (!byId[d->id]) byId[d->id] = d;
  for (const ExecErrorEntry *r = reported; r; r = r->next)
    if (const ExecErrorEntry *d = byId[r->id])
      ReportNotice("VEZODI_MSG_EXEC_ERROR", EntryText(d->name), EntryText(r->name));
}
