// The FDC reader's construction: the state of the file being read, and what the grammar's actions
// call to build each statement's Drik and to report syntax and semantic errors.
//
// One reader (FdcReader) per file being read, passed to every step: FdcStartFile sets it up, the
// grammar's actions build, FdcFinishFile hands the Driks over or frees everything. Readers share
// nothing, so files are read at once on several threads. Ownership
// while parsing: a value on the parse stack (an element list, an expression, a checksum, type
// groups) belongs to the stack, which frees it when error recovery discards it; the reader state
// owns the statement's coverage types, its links and the pending metrics until the statement's
// Drik takes them, and the Driks made so far until FdcFinishFile. Once an error has been counted
// the file yields nothing: from then on the operations keep checking and reporting, but no
// longer call the model operations that could take an error alternative's made-up value
// (a null expression, type identifier 0) for an inconsistency of the model.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tbs.h"
#include "tree.h"

struct Arena;
struct ChecksumRecord;
struct CoverageType;
struct Decision;
struct CoverageTypeGroup;
struct Drik;
struct Element;
struct ExecErrorEntry;
struct Expr;
struct FdcScanner;
struct Link;
struct MetricEntry;
struct PoolEntry;
struct PoolRecent;
struct StringPool;

// A sibling list of elements with its last element, so that a list grows at its end without
// being walked. Both null for an empty list.
struct ElementList {
  Element *first;  // first element; owned by whoever holds the list
  Element *last;   // last element of the list
};

// The reader state of one FDC file.
struct FdcReaderState {
  CoverageTypeGroup *currentTypes;  // groups of the statement's SUMS clause; owned until its Drik
  ExecErrorEntry *execErrors;       // execution errors this file declares, in order; owned
  TextCallback textCallback;        // for BITCOND texts; null: the process-wide callback
  Link *firstTopLink;    // first link of the statement without parent nor previous sibling
  Link *currentLink;     // innermost node whose NODE has been read and whose /NODE has not
  Link *lastClosedLink;  // node last closed at the current level: previous sibling of the next
  int openBranches;      // BRANCH ... /BRANCH blocks whose sum is read and items not completed
  Element *pendingAlt;   // ELT_ALT element of an ALT ... -ALT still waiting for its /ALT
  MetricEntry *pendingMetrics;  // metrics of the node being opened; owned
  uint32_t listingLine;        // listing line counter: 1 at each statement, +1 per counted line end
  uint8_t countLines;          // 1 while line ends are counted; kept on the scanner's column stack
  uint8_t hasBitCond;          // 1 once a BITCOND has been read since the last Drik was made
  int errorCount;              // syntax and semantic errors reported in this file
  Drik *driks;                 // Driks made so far, newest first; owned
  Link **madeLinks;            // every link opened in the statement; owned until its Drik
  size_t madeLinkCount;        // entries of madeLinks in use
  size_t madeLinkCapacity;     // entries allocated at madeLinks
  int columnDepth;             // pairs this file has on the scanner's column stack
  Decision **listedDecisions;  // decisions of the statement with an outcome list; owned array
  size_t listedDecisionCount;  // entries of listedDecisions in use
  size_t listedDecisionCapacity;  // entries allocated at listedDecisions
};

// Everything the reading of one FDC file works with: the construction state, the file's scanner,
// AppendElements' memory of the lists it builds, and the pool and arena its records go to. Made
// for one file, used by one thread; the pool may be shared with readers on other threads.
struct FdcReader {
  FdcReaderState state;     // the construction state
  FdcScanner *scanner;      // the file's scanner; owned while the file is read
  AppendCache appendCache;  // the list appended to last, for this file's lists
  StringPool *pool;         // where names and texts are interned; null: the thread's current pool
  PoolRecent *recent;       // a table of recent entries of that pool for this thread, or null
  Arena *arena;             // where the file's records are made; null: the thread's current arena
};

// ---- The file

// Resets the reader's state for a new file: every field empty, countLines and listingLine 1.
// BITCOND texts come from textCallback (null: the process-wide callback).
void FdcStartFile(FdcReader *reader, TextCallback textCallback);
// Ends the file: frees what an unfinished statement left, then returns the Driks made (newest
// first, linked through next) when the parse ended normally and no error was counted, and hands
// the execution errors the file declared, in order, to *declared. Otherwise frees the Driks and
// the file's declarations, sets *declared to null and returns null: nothing of a failed file
// stays.
Drik *FdcFinishFile(FdcReader *reader, bool parsedNormally, ExecErrorEntry **declared);

// ---- Errors (VEZODI_MSG_SYNTAX_ERROR, each counted)

// "syntax error near", the current token's text ("<end-of-file>" when atEnd), the position.
void FdcSyntaxError(FdcReader *reader, bool atEnd);
// "yacc stack overflow", then as FdcSyntaxError; the end of input when the scanner returned it.
void FdcStackOverflow(FdcReader *reader);

// ---- Statement header

