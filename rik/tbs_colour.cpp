// Colouring of the annotated listing and the per-computation marks of its elements. Walks
// recurse only into children; sibling lists are walked in loops.
#include "tbs_colour.h"

#include "alpha.h"
#include "tbs.h"
#include "work_stack.h"

namespace {

Branch *branchOf(Element *e) { return static_cast<Branch *>(e->payload); }

bool isColourable(const Text *t) {
  return t->text && t->text->text[0] != '\n' && (t->state & 0x0F) != TEXT_NEVER_COLOURED;
}

Element *nearestBranchElement(Element *e) {
  for (Element *p = e->parent; p; p = p->parent)
    if (p->kind == ELT_BRANCH) return p;
  return nullptr;
}

// The part of a colouring step shared by the listing walk and the ALT heads: what a branch,
// a block without colour, a shortcut or a popup does to the owner and the context colour.
// Returns the popup body's summary for a popup, else 0.
uint8_t enterElement(Element *e, Element *&owner, uint8_t &c) {
  switch (e->kind) {
    case ELT_BRANCH: {
      Branch *b = branchOf(e);
      if (b->flags & BRANCH_SELECTED) {
        b->colour = static_cast<uint8_t>((b->hits == 0 ? TEXT_NOT_REACHED : TEXT_REACHED) |
                                         (b->colour & 0xF0));
        owner = e;
        c = b->colour;
      }
      return 0;
    }
    case ELT_NO_BRANCH:
    case ELT_COMMENT:
      c &= 0xF0;
      owner = nullptr;
      return 0;
    case ELT_SHORTCUT: {
      Shortcut *s = static_cast<Shortcut *>(e->payload);
      for (Element *p = e->parent; p; p = p->parent) {
        if (p->kind == ELT_BRANCH && branchOf(p)->key == s->key) {
          if (branchOf(p)->hits != 0) ShortcutRecolour(p, s);
          break;
        }
      }
      return 0;
    }
    case ELT_POPUP: {
      Popup *popup = static_cast<Popup *>(e->payload);
      uint8_t s = ColourTree(popup->body, nullptr, 0);
      if (s != 0) {
        c = static_cast<uint8_t>((c & 0xF0) | s);
        owner = nullptr;
      }
      return s;
    }
    default:
      return 0;
  }
}

}  // namespace

uint8_t ColourTree(Element *e, Element *owner, uint8_t c) {
  if (!e) return 0;
  uint8_t r = 0;
  if (e->kind == ELT_TEXT) {
    Text *t = static_cast<Text *>(e->payload);
    if (t && isColourable(t)) {
      uint8_t colour = owner ? branchOf(owner)->colour : c;
      t->state = static_cast<uint8_t>((t->state & 0xF0) | (colour & 0x0F));
      switch (c & 0x0F) {
        case 1:
          r = 1;
          break;
        case 3:
          r = 3;
          break;
        case 2:
          if (owner && branchOf(owner)->hits == 0) {
            r = 2;
          } else {
            Element *b = nearestBranchElement(e);
            if (b && branchOf(b)->hits == 0) r = 2;
          }
          break;
        default:
          break;
      }
    }
  } else {
    r = enterElement(e, owner, c);
  }
  for (Element *child = e->firstChild; child; child = child->nextSibling)
    r |= ColourTree(child, owner, c);
  return r;
}

void ColourAlternatives(Element *e) {
  if (!e) return;
  if (e->kind == ELT_ALT) {
    uint8_t s = 0;
    Text **head = static_cast<Text **>(e->payload);
    for (Text *t = head ? *head : nullptr; t; t = t->next) {
      uint8_t low = t->state & 0x0F;
      if (low >= 1 && low <= 3) s |= low;
    }
    for (Element *k = e->firstChild; k; k = k->nextSibling) {
      Element *owner = nullptr;
      uint8_t c = s;
      if (k->kind == ELT_TEXT) {
        Text *t = static_cast<Text *>(k->payload);
        if (t && isColourable(t)) t->state = static_cast<uint8_t>((t->state & 0xF0) | s);
      } else {
        enterElement(k, owner, c);
      }
      for (Element *child = k->firstChild; child; child = child->nextSibling)
        ColourTree(child, owner, c);
    }
  }
  for (Element *child = e->firstChild; child; child = child->nextSibling) ColourAlternatives(child);
}

