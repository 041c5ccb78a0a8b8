// The command line of tinctor-report, read with QCommandLineParser: the inputs, the outputs, the
// thresholds and --quiet; --help and --version are answered there.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "collect.h"

// A --fail-under threshold: the total ("Total covered") or one coverage type.
struct Threshold {
  std::string type;  // the coverage type's name; empty for the total
  double percent;    // the lowest rate that passes, 0 to 100
};

struct Options {
  ReportInputs inputs;                // FDC directory, traces, lists, colours
  std::string html;                   // --html DIR; empty for none
  std::string json;                   // --json FILE or "-"; empty for none
  std::string cobertura;              // --cobertura FILE; empty for none
  std::vector<Threshold> thresholds;  // --fail-under, in order
  bool quiet = false;                 // --quiet
};

// Exit statuses of the program.
constexpr int kExitSuccess = 0;  // the report was written
constexpr int kExitBelow = 1;    // a rate is below a --fail-under threshold
constexpr int kExitUsage = 2;    // the command line is wrong
constexpr int kExitInput = 3;    // an input cannot be read or an output cannot be written

// Reads the arguments (the program's name first). Returns -1 with the options filled when the
// run goes on; otherwise the exit status after --help or --version (0, text on standard output)
// or a usage error (2, said on standard error).
int ParseOptions(const std::vector<std::string> &arguments, Options &options);
