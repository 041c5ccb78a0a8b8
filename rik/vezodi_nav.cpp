// Navigation over a computed context: links, coverage types offered in a view, counts and
// rates, listing texts and jump targets. A Drik's marks are brought up to date for a view on
// the first query that needs them, or for every Drik at once on the context's threads
// (PrepareView, the root's query), each Drik on one thread: Driks share nothing that bringing
// one up to date writes.
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "machine.h"
#include "message.h"
#include "tbs.h"
#include "tbs_colour.h"
#include "tbs_count.h"
#include "traces.h"
#include "tree.h"
#include "vezodi.h"
#include "vezodi_state.h"
#include "view.h"
#include "workers.h"

namespace {

QString textOf(const PoolEntry *entry) {
  return entry ? QString::fromUtf8(entry->text, entry->length) : QString();
}

void requireLink(const Link *link) {
  if (!link) ReportInternalError("Null node");
}
void requireText(const Text *text) {
  if (!text) ReportInternalError("Null text");
}

// The Drik of a link: its own for a top-level link, else the nearest ancestor's; null for the
// root.
Drik *drikOf(Link *link) {
  for (Link *l = link; l; l = l->parent)
    if (l->drik) return l->drik;
  return nullptr;
}

// Marks, counts and colours a Drik for the view unless they already belong to it. The parts
// that apply are the Drik's own, listed by the computation of its context. A counts-only view
// leaves the colouring of the listing until its texts are asked for (withTexts). What bringing
// the Drik up to date on a worker thread said, and how it ended the run, is said and ended at
// the Drik's first query in the view.
void bringUpToDate(Drik *drik, const View *view, bool withTexts) {
  const uint16_t index = view->index;
  DrikNavigation *navigation = drik->navigation;
  if (drik->markedView != index) {
    if (navigation) {
      navigation->pending.reset();
      navigation->pendingView = NO_VIEW;
    }
    for (Link *top = drik->firstLink; top; top = top->nextSibling) ResetMarks(top, index);
    if (navigation)
      for (const DrikPart &p : navigation->parts)
        if (p.test->viewSelection && p.test->viewSelection[index] == 1) ApplyHitSet(p.part, drik);
    drik->markedView = index;
    CountDrik(drik);
    drik->listingStale = 1;
  } else if (navigation && navigation->pending && navigation->pendingView == index) {
    std::unique_ptr<HeldWork> pending = std::move(navigation->pending);
    navigation->pendingView = NO_VIEW;
    pending->SayMessages();
    if (pending->Ended()) pending->End();
  }
  if (drik->listingStale && (withTexts || !view->countsOnly)) {
    ColourDrik(drik);
    drik->listingStale = 0;
  }
}

// The Drik whose listing starts with the text, or null: the head of a listing is the first text
// of its list, and its owner's ancestors end at the file element whose payload is the Drik.
Drik *drikStartingWith(const Text *text) {
  if (text->prev || !text->owner) return nullptr;
  Element *e = text->owner;
  while (e->parent) e = e->parent;
  if (e->kind != ELT_FILE) return nullptr;
  Drik *drik = static_cast<Drik *>(e->payload);
  return drik && drik->texts == text ? drik : nullptr;
}

// The coverage-type groups that the types of a link come from: its Drik's, or the context's
// for the root (the only case that needs the context).
CoverageTypeGroup *groupsOf(Context *context, Link *link) {
  if (Drik *drik = drikOf(link)) return drik->coverageTypes;
  if (!context) ReportInternalError("Null context");
  return context->coverageTypes;
}

CountCell *cellOf(const CoverageType *type, const Link *link) {
  if (type->cell < 0 || type->cell >= link->countCells) return nullptr;
  return link->counts[type->cell];
}

}  // namespace

Link *GetRootLink(Context *context) {
  if (!context) ReportInternalError("Null context");
  return &context->root;
}

Link *GetFirstChild(Link *link) {
  requireLink(link);
  return link->firstChild;
}

Link *GetNextLink(Link *link) {
  requireLink(link);
  return GetLinkNext(link);
}

uint8_t GetLinkKind(Link *link) {
  requireLink(link);
  return link->kind;
}