void ShortcutRecolour(Element *b, Shortcut *s) {
  Element *last = nullptr;
  for (Element *p = b; p; p = p->parent) {
    if (p->kind == ELT_BRANCH && branchOf(p)->key == s->key) {
      Branch *branch = branchOf(p);
      branch->colour = TEXT_NOT_REACHED;
      last = p;
      if (ResolvedBranch(s->ref) == branch) return;
    } else if (p->kind == ELT_DECISION) {
      Decision *d = static_cast<Decision *>(p->payload);
      Branch *lastBranch = last ? branchOf(last) : nullptr;
      for (BranchCell *cell = d->collected; cell; cell = cell->next) {
        Branch *o = cell->branch;
        if (o != lastBranch && o->key == s->key && !(o->flags & BRANCH_HAS_SHORTCUT) &&
            o->hits != 0)
          return;
      }
      if (d->defaultBranch && d->defaultBranch->key == s->key && d->defaultBranch->hits != 0)
        return;
    }
  }
}

namespace {

// Flags a text element inside a resolved jump.
void markJumpText(Element *e) {
  Text *t = static_cast<Text *>(e->payload);
  if (!t) return;
  // The first text of a jump that alone fills a popup head (directly, or inside the head's
  // only branch) keeps its popup flag.
  Element *jump = e->parent;
  Element *holder = jump ? jump->parent : nullptr;
  bool keepFlags = false;
  if (jump && jump->kind == ELT_JUMP && jump->firstChild == e && holder &&
      holder->firstChild == jump && !jump->nextSibling) {
    if (holder->kind == ELT_POPUP) {
      keepFlags = true;
    } else if (holder->kind == ELT_BRANCH && holder->parent && holder->parent->kind == ELT_POPUP &&
               holder->parent->firstChild == holder && !holder->nextSibling) {
      keepFlags = true;
    }
  }
  if (keepFlags)
    t->state |= TEXT_IN_JUMP;
  else
    t->state = static_cast<uint8_t>((t->state & 0x0F) | TEXT_IN_JUMP);
}

// Resolves a jump element's target; true when it was found.
bool resolveJump(const AnchorIndex *anchors, Element *e) {
  Jump *j = static_cast<Jump *>(e->payload);
  if (!j) return false;
  j->target = FindAnchor(anchors, j->link, j);
  return j->target != nullptr;
}

}  // namespace

void MarkElements(const AnchorIndex *anchors, Element *e, int inJump) {
  if (!e) return;
  if (e->kind == ELT_JUMP && resolveJump(anchors, e)) inJump = 1;
  if (e->kind == ELT_TEXT && inJump) markJumpText(e);
  for (Element *child = e->firstChild; child; child = child->nextSibling)
    MarkElements(anchors, child, inJump);
}

void MarkJump(const AnchorIndex *anchors, Element *jump) {
  if (!jump || !resolveJump(anchors, jump)) return;
  // Every text below the jump, at any depth; the walk stays inside the jump's subtree.
  WorkStack<Element *> pending;
  if (jump->firstChild) pending.push(jump->firstChild);
  while (!pending.empty()) {
    for (Element *e = pending.pop(); e; e = e->nextSibling) {
      if (e->kind == ELT_TEXT) markJumpText(e);
      if (e->firstChild) pending.push(e->firstChild);
    }
  }
}

void ColourDrik(Drik *drik) {
  ColourTree(drik->tree, nullptr, 0);
  ColourAlternatives(drik->tree);
}
