// What the run keeps for its whole length and shares with the analysis: the output streams, the
// FDC file count, the coverage sums and the library context.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct Context;

// The run's state: one instance, owned by the entry point.
struct RunState {
  FILE *colourFile = nullptr;          // the colour file (argument 3), open from its creation to the end
  FILE *reviewedFile = nullptr;        // "reviewed.tio", when the lists are in use
  FILE *modifiedFile = nullptr;        // "modified.tio", when the lists are in use
  int fdcCount = 0;                    // "*.fdc" entries found by the scan; the exit status
  uint32_t coveredSum = 0;             // covered points over all links
  uint32_t totalSum = 0;               // points over all links
  bool reviewedHeaderPending = true;   // the trace header is still to be written to reviewed.tio
  bool modifiedHeaderPending = true;   // the same for modified.tio
  std::string syncPath;                // FDC directory + "/qxcovsync.cov"
  FILE *syncFile = nullptr;            // the sync file, open from the analysis's start to the end
  Context *context = nullptr;          // the library context, from StartAnalysis to its end
};

// Prints a message on standard output and writes the same bytes to the sync file, if open.
void PrintAndSync(RunState &run, const std::string &bytes);
