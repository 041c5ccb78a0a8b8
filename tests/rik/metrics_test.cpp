// Metrics: list order, record makers, folding into subtree statistics, standard deviations, the
// descriptor table's formatters and the duration format.
#include "metrics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "machine.h"
#include "message.h"
#include "tbs_records.h"

namespace {

// Prints each message to standard error as "id arg1 arg2 ...", for death-test matching.
int printMessage(int, const char *id, const char *const *args) {
  // Writes to standard error because EXPECT_EXIT matches its pattern against the child's standard
  // error; the kind is ignored.
  std::fprintf(stderr, "%s", id);
  for (; *args; ++args) std::fprintf(stderr, " %s", *args);
  std::fprintf(stderr, "\n");
  return 0;
}

// Builds link trees the way the FDC reader does and frees them afterwards.
class MetricsTree : public ::testing::Test {
 protected:
  // Each link's metric list goes before the link itself, then the Driks, then the root's list;
  // root_ is a member, so only its list is freed.
  ~MetricsTree() override {
    for (Link *link : links_) {
      FreeMetrics(link->baseMetrics);
      CheckedFree(link);
    }
    for (Drik *drik : driks_) CheckedFree(drik);
    FreeMetrics(root_.baseMetrics);
  }

  // A new link, last child of parent, or last top-level link when parent is null.
  Link *node(Link *parent = nullptr) {
    // Appends after the last sibling, so siblings keep the order in which the test makes them, and
    // prevSibling points back at the former last one.
    Link *link = CheckedNew<Link>();
    link->parent = parent;
    // The head to set when the list is empty: the parent's first child, or the fixture's first
    // top-level link.
    Link **slot = parent ? &parent->firstChild : &firstTop_;
    Link *prev = parent ? lastChild(parent) : lastTop_;
    if (prev)
      prev->nextSibling = link;
    else
      *slot = link;
    link->prevSibling = prev;
    // Only top-level links keep a tail pointer; children find theirs by walking in lastChild.
    if (!parent) lastTop_ = link;
    links_.push_back(link);
    return link;
  }

  // Walks the sibling chain from firstChild, so it returns null for a link with no children yet.
  static Link *lastChild(Link *parent) {
    Link *c = parent->firstChild;
    while (c && c->nextSibling) c = c->nextSibling;
    return c;
  }

  // Accumulates every top-level link into the root's list, then runs the second pass from the
  // root, as computing the coverage does.
  void computeAll() {
    // The top-level links become the root's children so the second pass can start from root_;
    // accumulation runs first because the deviations are taken from the means it stores.
    root_.firstChild = firstTop_;
    for (Link *top = firstTop_; top; top = top->nextSibling)
      AccumulateMetrics(top, &root_.baseMetrics);
    CalculMetricsPass2(&root_);
  }

