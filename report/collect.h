// The collector: the only part of the report that talks to the coverage library. It reads the
// colours and list files (read only), loads the FDC files and traces into one context with a
// test per test header, computes, and fills the report model file by file, handing each file's
// listing to the writers as soon as it is read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "listing.h"
#include "model.h"

// The inputs as the command line names them.
struct ReportInputs {
  std::string fdcDir;                                  // directory scanned for "*.fdc" files
  std::vector<std::string> traces;                     // trace files, in order
  std::vector<std::pair<std::string, uint8_t>> lists;  // list files with LIST_REVIEWED/MODIFIED
  std::string colours;                                 // colours file; empty for the defaults
};

// Receives each file once its summary is complete (model.files[file]) with its listing; returns
// false to stop the run (an output could not be written). The sink may take the listing's
// contents by swapping them with another listing's (whose contents the collector then clears
// and reuses). model.files holds room for every file from the first call on, so a reference to
// an element stays valid while later files are collected.
using FileSink = std::function<bool(const ReportModel &model, size_t file, FileListing &)>;

struct CollectorState;

class Collector {
 public:
  Collector();
  ~Collector();
  Collector(const Collector &) = delete;
  Collector &operator=(const Collector &) = delete;

  // Reads the colours and lists, loads every FDC file and trace, and computes the coverage.
  // Returns true, or false after an input error was said (nothing usable was loaded, or an
  // input named on the command line could not be read).
  bool load(const ReportInputs &inputs, ReportModel &model);
  // Fills the model file by file, in load order, calling sink after each; then the totals, the
  // diagnostics about the lists and the elements to test next. False when the sink stopped.
  bool collect(ReportModel &model, const FileSink &sink);

 private:
  std::unique_ptr<CollectorState> state_;
};
