// A walk over a file's display tree in listing order that tells, for every element, where its
// texts are shown: in the listing itself, in the alternative of an ALT block (texts after the
// ALT up to its end), or in a popup's body (walked where the popup stands, after its head).
#pragma once

#include <vector>

#include "tbs_records.h"

// Where the texts of an element are shown.
enum class Region : uint8_t {
  Main,         // the listing's own text list: its line ends count listing lines
  Alternative,  // an ALT block's own text list
  PopupBody,    // a popup body's own text list
};

// Calls visitor.enter(element, region) before an element's children and visitor.leave(element,
// region) after them, in listing order. Iterative: nesting depth costs heap, not stack.
template <typename Visitor>
void WalkListing(Element *root, Visitor &visitor) {
  struct Frame {
    Element *element;
    Element *next;  // next child to enter
    bool bodyDone;  // a popup's body was walked
  };
  std::vector<Frame> stack;
  std::vector<bool> savedAlt;  // the ALT state outside each popup body being walked
  bool inAlt = false;          // between an ALT's end of head and its ELT_ALT_END
  auto region = [&] {
    return !savedAlt.empty() ? Region::PopupBody : inAlt ? Region::Alternative : Region::Main;
  };
  auto enter = [&](Element *e) {
    // An ALT's own list ends at its ELT_ALT_END, which itself belongs to the outer list.
    if (e->kind == ELT_ALT_END) inAlt = false;
    visitor.enter(e, region());
    stack.push_back({e, e->firstChild, false});
  };
  if (!root) return;
  enter(root);
  while (!stack.empty()) {
    Frame &f = stack.back();
    if (Element *child = f.next) {
      f.next = child->nextSibling;
      enter(child);
      continue;
    }
    if (f.element->kind == ELT_POPUP && !f.bodyDone) {
      f.bodyDone = true;
      Popup *popup = static_cast<Popup *>(f.element->payload);
      if (popup && popup->body) {
        savedAlt.push_back(inAlt);
        inAlt = false;
        enter(popup->body);
        continue;
      }
    }
    Element *done = f.element;
    stack.pop_back();
    visitor.leave(done, region());
    if (done->kind == ELT_POPUP_BODY && !savedAlt.empty()) {
      inAlt = savedAlt.back();
      savedAlt.pop_back();
    } else if (done->kind == ELT_ALT) {
      inAlt = true;
    }
  }
}
