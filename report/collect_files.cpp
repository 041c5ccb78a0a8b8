// Collecting file by file: which tests reached each element (a view per test), then the file
// in the view of everything: its listing, and per element the counts of each type, the class
// as tinctor gives it, the jump rule, the metrics and the points not reached. Afterwards the
// totals, the list entries that name no element, and the elements to test next.
#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "alpha.h"
#include "collect.h"
#include "collect_state.h"
#include "console.h"
#include "lists.h"
#include "metrics.h"
#include "vezodi.h"
#include "workers.h"

namespace {

std::string_view viewOf(const PoolEntry *entry) {
  return entry ? std::string_view(entry->text, entry->length) : std::string_view();
}

// The capsule of a top-level link: its name cut before the first '.'.
std::string_view capsuleOf(std::string_view name) { return name.substr(0, name.find('.')); }

// The readable labels of the library's metric descriptors, by message identifier.
const char *metricLabel(const char *id) {
  static const std::unordered_map<std::string_view, const char *> labels = {
      {"VEZODI_MSG_VG", "Cyclomatic number"},
      {"VEZODI_MSG_VG_SUM", "Cyclomatic number, sum"},
      {"VEZODI_MSG_VG_MEAN", "Cyclomatic number, mean"},
      {"VEZODI_MSG_VG_MAX", "Cyclomatic number, max"},
      {"VEZODI_MSG_VG_SD", "Cyclomatic number, standard deviation"},
      {"VEZODI_MSG_NB_INST", "Instructions"},
      {"VEZODI_MSG_MAX_IMBR", "Nesting"},
      {"VEZODI_MSG_NB_INST_SUM", "Instructions, sum"},
      {"VEZODI_MSG_MAX_INST", "Instructions, max"},
      {"VEZODI_MSG_TOTAL", "Lines"},
      {"VEZODI_MSG_SRC", "Source lines"},
      {"VEZODI_MSG_SRC_COMMENT", "Source and comment lines"},
      {"VEZODI_MSG_COMMENT", "Comment lines"},
      {"VEZODI_MSG_EMPTY", "Empty lines"},
      {"VEZODI_MSG_SRC_TOTAL", "Source lines, total"},
      {"VEZODI_MSG_COMMENT_TOTAL", "Comment lines, total"},
      {"VEZODI_MSG_COMMENT_RATE", "Comment rate"},
      {"VEZODI_MSG_NB_COMMENTS", "Comments"},
      {"VEZODI_MSG_MAX_TOTAL", "Lines, max"},
      {"VEZODI_MSG_MAX_SRC_TOTAL", "Source lines, max"},
      {"VEZODI_MSG_MIN_COMMENT_RATE", "Comment rate, min"},
      {"VEZODI_MSG_HALSTEAD_VOCABULARY", "Halstead vocabulary"},
      {"VEZODI_MSG_HALSTEAD_SIZE", "Halstead length"},
      {"VEZODI_MSG_HALSTEAD_VOLUME", "Halstead volume"},
      {"VEZODI_MSG_HALSTEAD_DIFFICULTY", "Halstead difficulty"},
      {"VEZODI_MSG_HALSTEAD_EFFORT", "Halstead effort"},
      {"VEZODI_MSG_HALSTEAD_ERRORS", "Halstead estimated errors"},
      {"VEZODI_MSG_HALSTEAD_TIME", "Halstead time"},
      {"VEZODI_MSG_HALSTEAD_TIME_SUM", "Halstead time, sum"},
  };
  auto it = labels.find(id);
  return it == labels.end() ? id : it->second;
}

// The value texts of the metrics a link has, packed as ElementSummary::metrics says.
std::string packMetrics(MetricEntry *list, float halsteadParameter) {
  std::string packed;
  for (size_t row = 0; row < kMetricDescriptorCount; ++row) {
    const MetricDescriptor &d = kMetricDescriptors[row];
    if (!FindMetric(list, d.index)) continue;
    std::string text = d.format(list, halsteadParameter);
    size_t first = text.find_first_not_of(' ');
    packed += char(row);
    if (first != std::string::npos) packed.append(text, first, std::string::npos);
    packed += '\0';
  }
  return packed;
}

// Every link of the subtree, parents before children, siblings in order.
template <typename Visit>
void forEachLink(Link *top, Visit visit) {
  std::vector<Link *> stack{top};
  while (!stack.empty()) {
    Link *link = stack.back();
    stack.pop_back();
    visit(link);
    std::vector<Link *> children;
    for (Link *c = link->firstChild; c; c = c->nextSibling) children.push_back(c);
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
}

// The points of the element's subtree that the view shows and that were not reached.
void addMissedPoints(Link *element, uint32_t elementLine,
                     const std::unordered_map<const Branch *, uint32_t> &pointLines,
                     std::vector<MissedPoint> &missed) {
  forEachLink(element, [&](Link *link) {
    for (Branch *b = link->branches; b; b = b->next) {
      if (!b->expr || (b->flags & BRANCH_UNCOUNTED) || !(b->flags & BRANCH_SELECTED)) continue;
      if (!b->type || !b->type->shown) continue;
      auto at = pointLines.find(b);
      uint32_t line = at == pointLines.end() ? elementLine : at->second;
      if (b->expr->kind == EXPR_RANGE) {
        uint32_t low = uint32_t(b->expr->left->value), high = uint32_t(b->expr->right->value);
        const uint32_t *hits = reinterpret_cast<const uint32_t *>(b->hits);
        for (uint32_t i = 0; i <= high - low; ++i)
          if (!hits[i]) missed.push_back({b->key, true, low + i, line});
      } else if (b->hits == 0) {
        bool single = b->expr->kind == EXPR_ID;
        missed.push_back({b->key, single, single ? uint32_t(b->expr->value) : 0, line});
      }
    }
  });
}

// The anchor that the jump around a text leads to (the one GetJumpTarget takes the link of).
const LinkAnchor *anchorOf(const Text *text) {
  for (const Element *e = text->owner; e; e = e->parent)
    if (e->kind == ELT_JUMP)
      return e->payload ? static_cast<const Jump *>(e->payload)->target : nullptr;
  return nullptr;
}

// The elements of a file in walk order: the children of each of its top-level links.
template <typename Visit>
void forEachElement(Drik *drik, Visit visit) {
  for (Link *top = drik->firstLink; top; top = top->nextSibling)
    for (Link *link = GetFirstChild(top); link; link = GetNextLink(link)) visit(top, link);
}

// Collects one file (number index) into file and listing, in the view of everything; the
// model's run-wide totals are left to the caller. Touches nothing another file's collection
// touches when the view asks nothing of the library (PrepareView said so) and there are no views
// per test, so that files are collected on several threads at once.
void collectFile(CollectorState &s, size_t types, Drik *drik, size_t index, FileSummary &file,
                 CollectedListing &listing) {
  Context *context = s.context;
  file.fdcPath = viewOf(drik->fdcPath);
  file.sourceName = viewOf(drik->sourceName);
  file.sourceDir = viewOf(drik->sourceDir);
  if (drik->firstLink) file.linkName = viewOf(drik->firstLink->name);
  file.capsule = capsuleOf(file.linkName);
  file.ft = drik->ft;
  file.dc = drik->dc;
  file.page = PageName(index);
  auto mode = s.countMode.find(drik);
  file.countMode = mode != s.countMode.end() && mode->second;
  file.types.assign(types, Counts{});

  // Which tests reached each element: one view per test, before the file's own view.
  std::vector<std::vector<uint32_t>> reachedBy;
  for (size_t t = 0; t < s.testViews.size(); ++t) {
    size_t k = 0;
    forEachElement(drik, [&](Link *, Link *link) {
      if (reachedBy.size() <= k) reachedBy.emplace_back();
      bool reached = false;
      CountElement(context, s.testViews[t], link,
                   [&reached](CoverageType *, uint32_t r, uint32_t) { reached |= r != 0; });
      if (reached) reachedBy[k].push_back(uint32_t(t));
      ++k;
    });
  }

  // The listing, in the view of everything.
  listing.clear();
  if (drik->firstLink) GetFirstText(context, s.view, drik->firstLink);
  CollectListing(drik, s.columns, s.anchors, listing);

  size_t k = 0;
  std::string capsule;  // the current top-level link's capsule, for the lists
  Link *currentTop = nullptr;
  forEachElement(drik, [&](Link *top, Link *link) {
    if (top != currentTop) {
      currentTop = top;
      capsule = std::string(capsuleOf(viewOf(top->name)));
    }
    ElementSummary e;
    e.name = viewOf(link->name);
    e.capsule = capsuleOf(viewOf(top->name));
    e.kind = link->kind;
    e.line = listing.lineOf(link);
    size_t base = file.elementTypes.size();
    file.elementTypes.resize(base + types);
    e.counts = CountElement(context, s.view, link, [&](CoverageType *type, uint32_t r, uint32_t t) {
      int column = s.columns.columnOf(type);
      if (column >= 0) file.elementTypes[base + size_t(column)] = {r, t};
    });
    if (JumpRuleApplies(e.kind, e.counts)) {
      JumpCheck jump = FollowJump(context, s.view, link, e.counts);
      if (jump.followed) {
        e.jumpFollowed = true;
        e.jumpNotFullyCovered = jump.notFullyCovered;
        e.jumpCounts = {jump.reached, jump.total};
        e.jumpText = viewOf(jump.text->text);
        e.jumpTarget = s.anchors.targetOf(anchorOf(jump.text));
      }
    }
    uint8_t listed = ListKindOf(capsule.c_str(), EntryText(link->name));
    e.nodeClass = Classify(listed, e.counts, e.jumpNotFullyCovered);
    e.covered = CoveredOf(e.nodeClass, e.counts);
    if (auto *vg = static_cast<VgRecord *>(GetMetricRecord(link->baseMetrics, METRIC_VG))) {
      e.hasVg = true;
      e.vg = vg->vg;
    }
    e.metrics = packMetrics(link->baseMetrics, context->halsteadParameter);
    e.firstMissed = uint32_t(file.missed.size());
    addMissedPoints(link, e.line, listing.pointLines, file.missed);
    e.missedCount = uint32_t(file.missed.size()) - e.firstMissed;
    e.firstTest = uint32_t(file.testRefs.size());
    if (!s.testViews.empty()) {
      if (k < reachedBy.size())
        file.testRefs.insert(file.testRefs.end(), reachedBy[k].begin(), reachedBy[k].end());
    } else if (s.tests.size() == 1) {
      // One test: what was reached, it reached.
      bool reached = false;
      for (size_t c = 0; c < types; ++c) reached |= file.elementTypes[base + c].reached != 0;
      if (reached) file.testRefs.push_back(0);
    }
    e.testCount = uint32_t(file.testRefs.size()) - e.firstTest;
    file.classes[size_t(e.nodeClass)]++;
    file.covered += Counts{e.covered, e.counts.total};
    file.elements.push_back(std::move(e));
    ++k;
  });
  for (Link *top = drik->firstLink; top; top = top->nextSibling)
    CountElement(context, s.view, top, [&](CoverageType *type, uint32_t r, uint32_t t) {
      int column = s.columns.columnOf(type);
      if (column >= 0) file.types[size_t(column)] += Counts{r, t};
    });
}

}  // namespace

bool Collector::collect(ReportModel &model, const FileSink &sink) {
  CollectorState &s = *state_;
  Context *context = s.context;
  const size_t types = model.types.size();
  for (size_t row = 0; row < kMetricDescriptorCount; ++row) {
    const MetricDescriptor &d = kMetricDescriptors[row];
    model.metricRows.push_back({d.label, d.index, metricLabel(d.label)});
  }
  size_t fileCount = 0;
  for (Drik *d = context->firstDrik; d; d = d->next) ++fileCount;
  std::vector<Drik *> driks;
  for (Drik *d = context->firstDrik; d; d = d->next) driks.push_back(d);
  // Every file's summary has its place from the start: a writer's reference to one stays valid
  // while later files are collected.
  model.files.resize(fileCount);

  // Adds a collected file to the run-wide totals and hands it to the writers; false to stop.
  auto deliver = [&](size_t index, CollectedListing &listing) {
    const FileSummary &file = model.files[index];
    for (int c = 0; c < kNodeClasses; ++c) model.classes[size_t(c)] += file.classes[size_t(c)];
    model.covered += file.covered;
    bool ok = sink(model, index, listing.listing);
    ShowProgress("writing files", index + 1, fileCount);
    return ok;
  };

  const unsigned jobs = s.testViews.empty() && s.viewQuiet ? context->jobs : 1;
  if (jobs <= 1) {
    CollectedListing listing;  // each file's in turn, in the same memory
    for (size_t index = 0; index < driks.size(); ++index) {
      listing.clear();
      collectFile(s, types, driks[index], index, model.files[index], listing);
      if (!deliver(index, listing)) {
        EndProgress();
        return false;
      }
    }
  } else {
    // Files are collected on the threads, a few ahead, each into a listing of a ring that the
    // calling thread hands to the writers in the order of the files. A file whose collection
    // said anything through the library is collected again on the calling thread in its turn.
    struct Stopped {};
    const size_t ahead = 4 * size_t(jobs);
    std::vector<CollectedListing> ring(ahead + 1);
    std::vector<HeldWork> held(driks.size());
    try {
      RunInOrder(
          jobs, driks.size(), ahead,
          [&](size_t index) {
            CollectedListing &listing = ring[index % ring.size()];
            RunHeld(held[index], KeepInHeldWork, &held[index], [&] {
              listing.clear();
              collectFile(s, types, driks[index], index, model.files[index], listing);
            });
          },
          [&](size_t index) {
            CollectedListing &listing = ring[index % ring.size()];
            if (!held[index].messages.empty() || held[index].Ended()) {
              model.files[index] = FileSummary();
              listing.clear();
              collectFile(s, types, driks[index], index, model.files[index], listing);
            }
            if (!deliver(index, listing)) throw Stopped{};
          });
    } catch (const Stopped &) {
      EndProgress();
      return false;
    }
  }

  EndProgress();

  // Totals at the root: every file is marked for the view of everything by now.
  Link *root = GetRootLink(context);
  CountElement(context, s.view, root, [&](CoverageType *type, uint32_t r, uint32_t t) {
    int column = s.columns.columnOf(type);
    if (column >= 0) model.typeTotals[size_t(column)] = {r, t};
  });

  // List entries that name no element: the model's names by capsule, then the lists.
  std::unordered_map<std::string_view, std::unordered_set<std::string_view>> named;
  for (const FileSummary &f : model.files)
    for (const ElementSummary &e : f.elements) named[e.capsule].insert(e.name);
  for (ListCapsule *c = FirstListCapsule(); c; c = c->next) {
    auto capsule = named.find(c->name);
    for (ListEntry *e = c->entries; e; e = e->next)
      if (capsule == named.end() || !capsule->second.count(e->name))
        s.warn("list", std::string(e->kind == LIST_MODIFIED ? "modified" : "reviewed") +
                           " list entry " + c->name + "," + e->name + " names no element");
  }
  s.warnAboutUnlisted();

  // Where to test next: elements not fully covered, by cyclomatic number times the share of
  // their points not reached (an element without a cyclomatic number counts it as 1).
  for (uint32_t f = 0; f < model.files.size(); ++f)
    for (uint32_t i = 0; i < model.files[f].elements.size(); ++i) {
      const ElementSummary &e = model.files[f].elements[i];
      if (e.nodeClass != NodeClass::PartiallyCovered && e.nodeClass != NodeClass::NotCovered)
        continue;
      if (e.counts.total == 0) continue;
      double share = double(e.counts.total - e.counts.covered) / e.counts.total;
      if (e.jumpNotFullyCovered && e.jumpCounts.total)
        share = double(e.jumpCounts.total - e.jumpCounts.reached) / e.jumpCounts.total;
      double score = (e.hasVg ? e.vg : 1) * share;
      if (score > 0) model.nextToTest.push_back({f, i, score});
    }
  constexpr size_t kNextToTest = 20;
  size_t keep = std::min(kNextToTest, model.nextToTest.size());
  std::partial_sort(model.nextToTest.begin(), model.nextToTest.begin() + long(keep),
                    model.nextToTest.end(), [](const NextToTest &a, const NextToTest &b) {
                      if (a.score != b.score) return a.score > b.score;
                      return a.file != b.file ? a.file < b.file : a.element < b.element;
                    });
  model.nextToTest.resize(keep);
  return true;
}
