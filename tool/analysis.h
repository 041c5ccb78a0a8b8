// The analysis operations that the run calls at fixed points: start (callback and context),
// one call per FDC file found, and the run over the trace file that writes the report.
#pragma once

#include "runstate.h"

// Installs the driver's message callback and creates the library context.
void StartAnalysis(RunState &run);
// Loads one FDC file into the context.
void AddFdcFile(RunState &run, const char *path);
// Loads the trace file, computes, classifies every element and writes the report and totals.
void RunAnalysis(RunState &run, const char *tracePath);
// Frees the context if the analysis did not run to its end (no FDC file was found).
void EndAnalysis(RunState &run);
