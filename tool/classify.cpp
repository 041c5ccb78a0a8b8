// Element classification: the colour triples per class, the jump rule that follows a
// transition's or choice point's jump to the code it calls, and the order of the class tests.
#include "classify.h"

#include "lists.h"
#include "tbs_records.h"
#include "vezodi.h"

// Covered uses triples 1 and 0, that is entries 3 to 5 for its first colour and 0 to 2 for its
// second.
ClassTriples TriplesOf(NodeClass nodeClass) {
  switch (nodeClass) {
    case NodeClass::Covered:
      return {1, 0};
    case NodeClass::Reviewed:
      return {7, 6};
    case NodeClass::PartiallyCovered:
      return {5, 4};
    case NodeClass::Modified:
    case NodeClass::NotCovered:
      break;
  }
  // Modified elements share the colours of elements not covered.
  return {3, 2};
}

// Only exactly one point, reached, qualifies: a transition at 2/2 or 0/1 is not followed.
bool JumpRuleApplies(uint8_t kind, ElementCounts counts) {
  return counts.covered == 1 && counts.total == 1 &&
         (kind == NODE_TRANSITION || kind == NODE_CHOICE_POINT);
}

JumpCheck FollowJump(Context *context, View *view, Link *link, ElementCounts counts) {
  JumpCheck check;
  Text *first = GetFirstText(context, view, link);
  Text *text = first ? GetTextOfLine(first, GetLinkLine(link) + 1) : nullptr;
  if (!text || !(GetTextState(text) & TEXT_IN_JUMP)) return check;
  Link *target = GetJumpTarget(text);
  if (!target) return check;
  check.followed = true;
  check.text = text;
  // Seeded with the link's own counts, then overwritten by every type offered at the target, so
  // they end at the last type visited even when that type has no points.
  check.reached = counts.covered;
  check.total = counts.total;
  CountElement(context, view, target, [&check](CoverageType *, uint32_t r, uint32_t t) {
    check.reached = r;
    check.total = t;
    if (r < t) check.notFullyCovered = true;
  });
  return check;
}

// The order of the tests decides overlaps: a modified element stays Modified even when fully
// covered, and a reviewed one at 3/3 is Covered but at 1/3 is Reviewed. An unlisted element at 0/0
// fails the Covered test and ends NotCovered.
NodeClass Classify(uint8_t listed, ElementCounts counts, bool jumpNotFullyCovered) {
  if (listed == LIST_MODIFIED) return NodeClass::Modified;
  if (counts.covered == counts.total && counts.total != 0 && !jumpNotFullyCovered)
    return NodeClass::Covered;
  if (listed == LIST_REVIEWED) return NodeClass::Reviewed;
  if (counts.covered != 0) return NodeClass::PartiallyCovered;
  return NodeClass::NotCovered;
}

uint32_t CoveredOf(NodeClass nodeClass, ElementCounts counts) {
  switch (nodeClass) {
    case NodeClass::Modified:
    case NodeClass::NotCovered:
      return 0;
    case NodeClass::Reviewed:
      return counts.total;
    case NodeClass::Covered:
    case NodeClass::PartiallyCovered:
      break;
  }
  return counts.covered;
}
