// Making and releasing views: the smallest free index, and the selection of every coverage
// type with a shortcut and every test of the context in the new view.
#include "machine.h"
#include "message.h"
#include "tbs.h"
#include "traces.h"
#include "vezodi.h"
#include "view.h"

View *MakeView(Context *context) {
  if (!context) ReportInternalError("Null context");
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
  for (Drik *d = context->firstDrik; d; d = d->next)
    SelectTypesInView(gest, d->coverageTypes, index);
  for (TraceFile *f = context->firstTraceFile; f; f = f->next)
    for (Test *t = f->firstTest; t; t = t->next) {
      t->viewSelection = EnsureSelectionArray(gest, t->viewSelection);
      t->viewSelection[index] = 1;
    }
  gest->grown = 0;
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
