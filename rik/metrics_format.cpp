// The metric descriptor table: one row per displayable value with its label and title message
// identifiers, its formatter and, for extremes, the link where the extreme was found.
#include <cstdarg>
#include <cstdio>

#include "metrics.h"

namespace {

// Returned by every formatter when the list has no entry of the row's index, including when the
// list itself is null.
const char kNotComputed[] = "not computed";

// One value printed with a C format. The widest value, a float near 3.4e38 with two decimals,
// takes 43 characters.
__attribute__((format(printf, 1, 2))) std::string printed(const char *format, ...) {
  // vsnprintf always ends the text inside the 64 bytes and cuts anything longer, so building the
  // string from buffer never reads past it.
  char buffer[64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// The record type, index and field are fixed at compile time, so each table row gets its own plain
// function matching MetricFormatter. The float argument is ignored here.
template <typename Record, int Index, uint32_t Record::*Field>
std::string countValue(MetricEntry *list, float) {
  auto *r = static_cast<Record *>(GetMetricRecord(list, Index));
  if (!r) return kNotComputed;
  // The cast to unsigned long matches %lu whatever type uint32_t is; %8lu right-aligns counts to
  // eight columns.
  return printed("%8lu", static_cast<unsigned long>(r->*Field));
}

template <typename Record, int Index, float Record::*Field>
std::string realValue(MetricEntry *list, float) {
  auto *r = static_cast<Record *>(GetMetricRecord(list, Index));
  if (!r) return kNotComputed;
  // Floats go through double, as variadic arguments do in any case; %11.2f keeps real values
  // aligned with the counts.
  return printed("%11.2f", static_cast<double>(r->*Field));
}

template <typename Record, int Index, float Record::*Field>
std::string percentValue(MetricEntry *list, float) {
  auto *r = static_cast<Record *>(GetMetricRecord(list, Index));
  if (!r) return kNotComputed;
  // The doubled percent sign prints one literal '%' after the value, so a rate of 12.5 shows as "
  // 12.50%".
  return printed("%11.2f%%", static_cast<double>(r->*Field));
}

template <typename Record, int Index, float Record::*Field>
std::string durationValue(MetricEntry *list, float halsteadParameter) {
  auto *r = static_cast<Record *>(GetMetricRecord(list, Index));
  if (!r) return kNotComputed;
  return FormatDuration(HalsteadSeconds(r->*Field, halsteadParameter));
}

template <typename Record, int Index, Link *Record::*Field>
Link *extremeLink(MetricEntry *list) {
  auto *r = static_cast<Record *>(GetMetricRecord(list, Index));
  // Null both when the list has no statistics of this index and when the statistics have not yet
  // found an extreme link.
  return r ? r->*Field : nullptr;
}

using VG = VgRecord;
using VGS = VgStatistics;
using IN = InstRecord;
using INS = InstStatistics;
using LN = LinesRecord;
using LNS = LinesStatistics;
using HS = HalsRecord;
using HSS = HalsStatistics;
// Short aliases that keep each table row on one or two lines.
constexpr int VGi = METRIC_VG, VGSi = METRIC_VG_STATS, INi = METRIC_INST, INSi = METRIC_INST_STATS;
constexpr int LNi = METRIC_LINES, LNSi = METRIC_LINES_STATS, HSi = METRIC_HALS;
constexpr int HSSi = METRIC_HALS_STATS;

// Title identifiers shared by every row of a group; rows with a null title show the node's own VG
// and INST values without a group heading.
const char kVgTitle[] = "VEZODI_MSG_VG_TITLE";
const char kInstTitle[] = "VEZODI_MSG_INST_TITLE";
const char kLinesTitle[] = "VEZODI_MSG_LINES_TITLE";
const char kHalsTitle[] = "VEZODI_MSG_HALSTEAD_TITLE";

}  // namespace

// Rows are shown in this order. The same label identifier can appear on a record row (even index)
// and a statistics row (odd index); the index decides which entry of the list is read.
const MetricDescriptor kMetricDescriptors[] = {
    {"VEZODI_MSG_VG", VGi, nullptr, countValue<VG, VGi, &VG::vg>, nullptr},
    {"VEZODI_MSG_VG_SUM", VGSi, kVgTitle, countValue<VGS, VGSi, &VGS::sum>, nullptr},
    {"VEZODI_MSG_VG_MEAN", VGSi, kVgTitle, realValue<VGS, VGSi, &VGS::mean>, nullptr},
    {"VEZODI_MSG_VG_MAX", VGSi, kVgTitle, countValue<VGS, VGSi, &VGS::max>,
     extremeLink<VGS, VGSi, &VGS::maxLink>},
    {"VEZODI_MSG_VG_SD", VGSi, kVgTitle, realValue<VGS, VGSi, &VGS::standardDeviation>, nullptr},
    {"VEZODI_MSG_NB_INST", INi, nullptr, countValue<IN, INi, &IN::instructions>, nullptr},
    {"VEZODI_MSG_MAX_IMBR", INi, nullptr, countValue<IN, INi, &IN::nesting>, nullptr},
    {"VEZODI_MSG_NB_INST_SUM", INSi, kInstTitle, countValue<INS, INSi, &INS::instructionsSum>,
     nullptr},
    {"VEZODI_MSG_MAX_INST", INSi, kInstTitle, countValue<INS, INSi, &INS::maxInstructions>,
     extremeLink<INS, INSi, &INS::maxInstructionsLink>},
    {"VEZODI_MSG_MAX_IMBR", INSi, kInstTitle, countValue<INS, INSi, &INS::maxNesting>,
     extremeLink<INS, INSi, &INS::maxNestingLink>},
    {"VEZODI_MSG_TOTAL", LNi, kLinesTitle, countValue<LN, LNi, &LN::total>, nullptr},
    {"VEZODI_MSG_SRC", LNi, kLinesTitle, countValue<LN, LNi, &LN::source>, nullptr},
    {"VEZODI_MSG_SRC_COMMENT", LNi, kLinesTitle, countValue<LN, LNi, &LN::sourceAndComment>,
     nullptr},
    {"VEZODI_MSG_COMMENT", LNi, kLinesTitle, countValue<LN, LNi, &LN::comment>, nullptr},
    {"VEZODI_MSG_EMPTY", LNi, kLinesTitle, countValue<LN, LNi, &LN::empty>, nullptr},
    {"VEZODI_MSG_SRC_TOTAL", LNi, kLinesTitle, countValue<LN, LNi, &LN::sourceTotal>, nullptr},
    {"VEZODI_MSG_COMMENT_TOTAL", LNi, kLinesTitle, countValue<LN, LNi, &LN::commentTotal>, nullptr},
    {"VEZODI_MSG_COMMENT_RATE", LNi, kLinesTitle, percentValue<LN, LNi, &LN::commentRate>, nullptr},
    {"VEZODI_MSG_NB_COMMENTS", LNi, kLinesTitle, countValue<LN, LNi, &LN::comments>, nullptr},
    {"VEZODI_MSG_TOTAL", LNSi, kLinesTitle, countValue<LNS, LNSi, &LNS::total>, nullptr},
    {"VEZODI_MSG_MAX_TOTAL", LNSi, kLinesTitle, countValue<LNS, LNSi, &LNS::maxTotal>,
     extremeLink<LNS, LNSi, &LNS::maxTotalLink>},
    {"VEZODI_MSG_SRC", LNSi, kLinesTitle, countValue<LNS, LNSi, &LNS::source>, nullptr},
    {"VEZODI_MSG_SRC_COMMENT", LNSi, kLinesTitle, countValue<LNS, LNSi, &LNS::sourceAndComment>,
     nullptr},
    {"VEZODI_MSG_COMMENT", LNSi, kLinesTitle, countValue<LNS, LNSi, &LNS::comment>, nullptr},
    {"VEZODI_MSG_EMPTY", LNSi, kLinesTitle, countValue<LNS, LNSi, &LNS::empty>, nullptr},
    {"VEZODI_MSG_SRC_TOTAL", LNSi, kLinesTitle, countValue<LNS, LNSi, &LNS::sourceTotal>, nullptr},
    {"VEZODI_MSG_MAX_SRC_TOTAL", LNSi, kLinesTitle, countValue<LNS, LNSi, &LNS::maxSourceTotal>,
     extremeLink<LNS, LNSi, &LNS::maxSourceTotalLink>},
    {"VEZODI_MSG_COMMENT_TOTAL", LNSi, kLinesTitle, countValue<LNS, LNSi, &LNS::commentTotal>,
     nullptr},
    {"VEZODI_MSG_COMMENT_RATE", LNSi, kLinesTitle, percentValue<LNS, LNSi, &LNS::commentRate>,
     nullptr},
    {"VEZODI_MSG_MIN_COMMENT_RATE", LNSi, kLinesTitle,
     percentValue<LNS, LNSi, &LNS::minCommentRate>,
     extremeLink<LNS, LNSi, &LNS::minCommentRateLink>},
    {"VEZODI_MSG_NB_COMMENTS", LNSi, kLinesTitle, countValue<LNS, LNSi, &LNS::comments>, nullptr},
    {"VEZODI_MSG_HALSTEAD_VOCABULARY", HSi, kHalsTitle, countValue<HS, HSi, &HS::vocabulary>,
     nullptr},
    {"VEZODI_MSG_HALSTEAD_SIZE", HSi, kHalsTitle, countValue<HS, HSi, &HS::length>, nullptr},
    {"VEZODI_MSG_HALSTEAD_VOLUME", HSi, kHalsTitle, realValue<HS, HSi, &HS::volume>, nullptr},
    {"VEZODI_MSG_HALSTEAD_DIFFICULTY", HSi, kHalsTitle, realValue<HS, HSi, &HS::difficulty>,
     nullptr},
    {"VEZODI_MSG_HALSTEAD_EFFORT", HSi, kHalsTitle, realValue<HS, HSi, &HS::effort>, nullptr},
    {"VEZODI_MSG_HALSTEAD_ERRORS", HSi, kHalsTitle, realValue<HS, HSi, &HS::estimatedErrors>,
     nullptr},
    {"VEZODI_MSG_HALSTEAD_TIME", HSi, kHalsTitle, durationValue<HS, HSi, &HS::effort>, nullptr},
    {"VEZODI_MSG_HALSTEAD_TIME_SUM", HSSi, kHalsTitle, durationValue<HSS, HSSi, &HSS::effortSum>,
     nullptr},
};

// Derived from the array size, so adding or removing a row needs no other change.
const size_t kMetricDescriptorCount = sizeof kMetricDescriptors / sizeof kMetricDescriptors[0];

uint32_t HalsteadSeconds(float effort, float halsteadParameter) {
  // A zero halsteadParameter gives infinity for a positive effort, which saturates below, and NaN
  // for a zero effort, which gives 0.
  float seconds = effort / halsteadParameter;
  // The negated comparison also catches NaN, since every comparison with NaN is false.
  if (!(seconds > 0.0f)) return 0;
  // 4294967296 is 2^32 and exact in single precision; anything from there up would overflow the
  // cast, so it saturates to the largest uint32_t.
  if (seconds >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(seconds);
}

std::string FormatDuration(uint32_t seconds) {
  // Example: 3599 seconds gives 0 hours and 59 minutes. Its 59 leftover seconds push the minutes
  // to 60, which carries into 1 hour and 0 minutes, printed as "%8luhrs %02lumin".
  unsigned long hours = seconds / 3600;
  unsigned long minutes = seconds % 3600 / 60;
  // Started minutes count as whole ones.
  if (seconds % 60 > 0 && ++minutes == 60) {
    ++hours;
    minutes = 0;
  }
  // 61 seconds gives minute 1 plus a started minute, so it prints as 2min; 0 seconds prints 0min.
  if (hours == 0) return printed("%8lumin", minutes);
  if (hours < 10) return printed("%8luhrs %02lumin", hours, minutes);
  // From ten hours on the minutes are dropped from the text, though they were still rounded into
  // the hour count above.
  return printed("%8luhrs", hours);
}
