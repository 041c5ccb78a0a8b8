// Branches: creating or sharing the branch of an expression in a link, and resolving the numbers
// and range elements of branch expressions to the branches they name.
#include "machine.h"
#include "message.h"
#include "tbs.h"
#include "tbs_index.h"
#include "work_stack.h"

Branch *NewBranch(uint8_t key, Expr *expr, CoverageTypeGroup *groups, uintptr_t id, Link *link,
                  bool share) {
  CoverageType *type = IndexedCoverageType(groups, id);
  if (!type || type->cell == -1)
    ReportInternalError("No existing selectable coverage type for a branch\n");
  if (!link) ReportInternalError("No link in NewBranch()");
  bool counted = true;
  if (expr && expr->kind == EXPR_UNCOUNTED) {
    Expr *inner = expr->left;
    expr->left = nullptr;
    FreeExpr(expr);
    expr = inner;
    counted = false;
  }
  if (share) {
    if (Branch *same = FindSharedBranch(link, type, expr)) {
      FreeExpr(expr);
      return same;
    }
  }
  Branch *b = CheckedNew<Branch>();
  b->key = key;
  b->expr = expr;
  b->type = type;
  if (expr && expr->kind == EXPR_RANGE) {
    if (!expr->left || !expr->right || expr->right->value < expr->left->value)
      ReportInternalError("Bad range in NewBranch()");
    uint64_t entries = uint64_t(expr->right->value - expr->left->value) + 1;
    b->hits = reinterpret_cast<uintptr_t>(CheckedNewArray<uint32_t>(entries));
  }
  b->flags = counted ? 0 : BRANCH_UNCOUNTED;
  AppendIndexedBranch(link, b);
  return b;
}

namespace {

// Resolves the numbers and range elements of expr against the link's branches of class key. A
// range element without a range is the internal error, or with quiet left as it is.
void resolveExpr(Link *link, uint8_t key, Expr *expr, bool quiet) {
  if (!expr || !link) return;
  WorkStack<Expr *> pending;
  Expr *e = expr;
  for (;;) {
    while (e) {
      switch (e->kind) {
        case EXPR_ID:
          if (!e->resolved) {
            if (Branch *b = FindNumberBranch(link, key, e->value)) {
              e->value = reinterpret_cast<uintptr_t>(b);
              e->resolved = 1;
            }
          }
          e = nullptr;
          break;
        case EXPR_ELEMENT: {
          // Resolved before: the link's branches, and so its range, have not changed since.
          if (e->left && e->left->kind == EXPR_RANGE && e->left->resolved) {
            e = nullptr;
            break;
          }
          Branch *range = FindRangeBranch(link, key, e->value);
          if (!range && quiet) {
            e = nullptr;
            break;
          }
          if (!range) ReportInternalError("Can't find branch range in AffectBranchExpr()");
          FreeExpr(e->left);
          e->left = NewExpr(EXPR_RANGE, reinterpret_cast<uintptr_t>(range), nullptr, nullptr);
          e->left->resolved = 1;
          e = nullptr;
          break;
        }
        case EXPR_UNCOUNTED:
          e = e->left;
          break;
        case EXPR_RANGE:
          e = nullptr;
          break;
        default:
          // Right first, so a left-leaning chain keeps the stack short.
          if (e->left) pending.push(e->left);
          e = e->right;
          break;
      }
    }
    if (pending.empty()) return;
    e = pending.pop();
  }
}

}  // namespace

void AffectBranchExpr(Link *link, uint8_t key, Expr *expr) { resolveExpr(link, key, expr, false); }

void ResolveLinkBranches(Link *link) {
  if (!link) return;
  for (Branch *b = link->branches; b; b = b->next)
    if (b->expr && b->expr->kind != EXPR_ID) resolveExpr(link, b->key, b->expr, true);
}

void AffectLinkBranches(CoverageTypeGroup *groups, Link *link) {
  (void)groups;  // the cells are checked against each link's own table
  if (!link) return;
  WorkStack<Link *> resume;  // next siblings to come back to, one per open level
  Link *l = link;
  while (l) {
    for (Branch *b = l->branches; b; b = b->next) {
      int32_t cell = b->type ? b->type->cell : -1;
      if (cell < 0 || cell >= l->countCells || !l->counts || !l->counts[cell])
        ReportInternalError("Bad sum table");
      if (b->expr && b->expr->kind != EXPR_ID) AffectBranchExpr(l, b->key, b->expr);
    }
    if (l->firstChild) {
      if (l != link && l->nextSibling) resume.push(l->nextSibling);
      l = l->firstChild;
    } else {
      l = l != link ? l->nextSibling : nullptr;
      if (!l && !resume.empty()) l = resume.pop();
    }
  }
}
