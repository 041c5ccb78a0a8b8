// The memory survey: walks every Drik's links, branches, expressions, count tables, metrics,
// anchors, indexes, display tree and text lists, the string pool, the trace files and the
// library's own indexes, adding each record's allocated bytes to the row of its kind.
#include "memory_survey.h"

#include <algorithm>
#include <map>
#include <vector>

#include "alpha.h"
#include "metrics.h"
#include "tbs_index.h"
#include "traces.h"
#include "vezodi.h"
#include "vezodi_state.h"

namespace bench {

namespace {

// Blocks of up to this many bytes come from the allocator's slabs in 8-byte classes (machine.cpp);
// larger ones from malloc, with its 8-byte header, in 16-byte steps of at least 32 bytes.
constexpr uint64_t kSlabLimit = 128;

// Estimated bytes of one node of a standard unordered container holding value bytes, and of
// one of its buckets: a malloc'd node with the next pointer (and the hash for non-trivial keys).
uint64_t nodeBytes(uint64_t value) { return AllocatedBytes(8 + value); }
// Counted once per element in state(), as one 8-byte bucket pointer for each element of the table.
constexpr uint64_t kBucketBytes = 8;

// Gathers rows keyed by kind in an ordered map; each walker below adds blocks to it, and rows()
// hands back the totals. A kind's row exists only once something has been added under it.
class Survey {
 public:
  // Count and bytes are added separately, so callers pass count 0 to put a record's extra blocks
  // in a row without counting another record.
  void add(const std::string &kind, uint64_t count, uint64_t bytes) {
    MemoryRow &row = rows_[kind];
    row.kind = kind;
    row.count += count;
    row.bytes += bytes;
  }
  // One record of size bytes, rounded as the allocator rounds it: a 20-byte record adds 24 bytes.
  void block(const std::string &kind, uint64_t size) { add(kind, 1, AllocatedBytes(size)); }

  // Walks the tree with an explicit stack rather than recursion, so deep expressions cost no call
  // depth. Each node goes to a row named after kind, e.g. "Expr (branch)".
  void expr(const std::string &kind, const Expr *root) {
    std::vector<const Expr *> pending;
    if (root) pending.push_back(root);
    while (!pending.empty()) {
      const Expr *e = pending.back();
      pending.pop_back();
      block("Expr (" + kind + ")", sizeof(Expr));
      if (e->left) pending.push_back(e->left);
      if (e->right) pending.push_back(e->right);
    }
  }

  // Only the slot array is counted, capacity slots of HashSlot; a table with no entries array adds
  // nothing.
  void hashTable(const std::string &kind, const HashTable &t) {
    if (t.entries) block(kind, sizeof(HashSlot) * t.capacity);
  }

  // Walks the group list, the types of each group, and the group's type index with its two hash
  // tables.
  void groups(const std::string &owner, const CoverageTypeGroup *g) {
    for (; g; g = g->next) {
      block("CoverageTypeGroup", sizeof(CoverageTypeGroup));
      for (const CoverageType *t = g->first; t; t = t->next) {
        block("CoverageType", sizeof(CoverageType));
        expr("type " + owner, t->expr);
        if (t->selection) block("type selection arrays", 1);
      }
      if (const TypeIndex *x = g->typeIndex) {
        block("type index", sizeof(TypeIndex));
        hashTable("type index", x->byId);
        hashTable("type index", x->groupOf);
      }
    }
  }

  void link(const Link *l) {
    block("Link", sizeof(Link));
    for (const MetricEntry *m = l->baseMetrics; m; m = m->next) {
      block("metric entry and record", sizeof(MetricEntry));
      // Indexed by the entry's metric index. An entry with no record, or with an index outside 0
      // to METRIC_COUNT-1, adds only its own block.
      static const uint64_t kRecordSize[METRIC_COUNT] = {
          sizeof(VgRecord),    sizeof(VgStatistics),    sizeof(InstRecord), sizeof(InstStatistics),
          sizeof(LinesRecord), sizeof(LinesStatistics), sizeof(HalsRecord), sizeof(HalsStatistics)};
      if (m->record && m->index >= 0 && m->index < METRIC_COUNT)
        add("metric entry and record", 0, AllocatedBytes(kRecordSize[m->index]));
    }
    for (const Branch *b = l->branches; b; b = b->next) {
      block("Branch", sizeof(Branch));
      expr("branch", b->expr);
      // A range branch with hits holds one counter per value of the range: for 3..10 that is 10 -
      // 3 + 1 = 8 counters, 32 bytes.
      if (b->expr && b->expr->kind == EXPR_RANGE && b->expr->left && b->expr->right && b->hits)
        block("range hits arrays",
              sizeof(uint32_t) * (b->expr->right->value - b->expr->left->value + 1));
    }
    if (l->counts) {
      // The pointer array is counted whole; then only the non-null cells add a CountCell each.
      block("count table (array)", sizeof(CountCell *) * static_cast<uint64_t>(l->countCells));
      for (int16_t i = 0; i < l->countCells; ++i)
        if (l->counts[i]) block("CountCell", sizeof(CountCell));
    }
    for (const LinkAnchor *a = l->anchors; a; a = a->next) block("LinkAnchor", sizeof(LinkAnchor));
    if (const BranchIndex *x = l->branchIndex) {
      block("branch index", sizeof(BranchIndex));
      if (const BranchTables *t = x->tables) {
        block("branch index", sizeof(BranchTables));
        hashTable("branch index", t->shared);
        hashTable("branch index", t->numbers);
        for (const RangeTable &r : t->ranges) {
          if (r.ranges) block("branch index", sizeof(Branch *) * r.capacity);
          // Bounds hold one more entry than there are segments, as the fence posts around them: 4
          // segments need 5 bounds.
          if (r.bounds) block("branch index", sizeof(uint64_t) * (r.segments + 1));
          if (r.owners) block("branch index", sizeof(Branch *) * r.segments);
        }
      }
    }
  }

