// The library's context: everything one analysis loads and computes, owned from its creation to
// its release. The operations on it (creating, loading, computing, navigating) come with it.
//
// Threads. The operations on one context are called one at a time, from one thread at a time (the
// calling thread). An operation may use worker threads of its own (LoadFiles, PrepareView and the
// root's count query, up to the context's jobs) and joins them before it returns; the message
// callback and the observer of LoadFiles are only called on the calling thread, the BITCOND text
// callback also on the workers (it must be safe to call from several threads at once).
//
// Who writes the records. A Drik and everything under it are written by the one reader that reads
// its file, and are then fixed once ComputeCoverage has run, except for what belongs to a view:
// the Drik's markedView, its branches' hits, flags (BRANCH_SELECTED) and colour, its links' count
// cells and its texts' colour states, which the thread bringing that Drik up to date for a view
// writes (one thread per Drik at a time). The root's count cells, the context's lists, types,
// views and its C++ state are the calling thread's.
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
  Arena *arena;   // the storage of every record above and of the context itself; released whole
  uint32_t jobs;  // threads its operations may use, the calling thread included; 1 at creation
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

// How many threads the context's operations may use, the calling thread included (1 at
// creation: everything on the calling thread). Values above MAX_JOBS are taken as MAX_JOBS.
// Internal errors: "Null context", "Bad job count" for 0.
void SetJobs(Context *context, unsigned jobs);

// Loads one file, telling FDC and trace files apart by their first line. Returns LOAD_FDC,
// LOAD_TRACE or one of the failures (vezodi_io.h). Problems inside a file are reported by its
// reader. Loading after ComputeCoverage is the internal error "Load after computation". The same
// as LoadFiles with this one file.
int LoadFile(Context *context, const char *path);

// What LoadFiles tells its caller about each file, on the calling thread, in the order of the
// paths. Either function may be null.
struct LoadObserver {
  // The file's turn has come: called before any message of the file is sent.
  void (*starting)(void *data, size_t index, const char *path);
  // The file is loaded, with what LoadFile would have returned for it.
  void (*loaded)(void *data, size_t index, const char *path, int result);
  void *data;  // handed to both
};

// Loads the files in the order given, as count calls of LoadFile would, with the observer told
// about each (null: no observer): the context, every message (the same, in the same order, each
// between the file's starting and loaded), the results and the run's ending (the first one a
// file of the order meets) are those of loading one file after the other. FDC files are read on
// up to the context's jobs worker threads, a few files ahead of the one whose turn it is, and
// joined to the context on the calling thread when their turn comes; a trace file among them is
// read on the calling thread in its turn (opened again then, when a worker met it). "Null
// context", "Load after computation" as for LoadFile.
void LoadFiles(Context *context, const char *const *paths, size_t count,
               const LoadObserver *observer);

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
// Brings every Drik up to date for the view at once, on up to the context's jobs threads, as the
// first count query on each would have done (the root's count query does it too). Nothing is said
// here: what bringing a Drik up to date says, and the run's ending it meets, are kept with the
// Drik and said when it is queried in the view, as they would have been without this call.
// Returns whether no Drik keeps anything to say in the view: queries in it then say nothing
// (short of an internal error), and may be made for different Driks on different threads at
// once, each Drik's links and texts on one thread, other Driks' counts and jump targets read.
bool PrepareView(Context *context, View *view);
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
