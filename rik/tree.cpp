// Element building for the FDC reader (new elements, appending with a remembered list end,
// nesting of BRANCH START items) and the freeing of element trees with their payloads.
#include "tree.h"

#include "machine.h"
#include "tbs.h"
#include "work_stack.h"

namespace {

// The append cache of the reader building on this thread, if any (see AppendElements).
thread_local AppendCache *tCache = nullptr;

// The last element of a list, walking from start; stops at an element whose nextSibling is
// itself or the list's first element.
Element *lastFrom(Element *start, Element *first) {
  Element *e = start;
  while (e->nextSibling && e->nextSibling != e && e->nextSibling != first) e = e->nextSibling;
  return e;
}

void forgetIfCached(Element *e) {
  if (tCache && (e == tCache->list || e == tCache->end)) ResetAppendCache();
}

void freeTextList(Text *t) {
  while (t) {
    Text *next = t->next;
    CheckedFree(t);
    t = next;
  }
}

void freeForest(Element *e, bool withTexts);

// Frees what the element owns besides its children. A popup body still to free is put in front
// of *rest (finished trees) or freed at once (unfinished lists, whose bodies are finished).
void releasePayload(Element *e, bool withTexts, Element **rest) {
  switch (e->kind) {
    case ELT_DECISION:
      if (Decision *d = static_cast<Decision *>(e->payload)) {
        FreeExpr(d->types);
        FreeExpr(d->outcomes);
        for (BranchCell *c = d->collected; c;) {
          BranchCell *next = c->next;
          CheckedFree(c);
          c = next;
        }
        CheckedFree(d);
      }
      break;
    case ELT_SHORTCUT:
      if (Shortcut *s = static_cast<Shortcut *>(e->payload)) {
        FreeExpr(s->ref);
        CheckedFree(s);
      }
      break;
    case ELT_ALT:
      if (Text **head = static_cast<Text **>(e->payload)) {
        freeTextList(*head);
        CheckedFree(head);
      }
      break;
    case ELT_POPUP:
      if (Popup *p = static_cast<Popup *>(e->payload)) {
        freeTextList(p->texts);
        if (Element *body = p->body) {
          if (withTexts) {
            freeForest(body, false);
          } else {
            body->nextSibling = *rest;
            *rest = body;
          }
        }
        CheckedFree(p);
      }
      break;
    case ELT_JUMP:
      CheckedFree(e->payload);
      break;
    case ELT_TEXT:
      if (withTexts) CheckedFree(e->payload);
      break;
    default:
      break;
  }
}

// Frees e, its following siblings and everything below them. Seen as a binary tree (firstChild
// left, nextSibling right), each step either rotates a child up in front of its parent or frees
// a childless element, so no stack is needed however deep the tree is.
void freeForest(Element *e, bool withTexts) {
  while (e) {
    if (Element *child = e->firstChild) {
      e->firstChild = child->nextSibling;
      child->nextSibling = e;
      e = child;
      continue;
    }
    Element *rest = e->nextSibling;
    releasePayload(e, withTexts, &rest);
    forgetIfCached(e);
    CheckedFree(e);
    e = rest;
  }
}

}  // namespace

Element *NewElement(int16_t kind) {
  Element *e = CheckedNew<Element>();
  e->kind = kind;
  return e;
}

Element *NewParentElement(int16_t kind, Element *children) {
  Element *e = NewElement(kind);
  e->firstChild = children;
  return e;
}

Element *NewParentElement2(int16_t kind, Element *children, Element *more) {
  return NewParentElement(kind, AppendElements(children, more));
}

Element *NewTextElement(PoolEntry *text, uint8_t state) {
  Text *t = CheckedNew<Text>();
  t->text = text;
  t->state = state;
  Element *e = NewElement(ELT_TEXT);
  e->payload = t;
  return e;
}

Element *NewAltElement(Element *listing) {
  Element *alt = NewParentElement2(ELT_ALT, NewTextElement(nullptr, TEXT_ALT_HEAD), listing);
  alt->payload = CheckedNew<Text *>();
  return alt;
}

Element *AppendElements(Element *list, Element *other) {
  if (!list) return other;
  if (!other) return list;
  if (!tCache) {
    lastFrom(list, list)->nextSibling = other;
    return list;
  }
  Element *end;
  if (list == tCache->list && tCache->end) {
    // Something may have been linked behind the remembered end since; go on from there.
    end = lastFrom(tCache->end, list);
  } else {
    end = lastFrom(list, list);
    tCache->list = list;
  }
  end->nextSibling = other;
  tCache->end = lastFrom(other, other);
  return list;
}

AppendCache *SetAppendCache(AppendCache *cache) {
  AppendCache *previous = tCache;
  tCache = cache;
  return previous;
}

void ResetAppendCache() {
  if (tCache) *tCache = AppendCache{};
}

Element *NestBranchStarts(Element *list) {
  // Where to go on once a child list is done: the next sibling and the parent of its level.
  struct Resume {
    Element *next;
    Element *parent;  // null at the top level, whose parents are not ours to set
  };
  WorkStack<Resume> resume;
  bool nested = false;
  Element *parent = nullptr;
  Element *e = list;
  for (;;) {
    if (!e) {
      if (resume.empty()) break;
      Resume r = resume.pop();
      e = r.next;
      parent = r.parent;
      continue;
    }
    // Parents are set as each element is reached, so an element moved several times down a run
    // of BRANCH STARTs gets its final parent once.
    if (parent) e->parent = parent;
    if (e->kind == ELT_BRANCH) {
      e = e->nextSibling;
      continue;
    }
    if (e->kind == ELT_BRANCH_START) {
      Element *followers = e->nextSibling;
      e->nextSibling = nullptr;
      if (followers) {
        if (e->firstChild)
          lastFrom(e->firstChild, e->firstChild)->nextSibling = followers;
        else
          e->firstChild = followers;
        nested = true;
      }
      e->kind = ELT_BRANCH;
    }
    if (e->firstChild) {
      if (e->nextSibling) resume.push({e->nextSibling, parent});
      parent = e;
      e = e->firstChild;
    } else {
      e = e->nextSibling;
    }
  }
  // The remembered end of a list may now stand inside a branch.
  if (nested) ResetAppendCache();
  return list;
}

void FreeElement(Element *element) {
  if (!element) return;
  element->nextSibling = nullptr;  // the siblings stay with the caller's list
  freeForest(element, false);
}

void FreeElementList(Element *first) { freeForest(first, false); }

void FreeUnfinishedElementList(Element *first) { freeForest(first, true); }

void FreeElementRecord(Element *element) {
  if (!element) return;
  forgetIfCached(element);
  CheckedFree(element);
}
