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
#include "stx_rik.h"
#include "stx_rik_lexer.h"
#include "tbs.h"
#include "tbs_index.h"
#include "tree.h"
#include "vezodi_io.h"

namespace {

// The scanner's column stack holds this many pairs (PushColumn).
constexpr int kColumnStackPairs = 256;

// Any error reported so far in the file. Builders check it so that values made up by error
// recovery never reach the model operations that would take them for internal errors.
bool inError(const FdcReader *reader) { return reader->state.errorCount > 0; }

// The error is counted even when its message is suppressed, so a file whose read failed still
// yields no Driks in FdcFinishFile.
void reportSyntax(FdcReader *reader, const char *what, const char *token) {
  // Input cut short by a failed read is no error of the file's text: the file fails as unread.
  if (!InputFailed(reader->scanner))
    ReportError("VEZODI_MSG_SYNTAX_ERROR", what, token, PositionText(reader->scanner));
  ++reader->state.errorCount;
}

void semanticError(FdcReader *reader, const char *what) {
  // Semantic errors name the token the scanner stands on, in the same message format as syntax
  // errors.
  reportSyntax(reader, what, CurrentTokenText(reader->scanner));
}

// A linear walk along nextSibling; gives null for an empty list.
Element *lastOf(Element *first) {
  Element *e = first;
  while (e && e->nextSibling) e = e->nextSibling;
  return e;
}

ElementList listOf(Element *first) { return ElementList{first, lastOf(first)}; }

// Every link of the current statement is kept here so that statement end can resolve branches on
// each one, or free them all on error without relying on tree shape. The array doubles from 64
// entries: 64, 128, 256 and so on.
void rememberLink(FdcReader *reader, Link *link) {
  if (reader->state.madeLinkCount == reader->state.madeLinkCapacity) {
    size_t capacity = reader->state.madeLinkCapacity ? reader->state.madeLinkCapacity * 2 : 64;
    reader->state.madeLinks =
        static_cast<Link **>(CheckedRealloc(reader->state.madeLinks, capacity * sizeof(Link *)));
    reader->state.madeLinkCapacity = capacity;
  }
  reader->state.madeLinks[reader->state.madeLinkCount++] = link;
}

// Only decisions that have outcomes are kept, for CollectDecisionOutcomes at statement end. The
// array grows by doubling from 16.
void rememberListedDecision(FdcReader *reader, Decision *decision) {
  if (reader->state.listedDecisionCount == reader->state.listedDecisionCapacity) {
    size_t capacity =
        reader->state.listedDecisionCapacity ? reader->state.listedDecisionCapacity * 2 : 16;
    reader->state.listedDecisions = static_cast<Decision **>(
        CheckedRealloc(reader->state.listedDecisions, capacity * sizeof(Decision *)));
    reader->state.listedDecisionCapacity = capacity;
  }
  reader->state.listedDecisions[reader->state.listedDecisionCount++] = decision;
}

// Frees every link of the statement one by one: after a syntax error they need not form the
// tree that FreeLink expects.
void freeStatementLinks(FdcReader *reader) {
  for (size_t i = 0; i < reader->state.madeLinkCount; ++i) {
    Link *link = reader->state.madeLinks[i];
    // Clearing firstChild detaches the children. Each child is in madeLinks itself and is freed on
    // its own turn of this loop.
    link->firstChild = nullptr;
    FreeLink(link);
  }
  reader->state.madeLinkCount = 0;
}

// Resets the per-statement fields, first freeing the types and links when no Drik took them.
void resetStatement(FdcReader *reader, bool freeMade) {
  // freeMade is false only when a finished Drik has taken the types and links.
  if (freeMade) {
    FreeCoverageTypeGroups(reader->state.currentTypes);
    freeStatementLinks(reader);
  }
  reader->state.madeLinkCount = 0;
  reader->state.listedDecisionCount = 0;
  // Metrics parsed for a node that was never started are owned by nothing else, so they are freed
  // here on every reset before the pointer is cleared.
  FreeMetrics(reader->state.pendingMetrics);
  reader->state.currentTypes = nullptr;
  reader->state.firstTopLink = nullptr;
  reader->state.currentLink = nullptr;
  reader->state.lastClosedLink = nullptr;
  reader->state.openBranches = 0;
  reader->state.pendingAlt = nullptr;
  reader->state.pendingMetrics = nullptr;
  // Listing lines are numbered from 1 again in each statement.
  reader->state.listingLine = 1;
}

// The column stack around alternative texts and popup bodies. After an error, recovery may have
// dropped the pop that matched a push: the file yields nothing, so an overflowing push or an
// unmatched pop is then ignored rather than taken for an internal error.
uint8_t pushColumn(FdcReader *reader, uint8_t countLines) {
  // Past 256 nested pushes after an error, the push is skipped and 0 is returned as the line-count
  // flag. Without an error, PushColumn is always called.
  if (inError(reader) && reader->state.columnDepth >= kColumnStackPairs) return 0;
  ++reader->state.columnDepth;
  return PushColumn(reader->scanner, countLines);
}

uint8_t popColumn(FdcReader *reader) {
  // An unmatched pop after an error leaves the current line-count flag unchanged.
  if (inError(reader) && reader->state.columnDepth <= 0) return reader->state.countLines;
  --reader->state.columnDepth;
  return PopColumn(reader->scanner);
}

// Whether ParseBitCond would refuse the condition texts as more than the conditions (and not
// stop earlier with an internal error); for reporting after an error, when it is not called.
bool tooManyConditionTexts(const char *expression, Element *conditions) {
  // A null expression counts as zero dots. Example: two dots and three texts give true, since 3 >
  // 2. A single text never gives true, and neither does a dot count above BITCOND_MAX_CONDITIONS.
  int dots = 0;
  for (const char *p = expression ? expression : ""; *p; ++p) dots += *p == '.';
  int texts = 0;
  for (Element *c = conditions; c; c = c->nextSibling) ++texts;
  return texts >= 2 && dots <= BITCOND_MAX_CONDITIONS && texts > dots;
}

}  // namespace

