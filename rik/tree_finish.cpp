// Finishing an element tree after parsing: parents, the text list in listing order, the initial
// colour states, decisions without outcome list and shortcuts; and a popup head's last text.
#include "alpha.h"
#include "machine.h"
#include "tbs.h"
#include "tree.h"
#include "work_stack.h"

namespace {

// Where texts are appended: a list's head slot and its last text.
struct TextCursor {
  Text **head;
  Text *last;
};

// One element whose children are being finished.
struct Frame {
  Element *e;
  Element *next;         // next child to finish
  uint8_t context;       // inherited colour context of the children
  Element *branchOf[4];  // innermost enclosing branch element per hit class, up to a decision
};

class Finisher {
 public:
  Finisher(Text **head, ListingIndex *index) : current_{head, nullptr}, index_(index) {}

  void run(Element *root) {
    Frame top{root, root->firstChild, 0, {}};
    enter(top);
    stack_.push(top);
    while (!stack_.empty()) {
      Frame &f = stack_.top();
      if (Element *child = f.next) {
        f.next = child->nextSibling;
        child->parent = f.e;
        Frame inner{child,
                    child->firstChild,
                    f.context,
                    {f.branchOf[0], f.branchOf[1], f.branchOf[2], f.branchOf[3]}};
        enter(inner);
        stack_.push(inner);
      } else {
        Element *done = stack_.pop().e;
        if (done->kind == ELT_ALT) startAltList(done);
      }
    }
  }

 private:
  // What an element does before its children, given the frame inherited from its parent.
  void enter(Frame &f) {
    Element *e = f.e;
    switch (e->kind) {
      case ELT_BRANCH:
        f.context = (f.context & 0xF2) | 0x02;  // texts inside a branch start as not reached
        if (Branch *b = static_cast<Branch *>(e->payload))
          if (b->key < 4) f.branchOf[b->key] = e;
        break;
      case ELT_NO_BRANCH:
      case ELT_COMMENT:
        f.context = 0;
        break;
      case ELT_POPUP:
        f.context = (f.context & 0x0F) | TEXT_IN_POPUP;
        break;
      case ELT_DECISION:
        if (Decision *d = static_cast<Decision *>(e->payload))
          if (!d->outcomes) CollectDecisionBranches(e, d->types, &d->collected);
        for (Element *&b : f.branchOf) b = nullptr;  // a shortcut does not leave a decision
        break;
      case ELT_SHORTCUT:
        if (Shortcut *s = static_cast<Shortcut *>(e->payload)) finishShortcut(e, s, f);
        break;
      case ELT_ALT_END:
        if (inAlt_) {
          current_ = outer_;
          inAlt_ = false;
        }
        break;
      case ELT_TEXT:
        if (Text *t = static_cast<Text *>(e->payload)) addText(e, t, f.context);
        break;
      case ELT_JUMP:
        if (index_) append(&index_->jumps, &index_->jumpCount, &index_->jumpCapacity, e);
        break;
      default:
        break;
    }
  }

  void finishShortcut(Element *e, Shortcut *s, const Frame &f) {
    AffectBranchExpr(s->link, s->key, s->ref);
    Element *branch = nullptr;
    if (s->key < 4) {
      branch = f.branchOf[s->key];
    } else {
      // No hit class has such a key; look up the parents as they are.
      for (Element *p = e->parent; p && p->kind != ELT_DECISION; p = p->parent) {
        if (p->kind == ELT_BRANCH && p->payload &&
            static_cast<Branch *>(p->payload)->key == s->key) {
          branch = p;
          break;
        }
      }
    }
    if (branch) static_cast<Branch *>(branch->payload)->flags |= BRANCH_HAS_SHORTCUT;
  }

  void addText(Element *e, Text *t, uint8_t context) {
    t->prev = current_.last;
    t->next = nullptr;
    if (current_.last)
      current_.last->next = t;
    else
      *current_.head = t;
    current_.last = t;
    // Markers (null) and line ends keep the state the reader gave them.
    const char *s = EntryText(t->text);
    if (s && s[0] == '\n' && index_ && !inAlt_) indexLineEnd(t);
    if (s && s[0] != '\n') {
      if ((t->state & 0x0F) != TEXT_NEVER_COLOURED)
        t->state = static_cast<uint8_t>((t->state & 0xF0) | (context & 0x0F));
      if (!(t->state & 0xF0)) t->state |= context & 0xF0;
    }
    t->owner = e;
  }

  // The texts are new and in the cache: indexing the line ends here spares a walk over the
  // whole listing later.
  void indexLineEnd(Text *t) {
    ListingIndex &x = *index_;
    if (++x.lineEndsSeen % LINE_END_STRIDE != 0) return;
    append(&x.lineEnds, &x.lineEndCount, &x.lineEndCapacity, t);
  }

  // Appends item to a growing array.
  template <typename T>
  static void append(T ***items, uint32_t *count, uint32_t *capacity, T *item) {
    if (*count == *capacity) {
      *capacity = *capacity ? *capacity * 2 : 64;
      *items = static_cast<T **>(CheckedRealloc(*items, *capacity * sizeof(T *)));
    }
    (*items)[(*count)++] = item;
  }

  // Texts after an ALT, up to its ELT_ALT_END, go to the ALT's own list. ALT blocks do not
  // nest: there is one saved outer list.
  void startAltList(Element *alt) {
    if (!alt->payload) alt->payload = CheckedNew<Text *>();
    Text **head = static_cast<Text **>(alt->payload);
    *head = nullptr;
    outer_ = current_;
    current_ = {head, nullptr};
    inAlt_ = true;
  }

  WorkStack<Frame> stack_;
  TextCursor current_;
  TextCursor outer_{nullptr, nullptr};
  bool inAlt_ = false;
  ListingIndex *index_;  // where the root list's line ends and the jumps are noted; may be null
};

}  // namespace

Text *FinishElementTree(Element *root, ListingIndex *index) {
  Text *first = nullptr;
  if (root) Finisher(&first, index).run(root);
  return first;
}

void FreeListingIndex(ListingIndex *index) {
  if (!index) return;
  CheckedFree(index->lineEnds);
  CheckedFree(index->jumps);
  CheckedFree(index);
}

Text *PopupLastText(Element *head) {
  Text *found = nullptr;
  WorkStack<Element *> resume;  // where to go on after the children of a branch or jump
  Element *e = head;
  while (e || !resume.empty()) {
    if (!e) {
      e = resume.pop();
    } else if ((e->kind == ELT_BRANCH || e->kind == ELT_JUMP) && e->firstChild) {
      if (e->nextSibling) resume.push(e->nextSibling);
      e = e->firstChild;
    } else {
      if (e->kind == ELT_TEXT) {
        Text *t = static_cast<Text *>(e->payload);
        const char *s = t ? EntryText(t->text) : nullptr;
        if (s && s[0] != '\n') found = t;
      }
      e = e->nextSibling;
    }
  }
  return found;
}
