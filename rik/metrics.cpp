// Metric lists and records, the folding of records and statistics into a target list, the
// bottom-up accumulation over a link tree, and the standard deviations of the second pass.
#include "metrics.h"

#include <cmath>

#include "machine.h"
#include "message.h"
#include "tbs_records.h"
#include "tree.h"

namespace {

// Walks the subtree of start in post-order: a link is finished after all its children (first
// child, then GetLinkNext), and finish(frame, parentFrame) sees the frame of the link and of its
// parent in the walk (null for start). Frame holds `link` and `child` (the next child to visit)
// and zero-filled room for the caller's own state. The frames live in a growable array rather than
// on the call stack, so no nesting depth can exhaust the stack.
template <typename Frame, typename Finish>
void walkPostOrder(Link *start, Finish finish) {
  size_t capacity = 32;
  size_t depth = 1;
  Frame *stack = CheckedNewArray<Frame>(capacity);
  stack[0] = Frame{};
  stack[0].link = start;
  stack[0].child = start->firstChild;
  while (depth > 0) {
    Link *child = stack[depth - 1].child;
    if (child) {
      stack[depth - 1].child = GetLinkNext(child);
      if (depth == capacity) {
        capacity *= 2;
        stack = static_cast<Frame *>(CheckedRealloc(stack, capacity * sizeof(Frame)));
      }
      stack[depth] = Frame{};
      stack[depth].link = child;
      stack[depth].child = child->firstChild;
      ++depth;
    } else {
      finish(stack[depth - 1], depth > 1 ? &stack[depth - 2] : nullptr);
      --depth;
    }
  }
  CheckedFree(stack);
}

// A new statistics record of the given odd index with its starting values.
void *newStatistics(int index) {
  switch (index) {
    case METRIC_VG_STATS:
      return CheckedNew<VgStatistics>();
    case METRIC_INST_STATS:
      return CheckedNew<InstStatistics>();
    case METRIC_LINES_STATS: {
      LinesStatistics *s = CheckedNew<LinesStatistics>();
      s->minCommentRate = LINES_NO_MIN_RATE;
      return s;
    }
    default:
      return CheckedNew<HalsStatistics>();
  }
}

// The statistics of the given index in *target, made and inserted when absent.
template <typename Statistics>
Statistics *targetStatistics(MetricEntry **target, int index) {
  if (MetricEntry *entry = FindMetric(*target, index))
    return static_cast<Statistics *>(entry->record);
  return static_cast<Statistics *>(AddBaseMetric(target, index, newStatistics(index))->record);
}

void foldVg(VgStatistics *s, const VgRecord *v, Link *link) {
  s->count += 1;
  s->sum += v->vg;
  if (s->max < v->vg) {
    s->max = v->vg;
    s->maxLink = link;
  }
  s->mean = static_cast<float>(s->sum) / static_cast<float>(s->count);
}

void foldVg(VgStatistics *s, const VgStatistics *t) {
  s->count += t->count;
  s->sum += t->sum;
  if (s->max < t->max) {
    s->max = t->max;
    s->maxLink = t->maxLink;
  }
  s->mean = static_cast<float>(s->sum) / static_cast<float>(s->count);
}

void foldInst(InstStatistics *s, const InstRecord *r, Link *link) {
  s->instructionsSum += r->instructions;
  if (s->maxInstructions < r->instructions) {
    s->maxInstructions = r->instructions;
    s->maxInstructionsLink = link;
  }
  if (s->maxNesting < r->nesting) {
    s->maxNesting = r->nesting;
    s->maxNestingLink = link;
  }
}

void foldInst(InstStatistics *s, const InstStatistics *t) {
  s->instructionsSum += t->instructionsSum;
  if (s->maxInstructions < t->maxInstructions) {
    s->maxInstructions = t->maxInstructions;
    s->maxInstructionsLink = t->maxInstructionsLink;
  }
  if (s->maxNesting < t->maxNesting) {
    s->maxNesting = t->maxNesting;
    s->maxNestingLink = t->maxNestingLink;
  }
}

// A record and statistics share their first nine fields, and both fold by the same rule: the
// extremes name the link folded, even when it passes a whole subtree.
template <typename Lines>
void foldLines(LinesStatistics *s, const Lines *r, Link *link) {
  s->total += r->total;
  s->source += r->source;
  s->sourceAndComment += r->sourceAndComment;
  s->comment += r->comment;
  s->empty += r->empty;
  s->sourceTotal += r->sourceTotal;
  s->commentTotal += r->commentTotal;
  s->commentRate = static_cast<float>(s->commentTotal) * 100.0f / static_cast<float>(s->total);
  s->comments += r->comments;
  if (s->maxTotal < r->total) {
    s->maxTotal = r->total;
    s->maxTotalLink = link;
  }
  if (s->maxSourceTotal < r->sourceTotal) {
    s->maxSourceTotal = r->sourceTotal;
    s->maxSourceTotalLink = link;
  }
  if (r->commentRate < s->minCommentRate) {
    s->minCommentRate = r->commentRate;
    s->minCommentRateLink = link;
  }
}

void foldHals(HalsStatistics *s, HalsRecord *h, Link *link) {
  ComputeHalsteadMeasures(h);
  s->effortSum += h->effort;
  if (h->effort > s->maxEffort) {
    s->maxEffort = h->effort;
    s->maxEffortLink = link;
  }
}

void foldHals(HalsStatistics *s, const HalsStatistics *t) {
  s->effortSum += t->effortSum;
  if (t->maxEffort > s->maxEffort) {
    s->maxEffort = t->maxEffort;
    s->maxEffortLink = t->maxEffortLink;
  }
}

// State of one link in the accumulation walk: none beyond the position.
struct AccumulateFrame {
  Link *link;   // the link
  Link *child;  // its next child to visit; null when all are done
};

// State of one link in the second pass: count, mean and sum of squared deviations from that
// mean of the VG records met in its subtree so far. Subtrees merge by the pairwise rule, so
// each link's deviation sum comes from its children's without walking the subtree again.
struct DeviationFrame {
  Link *link;      // the link
  Link *child;     // its next child to visit; null when all are done
  double count;    // VG records met
  double mean;     // their mean
  double squares;  // sum of squared deviations from that mean
};

void mergeDeviations(DeviationFrame *into, double count, double mean, double squares) {
  if (count == 0) return;
  double total = into->count + count;
  double delta = mean - into->mean;
  into->squares += squares + delta * delta * into->count * count / total;
  into->mean += delta * count / total;
  into->count = total;
}

}  // namespace

