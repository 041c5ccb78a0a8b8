// The listing reader: walks a Drik's display tree in listing order, cuts the listing's own texts
// into lines at their line ends, and notes what stands on each line. Texts stay views into the
// context's string pool.
#include "collect_listing.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "alpha.h"
#include "listing_walk.h"
#include "tbs.h"
#include "vezodi.h"

namespace {

std::string_view viewOf(const PoolEntry *entry) {
  return entry ? std::string_view(entry->text, entry->length) : std::string_view();
}

bool isLineEnd(const Text *t) { return t && t->text && t->text->text[0] == '\n'; }

Drik *drikOf(const Link *link) {
  while (link && !link->drik) link = link->parent;
  return link ? link->drik : nullptr;
}

// Builds the listing of one Drik.
class ListingReader {
 public:
  ListingReader(const TypeColumns &columns, AnchorLines &anchors, CollectedListing &out)
      : columns_(columns), anchors_(anchors), out_(out), listing_(out.listing) {
    listing_.lineStart.push_back(0);
    listing_.pointStart.push_back(0);
  }

  // The walk calls enter on each element and leave after its children; the counters and stacks set
  // here are undone in leave, so they reflect only the elements enclosing the current one.
  void enter(Element *e, Region region) {
    switch (e->kind) {
      case ELT_TEXT:
        text(e, static_cast<Text *>(e->payload), region);
        break;
      case ELT_BRANCH:
        if (Branch *b = static_cast<Branch *>(e->payload)) branch(e, b);
        break;
      case ELT_DECISION:
        if (Decision *d = static_cast<Decision *>(e->payload)) decision(d);
        break;
      case ELT_SHORTCUT:
        add(Segment{{}, 0, SEG_SHORTCUT, currentJump()}, region);
        break;
      case ELT_ALT:
        // The ALT's block opens in leave, not here, so that its state can be taken from the head
        // texts read in between.
        altHeadState_ = 0;
        break;
      case ELT_ALT_END:
        // Pops only an ALT block, so an ALT_END met while a popup body is innermost leaves that
        // body open.
        if (!blocks_.empty() && listing_.blocks[blocks_.back()].kind == BLOCK_ALT)
          blocks_.pop_back();
        break;
      case ELT_POPUP:
        ++popupHeads_;
        popupHeadState_ = 0;
        break;
      case ELT_POPUP_BODY:
        // The body's block takes the state the popup's head texts left since ELT_POPUP reset it.
        openBlock(BLOCK_POPUP, popupHeadState_);
        break;
      case ELT_JUMP:
        if (Jump *j = static_cast<Jump *>(e->payload)) {
          // The jump's index goes on jumps_ so that every segment inside it carries the jump
          // through currentJump.
          listing_.jumps.push_back({viewOf(j->id), anchors_.targetOf(j->target)});
          jumps_.push_back(int32_t(listing_.jumps.size() - 1));
        }
        break;
      case ELT_COMMENT:
        ++comments_;
        break;
      case ELT_NO_BRANCH:
        ++noBranches_;
        break;
      case ELT_ANCHOR:
        if (LinkAnchor *a = static_cast<LinkAnchor *>(e->payload); a && a->link)
          out_.anchorLines.emplace(a->link, line_);
        break;
      default:
        break;
    }
  }

  void leave(Element *e, Region) {
    switch (e->kind) {
      case ELT_ALT:
        openBlock(BLOCK_ALT, altHeadState_);
        break;
      case ELT_POPUP:
        --popupHeads_;
        break;
      case ELT_POPUP_BODY:
        if (!blocks_.empty()) blocks_.pop_back();
        break;
      case ELT_JUMP:
        // Pops only when enter pushed, which it did only for a jump with a payload.
        if (e->payload && !jumps_.empty()) jumps_.pop_back();
        break;
      case ELT_COMMENT:
        --comments_;
        break;
      case ELT_NO_BRANCH:
        --noBranches_;
        break;
      default:
        break;
    }
  }

