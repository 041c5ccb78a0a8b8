// The survey of a computed context: walks of each Drik's links and display tree, and of the
// shared test's trace parts, through the library's records and navigation operations.
#include "model_survey.h"

#include <algorithm>
#include <cstring>

#include "traces.h"
#include "vezodi.h"

namespace bench {

namespace {

// The Drik of a link: its own for a top-level link, else the nearest ancestor's.
const Drik *drikOf(const Link *link) {
  // Climbs the parent chain until a link carries a Drik, so a nested link resolves to its
  // top-level ancestor's Drik; gives null if none does.
  for (; link; link = link->parent)
    if (link->drik) return link->drik;
  return nullptr;
}

// Every link of a Drik, parents before children.
std::vector<Link *> linksOf(const Drik *drik) {
  // out collects the result; pending is a stack, so the next link to visit sits at its back.
  std::vector<Link *> out, pending;
  for (Link *l = drik->firstLink; l; l = l->nextSibling) pending.push_back(l);
  // Reversing puts the first top-level link at the back, so it is popped first.
  std::reverse(pending.begin(), pending.end());
  while (!pending.empty()) {
    Link *l = pending.back();
    pending.pop_back();
    out.push_back(l);
    std::vector<Link *> children;
    for (Link *c = l->firstChild; c; c = c->nextSibling) children.push_back(c);
    // Children go in reversed, so the first child is popped next and each subtree finishes before
    // the next sibling, e.g. A(B, C), D yields A, B, C, D.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return out;
}

// Every element of a Drik's display tree, popup bodies included.
std::vector<const Element *> elementsOf(const Drik *drik) {
  // Each pending entry is the head of a sibling chain; a null tree yields an empty result, because
  // the inner loop stops at once.
  std::vector<const Element *> out, pending{drik->tree};
  while (!pending.empty()) {
    const Element *e = pending.back();
    pending.pop_back();
    for (; e; e = e->nextSibling) {
      out.push_back(e);
      // Child chains and popup bodies are queued as new chains, so they come out after the current
      // chain's siblings, not right after their parent.
      if (e->firstChild) pending.push_back(e->firstChild);
      if (e->kind == ELT_POPUP && e->payload)
        pending.push_back(static_cast<const Popup *>(e->payload)->body);
    }
  }
  return out;
}

}  // namespace

std::array<std::vector<uint32_t>, 4> DrikEntries(const Drik *drik) {
  std::array<std::vector<uint32_t>, 4> entries;
  for (const Link *l : linksOf(drik))
    for (const Branch *b = l->branches; b; b = b->next) {
      // Branches with no expression or a key outside the four hit classes are skipped.
      if (!b->expr || b->key >= 4) continue;
      if (b->expr->kind == EXPR_ID) {
        entries[b->key].push_back(static_cast<uint32_t>(b->expr->value));
      } else if (b->expr->kind == EXPR_RANGE && b->expr->left && b->expr->right) {
        // Both ends are inclusive, so a range from 8 to 11 adds 8, 9, 10 and 11, and a range whose
        // right end is below its left end adds nothing.
        for (uintptr_t v = b->expr->left->value; v <= b->expr->right->value; ++v)
          entries[b->key].push_back(static_cast<uint32_t>(v));
      }
    }
  // Sorting and deduplicating is what lets SurveyTrace binary-search these lists.
  for (std::vector<uint32_t> &e : entries) {
    std::sort(e.begin(), e.end());
    e.erase(std::unique(e.begin(), e.end()), e.end());
  }
  return entries;
}

ModelSurvey SurveyModel(Context *context) {
  ModelSurvey s;
  // The view lives for the whole walk and is released once at the end; GetFirstText reads through
  // it.
  View *view = MakeView(context);
  for (Drik *drik = context->firstDrik; drik; drik = drik->next) {
    ++s.driks;
    s.withEncoding += drik->encoding != nullptr;
    if (drik->firstLink && drik->firstLink->name)
      s.topLevelNames.push_back(drik->firstLink->name->text);
    for (Link *l : linksOf(drik)) {
      ++s.links;
      // Masking with 31 keeps the kind within the 32 counters.
      ++s.nodesOfKind[l->kind & 31];
      s.withMetrics += l->baseMetrics != nullptr;
      for (const Branch *b = l->branches; b; b = b->next) {
        s.uncounted += (b->flags & BRANCH_UNCOUNTED) != 0;
        if (!b->expr) continue;
        if (b->expr->kind == EXPR_RANGE && b->expr->left && b->expr->right) {
          // The range's entry count: 40..47 gives 8.
          uintptr_t vectors = b->expr->right->value - b->expr->left->value + 1;
          int n = 0;
          while (n < 30 && (uintptr_t{1} << n) < vectors) ++n;
          // The count is kept only when it is an exact power of two: 8 entries give n = 3, while 6
          // give n = 3 but are dropped, since 8 is not 6.
          if ((uintptr_t{1} << n) == vectors) s.bitCondVectors[n] += vectors;
        } else if (b->expr->kind != EXPR_ID) {
          ++s.compound;
        }
      }
      if (l->kind == NODE_TRANSITION || l->kind == NODE_CHOICE_POINT) {
        ++s.watched;
        Text *first = GetFirstText(context, view, l);
        // The text on the line after the link's own line; without a first text there is nothing to
        // check.
        Text *next = first ? GetTextOfLine(first, GetLinkLine(l) + 1) : nullptr;
        s.followed += next && (GetTextState(next) & TEXT_IN_JUMP);
      }
    }
    for (const Element *e : elementsOf(drik)) {
      ++s.elementsOfKind[e->kind & 31];
      if (e->kind == ELT_BRANCH && e->firstChild && !e->firstChild->nextSibling &&
          e->firstChild->kind == ELT_TEXT && e->firstChild->payload) {
        const PoolEntry *name = static_cast<const Text *>(e->firstChild->payload)->text;
        // The name counts only if it is made of T and F alone: "TFT" gives strspn 3, which equals
        // its length, so bitCondVectors[3] grows; length 30 at most keeps the index in range.
        if (name && name->length <= 30 &&
            std::strspn(name->text, "TF") == name->length)
          ++s.bitCondVectors[name->length];
      }
      // Only the low four bits of the text state are compared.
      if (e->kind == ELT_TEXT && e->payload &&
          (static_cast<const Text *>(e->payload)->state & 0x0F) == TEXT_NEVER_COLOURED)
        ++s.unreachable;
      if (e->kind == ELT_DECISION && e->payload) {
        const Decision *d = static_cast<const Decision *>(e->payload);
        s.outcomeLists += d->outcomes != nullptr;
        s.defaults += d->defaultId >= 0;
      }
      if (e->kind == ELT_JUMP && e->payload) {
        const Jump *jump = static_cast<const Jump *>(e->payload);
        ++s.jumps;
        if (!jump->target)
          s.unresolved.push_back(std::string(drik->fdcPath ? drik->fdcPath->text : "?") + ": " +
                                 (jump->id ? jump->id->text : ""));
        else if (drikOf(jump->target->link) != drik)
          ++s.crossFile;
      }
    }
  }
  ReleaseView(context, view);
  return s;
}

TraceSurvey SurveyTrace(Context *context) {
  TraceSurvey s;
  // Only the first test of the first trace file is surveyed.
  const Test *test = context->firstTraceFile ? context->firstTraceFile->firstTest : nullptr;
  for (const FilePart *part = test ? test->firstPart : nullptr; part; part = part->next) {
    ++s.parts;
    s.countOriented += part->countOriented;
    // For a part with no Drik, declared stays empty and its entries are not counted as undeclared.
    std::array<std::vector<uint32_t>, 4> declared;
    if (part->drik)
      declared = DrikEntries(part->drik);
    else
      ++s.unknownParts;
    for (int c = 0; c < HIT_CLASSES; ++c)
      for (uint32_t i = 0; i < HitArraySize(part, c); ++i) {
        if (!HitEntry(part, c, i)) continue;
        ++s.reached[c];
        // Relies on DrikEntries having sorted and deduplicated each class's list.
        if (part->drik && !std::binary_search(declared[c].begin(), declared[c].end(), i))
          ++s.undeclared;
      }
  }
  return s;
}

}  // namespace bench
