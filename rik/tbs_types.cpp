// Coverage types: reading a declared type text, finding a type by identifier, resolving sum
// types, merging the types of all Driks into the context's list, and selecting types in views.
#include "alpha.h"
#include "machine.h"
#include "message.h"
#include "tbs.h"
#include "tbs_index.h"
#include "view.h"
#include "work_stack.h"

PoolEntry *ParseCoverageTypeText(const QString &text, uint16_t *shortcut, uint8_t *shown,
                                 const Expr *expr) {
  if (text.isEmpty()) ReportInternalError("Bad function use");
  qsizetype start = 0;
  *shown = 1;
  if (text[0] == QLatin1Char('-')) {
    *shown = 0;
    start = 1;
  }
  uint16_t key = 0;
  if (expr && expr->kind == EXPR_ID && start < text.size()) key = text[start].unicode();
  QString name;
  for (qsizetype i = start; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&')) {
      // The marked character is still scanned, so it stays in the name.
      key = i + 1 < text.size() ? text[i + 1].unicode() : 0;
      continue;
    }
    name += text[i];
  }
  if (key >= 'a' && key <= 'z') key -= 32;
  *shortcut = key;
  return Intern(name.toUtf8().constData());
}

CoverageType *NewCoverageType(const QString &text, Expr *expr) {
  CoverageType *t = CheckedNew<CoverageType>();
  t->name = ParseCoverageTypeText(text, &t->shortcut, &t->shown, expr);
  t->expr = expr;
  t->cell = -1;
  return t;
}

CoverageType *FindCoverageType(CoverageTypeGroup *groups, uintptr_t id) {
  CoverageType *t = IndexedCoverageType(groups, id);
  if (!t) ReportInternalError("Bad sum expression -> no corresponding coverage type");
  return t;
}

void ResolveTypeLeaves(CoverageTypeGroup *groups, Expr *expr) {
  WorkStack<Expr *> pending;
  if (expr) pending.push(expr);
  while (!pending.empty()) {
    Expr *e = pending.pop();
    if (e->kind == EXPR_ID) {
      // A second resolution of the same expression finds the leaf already done.
      if (!e->resolved) {
        e->value = reinterpret_cast<uintptr_t>(FindCoverageType(groups, e->value));
        e->resolved = 1;
      }
      continue;
    }
    if (e->left) pending.push(e->left);
    if (e->right) pending.push(e->right);
  }
}

void ResolveSumTypes(CoverageTypeGroup *groups) {
  for (CoverageTypeGroup *g = groups; g; g = g->next)
    for (CoverageType *t = g->first; t; t = t->next)
      if (t->expr && t->expr->kind != EXPR_ID) ResolveTypeLeaves(groups, t->expr);
}

namespace {

CoverageType *copyType(CoverageType *d) {
  CoverageType *c = CheckedNew<CoverageType>();
  c->name = d->name;
  c->shortcut = d->shortcut;
  c->shown = d->shown;
  c->expr = CopyExpr(d->expr);
  c->cell = -1;
  d->merged = c;
  return c;
}

// Copies of d and of every type after it, chained in order; *last receives the last copy.
CoverageType *copyTypes(CoverageType *d, CoverageType **last) {
  CoverageType *first = nullptr;
  *last = nullptr;
  for (; d; d = d->next) {
    CoverageType *c = copyType(d);
    if (*last)
      (*last)->next = c;
    else
      first = c;
    *last = c;
  }
  return first;
}

// Tries to merge the Drik group into the context group; false when they do not match. On the
// way, types that matched so far keep their merged and the context types the expressions given.
bool mergeInto(CoverageTypeGroup *drikGroup, CoverageTypeGroup *contextGroup) {
  CoverageType *d = drikGroup->first, *c = contextGroup->first, *lastC = nullptr;
  for (; d; d = d->next, lastC = c, c = c->next) {
    if (!c) {
      CoverageType *tail;
      CoverageType *copies = copyTypes(d, &tail);
      if (lastC)
        lastC->next = copies;
      else
        contextGroup->first = copies;
      return true;
    }
    if (d->name != c->name || d->shortcut != c->shortcut ||
        (d->expr && c->expr && !ExprEqual(d->expr, c->expr)))
      return false;
    if (!c->expr) c->expr = CopyExpr(d->expr);
    d->merged = c;
  }
  return true;
}

}  // namespace

void MergeCoverageTypes(Drik *drik, CoverageTypeGroup **contextGroups) {
  for (CoverageTypeGroup *g = drik->coverageTypes; g; g = g->next) {
    CoverageTypeGroup *lastContext = nullptr;
    bool merged = false;
    for (CoverageTypeGroup *c = *contextGroups; c && !merged; c = c->next) {
      merged = mergeInto(g, c);
      lastContext = c;
    }
    if (merged) continue;
    CoverageTypeGroup *added = CheckedNew<CoverageTypeGroup>();
    CoverageType *tail;
    added->first = copyTypes(g->first, &tail);
    if (lastContext)
      lastContext->next = added;
    else
      *contextGroups = added;
  }
  // Identifiers and types of the context's list changed: its look-ups must start over.
  ForgetTypeIndexes(*contextGroups);
}

void SelectTypesInView(ViewGest *views, CoverageTypeGroup *groups, uint16_t viewIndex) {
  if (!views) ReportInternalError("Null view-gest");
  if (viewIndex > views->maxIndex) ReportInternalError("Bad view index in SelectTypesInView()");
  for (CoverageTypeGroup *g = groups; g; g = g->next) {
    for (CoverageType *t = g->first; t; t = t->next) {
      if (!t->shortcut || !t->expr) continue;
      t->selection = EnsureSelectionArray(views, t->selection);
      t->selection[viewIndex] = 1;
    }
  }
}

namespace {

// A sum is selected when every leaf names a type selected in the view and no operand is missing.
bool exprSelected(const Expr *expr, uint16_t viewIndex) {
  WorkStack<const Expr *> pending;
  pending.push(expr);
  while (!pending.empty()) {
    const Expr *e = pending.pop();
    if (e->kind == EXPR_ID) {
      const CoverageType *t = ResolvedType(e);
      if (!t || !t->selection || !t->selection[viewIndex]) return false;
      continue;
    }
    if (!e->left || !e->right) return false;
    pending.push(e->left);
    pending.push(e->right);
  }
  return true;
}

bool typeSelected(const CoverageType *t, uint16_t viewIndex) {
  if (t->shown != 1) return false;
  if (t->selection) return t->selection[viewIndex] != 0;
  return t->expr && exprSelected(t->expr, viewIndex);
}

// The first selected type from t on, in its group and then in the groups after it.
CoverageType *selectedFrom(CoverageTypeGroup *g, CoverageType *t, uint16_t viewIndex) {
  for (;;) {
    for (; t; t = t->next)
      if (typeSelected(t, viewIndex)) return t;
    if (!g || !(g = g->next)) return nullptr;
    t = g->first;
  }
}

}  // namespace

CoverageType *FirstSelectedType(CoverageTypeGroup *groups, uint16_t viewIndex) {
  return groups ? selectedFrom(groups, groups->first, viewIndex) : nullptr;
}

CoverageType *NextSelectedType(CoverageTypeGroup *groups, uint16_t viewIndex,
                               CoverageType *current) {
  if (!current) return nullptr;
  CoverageTypeGroup *g = IndexedGroupOf(groups, current);
  return g ? selectedFrom(g, current->next, viewIndex) : nullptr;
}
