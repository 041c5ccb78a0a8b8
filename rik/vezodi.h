// The library's context: everything one analysis loads and computes, owned from its creation to
// its release. The operations on it (creating, loading, computing, navigating) come with it.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "alpha.h"
#include "tbs.h"
#include "tbs_records.h"
#include "vezodi_io.h"
#include "view.h"

struct Arena;
struct TraceFile;
struct Test;
struct LibraryState;

// One analysis: its string pool, the root of the coverage tree, the loaded files and views.
struct Context {
  StringPool *pool;         // interned strings of the context; owned, current while it works
  Link root;                // root link: kind 0, name "Root"; its cells hold the totals
  float halsteadParameter;  // 18.0; read by the metrics
  CoverageTypeGroup *coverageTypes;    // context-level types merged from every Drik; owned
  Drik *firstDrik;                     // first loaded Drik (load order); owned
  Drik *lastDrik;                      // last loaded Drik
  TraceFile *firstTraceFile;           // first loaded trace file (load order); owned
  TraceFile *lastTraceFile;            // last loaded trace file
  ExecErrorEntry *declaredExecErrors;  // identifiers declared by FDC files, in order; owned
  ExecErrorEntry *reportedExecErrors;  // errors reported by trace files, newest first; owned
  ViewGest views;                      // the open views
  CountModeState countMode;            // whether the traces hold counts
  TextCallback textCallback;  // BITCOND display texts of this context's files; null: process-wide
  LibraryState *state;        // loading and navigation indexes beside the records; owned
  uint8_t traceTestMode;      // TRACE_TESTS_SHARED (0 at creation) or TRACE_TESTS_SEPARATE
  Arena *arena;  // the storage of every record above and of the context itself; released whole
};

// How trace files are read into tests (Context::traceTestMode).
constexpr uint8_t TRACE_TESTS_SHARED = 0;  // every test header joins the context's one shared test
constexpr uint8_t TRACE_TESTS_SEPARATE = 1;  // every test header starts a test of its own

// Chooses how the context's trace files are read into tests; the default is
// TRACE_TESTS_SHARED. Internal errors: "Null context", "Bad trace test mode" for another value,
// "Trace test mode set after loading" once a trace file is loaded.
void SetTraceTestMode(Context *context, uint8_t mode);

// Creates a context: installs the out-of-memory handler and the tool identity ("Quorix",
// "D-AZE"), makes its string pool current, sets the root link and the metrics parameter. The
// context's records, the context included, live in its own arena, which each operation on the
// context makes current while it runs.
Context *CreateContext();

// Loads one file, telling FDC and trace files apart by their first line. Returns LOAD_FDC,
// LOAD_TRACE or one of the failures (vezodi_io.h). Problems inside a file are reported by its
// reader. Loading after ComputeCoverage is the internal error "Load after computation".
int LoadFile(Context *context, const char *path);

// What the first line of the file at path makes it, by the rules LoadFile tells files apart with,
// without loading it: LOAD_FDC, LOAD_OLD_FDC, LOAD_TRACE or LOAD_UNKNOWN_FORMAT; LOAD_CANNOT_OPEN
// or LOAD_READ_FAILED when the line cannot be read. Takes no context and reports nothing.
int ProbeFileKind(const char *path);

// Joins the loaded files once: reports execution errors, drops redundant Driks, merges coverage
// types, resolves decisions and jumps, accumulates metrics, makes top-level names unique and
// joins trace parts to their Driks. A second call is "Coverage already computed".
void ComputeCoverage(Context *context);

// Frees everything the context owns, views left open included: its arena goes whole.
void FreeContext(Context *context);

// Views: the smallest free index, selecting every coverage type with a shortcut and every test.
View *MakeView(Context *context);
void ReleaseView(Context *context, View *view);
// A view of the same coverage types as MakeView's in which exactly the given test counts. It is
// meant for counts: a file's listing is coloured for it only when GetFirstText asks for its
// texts. Internal errors: "Null context", "Null test", "Test not in context".
View *MakeTestView(Context *context, Test *test);

// Navigation. Every operation checks its pointers first and reports a null one as an internal
// error ("Null context", "Null view", "Null node", "Null name", "Null coverage", "Null text").
Link *GetRootLink(Context *context);
Link *GetFirstChild(Link *link);
Link *GetNextLink(Link *link);
uint8_t GetLinkKind(Link *link);
uint32_t GetLinkLine(Link *link);
QString GetLinkName(Link *link);
QString GetFileLinkName(Link *link, uint32_t *ft, uint32_t *dc);
CoverageType *GetFirstCoverageType(Context *context, View *view, Link *link);
CoverageType *GetNextCoverageType(Context *context, CoverageType *type, View *view, Link *link);
QString GetCoverageTypeName(CoverageType *type);
void GetCounts(CoverageType *type, Link *link, uint32_t *reached, uint32_t *total);
float GetRate(CoverageType *type, Link *link);
// " %5.01f%% (%lu/%lu)" with the rate, reached and total, or "none" for a link without points.
std::string GetRateText(CoverageType *type, Link *link);
int GetSimplePoint(Link *link, uint32_t n, uint8_t *hitClass, uint32_t *point);
Text *GetFirstText(Context *context, View *view, Link *link);
Text *GetTextOfLine(Text *text, uint32_t n);
QString GetTextContent(Text *text);
uint8_t GetTextState(Text *text);
Link *GetJumpTarget(Text *text);

// The rate of reached out of total in percent with one decimal, never 100.0 or 0.0 unless
// exact; -1.0 when total is 0.
float RateOf(uint32_t reached, uint32_t total);
