// Making and releasing views: the smallest free index, and the selection of every coverage
// type with a shortcut and every test of the context (or one test) in the new view.
#include "machine.h"
#include "message.h"
#include "tbs.h"
#include "traces.h"
#include "vezodi.h"
#include "view.h"

namespace {

// A new view with the smallest free index, selecting every coverage type with a shortcut and
// every test, or only the given one.
View *makeView(Context *context, const Test *only) {
  // The view and the selection arrays belong to the context.
  ArenaScope scope(context->arena);
  ViewGest *gest = &context->views;
  // The smallest index not in use: the list is in ascending order.
  uint16_t index = 0;
  View **slot = &gest->views;
  while (*slot && (*slot)->index == index) {
    ++index;
    slot = &(*slot)->next;
  }
  View *view = CheckedNew<View>();
  view->index = index;
  view->next = *slot;
  *slot = view;
  if (static_cast<int>(index) > gest->maxIndex) {
    gest->maxIndex = static_cast<int16_t>(index);
    gest->grown = 1;
  }
  SelectTypesInView(gest, context->coverageTypes, index);
  for (Drik *d = context->firstDrik; d; d = d->next) {
    SelectTypesInView(gest, d->coverageTypes, index);
    // A released index may come back with another selection of tests: marks made for the
    // released view are not this one's.
    if (d->markedView == index) d->markedView = NO_VIEW;
  }
  for (TraceFile *f = context->firstTraceFile; f; f = f->next)
    for (Test *t = f->firstTest; t; t = t->next) {
      t->viewSelection = EnsureSelectionArray(gest, t->viewSelection);
      t->viewSelection[index] = !only || t == only ? 1 : 0;
    }
  gest->grown = 0;
  return view;
}

}  // namespace

View *MakeView(Context *context) {
  if (!context) ReportInternalError("Null context");
  return makeView(context, nullptr);
}

View *MakeTestView(Context *context, Test *test) {
  if (!context) ReportInternalError("Null context");
  if (!test) ReportInternalError("Null test");
  // The test's trace file must be one of the context's (trace files are few; tests may be many).
  bool found = false;
  for (TraceFile *f = context->firstTraceFile; f && !found; f = f->next)
    found = f == test->traceFile;
  if (!found) ReportInternalError("Test not in context");
  View *view = makeView(context, test);
  view->countsOnly = 1;
  return view;
}

void ReleaseView(Context *context, View *view) {
  if (!context) ReportInternalError("Null context");
  if (!view) ReportInternalError("Null view");
  for (View **slot = &context->views.views; *slot; slot = &(*slot)->next) {
    if (*slot == view) {
      *slot = view->next;
      CheckedFree(view);
      return;
    }
  }
  ReportInternalError("Try to release an unexisting view");
}
