// What the collector keeps between loading and collecting: the library context with its views,
// the column of every coverage type, the listing line of every link, and the warnings it has
// passed on.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "collect_listing.h"
#include "model.h"

struct Context;
struct View;
struct Test;
struct Drik;

// Tests beyond this number get no view of their own: the report then does not say which test
// reached an element (a view per test recomputes every file once more).
constexpr size_t kMaxTestViews = 256;
// Warnings of one kind beyond this number are counted, not listed.
constexpr int kMaxWarningsPerKind = 100;

struct CollectorState {
  Context *context = nullptr;     // the library context; owned
  View *view = nullptr;           // every coverage type and every test
  std::vector<View *> testViews;  // one per test, when there are several (and not too many)
  bool viewQuiet = false;         // every file brought up to date for view with nothing to say
  std::vector<Test *> tests;      // every test, in trace and file order
  TypeColumns columns;            // the coverage types shown
  AnchorLines anchors;            // listing lines of anchors, files of Driks
  std::unordered_map<const Drik *, bool> countMode;  // the Drik's trace parts all hold counts
  ReportModel *model = nullptr;                      // the model being filled
  std::map<std::string, int> warningCounts;          // warnings of each kind so far

  // Adds a warning to the model and says it, unless too many of its kind were listed already.
  void warn(const std::string &kind, const std::string &message);
  // Adds a warning for every kind that had more than could be listed.
  void warnAboutUnlisted();
};
