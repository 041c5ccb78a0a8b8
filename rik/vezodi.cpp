// The context: creation, the computation pass and freeing (loading is vezodi_load.cpp). Drik
// look-ups by key go through hashes so that joining stays linear in the files.
#include "vezodi.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "alpha.h"
#include "files.h"
#include "machine.h"
#include "message.h"
#include "metrics.h"
#include "stx_rik.h"
#include "tbs.h"
#include "tbs_colour.h"
#include "tbs_count.h"
#include "tbs_index.h"
#include "traces.h"
#include "tree.h"
#include "vezodi_state.h"
#include "workers.h"

namespace {

void outOfMemory() {
  ReportNotice("VEZODI_MSG_NO_MEMORY_LEFT");
  AbortRun(9);
}

uint64_t keyOf(uint32_t ft, uint32_t dc) { return (static_cast<uint64_t>(ft) << 32) | dc; }

// Drops every Drik that has the keys of an earlier one; the first drop is reported.
void dropRedundantDriks(Context *context) {
  std::unordered_set<uint64_t> seen;
  bool reported = false;
  Drik *prev = nullptr;
  for (Drik *d = context->firstDrik; d;) {
    Drik *next = d->next;
    if (!seen.insert(keyOf(d->ft, d->dc)).second) {
      if (!reported) ReportNotice("VEZODI_MSG_FDC_REDUNDANT");
      reported = true;
      prev->next = next;
      FreeDrik(d);
    } else {
      prev = d;
    }
    d = next;
  }
  context->lastDrik = prev;
}

// The k-th top-level link with a given name, for k of 2 or more, is renamed "name #k".
void makeTopLevelNamesUnique(Context *context) {
  std::unordered_map<const PoolEntry *, int> counts;
  for (Drik *d = context->firstDrik; d; d = d->next)
    for (Link *top = d->firstLink; top; top = top->nextSibling) {
      if (!top->name) continue;
      int k = ++counts[top->name];
      if (k >= 2) {
        std::string renamed = std::string(EntryText(top->name)) + " #" + std::to_string(k);
        top->name = Intern(renamed.c_str());
      }
    }
}

// Gives every Drik its navigation data and joins every trace part to the first Drik with its
// keys (listing each Drik's parts). The line ends of each listing were indexed by the reader.
void prepareNavigation(Context *context, LibraryState *state) {
  size_t driks = 0;
  for (Drik *d = context->firstDrik; d; d = d->next) ++driks;
  state->navigation.resize(driks);
  std::unordered_map<uint64_t, Drik *> byKey;
  size_t i = 0;
  for (Drik *d = context->firstDrik; d; d = d->next) {
    d->navigation = &state->navigation[i++];
    byKey.emplace(keyOf(d->ft, d->dc), d);
  }
  for (TraceFile *f = context->firstTraceFile; f; f = f->next)
    for (Test *t = f->firstTest; t; t = t->next)
      for (FilePart *p = t->firstPart; p; p = p->next) {
        auto it = byKey.find(keyOf(p->ft, p->dc));
        p->drik = it == byKey.end() ? nullptr : it->second;
        if (p->drik) p->drik->navigation->parts.push_back({t, p});
      }
}

}  // namespace

Context *CreateContext() {
  SetMemoryFailureHandler(outOfMemory);
  SetToolIdentity(QStringLiteral("Quorix"), QStringLiteral("D-AZE"));
  ResetAppendCache();
  Arena *arena = NewArena();
  ArenaScope scope(arena);
  Context *context = CheckedNew<Context>();
  context->arena = arena;
  NewStringPool(&context->pool);
  SetCurrentPool(context->pool);
  InitRootLink(&context->root);
  context->root.name = Intern("Root");
  context->halsteadParameter = 18.0f;
  ResetTestCounter();
  context->views.views = nullptr;
  context->views.maxIndex = -1;
  context->views.grown = 0;
  context->state = new LibraryState;
  context->jobs = 1;
  return context;
}

void SetJobs(Context *context, unsigned jobs) {
  if (!context) ReportInternalError("Null context");
  if (jobs < 1) ReportInternalError("Bad job count");
  context->jobs = jobs < MAX_JOBS ? jobs : MAX_JOBS;
}

void ComputeCoverage(Context *context) {
  if (!context) ReportInternalError("Null context");
  LibraryState *state = context->state;
  if (state->computed) ReportInternalError("Coverage already computed");
  state->computed = true;
  ArenaScope scope(context->arena);
  SetCurrentPool(context->pool);

  ReportExecErrors(context->declaredExecErrors, context->reportedExecErrors);
  FreeExecErrorList(context->declaredExecErrors);
  FreeExecErrorList(context->reportedExecErrors);
  context->declaredExecErrors = nullptr;
  context->reportedExecErrors = nullptr;

  // Redundant Driks go first, so that no jump can be resolved into a Drik that is dropped.
  dropRedundantDriks(context);
  state->loaded.clear();
  context->root.firstChild = nullptr;
  for (Drik *d = context->firstDrik; d && !context->root.firstChild; d = d->next)
    context->root.firstChild = d->firstLink;

  state->anchors = BuildAnchorIndex(context->firstDrik);
  for (Drik *d = context->firstDrik; d; d = d->next) {
    MergeCoverageTypes(d, &context->coverageTypes);
    // The reader noted the jumps of the tree: only they and their texts need marks.
    if (ListingIndex *listing = d->listing) {
      for (uint32_t i = 0; i < listing->jumpCount; ++i) MarkJump(state->anchors, listing->jumps[i]);
    } else {
      MarkElements(state->anchors, d->tree, 0);
    }
    AccumulateDrikMetrics(d, &context->root.baseMetrics);
  }
  // Every jump is resolved.
  FreeAnchorIndex(state->anchors);
  state->anchors = nullptr;
  CalculMetricsPass2(&context->root);
  makeTopLevelNamesUnique(context);

  context->root.counts = NewCountTable(context->coverageTypes, &context->root.countCells);
  ResolveSumTypes(context->coverageTypes);
  for (Drik *d = context->firstDrik; d; d = d->next) ResolveSumTypes(d->coverageTypes);
  // Navigation looks types up through these indexes, and may come without the context: they are
  // made here, in the context's arena.
  PrepareTypeIndex(context->coverageTypes);
  for (Drik *d = context->firstDrik; d; d = d->next) PrepareTypeIndex(d->coverageTypes);
  for (Drik *d = context->firstDrik; d; d = d->next)
    for (Link *top = d->firstLink; top; top = top->nextSibling) {
      AffectLinkBranches(d->coverageTypes, top);
      // Nothing after this looks branches up.
      ReleaseBranchIndexes(top);
    }
  if (!context->firstDrik) return;

  prepareNavigation(context, state);
  for (Drik *d = context->firstDrik; d; d = d->next) d->markedView = NO_VIEW;
}

void FreeContext(Context *context) {
  if (!context) ReportInternalError("Null context");
  // Views, Driks, trace files, types, cells, execution errors, the pool and the context record
  // all live in the context's arena and go with it; only the C++ state beside them is deleted.
  LibraryState *state = context->state;
  FreeAnchorIndex(state->anchors);
  delete state;
  // The pool's storage goes with the context's arena, which adopted it; the pool's own record
  // lets go of its locks first.
  FreeStringPool(context->pool);
  // The remembered list end may be an element of the context.
  ResetAppendCache();
  ReleaseArena(context->arena);
}
