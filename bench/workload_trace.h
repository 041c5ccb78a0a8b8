// The trace side of the workload generator: the coverage trace file that a run of the generated
// application's tests would write over the FDC files of the model.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "workload_fdc.h"

namespace workload {

// How the trace is drawn.
struct TraceOptions {
  uint64_t seed;       // the run's seed
  double hitFraction;  // probability that a hit entry is reached by some test
  uint32_t tests;      // test headers, 1 or more
  double testShare;    // probability that a reached entry is also reached by each other test
  bool counts;         // count-oriented tests (CO, and a count on every hit line)
};

// What was written.
struct TraceStats {
  uint64_t bytes = 0;     // size of the file
  uint64_t hitLines = 0;  // TP/TA/TB/TE lines
  uint64_t parts = 0;     // FT/DC blocks
};

// Writes the trace for the files (in file order) to stream. Every entry of every file is reached
// with probability hitFraction, by one test drawn at random and by each other test with
// probability testShare; the draws depend only on the seed, the file's index, the entry and
// the test.
TraceStats WriteTrace(std::FILE *stream, const std::vector<FileKeys> &files,
                      const TraceOptions &options);

// Appends a number in trace notation: hexadecimal digits, least significant first, lower case;
// "0" for zero.
void AppendTraceNumber(std::string *out, uint32_t value);

}  // namespace workload
