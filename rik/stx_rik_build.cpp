// The FDC reader's construction: the reader state, errors, statement headers and ends, nodes,
// and the element lists of the listing with what is laid over it.
#include "stx_rik_build.h"

#include <QString>
#include <cstring>

#include "alpha.h"
#include "files.h"
#include "machine.h"
#include "message.h"
#include "metrics.h"
#include "stx_rik_lexer.h"
#include "tbs.h"
#include "tbs_index.h"
#include "tree.h"
#include "vezodi_io.h"

namespace {

// The scanner's column stack holds this many pairs (PushColumn).
constexpr int kColumnStackPairs = 256;

FdcReaderState gReader;

bool inError() { return gReader.errorCount > 0; }

void reportSyntax(const char *what, const char *token) {
  // Input cut short by a failed read is no error of the file's text: the file fails as unread.
  if (!InputFailed()) ReportError("VEZODI_MSG_SYNTAX_ERROR", what, token, PositionText());
  ++gReader.errorCount;
}

void semanticError(const char *what) { reportSyntax(what, CurrentTokenText()); }

Element *lastOf(Element *first) {
  Element *e = first;
  while (e && e->nextSibling) e = e->nextSibling;
  return e;
}

ElementList listOf(Element *first) { return ElementList{first, lastOf(first)}; }

void rememberLink(Link *link) {
  if (gReader.madeLinkCount == gReader.madeLinkCapacity) {
    size_t capacity = gReader.madeLinkCapacity ? gReader.madeLinkCapacity * 2 : 64;
    gReader.madeLinks =
        static_cast<Link **>(CheckedRealloc(gReader.madeLinks, capacity * sizeof(Link *)));
    gReader.madeLinkCapacity = capacity;
  }
  gReader.madeLinks[gReader.madeLinkCount++] = link;
}

void rememberListedDecision(Decision *decision) {
  if (gReader.listedDecisionCount == gReader.listedDecisionCapacity) {
    size_t capacity = gReader.listedDecisionCapacity ? gReader.listedDecisionCapacity * 2 : 16;
    gReader.listedDecisions = static_cast<Decision **>(
        CheckedRealloc(gReader.listedDecisions, capacity * sizeof(Decision *)));
    gReader.listedDecisionCapacity = capacity;
  }
  gReader.listedDecisions[gReader.listedDecisionCount++] = decision;
}

// Frees every link of the statement one by one: after a syntax error they need not form the
// tree that FreeLink expects.
void freeStatementLinks() {
  for (size_t i = 0; i < gReader.madeLinkCount; ++i) {
    Link *link = gReader.madeLinks[i];
    link->firstChild = nullptr;
    FreeLink(link);
  }
  gReader.madeLinkCount = 0;
}

// Resets the per-statement fields, first freeing the types and links when no Drik took them.
void resetStatement(bool freeMade) {
  if (freeMade) {
    FreeCoverageTypeGroups(gReader.currentTypes);
    freeStatementLinks();
  }
  gReader.madeLinkCount = 0;
  gReader.listedDecisionCount = 0;
  FreeMetrics(gReader.pendingMetrics);
  gReader.currentTypes = nullptr;
  gReader.firstTopLink = nullptr;
  gReader.currentLink = nullptr;
  gReader.lastClosedLink = nullptr;
  gReader.openBranches = 0;
  gReader.pendingAlt = nullptr;
  gReader.pendingMetrics = nullptr;
  gReader.listingLine = 1;
}

// The column stack around alternative texts and popup bodies. After an error, recovery may have
// dropped the pop that matched a push: the file yields nothing, so an overflowing push or an
// unmatched pop is then ignored rather than taken for an internal error.
uint8_t pushColumn(uint8_t countLines) {
  if (inError() && gReader.columnDepth >= kColumnStackPairs) return 0;
  ++gReader.columnDepth;
  return PushColumn(countLines);
}

uint8_t popColumn() {
  if (inError() && gReader.columnDepth <= 0) return gReader.countLines;
  --gReader.columnDepth;
  return PopColumn();
}

// Whether ParseBitCond would refuse the condition texts as more than the conditions (and not
// stop earlier with an internal error); for reporting after an error, when it is not called.
bool tooManyConditionTexts(const char *expression, Element *conditions) {
  int dots = 0;
  for (const char *p = expression ? expression : ""; *p; ++p) dots += *p == '.';
  int texts = 0;
  for (Element *c = conditions; c; c = c->nextSibling) ++texts;
  return texts >= 2 && dots <= BITCOND_MAX_CONDITIONS && texts > dots;
}

}  // namespace