  // After the walk: the last line ends, and the couples get the names of their vectors.
  void finish() {
    // A listing that ends with a line end has an empty last line: it is not shown.
    auto notedAt = [this](uint32_t line) {
      // A line that carries a decision, condition or block note must stay even with no segments or
      // points.
      return (!listing_.decisions.empty() && listing_.decisions.back().line == line) ||
             (!listing_.conditions.empty() && listing_.conditions.back().line == line) ||
             (!listing_.blocks.empty() && listing_.blocks.back().line == line);
    };
    if (line_ > 1 && listing_.lineStart.back() == listing_.segments.size() &&
        listing_.pointStart.back() == listing_.points.size() && !notedAt(line_)) {
      listing_.lineStart.pop_back();
      listing_.pointStart.pop_back();
      --line_;
    }
    // The closing entries mark the end of the last line.
    listing_.lineStart.push_back(uint32_t(listing_.segments.size()));
    listing_.pointStart.push_back(uint32_t(listing_.points.size()));
    // Names are filled only now because a vector's branch element can come after the condition in
    // the walk; pendingCouples_[i] matches conditions[i], since condition pushes to both together.
    for (size_t i = 0; i < listing_.conditions.size(); ++i) {
      std::vector<Couple> &couples = listing_.conditions[i].couples;
      for (size_t k = 0; k < couples.size(); ++k) {
        couples[k].first = nameOf(pendingCouples_[i][k].first);
        couples[k].second = nameOf(pendingCouples_[i][k].second);
      }
    }
  }

 private:
  int32_t currentJump() const { return jumps_.empty() ? -1 : jumps_.back(); }

  // Adds a segment to the listing or to the block being read.
  void add(const Segment &segment, Region region) {
    // A segment goes to the innermost open block only outside the main region; with no block open
    // it falls back to the main listing.
    if (region == Region::Main || blocks_.empty())
      listing_.segments.push_back(segment);
    else
      listing_.blocks[blocks_.back()].segments.push_back(segment);
  }

  void text(Element *e, Text *t, Region region) {
    if (!t) return;
    // Only the low four bits hold the colouring state.
    uint8_t state = t->state & 0x0F;
    // A text without a string adds a segment only when never coloured, as an unreachable mark;
    // anchor markers and other empty texts add nothing.
    if (!t->text) {
      if (state == TEXT_NEVER_COLOURED)
        add(Segment{{}, state, SEG_UNREACHABLE, currentJump()}, region);
      return;
    }
    std::string_view s = viewOf(t->text);
    // Only main-region line ends start lines; a line feed inside a block stays text of that block.
    if (region == Region::Main && s[0] == '\n') {
      // A line end: the next line begins, with the indentation that follows the line feed.
      listing_.lineStart.push_back(uint32_t(listing_.segments.size()));
      listing_.pointStart.push_back(uint32_t(listing_.points.size()));
      ++line_;
      // The indentation after the line feed becomes an uncoloured segment outside any jump.
      if (s.size() > 1) listing_.segments.push_back(Segment{s.substr(1), 0, 0, -1});
      return;
    }
    uint8_t flags = 0;
    if (comments_ > 0) flags |= SEG_COMMENT;
    if (noBranches_ > 0) flags |= SEG_NO_BRANCH;
    if (region == Region::Main) {
      // The texts directly under an ALT are its head; the colouring sums up the alternative there.
      if (e->parent && e->parent->kind == ELT_ALT) {
        flags |= SEG_ALT_HEAD;
        // Uncoloured head texts do not override the state; the last coloured one wins.
        if (state != TEXT_NOT_COLOURED) altHeadState_ = state;
      }
      if (popupHeads_ > 0) {
        flags |= SEG_POPUP_HEAD;
        if (state != TEXT_NOT_COLOURED) popupHeadState_ = state;
      }
    }
    add(Segment{s, state, flags, currentJump()}, region);
  }