  std::vector<Link *> links_;
  std::vector<Drik *> driks_;
  Link *firstTop_ = nullptr;
  Link *lastTop_ = nullptr;
  // Value-initialized and never freed as a link: it stands for the whole forest and only its
  // metric list is owned.
  Link root_{};
};

// Each helper adds one base record to the link's own list through AddBaseMetric, so the list order
// rules apply to them too.
void vg(Link *l, uint32_t v) { AddBaseMetric(&l->baseMetrics, METRIC_VG, NewVgRecord(v)); }
void inst(Link *l, uint32_t i, uint32_t n) {
  AddBaseMetric(&l->baseMetrics, METRIC_INST, NewInstRecord(i, n));
}
void lines(Link *l, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
  AddBaseMetric(&l->baseMetrics, METRIC_LINES, NewLinesRecord(a, b, c, d, e, f));
}
void hals(Link *l, uint32_t n1, uint32_t n2, uint32_t N1, uint32_t N2) {
  AddBaseMetric(&l->baseMetrics, METRIC_HALS, NewHalsRecord(n1, n2, N1, N2));
}

// Yields null when the list has no entry at that index, which the checks below use to test whether
// a record exists.
template <typename T>
T *metric(MetricEntry *list, int index) {
  return static_cast<T *>(GetMetricRecord(list, index));
}

// The indices in list order, used to compare whole lists at once.
std::vector<int> indices(MetricEntry *list) {
  std::vector<int> out;
  for (; list; list = list->next) out.push_back(list->index);
  return out;
}

// The first descriptor row with the given label and index.
const MetricDescriptor &row(const char *label, int index) {
  // Several rows share a label or an index, so both are matched; when none fits, the failure is
  // recorded and row 0 is returned so callers still get a reference.
  for (size_t i = 0; i < kMetricDescriptorCount; ++i)
    if (std::strcmp(kMetricDescriptors[i].label, label) == 0 &&
        kMetricDescriptors[i].index == index)
      return kMetricDescriptors[i];
  ADD_FAILURE() << "no row " << label << " " << index;
  return kMetricDescriptors[0];
}

// The default parameter is the HalsteadSeconds divisor used throughout: an effort of 8096.37 over
// 18 gives 449 seconds.
std::string format(const char *label, int index, MetricEntry *list, float parameter = 18.0f) {
  return row(label, index).format(list, parameter);
}

// --- Lists ---------------------------------------------------------------------------------

TEST(MetricList, KeepsIndexOrderWhateverTheClauseOrder) {
  const struct {
    std::vector<int> added;
    std::vector<int> expected;
  } cases[] = {
      {{METRIC_VG, METRIC_HALS}, {0, 6}},
      {{METRIC_HALS, METRIC_VG}, {0, 6}},
      {{METRIC_LINES, METRIC_HALS, METRIC_VG, METRIC_INST}, {0, 2, 4, 6}},
      {{METRIC_HALS, METRIC_LINES, METRIC_INST, METRIC_VG}, {0, 2, 4, 6}},
      {{METRIC_INST, METRIC_VG_STATS, METRIC_HALS_STATS, METRIC_VG}, {0, 1, 2, 7}},
  };
  for (const auto &c : cases) {
    MetricEntry *list = nullptr;
    for (int index : c.added) {
      // The list never reads the record, so any index takes the same type; HalsRecord is used
      // because it is large enough for each.
      void *record = CheckedNew<HalsRecord>();  // the largest record fits every index
      MetricEntry *entry = AddBaseMetric(&list, index, record);
      EXPECT_EQ(entry->index, index);
      EXPECT_EQ(entry->record, record);
      // The entry just added is found even after earlier entries with higher indices have been
      // placed after it.
      EXPECT_EQ(FindMetric(list, index), entry);
    }
    EXPECT_EQ(indices(list), c.expected);
    FreeMetrics(list);
  }
  FreeMetrics(nullptr);
}

// A second VG record on the same list, with a HALS record already present, must end the child with
// 7 and print the internal error.
TEST(MetricListDeathTest, SameIndexTwiceIsAnInternalError) {
  EXPECT_EXIT(
      {
        SetMessageCallback(printMessage);
        MetricEntry *list = nullptr;
        AddBaseMetric(&list, METRIC_HALS, NewHalsRecord(1, 2, 3, 4));
        AddBaseMetric(&list, METRIC_VG, NewVgRecord(3));
        AddBaseMetric(&list, METRIC_VG, NewVgRecord(4));
      },
      ::testing::ExitedWithCode(7),
      "VEZODI_MSG_INTERNAL_ERROR AddBaseMetric\\(\\) : don't use twice the same metric for one "
      "node !");
}

// --- Record makers and measures ------------------------------------------------------------

TEST(MetricRecords, LinesDeriveTotalsAndRate) {
  // sourceTotal is source plus sourceAndComment, 50 + 10 = 60; commentTotal is comment plus
  // sourceAndComment, 20 + 10 = 30; the rate is 30 * 100 / 100 = 30.
  LinesRecord *r = NewLinesRecord(100, 50, 10, 20, 20, 5);
  EXPECT_EQ(r->total, 100u);
  EXPECT_EQ(r->source, 50u);
  EXPECT_EQ(r->sourceAndComment, 10u);
  EXPECT_EQ(r->comment, 20u);
  EXPECT_EQ(r->empty, 20u);
  EXPECT_EQ(r->sourceTotal, 60u);
  EXPECT_EQ(r->commentTotal, 30u);
  EXPECT_FLOAT_EQ(r->commentRate, 30.0f);
  EXPECT_EQ(r->comments, 5u);
  MetricEntry *list = nullptr;
  AddBaseMetric(&list, METRIC_LINES, r);
  // Counts are right-aligned in eight characters; the rate has two decimals and a percent sign.
  EXPECT_EQ(format("VEZODI_MSG_COMMENT_RATE", METRIC_LINES, list), "      30.00%");
  EXPECT_EQ(format("VEZODI_MSG_SRC_TOTAL", METRIC_LINES, list), "      60");
  EXPECT_EQ(format("VEZODI_MSG_COMMENT_TOTAL", METRIC_LINES, list), "      30");
  EXPECT_EQ(format("VEZODI_MSG_NB_COMMENTS", METRIC_LINES, list), "       5");
  FreeMetrics(list);
}

// Worked: vocabulary 10 + 20 = 30, length 50 + 60 = 110, volume 110 * log2(30) = 539.76,
// difficulty 10 / 2 * 60 / 20 = 15, effort 539.76 * 15 = 8096.37, errors 539.76 / 3000 = 0.18.
TEST_F(MetricsTree, HalsteadMeasuresAndTime) {
  Link *a = node();
  hals(a, 10, 20, 50, 60);
  // The derived fields are read only after this call; the zero-operand test below calls
  // ComputeHalsteadMeasures itself after NewHalsRecord.
  AccumulateMetrics(a, &root_.baseMetrics);
  auto *h = metric<HalsRecord>(a->baseMetrics, METRIC_HALS);
  EXPECT_EQ(h->vocabulary, 30u);
  EXPECT_EQ(h->length, 110u);
  EXPECT_NEAR(h->volume, 110 * std::log2(30.0), 0.01);
  EXPECT_NEAR(h->volume, 539.76, 0.005);
  EXPECT_FLOAT_EQ(h->difficulty, 15.0f);
  EXPECT_NEAR(h->effort, 8096.37, 0.01);
  EXPECT_NEAR(h->estimatedErrors, 0.18, 0.005);
  // 8096.37 / 18 = 449.8 is truncated to 449 seconds, which the time row then shows as 8min.
  EXPECT_EQ(HalsteadSeconds(h->effort, 18.0f), 449u);

  MetricEntry *list = a->baseMetrics;
  const struct {
    const char *label;
    std::string expected;
  } rows[] = {
      {"VEZODI_MSG_HALSTEAD_VOCABULARY", "      30"},
      {"VEZODI_MSG_HALSTEAD_SIZE", "     110"},
      {"VEZODI_MSG_HALSTEAD_VOLUME", "     539.76"},
      {"VEZODI_MSG_HALSTEAD_DIFFICULTY", "      15.00"},
      {"VEZODI_MSG_HALSTEAD_EFFORT", "    8096.37"},
      {"VEZODI_MSG_HALSTEAD_ERRORS", "       0.18"},
      {"VEZODI_MSG_HALSTEAD_TIME", "       8min"},
  };
  for (const auto &r : rows) EXPECT_EQ(format(r.label, METRIC_HALS, list), r.expected) << r.label;
  // 8096.37 / 9 = 899.6 s: 14 min 59 s, started minute rounded up.
  EXPECT_EQ(format("VEZODI_MSG_HALSTEAD_TIME", METRIC_HALS, list, 9.0f), "      15min");

  // With one link accumulated into the root, its sum and maximum both equal that link's effort,
  // and the maximum names it.
  auto *s = metric<HalsStatistics>(root_.baseMetrics, METRIC_HALS_STATS);
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(s->effortSum, h->effort);
  EXPECT_FLOAT_EQ(s->maxEffort, h->effort);
  EXPECT_EQ(s->maxEffortLink, a);
  EXPECT_EQ(format("VEZODI_MSG_HALSTEAD_TIME_SUM", METRIC_HALS_STATS, root_.baseMetrics),
            "       8min");
}

// A zero total gives 0 * 100 / 0, a NaN rate; no distinct operands makes the difficulty divide by
// zero, and the infinite effort turns into the largest 32-bit second count.
TEST(MetricRecords, ZeroOperandsGiveNonFiniteValuesQuietly) {
  LinesRecord *l = NewLinesRecord(0, 0, 0, 0, 0, 0);
  EXPECT_TRUE(std::isnan(l->commentRate));
  CheckedFree(l);
  HalsRecord *h = NewHalsRecord(3, 0, 4, 5);
  ComputeHalsteadMeasures(h);
  EXPECT_TRUE(std::isinf(h->difficulty));
  EXPECT_EQ(HalsteadSeconds(h->effort, 18.0f), 0xFFFFFFFFu);
  CheckedFree(h);
}

// --- Durations -----------------------------------------------------------------------------

TEST(Duration, RoundsMinutesUpAndPicksTheFormatByHours) {
  // Minutes are rounded up before hours are split off: 3661 s is 61.02 min, rounded to 62, shown
  // as 1hrs 02min; from ten hours on only hours show, so 4294967295 s becomes 71582789 min and
  // 1193046 hours.
  const struct {
    uint32_t seconds;
    const char *expected;
  } cases[] = {
      {0, "       0min"},           {60, "       1min"},
      {61, "       2min"},          {449, "       8min"},  // 7 min 29 s
      {3570, "       1hrs 00min"},  // 59 min 30 s: the minute carries into the hour
      {3600, "       1hrs 00min"},  {3661, "       1hrs 02min"},
      {7170, "       2hrs 00min"},                           // 1 h 59 min 30 s
      {35940, "       9hrs 59min"}, {35999, "      10hrs"},  // 9 h 59 min 59 s carries to 10 hours
      {36000, "      10hrs"},       {4294967295u, " 1193046hrs"},
  };
  for (const auto &c : cases) EXPECT_EQ(FormatDuration(c.seconds), c.expected) << c.seconds;
}

// Effort over the parameter is truncated: 17.9 / 18 gives 0, a negative or NaN effort gives 0, and
// an effort too large for 32 bits gives the largest value.
TEST(Duration, SecondsTruncateTheEffortOverTheParameter) {
  const struct {
    float effort;
    float parameter;
    uint32_t expected;
  } cases[] = {
      {8096.37f, 18.0f, 449},
      {64800.0f, 18.0f, 3600},
      {17.9f, 18.0f, 0},
      {-5.0f, 18.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 18.0f, 0},
      {1e30f, 18.0f, 0xFFFFFFFFu},
  };
  for (const auto &c : cases)
    EXPECT_EQ(HalsteadSeconds(c.effort, c.parameter), c.expected) << c.effort;
}

// --- Descriptor table ----------------------------------------------------------------------

// Every row writes "not computed" without its index, and a value with it, whatever else the list
// holds: a row reading the wrong index fails one of the two.
TEST(MetricDescriptors, EachRowReadsItsOwnIndex) {
  // The count pins the table size, so a row added or removed must be matched by a change here.
  ASSERT_EQ(kMetricDescriptorCount, 39u);
  for (size_t i = 0; i < kMetricDescriptorCount; ++i) {
    const MetricDescriptor &d = kMetricDescriptors[i];
    SCOPED_TRACE(std::string(d.label) + " " + std::to_string(d.index));
    ASSERT_GE(d.index, 0);
    ASSERT_LT(d.index, METRIC_COUNT);
    EXPECT_EQ(d.format(nullptr, 18.0f), "not computed");
    if (d.extremeLink) {
      EXPECT_EQ(d.extremeLink(nullptr), nullptr);
    }

    MetricEntry *others = nullptr;
    MetricEntry *only = nullptr;
    // Two lists: one holding only the row's index, one holding every other index; each record is
    // the largest statistics type, so any formatter reads inside it.
    for (int index = 0; index < METRIC_COUNT; ++index) {
      if (index == d.index)
        AddBaseMetric(&only, index, CheckedNew<LinesStatistics>());  // the largest record
      else
        AddBaseMetric(&others, index, CheckedNew<LinesStatistics>());
    }
    EXPECT_EQ(d.format(others, 18.0f), "not computed");
    EXPECT_NE(d.format(only, 18.0f), "not computed");
    FreeMetrics(others);
    FreeMetrics(only);
    // Only the rows for the VG and INST base records have no title.
    EXPECT_EQ(d.title == nullptr, d.index == METRIC_VG || d.index == METRIC_INST);
  }
}

// --- Accumulation --------------------------------------------------------------------------

// A (1) with children B (2, over D (4)) and C (3); E (5) at top level.
TEST_F(MetricsTree, EachRecordCountsOnceInEveryAncestor) {
  // Worked: B's subtree holds 2 and 4, so count 2, sum 6, maximum 4 at D; A adds 1 and 3 for count
  // 4, sum 10, mean 2.5; the root adds E for count 5, sum 15, maximum 5 at E.
  Link *a = node(), *b = node(a), *d = node(b), *c = node(a), *e = node();
  vg(a, 1), vg(b, 2), vg(d, 4), vg(c, 3), vg(e, 5);
  computeAll();

  const struct {
    Link *link;
    uint32_t count, sum, max;
    Link *maxLink;
  } cases[] = {
      {b, 2, 6, 4, d},
      {a, 4, 10, 4, d},
      {&root_, 5, 15, 5, e},
  };
  for (const auto &k : cases) {
    auto *s = metric<VgStatistics>(k.link->baseMetrics, METRIC_VG_STATS);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, k.count);
    EXPECT_EQ(s->sum, k.sum);
    EXPECT_FLOAT_EQ(s->mean, float(k.sum) / float(k.count));
    EXPECT_EQ(s->max, k.max);
    EXPECT_EQ(s->maxLink, k.maxLink);
  }
  // Links with nothing below them keep only their own record.
  for (Link *leaf : {c, d, e}) EXPECT_EQ(indices(leaf->baseMetrics), std::vector<int>{0});
  // The root holds no record of its own, only the statistics folded from the top-level links.
  EXPECT_EQ(indices(root_.baseMetrics), std::vector<int>{1});
  // The maximum row's extreme link reads the maximum's link from A's statistics.
  EXPECT_EQ(row("VEZODI_MSG_VG_MAX", 1).extremeLink(a->baseMetrics), d);
  EXPECT_EQ(format("VEZODI_MSG_VG_SUM", 1, a->baseMetrics), "      10");
  EXPECT_EQ(format("VEZODI_MSG_VG_MEAN", 1, a->baseMetrics), "       2.50");
}