const FdcReaderState &CurrentFdcReader() { return gReader; }

// ---- The file

void FdcStartFile(TextCallback textCallback) {
  gReader = FdcReaderState{};
  gReader.textCallback = textCallback;
  gReader.countLines = 1;
  gReader.listingLine = 1;
}

Drik *FdcFinishFile(bool parsedNormally, ExecErrorEntry **declaredExecErrors) {
  resetStatement(true);
  CheckedFree(gReader.madeLinks);
  gReader.madeLinks = nullptr;
  gReader.madeLinkCapacity = 0;
  CheckedFree(gReader.listedDecisions);
  gReader.listedDecisions = nullptr;
  gReader.listedDecisionCapacity = 0;
  Drik *driks = gReader.driks;
  gReader.driks = nullptr;
  ExecErrorEntry *declared = gReader.execErrors;
  gReader.execErrors = nullptr;
  if (parsedNormally && gReader.errorCount == 0) {
    if (declaredExecErrors) {
      // At most 256 identifiers on each side.
      bool known[256] = {};
      ExecErrorEntry **end = declaredExecErrors;
      for (; *end; end = &(*end)->next) known[(*end)->id] = true;
      while (declared) {
        ExecErrorEntry *next = declared->next;
        declared->next = nullptr;
        if (known[declared->id]) {
          CheckedFree(declared);
        } else {
          known[declared->id] = true;
          *end = declared;
          end = &declared->next;
        }
        declared = next;
      }
    }
    FreeExecErrorList(declared);
    return driks;
  }
  FreeExecErrorList(declared);
  while (driks) {
    Drik *next = driks->next;
    FreeDrik(driks);
    driks = next;
  }
  return nullptr;
}

// ---- Errors

void FdcSyntaxError(bool atEnd) {
  reportSyntax("syntax error near", atEnd ? "<end-of-file>" : CurrentTokenText());
}

void FdcStackOverflow(bool atEnd) {
  reportSyntax("yacc stack overflow", atEnd ? "<end-of-file>" : CurrentTokenText());
}

// ---- Statement header

void FdcSetEncoding(PoolEntry *name) { SetEncoding(EntryText(name)); }

void FdcRawStrings(bool on) { SetRawStrings(on); }

CoverageType *FdcTypeDecl(PoolEntry *text, Expr *sum) {
  QString declared = text ? QString::fromUtf8(text->text, text->length) : QString();
  return NewCoverageType(declared, sum);
}

void FdcFreeTypeDecl(CoverageType *type) {
  if (!type) return;
  FreeExpr(type->expr);
  CheckedFree(type->selection);
  CheckedFree(type);
}

CoverageTypeGroup *FdcNewTypeGroup(CoverageType *type) {
  CoverageTypeGroup *group = CheckedNew<CoverageTypeGroup>();
  group->first = type;
  return group;
}

CoverageTypeGroup *FdcAddType(CoverageTypeGroup *group, CoverageType *type) {
  type->next = group->first;
  group->first = type;
  return group;
}

CoverageTypeGroup *FdcTypeGroup(CoverageTypeGroup *group) {
  CoverageType *ordered = nullptr;
  for (CoverageType *t = group->first; t;) {
    CoverageType *next = t->next;
    t->next = ordered;
    ordered = t;
    t = next;
  }
  group->first = ordered;
  return group;
}

CoverageTypeGroup *FdcAddTypeGroup(CoverageTypeGroup *reversed, CoverageTypeGroup *group) {
  group->next = reversed;
  return group;
}