  void branch(Element *e, Branch *b) {
    // A vector's name is the text of its branch element in the couples listing.
    if (Element *child = e->firstChild; child && child->kind == ELT_TEXT && child->payload)
      if (Text *t = static_cast<Text *>(child->payload); t->text && !isLineEnd(t))
        names_.emplace(b, viewOf(t->text));
    // A shared branch stands in several places; its point is shown at the first.
    if (!seen_.insert(b).second) return;
    // The line is noted before the filters below, so lineOf and the missed points can place
    // branches that get no mark.
    out_.pointLines.emplace(b, line_);
    if (!b->expr || (b->flags & BRANCH_UNCOUNTED) || !(b->flags & BRANCH_SELECTED)) return;
    if (!b->type || !b->type->shown) return;
    PointMark p;
    p.hitClass = b->key;
    p.type = columns_.columnOf(b->type);
    if (b->expr->kind == EXPR_ID) {
      p.index = uint32_t(b->expr->value);
      p.hits = uint32_t(b->hits);
      p.reached = b->hits != 0;
    } else if (b->expr->kind == EXPR_RANGE) {
      p.form = POINT_RANGE;
      p.index = uint32_t(b->expr->left->value);
      p.size = uint32_t(b->expr->right->value) - p.index + 1;
      const uint32_t *hits = reinterpret_cast<const uint32_t *>(b->hits);
      for (uint32_t i = 0; i < p.size; ++i) p.reached += hits[i] != 0;
    } else {
      p.form = POINT_COMPOUND;
      p.hits = b->hits != 0;
      p.reached = b->hits != 0;
      condition(e, b);
    }
    listing_.points.push_back(p);
  }

  // A point over couples of vectors (a condition of a BITCOND): which couples were executed.
  void condition(Element *e, Branch *b) {
    std::vector<std::pair<const Branch *, const Branch *>> pairs;
    std::vector<const Expr *> stack{b->expr};
    while (!stack.empty()) {
      const Expr *x = stack.back();
      stack.pop_back();
      if (x->kind == EXPR_OR && x->left && x->right) {
        stack.push_back(x->right);
        stack.push_back(x->left);
      } else if (x->kind == EXPR_AND && ResolvedBranch(x->left) && ResolvedBranch(x->right)) {
        pairs.push_back({ResolvedBranch(x->left), ResolvedBranch(x->right)});
      } else {
        return;  // not couples of points: nothing to show
      }
    }
    ConditionNote note;
    note.line = line_;
    note.reached = b->hits != 0;
    // The condition's text is its first child text that is not a line end.
    for (Element *c = e->firstChild; c && note.condition.empty(); c = c->nextSibling)
      if (c->kind == ELT_TEXT && c->payload && !isLineEnd(static_cast<Text *>(c->payload)))
        note.condition = viewOf(static_cast<Text *>(c->payload)->text);
    for (auto [first, second] : pairs) {
      Couple couple;
      couple.firstIndex = numberOf(first);
      couple.secondIndex = numberOf(second);
      // A couple counts as found only when both of its vectors were hit.
      couple.found = first->hits != 0 && second->hits != 0;
      note.couples.push_back(couple);
    }
    listing_.conditions.push_back(std::move(note));
    pendingCouples_.push_back(std::move(pairs));
  }

  // Only a single-point vector has a number; others get 0.
  static uint32_t numberOf(const Branch *b) {
    return b->expr && b->expr->kind == EXPR_ID ? uint32_t(b->expr->value) : 0;
  }

  std::string_view nameOf(const Branch *b) const {
    auto it = names_.find(b);
    return it == names_.end() ? std::string_view() : it->second;
  }

  static Outcome outcomeOf(const Branch *b) {
    Outcome o;
    o.hasNumber = b->expr && b->expr->kind == EXPR_ID;
    o.number = o.hasNumber ? uint32_t(b->expr->value) : 0;
    o.reached = b->hits != 0;
    return o;
  }

  void decision(const Decision *d) {
    DecisionNote note;
    note.line = line_;
    for (const BranchCell *c = d->collected; c; c = c->next)
      if (c->branch) note.outcomes.push_back(outcomeOf(c->branch));
    std::reverse(note.outcomes.begin(), note.outcomes.end());  // collected newest first
    if (d->defaultBranch) {
      note.hasDefault = true;
      note.defaultOutcome = outcomeOf(d->defaultBranch);
    }
    listing_.decisions.push_back(std::move(note));
  }

  void openBlock(uint8_t kind, uint8_t state) {
    BlockNote block;
    block.line = line_;
    block.kind = kind;
    block.state = state;
    listing_.blocks.push_back(std::move(block));
    // blocks_ holds indexes into listing_.blocks, so the note can grow its segments while the
    // vector grows.
    blocks_.push_back(listing_.blocks.size() - 1);
  }