TEST_F(MetricsTree, InstLinesAndHalsFollowTheirOwnExtremeRules) {
  // Instructions: 10 + 20 + 7 + 5 = 42, most at B with 20; nesting is greatest at D with 5.
  Link *a = node(), *b = node(a), *d = node(b), *c = node(a);
  inst(a, 10, 1), inst(b, 20, 2), inst(d, 7, 5), inst(c, 5, 3);
  // total, source, source+comment, comment, empty, comments
  lines(a, 10, 5, 1, 1, 3, 1);    // rate 20
  lines(b, 20, 10, 2, 2, 6, 2);   // rate 20
  lines(d, 50, 40, 0, 5, 5, 3);   // rate 10
  lines(c, 30, 10, 5, 10, 5, 4);  // rate 50
  hals(d, 10, 20, 50, 60);        // the greatest effort
  hals(c, 2, 2, 3, 3);
  // Only A is accumulated, so root_ gets A's subtree and no pass 2 runs; no check here depends on
  // the deviations.
  AccumulateMetrics(a, &root_.baseMetrics);

  auto *ia = metric<InstStatistics>(a->baseMetrics, METRIC_INST_STATS);
  ASSERT_NE(ia, nullptr);
  EXPECT_EQ(ia->instructionsSum, 42u);
  EXPECT_EQ(ia->maxInstructions, 20u);
  EXPECT_EQ(ia->maxInstructionsLink, b);
  EXPECT_EQ(ia->maxNesting, 5u);
  EXPECT_EQ(ia->maxNestingLink, d);  // the link where it was found, through B's statistics

  // Line extremes name the link folded: B's subtree (70 lines) beats C (30) and A (10).
  auto *lb = metric<LinesStatistics>(b->baseMetrics, METRIC_LINES_STATS);
  auto *la = metric<LinesStatistics>(a->baseMetrics, METRIC_LINES_STATS);
  auto *lr = metric<LinesStatistics>(root_.baseMetrics, METRIC_LINES_STATS);
  ASSERT_TRUE(lb && la && lr);
  // B's subtree is B and D: 20 + 50 = 70 lines, most at D, and D's rate of 10 is B's minimum.
  EXPECT_EQ(lb->total, 70u);
  EXPECT_EQ(lb->maxTotalLink, d);
  EXPECT_FLOAT_EQ(lb->minCommentRate, 10.0f);
  EXPECT_EQ(lb->minCommentRateLink, d);
  // A's sums cover all four links: total 10 + 20 + 50 + 30 = 110, source 65, both 8, comment 18,
  // empty 19, so commentTotal 18 + 8 = 26.
  EXPECT_EQ(la->total, 110u);
  EXPECT_EQ(la->source, 65u);
  EXPECT_EQ(la->sourceAndComment, 8u);
  EXPECT_EQ(la->comment, 18u);
  EXPECT_EQ(la->empty, 19u);
  EXPECT_EQ(la->sourceTotal, 73u);
  EXPECT_EQ(la->commentTotal, 26u);
  EXPECT_FLOAT_EQ(la->commentRate, 26.0f * 100.0f / 110.0f);
  EXPECT_EQ(la->comments, 10u);
  EXPECT_EQ(la->maxTotal, 70u);
  EXPECT_EQ(la->maxTotalLink, b);
  // B's subtree sourceTotal is (10 + 2) + (40 + 0) = 52, and its folded rate is (2 + 2 + 5 + 0) *
  // 100 / 70 = 12.86, lower than A's own 20 and C's 50; D's 10 is not seen from A.
  EXPECT_EQ(la->maxSourceTotal, 52u);
  EXPECT_EQ(la->maxSourceTotalLink, b);
  EXPECT_FLOAT_EQ(la->minCommentRate, 9.0f * 100.0f / 70.0f);  // B's subtree rate
  EXPECT_EQ(la->minCommentRateLink, b);
  EXPECT_EQ(lr->total, 110u);
  EXPECT_EQ(lr->maxTotalLink, a);
  // 9 * 100 / 70 = 12.857 is printed with two decimals.
  EXPECT_EQ(format("VEZODI_MSG_MIN_COMMENT_RATE", 5, a->baseMetrics), "      12.86%");
  EXPECT_EQ(row("VEZODI_MSG_MAX_TOTAL", 5).extremeLink(a->baseMetrics), b);

  auto *hd = metric<HalsRecord>(d->baseMetrics, METRIC_HALS);
  auto *hc = metric<HalsRecord>(c->baseMetrics, METRIC_HALS);
  auto *ha = metric<HalsStatistics>(a->baseMetrics, METRIC_HALS_STATS);
  ASSERT_NE(ha, nullptr);
  // A holds no Halstead record, so its sum is D's and C's efforts; D's 10, 20, 50, 60 give the
  // larger one.
  EXPECT_FLOAT_EQ(ha->effortSum, hd->effort + hc->effort);
  EXPECT_EQ(ha->maxEffortLink, d);
  // The root's maximum is reached through A's statistics and still names D.
  EXPECT_EQ(metric<HalsStatistics>(root_.baseMetrics, METRIC_HALS_STATS)->maxEffortLink, d);
}

