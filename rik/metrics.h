// Base metrics of a node (VG, INST, LINES, HALS) kept as index-sorted lists on each link, their
// accumulation up the tree into subtree statistics, and the descriptor table that formats them.
//
// A link owns its metric list, and the list owns its entries and their records (FreeMetrics).
// Even indices hold a node's own record as the FDC file gives it; odd indices hold statistics over
// the link's whole subtree, the link itself included, made when the coverage is computed:
// AccumulateMetrics for every Drik first, then CalculMetricsPass2 once from the root. Each record
// of a subtree is counted exactly once in the statistics of every one of its ancestors.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

struct Link;
struct Drik;

// One entry of a metric list, sorted by index, at most one per index.
struct MetricEntry {
  int index;          // metric index 0-7 (even: a node's own record; odd: subtree statistics)
  void *record;       // the record of that index; owned by the list
  MetricEntry *next;  // next entry, higher index; null at the end
};

// Metric indices (MetricEntry::index) and the record each one holds.
constexpr int METRIC_VG = 0;           // VgRecord, from a "VG" clause
constexpr int METRIC_VG_STATS = 1;     // VgStatistics, accumulated
constexpr int METRIC_INST = 2;         // InstRecord, from an "INST" clause
constexpr int METRIC_INST_STATS = 3;   // InstStatistics, accumulated
constexpr int METRIC_LINES = 4;        // LinesRecord, from a "LINES" clause
constexpr int METRIC_LINES_STATS = 5;  // LinesStatistics, accumulated
constexpr int METRIC_HALS = 6;         // HalsRecord, from a "HALS" clause
constexpr int METRIC_HALS_STATS = 7;   // HalsStatistics, accumulated
constexpr int METRIC_COUNT = 8;        // number of metric indices

// Cyclomatic number of one node.
struct VgRecord {
  uint32_t vg;  // cyclomatic number
};

// Cyclomatic numbers over a subtree.
struct VgStatistics {
  uint32_t count;           // number of VG records counted
  uint32_t sum;             // sum of their cyclomatic numbers
  float mean;               // sum / count
  uint32_t max;             // greatest cyclomatic number
  Link *maxLink;            // the link that has it; null while none
  float standardDeviation;  // population standard deviation, set by CalculMetricsPass2
};

// Instruction count and nesting of one node.
struct InstRecord {
  uint32_t instructions;  // number of instructions
  uint32_t nesting;       // deepest nesting of control structures
};

// Instruction counts over a subtree.
struct InstStatistics {
  uint32_t instructionsSum;   // sum of the instruction counts
  uint32_t maxInstructions;   // greatest instruction count
  Link *maxInstructionsLink;  // the link that has it; null while none
  uint32_t maxNesting;        // deepest nesting
  Link *maxNestingLink;       // the link that has it; null while none
};

// Line counts of one node.
struct LinesRecord {
  uint32_t total;             // all lines
  uint32_t source;            // lines with source only
  uint32_t sourceAndComment;  // lines with source and a comment
  uint32_t comment;           // lines with a comment only
  uint32_t empty;             // empty lines
  uint32_t sourceTotal;       // source + sourceAndComment
  uint32_t commentTotal;      // sourceAndComment + comment
  float commentRate;          // commentTotal * 100 / total, in percent
  uint32_t comments;          // number of comments
};

// Line counts over a subtree: the sums of the nine record fields, then the extremes.
struct LinesStatistics {
  uint32_t total;             // sum of total
  uint32_t source;            // sum of source
  uint32_t sourceAndComment;  // sum of sourceAndComment
  uint32_t comment;           // sum of comment
  uint32_t empty;             // sum of empty
  uint32_t sourceTotal;       // sum of sourceTotal
  uint32_t commentTotal;      // sum of commentTotal
  float commentRate;          // commentTotal * 100 / total of the sums
  uint32_t comments;          // sum of comments
  uint32_t maxTotal;          // greatest total folded in
  Link *maxTotalLink;         // the link it was folded from; null while none
  uint32_t maxSourceTotal;    // greatest sourceTotal folded in
  Link *maxSourceTotalLink;   // the link it was folded from; null while none
  float minCommentRate;       // smallest comment rate folded in; LINES_NO_MIN_RATE while none
  Link *minCommentRateLink;   // the link it was folded from; null while none
};

// Halstead counts of one node and the measures derived from them.
struct HalsRecord {
  uint32_t n1;            // distinct operators
  uint32_t n2;            // distinct operands
  uint32_t N1;            // total operators
  uint32_t N2;            // total operands
  uint32_t vocabulary;    // n1 + n2; computed when the record is accumulated
  uint32_t length;        // N1 + N2; computed when the record is accumulated
  float volume;           // length * log2(vocabulary)
  float difficulty;       // n1 * 0.5 * N2 / n2
  float effort;           // volume * difficulty
  float estimatedErrors;  // volume / 3000
};