  const TypeColumns &columns_;
  AnchorLines &anchors_;
  CollectedListing &out_;
  FileListing &listing_;
  uint32_t line_ = 1;
  std::vector<int32_t> jumps_;  // the jumps being read, innermost last
  std::vector<size_t> blocks_;  // the blocks being read, innermost last
  int comments_ = 0, noBranches_ = 0, popupHeads_ = 0;
  uint8_t altHeadState_ = 0, popupHeadState_ = 0;
  std::unordered_set<const Branch *> seen_;
  std::unordered_map<const Branch *, std::string_view> names_;
  std::vector<std::vector<std::pair<const Branch *, const Branch *>>> pendingCouples_;
};

}  // namespace

// A type merged into another falls back to that type's column; a null or unlisted type gives -1.
int TypeColumns::columnOf(const CoverageType *type) const {
  if (!type) return -1;
  auto it = columns_.find(type);
  if (it == columns_.end() && type->merged) it = columns_.find(type->merged);
  return it == columns_.end() ? -1 : it->second;
}

// The anchor whose null text this is, if it is one's.
const LinkAnchor *anchorOfText(const Text *t) {
  // An anchor is marked by a Text without a string whose owner's parent element is the ELT_ANCHOR.
  if (t->text || !t->owner || !t->owner->parent || t->owner->parent->kind != ELT_ANCHOR)
    return nullptr;
  return static_cast<const LinkAnchor *>(t->owner->parent->payload);
}

// Counts line ends along the Drik's whole text chain, noting the line of each anchor marker;
// walked_ keeps this to once per Drik.
void AnchorLines::walk(const Drik *drik) {
  walked_[drik] = true;
  uint32_t line = 1;
  for (const Text *t = drik->texts; t; t = t->next) {
    if (isLineEnd(t))
      ++line;
    else if (const LinkAnchor *a = anchorOfText(t))
      lines_.emplace(a, line);
  }
}

// An anchor without a link, or whose Drik has no file number, gives the default target. Otherwise
// the line comes from the cache, then from a check of the line the reader gave the anchor, then
// from a full walk of the Drik, and last from the link's own line.
JumpTarget AnchorLines::targetOf(const LinkAnchor *anchor) {
  JumpTarget target;
  if (!anchor || !anchor->link) return target;
  const Drik *drik = drikOf(anchor->link);
  auto file = files_.find(drik);
  if (file == files_.end()) return target;
  target.file = file->second;
  // From here lines_ and walked_ are read and filled under the lock, as files can be collected on
  // several threads at once.
  std::lock_guard<std::mutex> lock(lock_);
  auto known = lines_.find(anchor);
  if (known != lines_.end()) {
    target.line = known->second;
    return target;
  }
  // Where no BITCOND added line ends before it, the anchor stands on the line the reader gave it.
  if (drik->texts && anchor->line >= 1)
    for (Text *t = GetTextOfLine(drik->texts, anchor->line); t && !isLineEnd(t); t = t->next)
      if (anchorOfText(t) == anchor) {
        lines_.emplace(anchor, anchor->line);
        target.line = anchor->line;
        return target;
      }
  if (!walked_.count(drik)) walk(drik);
  known = lines_.find(anchor);
  target.line = known != lines_.end() ? known->second : anchor->link->line;
  return target;
}

// Clearing rather than replacing keeps the vectors' memory for the next file; it must precede
// CollectListing, whose reader pushes the first line starts.
void CollectedListing::clear() {
  listing.segments.clear();
  listing.lineStart.clear();
  listing.points.clear();
  listing.pointStart.clear();
  listing.jumps.clear();
  listing.decisions.clear();
  listing.conditions.clear();
  listing.blocks.clear();
  pointLines.clear();
  anchorLines.clear();
}

// The element's line is the earlier of its anchor's line and its first branch's point line, where
// either is known; for example anchor 12 and point 10 give 10. With neither, the link's own line
// is used.
uint32_t CollectedListing::lineOf(const Link *link) const {
  auto anchor = anchorLines.find(link);
  uint32_t line = anchor != anchorLines.end() ? anchor->second : 0;
  if (link->branches) {
    auto point = pointLines.find(link->branches);
    if (point != pointLines.end() && (line == 0 || point->second < line)) line = point->second;
  }
  return line ? line : link->line;
}

// The listing must be cleared first, and finish must follow the walk to close the last line and
// name the couples.
void CollectListing(Drik *drik, const TypeColumns &columns, AnchorLines &anchors,
                    CollectedListing &out) {
  ListingReader reader(columns, anchors, out);
  WalkListing(drik->tree, reader);
  reader.finish();
}