TEST(MetricRecords, LinesStatisticsStartWithNoMinimum) {
  // The start value of a minimum is checked both by bit pattern and by value, so a change to
  // either one shows here.
  EXPECT_EQ(std::bit_cast<uint32_t>(LINES_NO_MIN_RATE), 0x7F7FFFEEu);
  EXPECT_EQ(LINES_NO_MIN_RATE, 3.40282e38f);
  Link leaf{};
  lines(&leaf, 0, 0, 0, 0, 0, 0);  // a NaN rate is never the minimum
  MetricEntry *target = nullptr;
  // Folds one link's records into an empty target list, which creates the lines statistics record.
  AddLinkMetrics(&target, &leaf);
  auto *s = metric<LinesStatistics>(target, METRIC_LINES_STATS);
  ASSERT_NE(s, nullptr);
  // With no finite rate folded, the minimum keeps its start value and names no link; a total of
  // zero leaves the maximum's link null as well.
  EXPECT_EQ(s->minCommentRate, LINES_NO_MIN_RATE);
  EXPECT_EQ(s->minCommentRateLink, nullptr);
  EXPECT_EQ(s->maxTotalLink, nullptr);
  FreeMetrics(target);
  FreeMetrics(leaf.baseMetrics);
}

// --- Standard deviation --------------------------------------------------------------------