void FdcSetTypes(CoverageTypeGroup *reversed) {
  CoverageTypeGroup *ordered = nullptr;
  for (CoverageTypeGroup *g = reversed; g;) {
    CoverageTypeGroup *next = g->next;
    g->next = ordered;
    ordered = g;
    g = next;
  }
  FreeCoverageTypeGroups(gReader.currentTypes);
  gReader.currentTypes = ordered;
}

void FdcErrorDecl(uint32_t number, PoolEntry *name) {
  uint8_t id = static_cast<uint8_t>(number & 0xFF);
  // At most 256 identifiers: the walk is short. They join the context's list when the file loads.
  ExecErrorEntry **slot = &gReader.execErrors;
  for (; *slot; slot = &(*slot)->next)
    if ((*slot)->id == id) return;
  ExecErrorEntry *entry = CheckedNew<ExecErrorEntry>();
  entry->id = id;
  entry->name = name;
  *slot = entry;
}

// ---- Statement end

void FdcEndStatement(PoolEntry *encoding, PoolEntry *token, PoolEntry *source, PoolEntry *directory,
                     uint32_t date, ChecksumRecord *checksum, ElementList items) {
  if (inError()) {
    FreeChecksum(checksum);
    FdcFreeList(items);
    resetStatement(true);
    return;
  }
  Drik *drik = NewDrik(encoding, token, source, directory, date, checksum, gReader.currentTypes,
                       gReader.firstTopLink);
  FreeChecksum(checksum);
  drik->tree = NewParentElement(ELT_FILE, items.first);
  drik->tree->payload = drik;
  drik->listing = CheckedNew<ListingIndex>();
  drik->texts = FinishElementTree(drik->tree, drik->listing);
  drik->hasBitCond = gReader.hasBitCond;
  gReader.hasBitCond = 0;
  for (Link *l = gReader.firstTopLink; l; l = l->nextSibling) l->drik = drik;
  // Decision outcomes and compound branches depend on their link's branches alone, which are all
  // made by now and still in the cache, with their index.
  for (size_t i = 0; i < gReader.listedDecisionCount; ++i)
    CollectDecisionOutcomes(gReader.listedDecisions[i]);
  for (size_t i = 0; i < gReader.madeLinkCount; ++i) ResolveLinkBranches(gReader.madeLinks[i]);
  // The branch look-ups of the statement are done; the computation builds what it needs again.
  for (size_t i = 0; i < gReader.madeLinkCount; ++i) {
    FreeBranchIndex(gReader.madeLinks[i]->branchIndex);
    gReader.madeLinks[i]->branchIndex = nullptr;
  }
  drik->next = gReader.driks;
  gReader.driks = drik;
  // The Drik owns the types and, through its first link, every link of the statement.
  resetStatement(false);
}

void FdcStatementError() {
  SetRawStrings(false);
  resetStatement(true);
}

// ---- Nodes

void FdcStartMetrics() {
  FreeMetrics(gReader.pendingMetrics);
  gReader.pendingMetrics = nullptr;
}

void FdcMetric(int index, void *record) { AddBaseMetric(&gReader.pendingMetrics, index, record); }

void FdcStartNode(uint8_t kind, PoolEntry *name) {
  Link *link = CheckedNew<Link>();
  link->kind = kind;
  link->name = name;
  link->line = gReader.listingLine;
  link->baseMetrics = gReader.pendingMetrics;
  link->counts = NewCountTable(gReader.currentTypes, &link->countCells);
  link->parent = gReader.currentLink;
  link->prevSibling = gReader.lastClosedLink;
  if (link->parent && !link->parent->firstChild) link->parent->firstChild = link;
  if (link->prevSibling) link->prevSibling->nextSibling = link;
  rememberLink(link);
  gReader.currentLink = link;
  gReader.pendingMetrics = nullptr;
  gReader.lastClosedLink = nullptr;
}