// ---- The file

void FdcStartFile(FdcReader *reader, TextCallback textCallback) {
  // Value-initialising the whole state drops anything left from a previous file read with the same
  // reader.
  reader->state = FdcReaderState{};
  reader->state.textCallback = textCallback;
  reader->state.countLines = 1;
  reader->state.listingLine = 1;
}

// The first step frees a statement left half built when the parse stopped early. The growable
// arrays are then released, since they live only for one file.
Drik *FdcFinishFile(FdcReader *reader, bool parsedNormally, ExecErrorEntry **declared) {
  resetStatement(reader, true);
  CheckedFree(reader->state.madeLinks);
  reader->state.madeLinks = nullptr;
  reader->state.madeLinkCapacity = 0;
  CheckedFree(reader->state.listedDecisions);
  reader->state.listedDecisions = nullptr;
  reader->state.listedDecisionCapacity = 0;
  // The Driks are in newest-first order, because FdcEndStatement pushes each one on the front.
  Drik *driks = reader->state.driks;
  reader->state.driks = nullptr;
  *declared = reader->state.execErrors;
  reader->state.execErrors = nullptr;
  // The file yields its Driks and declared errors only when the parser ended normally and no error
  // at all was counted; otherwise both are freed and the caller gets null.
  if (parsedNormally && reader->state.errorCount == 0) return driks;
  FreeExecErrorList(*declared);
  *declared = nullptr;
  while (driks) {
    Drik *next = driks->next;
    FreeDrik(driks);
    driks = next;
  }
  return nullptr;
}

// ---- Errors

void FdcSyntaxError(FdcReader *reader, bool atEnd) {
  // At the end of input the message names "<end-of-file>" rather than the scanner's current token
  // text.
  reportSyntax(reader, "syntax error near",
               atEnd ? "<end-of-file>" : CurrentTokenText(reader->scanner));
}

void FdcStackOverflow(FdcReader *reader) {
  // The end of input is never shifted: once the scanner returned it, it is the lookahead.
  bool atEnd = ScannerEnded(reader->scanner);
  reportSyntax(reader, "yacc stack overflow",
               atEnd ? "<end-of-file>" : CurrentTokenText(reader->scanner));
}

// ---- Statement header

void FdcSetEncoding(FdcReader *reader, PoolEntry *name) {
  // The encoding named in the statement header is applied to the scanner from this point on.
  SetEncoding(reader->scanner, EntryText(name));
}

void FdcRawStrings(FdcReader *reader, bool on) { SetRawStrings(reader->scanner, on); }