TEST_F(MetricsTree, StandardDeviationCoversTheSubtreeAndCrossesDriks) {
  // First file: A (1) over B (2) and C (3). Second file: E (6). A file without links between.
  Link *a = node(), *b = node(a), *c = node(a);
  // Made by hand rather than with node(), so E is not on the fixture's top-level chain and is
  // reached only through the second Drik.
  Link *e = CheckedNew<Link>();
  links_.push_back(e);
  Drik *first = CheckedNew<Drik>(), *empty = CheckedNew<Drik>(), *second = CheckedNew<Drik>();
  driks_ = {first, empty, second};
  first->next = empty, empty->next = second;
  first->firstLink = a, second->firstLink = e;
  a->drik = first, e->drik = second;
  vg(a, 1), vg(b, 2), vg(c, 3), vg(e, 6);

  // Each Drik, the one without links included, is accumulated into the root's list; root_ is then
  // given A alone as its child.
  for (Drik *d : driks_) AccumulateDrikMetrics(d, &root_.baseMetrics);
  root_.firstChild = a;
  CalculMetricsPass2(&root_);

  auto *sa = metric<VgStatistics>(a->baseMetrics, METRIC_VG_STATS);
  auto *sr = metric<VgStatistics>(root_.baseMetrics, METRIC_VG_STATS);
  ASSERT_TRUE(sa && sr);
  // A's subtree holds 1, 2 and 3 with mean 2: squares 1 + 0 + 1 over 3.
  EXPECT_NEAR(sa->standardDeviation, std::sqrt(2.0 / 3.0), 1e-6);  // mean 2
  EXPECT_EQ(sr->count, 4u);
  EXPECT_FLOAT_EQ(sr->mean, 3.0f);
  // The root covers E too: mean (1 + 2 + 3 + 6) / 4 = 3, squares 4 + 1 + 0 + 9 over 4, a deviation
  // of 1.87.
  EXPECT_NEAR(sr->standardDeviation, std::sqrt((4.0 + 1.0 + 0.0 + 9.0) / 4.0), 1e-6);
  EXPECT_EQ(format("VEZODI_MSG_VG_SD", 1, root_.baseMetrics), "       1.87");
}