MetricEntry *AddBaseMetric(MetricEntry **slot, int index, void *record) {
  MetricEntry **at = slot;
  while (*at && (*at)->index < index) at = &(*at)->next;
  if (*at && (*at)->index == index)
    ReportInternalError("AddBaseMetric() : don't use twice the same metric for one node !");
  MetricEntry *entry = CheckedNew<MetricEntry>();
  entry->index = index;
  entry->record = record;
  entry->next = *at;
  *at = entry;
  return entry;
}

MetricEntry *FindMetric(MetricEntry *list, int index) {
  for (; list && list->index <= index; list = list->next)
    if (list->index == index) return list;
  return nullptr;
}

void *GetMetricRecord(MetricEntry *list, int index) {
  MetricEntry *entry = FindMetric(list, index);
  return entry ? entry->record : nullptr;
}

VgRecord *NewVgRecord(uint32_t vg) {
  VgRecord *r = CheckedNew<VgRecord>();
  r->vg = vg;
  return r;
}

InstRecord *NewInstRecord(uint32_t instructions, uint32_t nesting) {
  InstRecord *r = CheckedNew<InstRecord>();
  r->instructions = instructions;
  r->nesting = nesting;
  return r;
}

LinesRecord *NewLinesRecord(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                            uint32_t f) {
  LinesRecord *r = CheckedNew<LinesRecord>();
  r->total = a;
  r->source = b;
  r->sourceAndComment = c;
  r->comment = d;
  r->empty = e;
  r->sourceTotal = b + c;
  r->commentTotal = c + d;
  r->commentRate = static_cast<float>(r->commentTotal) * 100.0f / static_cast<float>(a);
  r->comments = f;
  return r;
}

HalsRecord *NewHalsRecord(uint32_t n1, uint32_t n2, uint32_t N1, uint32_t N2) {
  HalsRecord *r = CheckedNew<HalsRecord>();
  r->n1 = n1;
  r->n2 = n2;
  r->N1 = N1;
  r->N2 = N2;
  return r;
}

void ComputeHalsteadMeasures(HalsRecord *h) {
  h->vocabulary = h->n1 + h->n2;
  h->length = h->N1 + h->N2;
  h->volume =
      static_cast<float>(h->length) * std::log(static_cast<float>(h->vocabulary)) / std::log(2.0f);
  h->estimatedErrors = h->volume / 3000.0f;
  h->difficulty =
      static_cast<float>(h->n1) * 0.5f * static_cast<float>(h->N2) / static_cast<float>(h->n2);
  h->effort = h->volume * h->difficulty;
}