uint32_t GetLinkLine(Link *link) {
  requireLink(link);
  return link->line;
}

QString GetLinkName(Link *link) {
  requireLink(link);
  if (!link->name) ReportInternalError("Null name");
  return textOf(link->name);
}

QString GetFileLinkName(Link *link, uint32_t *ft, uint32_t *dc) {
  QString name = GetLinkName(link);
  if (link->drik) {
    if (ft) *ft = link->drik->ft;
    if (dc) *dc = link->drik->dc;
  }
  return name;
}

CoverageType *GetFirstCoverageType(Context *context, View *view, Link *link) {
  if (!context) ReportInternalError("Null context");
  if (!view) ReportInternalError("Null view");
  requireLink(link);
  ArenaScope scope(context->arena);
  if (Drik *drik = drikOf(link)) {
    bringUpToDate(drik, view, false);
    return FirstSelectedType(drik->coverageTypes, view->index);
  }
  ClearCountTable(context->coverageTypes, context->root.counts);
  PrepareView(context, view);
  for (Drik *drik = context->firstDrik; drik; drik = drik->next) {
    bringUpToDate(drik, view, false);
    AddDrikToRoot(drik, context->root.counts);
  }
  return FirstSelectedType(context->coverageTypes, view->index);
}

bool PrepareView(Context *context, View *view) {
  if (!context) ReportInternalError("Null context");
  if (!view) ReportInternalError("Null view");
  ArenaScope scope(context->arena);
  uint16_t index = view->index;
  std::vector<Drik *> driks;
  for (Drik *drik = context->firstDrik; drik; drik = drik->next)
    if (drik->markedView != index || (drik->listingStale && !view->countsOnly))
      driks.push_back(drik);
  std::vector<HeldWork> held(driks.size());
  // Bringing a Drik up to date makes no record, only scratch blocks: a worker's come from the
  // process's storage, the calling thread's from the context's arena.
  RunTasks(context->jobs, driks.size(), [&](size_t k, unsigned) {
    RunHeld(held[k], KeepInHeldWork, &held[k], [&] { bringUpToDate(driks[k], view, false); });
  });
  for (size_t k = 0; k < driks.size(); ++k) {
    if (held[k].messages.empty() && !held[k].Ended()) continue;
    // Said at the Drik's first query in the view, however far its bringing up to date got.
    DrikNavigation *navigation = driks[k]->navigation;
    if (!navigation) {
      held[k].SayMessages();
      if (held[k].Ended()) held[k].End();
      continue;
    }
    driks[k]->markedView = index;
    navigation->pending = std::make_unique<HeldWork>(std::move(held[k]));
    navigation->pendingView = index;
  }
  for (Drik *drik = context->firstDrik; drik; drik = drik->next)
    if (drik->navigation && drik->navigation->pending && drik->navigation->pendingView == index)
      return false;
  return true;
}

CoverageType *GetNextCoverageType(Context *context, CoverageType *type, View *view, Link *link) {
  if (!type) ReportInternalError("Null coverage");
  if (!view) ReportInternalError("Null view");
  requireLink(link);
  // With a context (the root's types), a type list's look-up index made here is the context's.
  ArenaScope scope(context ? context->arena : CurrentArena());
  return NextSelectedType(groupsOf(context, link), view->index, type);
}

QString GetCoverageTypeName(CoverageType *type) {
  if (!type) ReportInternalError("Null coverage");
  return textOf(type->name);
}

void GetCounts(CoverageType *type, Link *link, uint32_t *reached, uint32_t *total) {
  if (!type) ReportInternalError("Null coverage");
  requireLink(link);
  CountCell *cell = cellOf(type, link);
  if (reached) *reached = cell ? cell->reached : 0;
  if (total) *total = cell ? cell->total : 0;
}