// Deviations are taken from the stored single-precision mean: 16777217 has no float, so three
// equal values still deviate from their mean.
TEST_F(MetricsTree, StandardDeviationUsesTheStoredMean) {
  Link *a = node(), *b = node(a), *c = node(a);
  for (Link *l : {a, b, c}) vg(l, 16777217);
  computeAll();
  auto *s = metric<VgStatistics>(a->baseMetrics, METRIC_VG_STATS);
  ASSERT_NE(s, nullptr);
  // Each of the three equal values deviates from the stored mean by the same amount, so the
  // deviation equals that shift rather than zero.
  double shift = std::fabs(double(s->mean) - 16777217.0);
  EXPECT_GT(shift, 0.5);
  EXPECT_NEAR(s->standardDeviation, shift, 1e-6);
}

// A null link ends the child with 7 and the first internal error.
TEST_F(MetricsTree, SecondPassInternalErrors) {
  EXPECT_EXIT(
      {
        SetMessageCallback(printMessage);
        CalculMetricsPass2(nullptr);
      },
      ::testing::ExitedWithCode(7),
      "VEZODI_MSG_INTERNAL_ERROR No link in CalculMetricsPass2\\(\\)");
  Link *a = node(), *b = node(a);
  vg(b, 2);
  // A statistics record placed by hand with no accumulation run leaves the subtree in a state the
  // second pass rejects with its other internal error.
  AddBaseMetric(&a->baseMetrics, METRIC_VG_STATS, CheckedNew<VgStatistics>());
  EXPECT_EXIT(
      {
        SetMessageCallback(printMessage);
        CalculMetricsPass2(a);
      },
      ::testing::ExitedWithCode(7),
      "VEZODI_MSG_INTERNAL_ERROR No card in CalculMetricsPass2\\(\\)\\.");
}