  void textList(const Text *t) {
    for (; t; t = t->next) {
      block("Text", sizeof(Text));
      ++texts_;
    }
  }

  // The stack holds the head of each sibling chain still to visit; the inner loop runs along the
  // chain, pushing first children and any popup body that payload() finds. A null root adds
  // nothing.
  void elements(const Element *root) {
    std::vector<const Element *> pending{root};
    while (!pending.empty()) {
      const Element *e = pending.back();
      pending.pop_back();
      for (; e; e = e->nextSibling) {
        block(e->kind == ELT_TEXT ? "Element (text)" : "Element (other kinds)", sizeof(Element));
        if (e->firstChild) pending.push_back(e->firstChild);
        payload(e, pending);
      }
    }
  }

  // Reads the payload by the element's kind. An ALT payload is a slot holding the head of a text
  // list; kinds not listed here add nothing.
  void payload(const Element *e, std::vector<const Element *> &pending) {
    if (!e->payload) return;
    switch (e->kind) {
      case ELT_DECISION: {
        const Decision *d = static_cast<const Decision *>(e->payload);
        block("Decision", sizeof(Decision));
        expr("decision", d->types);
        expr("decision", d->outcomes);
        for (const BranchCell *c = d->collected; c; c = c->next)
          block("BranchCell", sizeof(BranchCell));
        break;
      }
      case ELT_SHORTCUT:
        block("Shortcut", sizeof(Shortcut));
        expr("shortcut", static_cast<const Shortcut *>(e->payload)->ref);
        break;
      case ELT_ALT:
        block("ALT head slot", sizeof(Text *));
        textList(*static_cast<Text *const *>(e->payload));
        break;
      case ELT_POPUP: {
        const Popup *p = static_cast<const Popup *>(e->payload);
        block("Popup", sizeof(Popup));
        textList(p->texts);
        if (p->body) pending.push_back(p->body);
        break;
      }
      case ELT_JUMP:
        block("Jump", sizeof(Jump));
        break;
      default:
        break;
    }
  }

  // Links are walked depth-first with an explicit stack, starting from the top-level siblings; the
  // order does not change the sums.
  void drik(const Drik *d) {
    block("Drik", sizeof(Drik));
    groups("Drik", d->coverageTypes);
    std::vector<const Link *> pending;
    for (const Link *l = d->firstLink; l; l = l->nextSibling) pending.push_back(l);
    while (!pending.empty()) {
      const Link *l = pending.back();
      pending.pop_back();
      link(l);
      for (const Link *c = l->firstChild; c; c = c->nextSibling) pending.push_back(c);
    }
    if (d->tree) elements(d->tree);
    textList(d->texts);
    if (const ListingIndex *x = d->listing) {
      block("listing index (line ends, jumps)", sizeof(ListingIndex));
      // The listing arrays add bytes with count 0, so the row counts one record per listing index.
      if (x->lineEnds)
        add("listing index (line ends, jumps)", 0,
            AllocatedBytes(sizeof(Text *) * x->lineEndCapacity));
      if (x->jumps)
        add("listing index (line ends, jumps)", 0,
            AllocatedBytes(sizeof(Element *) * x->jumpCapacity));
    }
  }

  // Each entry is one block holding the entry and its text with a terminating byte: a 5-character
  // text takes sizeof(PoolEntry) + 6 before rounding.
  void pool(const StringPool *p) {
    if (!p) return;
    block("pool table", sizeof(StringPool));
    for (const PoolShard &shard : p->shards) {
      if (shard.buckets) block("pool table", sizeof(PoolEntry *) * shard.bucketCount);
      for (uint32_t b = 0; b < shard.bucketCount; ++b)
        for (const PoolEntry *e = shard.buckets[b]; e; e = e->next)
          block("pool entry and text", sizeof(PoolEntry) + e->length + 1);
    }
  }