CoverageType *FdcTypeDecl(PoolEntry *text, Expr *sum) {
  // With no text, the declared name is an empty QString.
  QString declared = text ? QString::fromUtf8(text->text, text->length) : QString();
  return NewCoverageType(declared, sum);
}

void FdcFreeTypeDecl(CoverageType *type) {
  // Accepts null, and frees the type's expression and selection along with it.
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
  // Types are pushed on the front while parsing, so the group holds them in reverse. Example: A,
  // B, C give C, B, A until FdcTypeGroup reverses them back to A, B, C.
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
  // Groups also collect in reverse; FdcSetTypes puts them back into declaration order.
  group->next = reversed;
  return group;
}

void FdcSetTypes(FdcReader *reader, CoverageTypeGroup *reversed) {
  CoverageTypeGroup *ordered = nullptr;
  for (CoverageTypeGroup *g = reversed; g;) {
    CoverageTypeGroup *next = g->next;
    g->next = ordered;
    ordered = g;
    g = next;
  }
  // Types already set for this statement are freed before being replaced, so a second declaration
  // does not leak the first.
  FreeCoverageTypeGroups(reader->state.currentTypes);
  reader->state.currentTypes = ordered;
}

void FdcErrorDecl(FdcReader *reader, uint32_t number, PoolEntry *name) {
  // Only the low eight bits identify the error: 257 and 1 are the same identifier.
  uint8_t id = static_cast<uint8_t>(number & 0xFF);
  // At most 256 identifiers: the walk is short. They join the context's list when the file loads.
  ExecErrorEntry **slot = &reader->state.execErrors;
  for (; *slot; slot = &(*slot)->next)
    if ((*slot)->id == id) return;
  ExecErrorEntry *entry = CheckedNew<ExecErrorEntry>();
  entry->id = id;
  entry->name = name;
  *slot = entry;
}

// ---- Statement end

void FdcEndStatement(FdcReader *reader, PoolEntry *encoding, PoolEntry *token, PoolEntry *source,
                     PoolEntry *directory, uint32_t date, ChecksumRecord *checksum,
                     ElementList items) {
  // After an error no Drik is made. The items and checksum are freed, and resetStatement frees the
  // statement's types and links.
  if (inError(reader)) {
    FreeChecksum(checksum);
    FdcFreeList(items);
    resetStatement(reader, true);
    return;
  }
  Drik *drik = NewDrik(encoding, token, source, directory, date, checksum,
                       reader->state.currentTypes, reader->state.firstTopLink);
  FreeChecksum(checksum);
  // The file element is the root of the listing tree, and its payload points back at the Drik.
  drik->tree = NewParentElement(ELT_FILE, items.first);
  drik->tree->payload = drik;
  drik->listing = CheckedNew<ListingIndex>();
  // FinishElementTree fills the listing index and returns the texts of the tree.
  drik->texts = FinishElementTree(drik->tree, drik->listing);
  drik->hasBitCond = reader->state.hasBitCond;
  // Cleared so that the next statement starts without the BITCOND mark that FdcBitCond set.
  reader->state.hasBitCond = 0;
  // Only top-level links, the siblings of the first one, get the Drik pointer here.
  for (Link *l = reader->state.firstTopLink; l; l = l->nextSibling) l->drik = drik;
  // Decision outcomes and compound branches depend on their link's branches alone, which are all
  // made by now and still in the cache, with their index.
  for (size_t i = 0; i < reader->state.listedDecisionCount; ++i)
    CollectDecisionOutcomes(reader->state.listedDecisions[i]);
  for (size_t i = 0; i < reader->state.madeLinkCount; ++i)
    ResolveLinkBranches(reader->state.madeLinks[i]);
  // The branch look-ups of the statement are done; the computation builds what it needs again.
  for (size_t i = 0; i < reader->state.madeLinkCount; ++i) {
    FreeBranchIndex(reader->state.madeLinks[i]->branchIndex);
    reader->state.madeLinks[i]->branchIndex = nullptr;
  }
  // Pushed on the front, so the file's Driks come out newest first.
  drik->next = reader->state.driks;
  reader->state.driks = drik;
  // The Drik owns the types and, through its first link, every link of the statement.
  resetStatement(reader, false);
}