// --- Whole trees against a direct count ----------------------------------------------------

// A random forest with random clauses: every link's statistics must equal a direct count over
// its subtree (itself included), and the root's over all links.
TEST_F(MetricsTree, StatisticsMatchADirectCountOverEverySubtree) {
  // A fixed seed makes the forest the same on every run, so a failure names the same link each
  // time.
  std::mt19937 random(12345);
  auto roll = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  std::vector<Link *> made;
  for (int i = 0; i < 400; ++i) {
    // About one link in ten starts a new top-level tree; the rest hang under a link made earlier,
    // so no cycle can form.
    Link *parent = (made.empty() || roll(10) == 0) ? nullptr : made[roll(made.size())];
    Link *l = node(parent);
    made.push_back(l);
    int order[] = {METRIC_VG, METRIC_INST, METRIC_LINES, METRIC_HALS};
    std::shuffle(std::begin(order), std::end(order), random);
    for (int index : order) {
      // Each record is left out three times in ten and the rest are added in shuffled order, so
      // list order and missing records are both exercised.
      if (roll(10) < 3) continue;
      if (index == METRIC_VG) vg(l, 1 + roll(30));
      if (index == METRIC_INST) inst(l, roll(200), roll(8));
      if (index == METRIC_LINES) {
        uint32_t b = roll(50), c = roll(20), d = roll(30), e = roll(10);
        // The total is one more than its parts, so it is never zero and the rate is never NaN.
        lines(l, 1 + b + c + d + e, b, c, d, e, roll(20));
      }
      // At least one distinct operator and operand each, so the difficulty stays finite.
      if (index == METRIC_HALS) hals(l, 1 + roll(20), 1 + roll(40), roll(300), roll(400));
    }
  }
  computeAll();

  // Links of each subtree, itself first.
  auto subtree = [](Link *top) {
    // Breadth-first over children, so the vector grows while it is read.
    std::vector<Link *> out{top};
    for (size_t i = 0; i < out.size(); ++i)
      for (Link *c = out[i]->firstChild; c; c = c->nextSibling) out.push_back(c);
    return out;
  };
  auto contains = [](const std::vector<Link *> &v, Link *l) {
    return std::find(v.begin(), v.end(), l) != v.end();
  };

  // The index one past the last link stands for the root, whose set is every link made.
  for (size_t k = 0; k <= made.size(); ++k) {
    Link *top = k < made.size() ? made[k] : &root_;
    std::vector<Link *> below = top == &root_ ? made : subtree(top);
    SCOPED_TRACE(top == &root_ ? std::string("root") : "link " + std::to_string(k));

    uint32_t count = 0, sum = 0, max = 0;
    uint32_t instSum = 0, maxInst = 0, maxNest = 0;
    double effortSum = 0;
    float maxEffort = 0;
    for (Link *l : below) {
      if (auto *r = metric<VgRecord>(l->baseMetrics, METRIC_VG))
        ++count, sum += r->vg, max = std::max(max, r->vg);
      if (auto *r = metric<InstRecord>(l->baseMetrics, METRIC_INST))
        instSum += r->instructions, maxInst = std::max(maxInst, r->instructions),
                                    maxNest = std::max(maxNest, r->nesting);
      if (auto *r = metric<HalsRecord>(l->baseMetrics, METRIC_HALS))
        effortSum += r->effort, maxEffort = std::max(maxEffort, r->effort);
    }
    // Statistics belong only to the root or to a link with something below it; a leaf keeps only
    // its own records.
    bool childCounts = top == &root_ || below.size() > 1;

    auto *vs = metric<VgStatistics>(top->baseMetrics, METRIC_VG_STATS);
    bool vgBelow = false;
    for (Link *l : below)
      if (l != top && GetMetricRecord(l->baseMetrics, METRIC_VG)) vgBelow = true;
    // A VG statistics record must exist exactly when some link strictly below the top, or any link
    // for the root, holds a VG record.
    ASSERT_EQ(vs != nullptr, childCounts && vgBelow);
    if (vs) {
      EXPECT_EQ(vs->count, count);
      EXPECT_EQ(vs->sum, sum);
      EXPECT_EQ(vs->max, max);
      ASSERT_TRUE(contains(below, vs->maxLink));
      EXPECT_EQ(metric<VgRecord>(vs->maxLink->baseMetrics, METRIC_VG)->vg, max);
      // Squares are taken from the stored float mean, in double, as the second pass does.
      double squares = 0;
      for (Link *l : below)
        if (auto *r = metric<VgRecord>(l->baseMetrics, METRIC_VG))
          squares += (vs->mean - double(r->vg)) * (vs->mean - double(r->vg));
      EXPECT_NEAR(vs->standardDeviation, std::sqrt(squares / count), 1e-4);
    }
    if (auto *is = metric<InstStatistics>(top->baseMetrics, METRIC_INST_STATS)) {
      EXPECT_EQ(is->instructionsSum, instSum);
      EXPECT_EQ(is->maxInstructions, maxInst);
      EXPECT_EQ(is->maxNesting, maxNest);
      // A zero maximum is checked without its link, since with only zero values no link need be
      // named.
      if (maxInst) {
        EXPECT_TRUE(contains(below, is->maxInstructionsLink));
      }
      if (maxNest) {
        EXPECT_TRUE(contains(below, is->maxNestingLink));
      }
    }
    if (auto *hs = metric<HalsStatistics>(top->baseMetrics, METRIC_HALS_STATS)) {
      // A relative tolerance, because the float sum is added in a different order than this double
      // sum.
      EXPECT_NEAR(hs->effortSum, effortSum, effortSum * 1e-5);
      EXPECT_EQ(hs->maxEffort, maxEffort);
      if (maxEffort > 0) {
        ASSERT_TRUE(contains(below, hs->maxEffortLink));
        EXPECT_EQ(metric<HalsRecord>(hs->maxEffortLink->baseMetrics, METRIC_HALS)->effort,
                  maxEffort);
      }
    }
    if (auto *ls = metric<LinesStatistics>(top->baseMetrics, METRIC_LINES_STATS)) {
      uint32_t total = 0, comments = 0;
      for (Link *l : below)
        if (auto *r = metric<LinesRecord>(l->baseMetrics, METRIC_LINES))
          total += r->total, comments += r->comments;
      // Only totals and comment counts are compared; the extremes name folded subtrees, which a
      // flat count over links cannot reproduce.
      EXPECT_EQ(ls->total, total);
      EXPECT_EQ(ls->comments, comments);
    }
  }
}

// A chain nested far deeper than any call stack would hold.
TEST_F(MetricsTree, DeepNestingNeedsNoCallStack) {
  const uint32_t depth = 200000;
  Link *l = node();
  vg(l, 1);
  Link *top = l;
  // Built by hand so each child is the only one of its parent and only the first link is on the
  // top-level chain.
  for (uint32_t i = 1; i < depth; ++i) {
    Link *child = CheckedNew<Link>();
    child->parent = l;
    l->firstChild = child;
    links_.push_back(child);
    // Values alternate: the top and the even steps give 1, the odd steps 2, so 100000 of each: sum
    // 300000, mean 1.5, each off by 0.5.
    vg(child, 1 + i % 2);
    l = child;
  }
  computeAll();
  auto *s = metric<VgStatistics>(top->baseMetrics, METRIC_VG_STATS);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->count, depth);
  EXPECT_EQ(s->sum, depth + depth / 2);
  EXPECT_NEAR(s->standardDeviation, 0.5, 1e-4);
  // The root's count covers the whole chain, folded through its single top-level link.
  EXPECT_EQ(metric<VgStatistics>(root_.baseMetrics, METRIC_VG_STATS)->count, depth);
}

}  // namespace
