// The library's context: everything one analysis loads and computes, owned from its creation to
// its release. The operations on it (creating, loading, computing, navigating) come with it.
#pragma once

#include "alpha.h"
#include "tbs.h"
#include "tbs_records.h"
#include "vezodi_io.h"
#include "view.h"

struct TraceFile;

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
  TextCallback textCallback;           // display texts of the library's text ids; made current
};