void FdcStatementError(FdcReader *reader) {
  // Raw string mode is switched off so the next statement is scanned normally, whatever mode the
  // failed statement was in.
  SetRawStrings(reader->scanner, false);
  resetStatement(reader, true);
}

// ---- Nodes

void FdcStartMetrics(FdcReader *reader) {
  // Discards metrics gathered for a node that never started, so they cannot attach to the next
  // node.
  FreeMetrics(reader->state.pendingMetrics);
  reader->state.pendingMetrics = nullptr;
}

void FdcMetric(FdcReader *reader, int index, void *record) {
  // AddBaseMetric keeps the list sorted; giving the same index twice for one node is an internal
  // error there.
  AddBaseMetric(&reader->state.pendingMetrics, index, record);
}

void FdcStartNode(FdcReader *reader, uint8_t kind, PoolEntry *name) {
  Link *link = CheckedNew<Link>();
  link->kind = kind;
  link->name = name;
  link->line = reader->state.listingLine;
  // The link takes the pending metrics; the pointer is cleared below so they have one owner.
  link->baseMetrics = reader->state.pendingMetrics;
  // Each link gets a count table shaped by the statement's coverage types, so the types must be
  // set before any node starts.
  link->counts = NewCountTable(reader->state.currentTypes, &link->countCells);
  link->parent = reader->state.currentLink;
  link->prevSibling = reader->state.lastClosedLink;
  if (link->parent && !link->parent->firstChild) link->parent->firstChild = link;
  if (link->prevSibling) link->prevSibling->nextSibling = link;
  rememberLink(reader, link);
  reader->state.currentLink = link;
  reader->state.pendingMetrics = nullptr;
  // Cleared so that the first child of the new node gets no previous sibling.
  reader->state.lastClosedLink = nullptr;
}

void FdcEndNode(FdcReader *reader) {
  Link *link = reader->state.currentLink;
  // An end with no open node, which error recovery can produce, is ignored.
  if (!link) return;
  reader->state.lastClosedLink = link;
  if (!link->parent && !link->prevSibling) reader->state.firstTopLink = link;
  reader->state.currentLink = link->parent;
}

// ---- Items

ElementList FdcSingle(Element *element) { return ElementList{element, element}; }

ElementList FdcAppend(ElementList list, ElementList more) {
  // An empty list has a null first; appending uses the stored last, so no walk is needed.
  if (!list.first) return more;
  if (!more.first) return list;
  list.last->nextSibling = more.first;
  list.last = more.last;
  return list;
}

ElementList FdcText(FdcReader *reader, PoolEntry *text, bool lineEnd) {
  // Line ends advance the listing line only while countLines is 1; the column stack of ALT texts
  // and popup bodies can switch counting off.
  if (lineEnd && reader->state.countLines == 1) ++reader->state.listingLine;
  return FdcSingle(NewTextElement(text, 0));
}

void FdcFreeList(ElementList list) { FreeUnfinishedElementList(list.first); }

// Counts open BRANCH blocks, so that FdcBranchStart can refuse a start outside any branch.
void FdcOpenBranch(FdcReader *reader) { ++reader->state.openBranches; }

void FdcCloseBranch(FdcReader *reader) { --reader->state.openBranches; }

ElementList FdcBranch(FdcReader *reader, uint8_t key, Expr *id, uint32_t sum, ElementList items) {
  if (!reader->state.currentLink) {
    semanticError(reader, "Semantic assertion failed : branch outside of any node on");
    FreeExpr(id);
    FdcFreeList(items);
    return ElementList{};
  }
  // After an error the branch element is still built, so the listing stays whole, but it gets no
  // Branch payload and its id is freed.
  Element *e = NewParentElement(ELT_BRANCH, NestBranchStarts(items.first));
  if (inError(reader))
    FreeExpr(id);
  else
    e->payload =
        NewBranch(key, id, reader->state.currentTypes, sum, reader->state.currentLink, true);
  return FdcSingle(e);
}

ElementList FdcBranchStart(FdcReader *reader, uint8_t key, Expr *id, uint32_t sum) {
  if (reader->state.openBranches == 0) {
    semanticError(reader, "Semantic assertion failed : branch start outside of any branch on");
    FreeExpr(id);
    return ElementList{};
  }
  // A branch start inside a branch but outside any node has its id freed; the enclosing BRANCH
  // reports the error.
  Element *e = NewElement(ELT_BRANCH_START);
  // Outside any node the enclosing BRANCH reports the error when it closes.
  if (inError(reader) || !reader->state.currentLink)
    FreeExpr(id);
  else
    e->payload =
        NewBranch(key, id, reader->state.currentTypes, sum, reader->state.currentLink, true);
  return FdcSingle(e);
}

