// The classification of a model element, shared by tinctor's colour file and the coverage
// report: the element's counts (the last offered type with points), the jump rule of
// transitions and choice points, the classes in their order, and the colour triples of each.
#pragma once

#include <cstdint>

struct Context;
struct View;
struct Link;
struct Text;
struct CoverageType;

// The class of an element, tested in this order.
enum class NodeClass : uint8_t {
  Modified,          // the lists' newest entry for it says modified
  Covered,           // every point reached, and the code its jump leads to too
  Reviewed,          // the lists' newest entry for it says reviewed
  PartiallyCovered,  // some points reached
  NotCovered,        // no point reached (or no point at all)
};

// Number of classes.
constexpr int kNodeClasses = 5;

// The colour-table triples of a class: the first and the second colour.
struct ClassTriples {
  int first;   // triple of the first colour (entries 3 * first to 3 * first + 2)
  int second;  // triple of the second colour
};
ClassTriples TriplesOf(NodeClass nodeClass);

// Covered and total points of an element.
struct ElementCounts {
  uint32_t covered = 0;  // reached points
  uint32_t total = 0;    // points
};

// Visits every coverage type offered for the link in the view, in view order, with its counts;
// returns the counts of the last type that has points (0/0 when none has).
template <typename Visit>
ElementCounts CountElement(Context *context, View *view, Link *link, Visit visit);

// What the jump rule found: the listing line after a transition or choice point that starts a
// resolved jump, and the coverage of the link that the jump leads to.
struct JumpCheck {
  bool followed = false;         // a resolved jump was found and its target's types were read
  Text *text = nullptr;          // the first text of that line
  uint32_t reached = 0;          // the last counts read at the target (the link's own when the
  uint32_t total = 0;            //   target offers no type)
  bool notFullyCovered = false;  // some type offered at the target has points not reached
};

// Whether the jump rule applies: a transition or choice point whose counts are 1/1.
bool JumpRuleApplies(uint8_t kind, ElementCounts counts);
// Follows the jump that starts the listing line after the link's line, when its first text is
// inside a resolved jump: the link counts as covered only when the code it jumps to is fully
// covered.
JumpCheck FollowJump(Context *context, View *view, Link *link, ElementCounts counts);

// The class of an element from its list kind (0, LIST_REVIEWED or LIST_MODIFIED), its counts and
// whether the code its jump leads to is not fully covered.
NodeClass Classify(uint8_t listed, ElementCounts counts, bool jumpNotFullyCovered);
// The covered count that the class leaves for the element: 0 when modified or not covered, the
// total when reviewed, the counts' own otherwise.
uint32_t CoveredOf(NodeClass nodeClass, ElementCounts counts);

// ---- Template definition

#include "vezodi.h"

template <typename Visit>
ElementCounts CountElement(Context *context, View *view, Link *link, Visit visit) {
  ElementCounts counts;
  for (CoverageType *type = GetFirstCoverageType(context, view, link); type;
       type = GetNextCoverageType(context, type, view, link)) {
    uint32_t r = 0, t = 0;
    GetCounts(type, link, &r, &t);
    visit(type, r, t);
    if (t != 0) counts = {r, t};
  }
  return counts;
}
