// The analysis operations that the run calls at fixed points: start (callback and context),
// one call per FDC file found, and the run over the trace file that writes the report.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runstate.h"

// Installs the driver's message callback and creates the library context, with the number of
// threads TINCTOR_JOBS asks for (jobs.h).
void StartAnalysis(RunState &run);
// Loads the FDC files into the context, in order, as loading them one after the other would (the
// library reads them on its threads): announce(path) is called before each file's messages, and
// each file is counted once it is loaded.
void AddFdcFiles(RunState &run, const std::vector<std::string> &paths,
                 const std::function<void(const std::string &)> &announce);
// Loads the trace file, computes, classifies every element and writes the report and totals.
void RunAnalysis(RunState &run, const char *tracePath);
// Frees the context if the analysis did not run to its end (no FDC file was found).
void EndAnalysis(RunState &run);