void AddLinkMetrics(MetricEntry **target, Link *link) {
  if (!link) ReportInternalError("No link in AddLinkMetrics()");
  MetricEntry *list = link->baseMetrics;
  for (MetricEntry *e = list; e; e = e->next) {
    // A record whose link has statistics of the same metric reaches the target through them.
    bool hasOwnStatistics = (e->index % 2 == 0) && FindMetric(list, e->index + 1);
    switch (e->index) {
      case METRIC_VG:
        if (!hasOwnStatistics)
          foldVg(targetStatistics<VgStatistics>(target, METRIC_VG_STATS),
                 static_cast<VgRecord *>(e->record), link);
        break;
      case METRIC_VG_STATS: {
        auto *own = static_cast<VgStatistics *>(e->record);
        if (auto *r = static_cast<VgRecord *>(GetMetricRecord(list, METRIC_VG)))
          foldVg(own, r, link);
        foldVg(targetStatistics<VgStatistics>(target, METRIC_VG_STATS), own);
        break;
      }
      case METRIC_INST:
        if (!hasOwnStatistics)
          foldInst(targetStatistics<InstStatistics>(target, METRIC_INST_STATS),
                   static_cast<InstRecord *>(e->record), link);
        break;
      case METRIC_INST_STATS: {
        auto *own = static_cast<InstStatistics *>(e->record);
        if (auto *r = static_cast<InstRecord *>(GetMetricRecord(list, METRIC_INST)))
          foldInst(own, r, link);
        foldInst(targetStatistics<InstStatistics>(target, METRIC_INST_STATS), own);
        break;
      }
      case METRIC_LINES:
        if (!hasOwnStatistics)
          foldLines(targetStatistics<LinesStatistics>(target, METRIC_LINES_STATS),
                    static_cast<LinesRecord *>(e->record), link);
        break;
      case METRIC_LINES_STATS: {
        auto *own = static_cast<LinesStatistics *>(e->record);
        if (auto *r = static_cast<LinesRecord *>(GetMetricRecord(list, METRIC_LINES)))
          foldLines(own, r, link);
        foldLines(targetStatistics<LinesStatistics>(target, METRIC_LINES_STATS), own, link);
        break;
      }
      case METRIC_HALS:
        if (!hasOwnStatistics)
          foldHals(targetStatistics<HalsStatistics>(target, METRIC_HALS_STATS),
                   static_cast<HalsRecord *>(e->record), link);
        break;
      case METRIC_HALS_STATS: {
        auto *own = static_cast<HalsStatistics *>(e->record);
        if (auto *r = static_cast<HalsRecord *>(GetMetricRecord(list, METRIC_HALS)))
          foldHals(own, r, link);
        foldHals(targetStatistics<HalsStatistics>(target, METRIC_HALS_STATS), own);
        break;
      }
      default:
        break;
    }
  }
}

void AccumulateMetrics(Link *link, MetricEntry **target) {
  if (!link) ReportInternalError("No link in AccumulateMetrics()");
  walkPostOrder<AccumulateFrame>(link, [target](AccumulateFrame &done, AccumulateFrame *parent) {
    AddLinkMetrics(parent ? &parent->link->baseMetrics : target, done.link);
  });
}

void AccumulateDrikMetrics(Drik *drik, MetricEntry **rootList) {
  for (Link *top = drik ? drik->firstLink : nullptr; top; top = top->nextSibling)
    AccumulateMetrics(top, rootList);
}

void CalculMetricsPass2(Link *link) {
  if (!link) ReportInternalError("No link in CalculMetricsPass2()");
  walkPostOrder<DeviationFrame>(link, [](DeviationFrame &done, DeviationFrame *parent) {
    MetricEntry *list = done.link->baseMetrics;
    if (auto *r = static_cast<VgRecord *>(GetMetricRecord(list, METRIC_VG)))
      mergeDeviations(&done, 1, r->vg, 0);
    if (auto *s = static_cast<VgStatistics *>(GetMetricRecord(list, METRIC_VG_STATS))) {
      if (s->count == 0) ReportInternalError("No card in CalculMetricsPass2().");
      // Sum of (mean - vg)^2 around the stored mean, from the squares around the exact one.
      double shift = static_cast<double>(s->mean) - done.mean;
      double squares = done.squares + done.count * shift * shift;
      s->standardDeviation = static_cast<float>(std::sqrt(squares / s->count));
    }
    if (parent) mergeDeviations(parent, done.count, done.mean, done.squares);
  });
}

void FreeMetrics(MetricEntry *list) {
  while (list) {
    MetricEntry *next = list->next;
    CheckedFree(list->record);
    CheckedFree(list);
    list = next;
  }
}