// Halstead effort over a subtree.
struct HalsStatistics {
  float maxEffort;      // greatest effort of one node
  Link *maxEffortLink;  // the link that has it; null while none
  float effortSum;      // sum of the efforts
};

// Initial minCommentRate of LINES statistics: 3.40282e38, bit pattern 0x7F7FFFEE.
inline constexpr float LINES_NO_MIN_RATE = std::bit_cast<float>(uint32_t{0x7F7FFFEE});

// Inserts an entry for index into *slot before the first entry with a greater index and returns
// it; the list takes the record. An entry with the same index already there is the internal
// error "AddBaseMetric() : don't use twice the same metric for one node !".
MetricEntry *AddBaseMetric(MetricEntry **slot, int index, void *record);

// The entry of the given index in a list, or null.
MetricEntry *FindMetric(MetricEntry *list, int index);
// The record of the given index in a list, or null.
void *GetMetricRecord(MetricEntry *list, int index);

// Record makers of the FDC clauses; each returns a new record for the caller to add.
// "VG" = vg.
VgRecord *NewVgRecord(uint32_t vg);
// "INST" = instructions, nesting.
InstRecord *NewInstRecord(uint32_t instructions, uint32_t nesting);
// "LINES" = a, b, c, d, e, f: total a, source b, sourceAndComment c, comment d, empty e,
// comments f; the totals and the comment rate are derived at once.
LinesRecord *NewLinesRecord(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f);
// "HALS" = n1, n2, N1, N2; the measures stay zero until the record is accumulated.
HalsRecord *NewHalsRecord(uint32_t n1, uint32_t n2, uint32_t N1, uint32_t N2);

// Fills the derived Halstead measures of a record from its four counts, in single precision.
// Zero counts give non-finite values, without a message.
void ComputeHalsteadMeasures(HalsRecord *record);

// Accumulates the subtree of link bottom-up: every link below it into its parent's list, then
// link itself into *target (AddLinkMetrics). Children are visited in order (first child, then
// GetLinkNext). The walk keeps its own stack: any nesting depth is handled.
void AccumulateMetrics(Link *link, MetricEntry **target);
// The per-file part of computing the coverage: AccumulateMetrics on every top-level link of the
// Drik, with the root link's list as target.
void AccumulateDrikMetrics(Drik *drik, MetricEntry **rootList);
// Folds one link into a target list: each of the link's records and statistics goes into the
// target's statistics of the same metric, created when absent. A link that has statistics of a
// metric gets its own record folded into them first, and passes only the statistics on, so that
// its record is counted once.
void AddLinkMetrics(MetricEntry **target, Link *link);
// Sets the standard deviation of every VG statistics at link and below (children through first
// child and GetLinkNext, so from the root across all Driks). Null link: internal error "No link in
// CalculMetricsPass2()"; VG statistics with a zero count: "No card in CalculMetricsPass2().".
// One pass over the subtree, with its own stack.
void CalculMetricsPass2(Link *link);

// Frees every record and entry of the list; null is accepted.
void FreeMetrics(MetricEntry *list);

// Writes the value of one descriptor row from a metric list, or "not computed" when the list has
// no entry of the row's index. halsteadParameter divides Halstead efforts into seconds.
using MetricFormatter = std::string (*)(MetricEntry *list, float halsteadParameter);
// The link where an extreme value was found, or null (also when not computed).
using MetricExtremeLink = Link *(*)(MetricEntry *list);

// One displayable metric value.
struct MetricDescriptor {
  const char *label;              // message identifier of the value's label
  int index;                      // metric index the value is read from
  const char *title;              // message identifier of the group's title; null for none
  MetricFormatter format;         // writes the value
  MetricExtremeLink extremeLink;  // for maxima and minima, the link of the extreme; else null
};

// The descriptor table, in display order.
extern const MetricDescriptor kMetricDescriptors[];
extern const size_t kMetricDescriptorCount;

// Seconds of a Halstead effort: effort / halsteadParameter truncated to an unsigned integer
// (NaN and negative give 0, values beyond the 32-bit range give 4294967295).
uint32_t HalsteadSeconds(float effort, float halsteadParameter);
// A duration, minutes rounded up (a full 60 carries into the hour): "%8lumin" under an hour,
// "%8luhrs %02lumin" from 1 to 9 hours, "%8luhrs" from 10 hours.
std::string FormatDuration(uint32_t seconds);