ElementList FdcNoBranch(ElementList items) {
  return FdcSingle(NewParentElement(ELT_NO_BRANCH, items.first));
}

// A text element with no text, marked so it is never coloured.
ElementList FdcUnreachable() { return FdcSingle(NewTextElement(nullptr, TEXT_NEVER_COLOURED)); }

ElementList FdcDecision(FdcReader *reader, Expr *types, Expr *outcomes, ElementList items) {
  Element *e = NewParentElement(ELT_DECISION, items.first);
  if (inError(reader)) {
    FreeExpr(types);
    FreeExpr(outcomes);
  } else {
    Decision *d =
        NewDecision(reader->state.currentTypes, types, outcomes, reader->state.currentLink);
    e->payload = d;
    // Only decisions with outcomes need their outcomes collected at statement end.
    if (d->outcomes) rememberListedDecision(reader, d);
  }
  return FdcSingle(e);
}

ElementList FdcShortcut(FdcReader *reader, uint8_t key, uint32_t number) {
  if (!reader->state.currentLink) {
    semanticError(reader, "Semantic assertion failed : shortcut outside of any node on");
    return ElementList{};
  }
  Shortcut *shortcut = CheckedNew<Shortcut>();
  shortcut->key = key;
  // The shortcut refers to its target by number, wrapped as an identifier expression.
  shortcut->ref = NewExpr(EXPR_ID, number, nullptr, nullptr);
  shortcut->link = reader->state.currentLink;
  Element *e = NewElement(ELT_SHORTCUT);
  e->payload = shortcut;
  return FdcSingle(e);
}

ElementList FdcAlt(FdcReader *reader, ElementList listing) {
  // Only one ALT may be open at a time; a second one before /ALT is an error and its listing is
  // freed.
  if (reader->state.pendingAlt) {
    semanticError(reader, "ALT and -ALT without corresponding /ALT on");
    FdcFreeList(listing);
    return ElementList{};
  }
  // The flag that pushColumn returns becomes the line-count mode for the alternative text; the
  // matching /ALT pops it back.
  reader->state.countLines = pushColumn(reader, reader->state.countLines);
  Element *alt = NewAltElement(listing.first);
  reader->state.pendingAlt = alt;
  return FdcSingle(alt);
}

ElementList FdcAltEnd(FdcReader *reader) {
  if (!reader->state.pendingAlt) {
    semanticError(reader, "/ALT without corresponding ALT and -ALT on");
    return ElementList{};
  }
  reader->state.countLines = popColumn(reader);
  reader->state.pendingAlt = nullptr;
  return FdcSingle(NewElement(ELT_ALT_END));
}

ElementList FdcCondition(ElementList listing) {
  return FdcSingle(NewParentElement(ELT_CONDITION, listing.first));
}

ElementList FdcBitCond(FdcReader *reader, ElementList result, ElementList conditionPrefix,
                       ElementList couplesPrefix, ElementList coupleSeparator,
                       ElementList vectorsHeader, ElementList vectorPrefix, PoolEntry *expression,
                       uint32_t base, uint8_t key, uint32_t conditionType, uint32_t vectorType,
                       ElementList conditions) {
  // Set even when nothing is expanded, so the Drik is marked as having a BITCOND.
  reader->state.hasBitCond = 1;
  const char *text = EntryText(expression);
  bool expand = reader->state.currentLink && !inError(reader);
  if (!expand) {
    // The expansion makes branches of the current node: outside any node it is the error of a
    // branch there. After an error only the refusal of its texts is still worth reporting.
    if (!reader->state.currentLink)
      semanticError(reader, "Semantic assertion failed : branch outside of any node on");
    else if (tooManyConditionTexts(text, conditions.first))
      semanticError(reader, "More condition texts than conditions in BITCOND on");
    for (ElementList l : {result, conditionPrefix, couplesPrefix, coupleSeparator, vectorsHeader,
                          vectorPrefix, conditions})
      FdcFreeList(l);
    return ElementList{};
  }
  BitCondStatus status = BITCOND_EXPANDED;
  Element *list =
      ParseBitCond(result.first, conditionPrefix.first, couplesPrefix.first, coupleSeparator.first,
                   vectorsHeader.first, vectorPrefix.first, text, base, key, conditionType,
                   vectorType, conditions.first, reader->state.currentTypes,
                   reader->state.currentLink, &status, reader->state.textCallback);
  // On refusal the partial expansion is freed and nothing is added to the listing.
  if (status == BITCOND_TOO_MANY_TEXTS) {
    semanticError(reader, "More condition texts than conditions in BITCOND on");
    FreeUnfinishedElementList(list);
    return ElementList{};
  }
  // The expansion is appended behind the result list: walking it costs what making it cost.
  return listOf(list);
}

