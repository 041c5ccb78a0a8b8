// The report model: what the collector reads from the library and every writer renders. The
// run-wide part (inputs, coverage types, totals, tests, one summary per file and element,
// warnings) lives for the whole run; a file's annotated listing (listing.h) is collected, handed
// to the writers and dropped one file at a time.
//
// Texts that come from the model's files are views into the library context's interned strings,
// which outlive the writers; the model never owns them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "classify.h"
#include "summary.h"

// Node kind of an element as text ("TRANSITION"), or "KIND_n" for a kind without a name.
std::string KindName(uint8_t kind);
// Class names as the JSON and the pages write them ("partiallyCovered") and as people read them
// ("partially covered").
const char *ClassKey(NodeClass nodeClass);
const char *ClassLabel(NodeClass nodeClass);
// Hit-class codes "TP", "TA", "TB", "TE"; "T?" for another value.
const char *HitClassCode(uint8_t hitClass);
// The HTML page of the file with this index in ReportModel::files: "f0001.html" for index 0.
std::string PageName(size_t index);
// Metric values the library cannot compute ("nan", "-nan", "inf") read "n/a".
bool IsUncomputedMetric(std::string_view text);

// One input file named on the command line or found in the FDC directory.
struct InputFile {
  std::string role;    // "fdc", "trace", "reviewed", "modified" or "colours"
  std::string path;    // as given (FDC files: directory + "/" + name)
  int64_t size = -1;   // bytes; -1 when the file cannot be examined
  int64_t mtime = -1;  // modification time in seconds since the epoch; -1 when unknown
  std::string status;  // "loaded", "failed", "duplicate", "redundant", "read"
  std::string reason;  // why a file failed or was dropped; empty otherwise
};

// One diagnostic the report passes on to the user.
struct Warning {
  std::string
      kind;  // "load", "duplicate", "redundant", "message", "execution", "tracePart", "list"
  std::string message;  // the text shown
};

// One test of the traces: the tests of the report's views.
struct TestInfo {
  std::string_view name;   // the test's name (its NT string, or trace path:line)
  std::string_view trace;  // the trace file that holds it
};

// One displayable metric value of the library's descriptor table.
struct MetricRow {
  std::string id;     // the label's message identifier ("VEZODI_MSG_VG")
  int index;          // the metric index it is read from (odd: subtree statistics)
  std::string label;  // readable label ("Cyclomatic number")
};

// A coverage point not reached.
struct MissedPoint {
  uint8_t hitClass;  // 0-3 (TP, TA, TB, TE)
  bool hasIndex;     // false for a point over other points (a condition's couples)
  uint32_t index;    // the point's number in its hit class
  uint32_t line;     // listing line where the point stands
};

// Where a resolved jump leads: a page and a listing line.
struct JumpTarget {
  int32_t file = -1;  // index of the target's file in ReportModel::files; -1 when unresolved
  uint32_t line = 0;  // listing line of the target element
};

// One model element (a child of a capsule file's top-level node).
struct ElementSummary {
  std::string_view name;     // the node's name
  std::string_view capsule;  // its top-level node's name cut before the first '.'
  uint8_t kind = 0;          // node kind (NODE_ constants of the library)
  NodeClass nodeClass = NodeClass::NotCovered;  // its class
  uint32_t line = 0;                            // listing line of the element
  ElementCounts counts;       // covered/total by the counts rule (before the class adjusts them)
  uint32_t covered = 0;       // covered as the class leaves it (the colour file's value)
  bool jumpFollowed = false;  // the jump rule followed a jump
  bool jumpNotFullyCovered = false;           // the code it leads to is not fully covered
  Counts jumpCounts;                          // the last counts read at the jump's target
  std::string_view jumpText;                  // the text of the jump's line
  JumpTarget jumpTarget;                      // where the jump leads
  bool hasVg = false;                         // the node has a cyclomatic number
  uint32_t vg = 0;                            // its cyclomatic number
  uint32_t firstTest = 0, testCount = 0;      // its tests in FileSummary::testRefs
  uint32_t firstMissed = 0, missedCount = 0;  // its points not reached in FileSummary::missed
  // Metric values the node has, packed: per value one byte (its row in ReportModel::metricRows),
  // the value as the library formats it without blanks, then a zero byte.
  std::string metrics;
};

// One instrumented source file (one loaded FDC statement): a page of the HTML report.
struct FileSummary {
  std::string_view fdcPath;     // the FDC file it was loaded from
  std::string_view sourceName;  // source file name as the FDC statement names it
  std::string_view sourceDir;   // source directory as the FDC statement names it
  std::string_view linkName;    // its (first) top-level node's name
  std::string_view capsule;     // that name cut before the first '.'
  uint32_t ft = 0, dc = 0;      // the file's keys
  std::string page;             // the HTML page's name: "f0001.html", ...
  bool countMode = false;       // its points carry counts (every trace part of it counts)
  std::vector<Counts> types;    // per coverage type (ReportModel::types) over its top-level nodes
  std::array<uint32_t, kNodeClasses> classes{};  // elements per class
  Counts covered;  // covered (as classes leave them) and total over its elements
  std::vector<ElementSummary> elements;  // in walk order
  std::vector<Counts> elementTypes;      // elements x types, element-major
  std::vector<uint32_t> testRefs;        // indexes into ReportModel::tests
  std::vector<MissedPoint> missed;       // points not reached, element by element

  const Counts &elementType(size_t element, size_t type) const {
    return elementTypes[element * types.size() + type];
  }
};

// An element worth testing next: its cyclomatic number times the share of its points not
// reached.
struct NextToTest {
  uint32_t file;     // index into ReportModel::files
  uint32_t element;  // index into that file's elements
  double score;      // cyclomatic number x share not reached
};

// The colours of a class in the colour scheme: two RGB triples as texts and as numbers.
struct ClassColours {
  std::array<std::string, 6> text;  // the colour table's six texts (first R G B, second R G B)
  std::array<int, 6> value{};       // each text as a number 0-255, or -1 when it is not one
};

// Everything the writers render.
struct ReportModel {
  std::string fdcDir;              // the FDC directory argument
  std::vector<InputFile> inputs;   // every input, FDC files in scan order
  std::vector<std::string> types;  // the coverage types offered at the root, in view order
  std::vector<Counts> typeTotals;  // per type, over every file
  std::array<uint32_t, kNodeClasses> classes{};  // elements per class
  Counts covered;                     // "Total covered": covered and total over every element
  std::vector<TestInfo> tests;        // the tests, in trace and file order
  std::vector<FileSummary> files;     // in load order
  std::vector<Warning> warnings;      // diagnostics, in the order found
  std::vector<MetricRow> metricRows;  // the library's metric descriptors
  std::array<ClassColours, kNodeClasses> colours;  // per class
  std::vector<NextToTest> nextToTest;              // best first
  int64_t newestTrace = 0;  // newest modification time of a loaded trace (seconds)
};