void FdcEndNode() {
  Link *link = gReader.currentLink;
  if (!link) return;
  gReader.lastClosedLink = link;
  if (!link->parent && !link->prevSibling) gReader.firstTopLink = link;
  gReader.currentLink = link->parent;
}

// ---- Items

ElementList FdcSingle(Element *element) { return ElementList{element, element}; }

ElementList FdcAppend(ElementList list, ElementList more) {
  if (!list.first) return more;
  if (!more.first) return list;
  list.last->nextSibling = more.first;
  list.last = more.last;
  return list;
}

ElementList FdcText(PoolEntry *text, bool lineEnd) {
  if (lineEnd && gReader.countLines == 1) ++gReader.listingLine;
  return FdcSingle(NewTextElement(text, 0));
}

void FdcFreeList(ElementList list) { FreeUnfinishedElementList(list.first); }

void FdcOpenBranch() { ++gReader.openBranches; }

void FdcCloseBranch() { --gReader.openBranches; }

ElementList FdcBranch(uint8_t key, Expr *id, uint32_t sum, ElementList items) {
  if (!gReader.currentLink) {
    semanticError("Semantic assertion failed : branch outside of any node on");
    FreeExpr(id);
    FdcFreeList(items);
    return ElementList{};
  }
  Element *e = NewParentElement(ELT_BRANCH, NestBranchStarts(items.first));
  if (inError())
    FreeExpr(id);
  else
    e->payload = NewBranch(key, id, gReader.currentTypes, sum, gReader.currentLink, true);
  return FdcSingle(e);
}

ElementList FdcBranchStart(uint8_t key, Expr *id, uint32_t sum) {
  if (gReader.openBranches == 0) {
    semanticError("Semantic assertion failed : branch start outside of any branch on");
    FreeExpr(id);
    return ElementList{};
  }
  Element *e = NewElement(ELT_BRANCH_START);
  // Outside any node the enclosing BRANCH reports the error when it closes.
  if (inError() || !gReader.currentLink)
    FreeExpr(id);
  else
    e->payload = NewBranch(key, id, gReader.currentTypes, sum, gReader.currentLink, true);
  return FdcSingle(e);
}

ElementList FdcNoBranch(ElementList items) {
  return FdcSingle(NewParentElement(ELT_NO_BRANCH, items.first));
}

ElementList FdcUnreachable() { return FdcSingle(NewTextElement(nullptr, TEXT_NEVER_COLOURED)); }

ElementList FdcDecision(Expr *types, Expr *outcomes, ElementList items) {
  Element *e = NewParentElement(ELT_DECISION, items.first);
  if (inError()) {
    FreeExpr(types);
    FreeExpr(outcomes);
  } else {
    Decision *d = NewDecision(gReader.currentTypes, types, outcomes, gReader.currentLink);
    e->payload = d;
    if (d->outcomes) rememberListedDecision(d);
  }
  return FdcSingle(e);
}

ElementList FdcShortcut(uint8_t key, uint32_t number) {
  if (!gReader.currentLink) {
    semanticError("Semantic assertion failed : shortcut outside of any node on");
    return ElementList{};
  }
  Shortcut *shortcut = CheckedNew<Shortcut>();
  shortcut->key = key;
  shortcut->ref = NewExpr(EXPR_ID, number, nullptr, nullptr);
  shortcut->link = gReader.currentLink;
  Element *e = NewElement(ELT_SHORTCUT);
  e->payload = shortcut;
  return FdcSingle(e);
}

ElementList FdcAlt(ElementList listing) {
  if (gReader.pendingAlt) {
    semanticError("ALT and -ALT without corresponding /ALT on");
    FdcFreeList(listing);
    return ElementList{};
  }
  gReader.countLines = pushColumn(gReader.countLines);
  Element *alt = NewAltElement(listing.first);
  gReader.pendingAlt = alt;
  return FdcSingle(alt);
}

ElementList FdcAltEnd() {
  if (!gReader.pendingAlt) {
    semanticError("/ALT without corresponding ALT and -ALT on");
    return ElementList{};
  }
  gReader.countLines = popColumn();
  gReader.pendingAlt = nullptr;
  return FdcSingle(NewElement(ELT_ALT_END));
}