void FdcStartPopupBody(FdcReader *reader) {
  reader->state.countLines = pushColumn(reader, reader->state.countLines);
}

void FdcEndPopupBody(FdcReader *reader) { reader->state.countLines = popColumn(reader); }

// The popup body is finished as a tree of its own. A popup whose head gives no LastTextId is an
// error, and the popup element is freed.
ElementList FdcPopup(FdcReader *reader, ElementList head, ElementList body) {
  Element *popup = NewParentElement(ELT_POPUP, head.first);
  Element *bodyElement = NewParentElement(ELT_POPUP_BODY, body.first);
  Popup *record = CheckedNew<Popup>();
  record->body = bodyElement;
  popup->payload = record;
  record->texts = FinishElementTree(bodyElement);
  record->lastTextId = PopupLastText(head.first);
  if (!record->lastTextId) {
    semanticError(reader, "No LastTextId in popup on");
    FreeUnfinishedElementList(popup);
    return ElementList{};
  }
  // The body element's payload points back at its popup element.
  bodyElement->payload = popup;
  return FdcSingle(popup);
}

ElementList FdcAnchor(FdcReader *reader, PoolEntry *name) {
  Link *link = reader->state.currentLink;
  if (!link) {
    semanticError(reader, "Semantic error : link outside of any node on");
    return ElementList{};
  }
  Element *e = NewParentElement(ELT_ANCHOR, NewTextElement(nullptr, TEXT_ANCHOR));
  LinkAnchor *anchor = CheckedNew<LinkAnchor>();
  anchor->id = name;
  anchor->line = reader->state.listingLine;
  anchor->link = link;
  // Anchors are pushed on the front of the link's list, newest first. Each keeps the listing line
  // where it was read.
  anchor->next = link->anchors;
  link->anchors = anchor;
  e->payload = anchor;
  return FdcSingle(e);
}

ElementList FdcJump(FdcReader *reader, PoolEntry *name, ElementList listing) {
  if (!reader->state.currentLink) {
    semanticError(reader, "Semantic error : jump outside of any node on");
    FdcFreeList(listing);
    return ElementList{};
  }
  Jump *jump = CheckedNew<Jump>();
  jump->id = name;
  jump->link = reader->state.currentLink;
  Element *e = NewParentElement(ELT_JUMP, listing.first);
  e->payload = jump;
  return FdcSingle(e);
}

ElementList FdcComment(ElementList listing) {
  return FdcSingle(NewParentElement(ELT_COMMENT, listing.first));
}

ExecErrorEntry *AddDeclaredExecErrors(ExecErrorEntry **list, ExecErrorEntry *declared) {
  // With no list slot, every declared entry is handed back as refused.
  if (!list) return declared;
  // At most 256 identifiers on each side.
  bool known[256] = {};
  ExecErrorEntry **end = list;
  for (; *end; end = &(*end)->next) known[(*end)->id] = true;
  ExecErrorEntry *refused = nullptr;
  ExecErrorEntry **refusedEnd = &refused;
  while (declared) {
    ExecErrorEntry *next = declared->next;
    declared->next = nullptr;
    // Identifiers repeated within declared are refused as well, since each accepted one is marked.
    // Example: list {1} and declared {1, 2, 2} append one 2 and refuse 1 and the second 2, both in
    // their given order.
    if (known[declared->id]) {
      *refusedEnd = declared;
      refusedEnd = &declared->next;
    } else {
      known[declared->id] = true;
      *end = declared;
      end = &declared->next;
    }
    declared = next;
  }
  return refused;
}