  void traces(const Context *c) {
    for (const TraceFile *f = c->firstTraceFile; f; f = f->next) {
      block("trace records", sizeof(TraceFile));
      for (const Test *t = f->firstTest; t; t = t->next) {
        block("trace records", sizeof(Test));
        if (t->partIndex) block("trace records", sizeof(FilePart *) * t->partSlots);
        if (t->viewSelection) block("trace records", 1);
        for (const FilePart *p = t->firstPart; p; p = p->next) {
          block("trace records", sizeof(FilePart));
          // A count-oriented part keeps 4 bytes per hit entry, any other one byte: capacity 100
          // counted gives 400 bytes, 416 after rounding.
          for (const HitArray &h : p->hits)
            if (h.data)
              block("trace hit arrays",
                    static_cast<uint64_t>(h.capacity) * (p->countOriented ? sizeof(uint32_t) : 1));
        }
      }
    }
  }

  // Estimates the library's standard containers from their element counts. links and anchors come
  // from the rows already gathered, so this must run after every Drik has been walked.
  void state(const LibraryState *s, uint64_t links, uint64_t anchors) {
    if (!s) return;
    if (s->navigation.capacity())
      add("navigation per Drik", s->navigation.size(),
          AllocatedBytes(sizeof(DrikNavigation) * s->navigation.capacity()));
    for (const DrikNavigation &n : s->navigation)
      if (n.parts.capacity())
        add("navigation per Drik", 0, AllocatedBytes(sizeof(DrikPart) * n.parts.capacity()));
    // Each loaded identity is taken as one node of the identity plus 8 bytes, and one bucket.
    add("loaded identities", s->loaded.size(),
        s->loaded.size() * (nodeBytes(sizeof(DrikIdentity) + 8) + kBucketBytes));
    if (s->anchors) {
      // Per link a table slot of 24 bytes at most three quarters full; per anchor one or two
      // candidates of 32 bytes and a name slot.
      add("anchor index (estimated)", links, links * 32);
      // With 10 anchors this adds 10 * (64 + 16) = 800 bytes.
      add("anchor index (estimated)", 0, anchors * (2 * 32 + 16));
    }
  }

  // A kind never added yields 0.
  uint64_t count(const std::string &kind) const {
    auto it = rows_.find(kind);
    return it == rows_.end() ? 0 : it->second.count;
  }

  std::vector<MemoryRow> rows() const {
    std::vector<MemoryRow> out;
    for (const auto &[kind, row] : rows_) out.push_back(row);
    // Sorted by bytes, largest first; std::sort is not stable, so rows of equal bytes come in no
    // set order.
    std::sort(out.begin(), out.end(),
              [](const MemoryRow &a, const MemoryRow &b) { return a.bytes > b.bytes; });
    return out;
  }

 private:
  std::map<std::string, MemoryRow> rows_;
  uint64_t texts_ = 0;
};

}  // namespace

uint64_t AllocatedBytes(uint64_t size) {
  // A zero-byte request is treated as one byte and so still takes 8.
  if (size == 0) size = 1;
  // Slab sizes round up to 8: 20 gives 24, 128 stays 128.
  if (size <= kSlabLimit) return (size + 7) / 8 * 8;
  // Larger blocks add the 8-byte header and round up to 16: 129 gives 137, then 144.
  return std::max<uint64_t>(32, (size + 8 + 15) / 16 * 16);
}

std::vector<MemoryRow> SurveyMemory(Context *context) {
  Survey s;
  s.block("Context", sizeof(Context));
  s.pool(context->pool);
  s.groups("context", context->coverageTypes);
  for (const Drik *d = context->firstDrik; d; d = d->next) s.drik(d);
  // The context's root link is not among any Drik's links, so its count table is counted here.
  if (context->root.counts) {
    s.block("count table (array)", sizeof(CountCell *) * context->root.countCells);
    for (int16_t i = 0; i < context->root.countCells; ++i)
      if (context->root.counts[i]) s.block("CountCell", sizeof(CountCell));
  }
  // Declared and reported execution errors share one row.
  for (const ExecErrorEntry *e = context->declaredExecErrors; e; e = e->next)
    s.block("execution-error entries", sizeof(ExecErrorEntry));
  for (const ExecErrorEntry *e = context->reportedExecErrors; e; e = e->next)
    s.block("execution-error entries", sizeof(ExecErrorEntry));
  s.traces(context);
  // Called last, since it reads the Link and LinkAnchor counts that the walks above have gathered.
  s.state(context->state, s.count("Link"), s.count("LinkAnchor"));
  return s.rows();
}

}  // namespace bench