ElementList FdcCondition(ElementList listing) {
  return FdcSingle(NewParentElement(ELT_CONDITION, listing.first));
}

ElementList FdcBitCond(ElementList result, ElementList conditionPrefix, ElementList couplesPrefix,
                       ElementList coupleSeparator, ElementList vectorsHeader,
                       ElementList vectorPrefix, PoolEntry *expression, uint32_t base, uint8_t key,
                       uint32_t conditionType, uint32_t vectorType, ElementList conditions) {
  gReader.hasBitCond = 1;
  const char *text = EntryText(expression);
  bool expand = gReader.currentLink && !inError();
  if (!expand) {
    // The expansion makes branches of the current node: outside any node it is the error of a
    // branch there. After an error only the refusal of its texts is still worth reporting.
    if (!gReader.currentLink)
      semanticError("Semantic assertion failed : branch outside of any node on");
    else if (tooManyConditionTexts(text, conditions.first))
      semanticError("More condition texts than conditions in BITCOND on");
    for (ElementList l : {result, conditionPrefix, couplesPrefix, coupleSeparator, vectorsHeader,
                          vectorPrefix, conditions})
      FdcFreeList(l);
    return ElementList{};
  }
  BitCondStatus status = BITCOND_EXPANDED;
  Element *list = ParseBitCond(
      result.first, conditionPrefix.first, couplesPrefix.first, coupleSeparator.first,
      vectorsHeader.first, vectorPrefix.first, text, base, key, conditionType, vectorType,
      conditions.first, gReader.currentTypes, gReader.currentLink, &status, gReader.textCallback);
  if (status == BITCOND_TOO_MANY_TEXTS) {
    semanticError("More condition texts than conditions in BITCOND on");
    FreeUnfinishedElementList(list);
    return ElementList{};
  }
  // The expansion is appended behind the result list: walking it costs what making it cost.
  return listOf(list);
}

void FdcStartPopupBody() { gReader.countLines = pushColumn(gReader.countLines); }

void FdcEndPopupBody() { gReader.countLines = popColumn(); }

ElementList FdcPopup(ElementList head, ElementList body) {
  Element *popup = NewParentElement(ELT_POPUP, head.first);
  Element *bodyElement = NewParentElement(ELT_POPUP_BODY, body.first);
  Popup *record = CheckedNew<Popup>();
  record->body = bodyElement;
  popup->payload = record;
  record->texts = FinishElementTree(bodyElement);
  record->lastTextId = PopupLastText(head.first);
  if (!record->lastTextId) {
    semanticError("No LastTextId in popup on");
    FreeUnfinishedElementList(popup);
    return ElementList{};
  }
  bodyElement->payload = popup;
  return FdcSingle(popup);
}

ElementList FdcAnchor(PoolEntry *name) {
  Link *link = gReader.currentLink;
  if (!link) {
    semanticError("Semantic error : link outside of any node on");
    return ElementList{};
  }
  Element *e = NewParentElement(ELT_ANCHOR, NewTextElement(nullptr, TEXT_ANCHOR));
  LinkAnchor *anchor = CheckedNew<LinkAnchor>();
  anchor->id = name;
  anchor->line = gReader.listingLine;
  anchor->link = link;
  anchor->next = link->anchors;
  link->anchors = anchor;
  e->payload = anchor;
  return FdcSingle(e);
}

ElementList FdcJump(PoolEntry *name, ElementList listing) {
  if (!gReader.currentLink) {
    semanticError("Semantic error : jump outside of any node on");
    FdcFreeList(listing);
    return ElementList{};
  }
  Jump *jump = CheckedNew<Jump>();
  jump->id = name;
  jump->link = gReader.currentLink;
  Element *e = NewParentElement(ELT_JUMP, listing.first);
  e->payload = jump;
  return FdcSingle(e);
}

ElementList FdcComment(ElementList listing) {
  return FdcSingle(NewParentElement(ELT_COMMENT, listing.first));
}