// ENCODING: later strings and texts of the file are decoded with that codec (when one exists).
void FdcSetEncoding(FdcReader *reader, PoolEntry *name);
// Raw strings on or off around the string of a SRC or DIR clause.
void FdcRawStrings(FdcReader *reader, bool on);
// A type declaration: its declared text and its sum expression (null for a label type).
CoverageType *FdcTypeDecl(PoolEntry *text, Expr *sum);
// Frees a type that no group holds yet.
void FdcFreeTypeDecl(CoverageType *type);
// Starts a group with its first type. While a group is being read its types stand in reverse
// order; FdcTypeGroup puts them in declaration order.
CoverageTypeGroup *FdcNewTypeGroup(CoverageType *type);
CoverageTypeGroup *FdcAddType(CoverageTypeGroup *group, CoverageType *type);
CoverageTypeGroup *FdcTypeGroup(CoverageTypeGroup *group);
// Puts a group before the groups read so far (which stand in reverse order).
CoverageTypeGroup *FdcAddTypeGroup(CoverageTypeGroup *reversed, CoverageTypeGroup *group);
// SUMS, or its absence (null): the statement's types, given in reverse order.
void FdcSetTypes(FdcReader *reader, CoverageTypeGroup *reversed);
// ERRORS: the low 8 bits of number name an execution error; a new identifier is appended to
// the context's list with its name, a known one is left as it is.
void FdcErrorDecl(FdcReader *reader, uint32_t number, PoolEntry *name);

// ---- Statement end

// "/RIK" and its line end: with no error counted in the file, makes the statement's Drik from
// its header, types, links and items (the checksum is freed), collects the outcome branches of
// its decisions with an outcome list (their links are complete now, and their branches still
// indexed) and puts it first among the file's Driks; otherwise frees what the statement made.
// Then resets the per-statement fields.
void FdcEndStatement(FdcReader *reader, PoolEntry *encoding, PoolEntry *token, PoolEntry *source,
                     PoolEntry *directory, uint32_t date, ChecksumRecord *checksum,
                     ElementList items);
// The error alternative of a statement: frees what the statement made and resets the
// per-statement fields.
void FdcStatementError(FdcReader *reader);

// ---- Nodes

// Before a node's metrics: drops metrics that a node header broken by a syntax error left.
void FdcStartMetrics(FdcReader *reader);
// A metric clause of the node being opened (AddBaseMetric: twice the same is an internal error).
void FdcMetric(FdcReader *reader, int index, void *record);
// A node whose metrics have been read: a new link under the current one.
void FdcStartNode(FdcReader *reader, uint8_t kind, PoolEntry *name);
// A node whose items have been read: back to its parent.
void FdcEndNode(FdcReader *reader);

// ---- Items

ElementList FdcSingle(Element *element);
// The two lists one after the other.
ElementList FdcAppend(ElementList list, ElementList more);
// A listing text or line end (a counted line end advances listingLine).
ElementList FdcText(FdcReader *reader, PoolEntry *text, bool lineEnd);

// BRANCH ... /BRANCH: its sum read, its items read.
void FdcOpenBranch(FdcReader *reader);
void FdcCloseBranch(FdcReader *reader);
ElementList FdcBranch(FdcReader *reader, uint8_t key, Expr *id, uint32_t sum, ElementList items);
ElementList FdcBranchStart(FdcReader *reader, uint8_t key, Expr *id, uint32_t sum);
ElementList FdcNoBranch(ElementList items);
ElementList FdcUnreachable();
ElementList FdcDecision(FdcReader *reader, Expr *types, Expr *outcomes, ElementList items);
ElementList FdcShortcut(FdcReader *reader, uint8_t key, uint32_t number);
// ALT [listing] -ALT, and /ALT.
ElementList FdcAlt(FdcReader *reader, ElementList listing);
ElementList FdcAltEnd(FdcReader *reader);
// One condition text of a BITCOND.
ElementList FdcCondition(ElementList listing);
ElementList FdcBitCond(FdcReader *reader, ElementList result, ElementList conditionPrefix,
                       ElementList couplesPrefix, ElementList coupleSeparator,
                       ElementList vectorsHeader, ElementList vectorPrefix, PoolEntry *expression,
                       uint32_t base, uint8_t key, uint32_t conditionType, uint32_t vectorType,
                       ElementList conditions);
// POPUP head -POPUP body /POPUP: the body's start (after -POPUP) and end (before /POPUP).
void FdcStartPopupBody(FdcReader *reader);
void FdcEndPopupBody(FdcReader *reader);
ElementList FdcPopup(FdcReader *reader, ElementList head, ElementList body);
ElementList FdcAnchor(FdcReader *reader, PoolEntry *name);
ElementList FdcJump(FdcReader *reader, PoolEntry *name, ElementList listing);
ElementList FdcComment(ElementList listing);
// Frees a list that no element holds (error recovery, refused constructs).
void FdcFreeList(ElementList list);