namespace {

// The rate of r out of t (t not 0) in tenths of a per cent: 1000 or 0 only when exact, else
// clamped to 999 and 1.
uint32_t rateTenths(uint32_t r, uint32_t t) {
  if (r == t) return 1000;
  if (r == 0) return 0;
  uint64_t reached = r, total = t;
  if (reached < total && (total - reached) * 2000 <= total) return 999;
  if (reached < total && reached * 2000 <= total) return 1;
  return static_cast<uint32_t>((reached * 10000 / total + 5) / 10);
}

// Appends the decimal digits of value.
void appendNumber(std::string &out, uint64_t value) {
  char digits[24];
  char *end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

float RateOf(uint32_t r, uint32_t t) {
  if (t == 0) return -1.0f;
  return static_cast<float>(rateTenths(r, t)) / 10.0f;
}

float GetRate(CoverageType *type, Link *link) {
  uint32_t r = 0, t = 0;
  GetCounts(type, link, &r, &t);
  return RateOf(r, t);
}

std::string GetRateText(CoverageType *type, Link *link) {
  uint32_t r = 0, t = 0;
  GetCounts(type, link, &r, &t);
  if (t == 0) return "none";
  // " %5.01f%% (%lu/%lu)" with the rate: a whole number of tenths, which printf would show as
  // such, written here without going through floating point.
  uint32_t tenths = rateTenths(r, t);
  std::string text = tenths >= 1000 ? " " : tenths >= 100 ? "  " : "   ";
  appendNumber(text, tenths / 10);
  text += '.';
  text += static_cast<char>('0' + tenths % 10);
  text += "% (";
  appendNumber(text, r);
  text += '/';
  appendNumber(text, t);
  text += ')';
  return text;
}

int GetSimplePoint(Link *link, uint32_t n, uint8_t *hitClass, uint32_t *point) {
  requireLink(link);
  // Asking for n = 0, 1, 2, ... of one link walks its branches once: the Drik remembers where
  // the last query stopped. A link outside a computed context has no cursor and is walked.
  Drik *drik = drikOf(link);
  PointCursor none;
  PointCursor &cursor = drik && drik->navigation ? drik->navigation->pointCursor : none;
  Branch *b = link->branches;
  uint32_t i = 0;
  if (cursor.link == link && cursor.branch && cursor.n <= n) {
    b = cursor.branch;
    i = cursor.n;
  }
  for (; b; b = b->next) {
    if (!b->expr || b->expr->kind != EXPR_ID) continue;
    if (i == n) {
      cursor = {link, n, b};
      if (hitClass) *hitClass = b->key;
      if (point) *point = static_cast<uint32_t>(b->expr->value);
      return 1;
    }
    ++i;
  }
  return 0;
}

Text *GetFirstText(Context *context, View *view, Link *link) {
  if (!context) ReportInternalError("Null context");
  if (!view) ReportInternalError("Null view");
  requireLink(link);
  ArenaScope scope(context->arena);
  Drik *drik = drikOf(link);
  if (!drik) return nullptr;
  bringUpToDate(drik, view, true);
  return drik->texts;
}

Text *GetTextOfLine(Text *text, uint32_t n) {
  requireText(text);
  if (n <= 1) return text;
  // From the first text of a Drik's listing, start at the nearest indexed line end before the
  // line; from any other text, walk from it.
  Text *start = text;
  uint32_t line = 1;
  if (Drik *drik = drikStartingWith(text); drik && drik->listing) {
    const ListingIndex &x = *drik->listing;
    size_t passed = std::min<size_t>((n - 1) / LINE_END_STRIDE, x.lineEndCount);
    if (passed > 0) {
      start = x.lineEnds[passed - 1]->next;
      line = static_cast<uint32_t>(passed * LINE_END_STRIDE + 1);
    }
  }
  for (Text *t = start; t; t = t->next) {
    if (line == n) return t;
    if (t->text && t->text->text[0] == '\n') ++line;
  }
  return nullptr;
}

QString GetTextContent(Text *text) {
  requireText(text);
  return textOf(text->text);
}

uint8_t GetTextState(Text *text) {
  requireText(text);
  return text->state;
}

Link *GetJumpTarget(Text *text) {
  requireText(text);
  Element *e = text->owner;
  while (e && e->kind != ELT_JUMP) e = e->parent;
  if (!e) ReportInternalError("Malformed jump");
  Jump *jump = static_cast<Jump *>(e->payload);
  if (!jump || !jump->target) ReportInternalError("Unresolved jump");
  if (!jump->target->link) ReportInternalError("Bad link construction");
  return jump->target->link;
}
