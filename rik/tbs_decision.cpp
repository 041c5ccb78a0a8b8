// Decisions: making a DECISION's record from its type and outcome expressions, and collecting its
// outcome branches from the element tree or from its link's branches.
#include <algorithm>

#include "machine.h"
#include "message.h"
#include "tbs.h"
#include "tbs_index.h"
#include "work_stack.h"

Decision *NewDecision(CoverageTypeGroup *groups, Expr *types, Expr *outcomes, Link *link) {
  Decision *d = CheckedNew<Decision>();
  d->types = types;
  d->outcomes = outcomes;
  d->defaultId = -1;
  d->link = link;
  if (outcomes) {
    if (outcomes->kind != EXPR_OR)
      ReportInternalError("Bad decision in FDC file, operator must be a |");
    if (outcomes->left && outcomes->left->kind == EXPR_GROUP) {
      // (1 | 2 | 3) | 4: the outcomes 1 to 3 and the default 4.
      if (!outcomes->right || outcomes->right->kind != EXPR_ID)
        ReportInternalError("Bad decision in FDC file, right operand of | must be an id");
      d->defaultId = static_cast<int32_t>(outcomes->right->value);
      Expr *group = outcomes->left;
      d->outcomes = group->left;
      group->left = nullptr;
      FreeExpr(outcomes);
    }
  }
  ResolveTypeLeaves(groups, types);
  return d;
}

namespace {

void pushCell(BranchCell **list, Branch *b) {
  BranchCell *cell = CheckedNew<BranchCell>();
  cell->branch = b;
  cell->next = *list;
  *list = cell;
}

}  // namespace

void CollectDecisionBranches(Element *e, const Expr *types, BranchCell **list) {
  if (!e) return;
  struct Todo {
    Element *e;
    bool withSiblings;  // go on with the element's following siblings afterwards
  };
  WorkStack<Todo> todo;
  todo.push({e, false});
  while (!todo.empty()) {
    Todo t = todo.pop();
    Element *x = t.e;
    // Pushed in reverse of the visiting order: popup body, children, then following siblings.
    if (t.withSiblings && x->nextSibling) todo.push({x->nextSibling, true});
    if (x->kind == ELT_BRANCH && x->payload) {
      Branch *b = static_cast<Branch *>(x->payload);
      if (ExprHasType(b->type, types)) {
        pushCell(list, b);
        continue;
      }
    }
    if (x->firstChild) todo.push({x->firstChild, true});
    if (x->kind == ELT_POPUP && x->payload) {
      if (Element *body = static_cast<Popup *>(x->payload)->body) todo.push({body, false});
    }
  }
}

void CollectDecisionOutcomes(Decision *d) {
  if (!d || !d->link) return;
  // The distinct numbers the outcome list names.
  HashTable numbers{};
  WorkStack<uintptr_t> listed;
  WorkStack<const Expr *> pending;
  if (d->outcomes) pending.push(d->outcomes);
  while (!pending.empty()) {
    const Expr *e = pending.pop();
    switch (e->kind) {
      case EXPR_ID: {
        bool known = false;
        HashVisit(&numbers, e->value, [&](const HashSlot &) { return !(known = true); });
        if (!known) {
          HashInsert(&numbers, e->value, nullptr, 0);
          listed.push(e->value);
        }
        break;
      }
      case EXPR_GROUP:
      case EXPR_UNCOUNTED:
        if (e->left) pending.push(e->left);
        break;
      case EXPR_SUM:
      case EXPR_OR:
      case EXPR_AND:
        if (e->left) pending.push(e->left);
        if (e->right) pending.push(e->right);
        break;
      default:
        break;
    }
  }
  // The link's branches with those numbers, in the link's order.
  struct Found {
    uint32_t seq;
    Branch *branch;
  };
  WorkStack<Found> found;
  while (!listed.empty()) {
    VisitNumberBranches(d->link, listed.pop(), [&](Branch *b, uint32_t seq) {
      if (ExprHasType(b->type, d->types)) found.push({seq, b});
    });
  }
  size_t count = found.size();
  Found *order = CheckedNewArray<Found>(count);
  for (size_t i = 0; i < count; ++i) order[i] = found.pop();
  std::sort(order, order + count, [](const Found &a, const Found &b) { return a.seq < b.seq; });
  for (size_t i = 0; i < count; ++i) pushCell(&d->collected, order[i].branch);
  CheckedFree(order);
  // The default: the last such branch with its number, unless the list names that number.
  if (d->defaultId != 0 && d->defaultId != -1) {
    uintptr_t n = static_cast<uint32_t>(d->defaultId);
    bool listedToo = false;
    HashVisit(&numbers, n, [&](const HashSlot &) { return !(listedToo = true); });
    uint32_t lastSeq = 0;
    if (!listedToo) {
      VisitNumberBranches(d->link, n, [&](Branch *b, uint32_t seq) {
        if (ExprHasType(b->type, d->types) && (!d->defaultBranch || seq > lastSeq)) {
          d->defaultBranch = b;
          lastSeq = seq;
        }
      });
    }
  }
  HashFree(&numbers);
}
