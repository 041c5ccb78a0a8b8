// The BITCOND expansion into modified-condition coverage: evaluating the decision for every
// vector of condition values, finding each condition's couples, and building branches and listing.
#include "alpha.h"
#include "machine.h"
#include "message.h"
#include "tbs.h"
#include "tree.h"
#include "work_stack.h"

namespace {

// The process-wide callback that ParseBitCond falls back on when it is given none. SetTextCallback
// may set it to null, which ParseBitCond then reports as an internal error.
TextCallback gTextCallback = DefaultTextCallback;

// Shown in place of the vector listing when there are more than 4096 vectors and the callback
// gives no text for the identifier.
const char kTooManyText[] = "\nToo many compound conditions,\nconditions detail is disabled";

// Collects a sibling list piece by piece, remembering its end.
struct ListBuilder {
  Element *first = nullptr;
  Element *last = nullptr;
  // Each call walks to the end of the appended list, so later calls attach after it. A null list
  // leaves the builder unchanged.
  void add(Element *list) {
    if (!list) return;
    if (last)
      last->nextSibling = list;
    else
      first = list;
    for (last = list; last->nextSibling; last = last->nextSibling) {
    }
  }
};

// Character k stands for bit k of v. For example, v = 5 with 3 conditions gives 'T','F','T', that
// is "TFT". The buffer fits BITCOND_MAX_CONDITIONS characters plus the terminator.
PoolEntry *vectorName(uint32_t v, int conditions) {
  char name[BITCOND_MAX_CONDITIONS + 1];
  for (int k = 0; k < conditions; ++k) name[k] = (v >> k) & 1 ? 'T' : 'F';
  name[conditions] = '\0';
  return Intern(name);
}

// A branch element over the vector's name whose payload is the vector's shared branch.
Element *vectorBranchElement(BitCondExpansion *x, uint32_t v) {
  Element *e = NewParentElement(ELT_BRANCH, NewTextElement(x->names ? x->names[v] : nullptr, 0));
  // Sharing is on, so a vector that appears in several couples, or is also listed as unused, gets
  // one branch in the link. Every element over it then points at that same branch.
  e->payload = NewBranch(x->key, NewExpr(EXPR_ID, x->base + v, nullptr, nullptr), x->groups,
                         x->vectorTypeId, x->link, true);
  return e;
}

Element *outcomeText(BitCondExpansion *x, uint32_t v) {
  return NewTextElement(x->outcome[v] ? x->trueText : x->falseText, 0);
}

}  // namespace

const char *DefaultTextCallback(const char *identifier, const char *text) {
  (void)text;  // nothing was handed out that needs releasing
  return identifier;
}

void SetTextCallback(TextCallback callback) { gTextCallback = callback; }

TextCallback CurrentTextCallback() { return gTextCallback; }

// The expression "A.N." traced for vector 1: 'A' waits; the first '.' reads bit 0 = 1, which
// becomes A's first operand; 'N' waits; the second '.' reads bit 1 = 0; N turns it into 1; A gives
// 1 & 1 = 1. The stack is then empty, so *length = 4.
int CalculVector(const char *expression, uint32_t vector, int *counter, int *length) {
  // Operators waiting for operands; an explicit stack, since a run of N can be any length.
  struct Pending {
    char op;
    bool haveFirst;
    int first;
  };
  WorkStack<Pending> pending;
  const char *p = expression;
  for (;;) {
    int value;
    switch (char c = *p++) {
      case '.':
        // A '.' past bit 31 reads 0 instead of shifting a 32-bit value by 32 or more.
        value = *counter < 32 ? (vector >> *counter) & 1 : 0;
        ++*counter;
        break;
      case 'A':
      case 'a':
      case 'O':
      case 'o':
      case 'X':
      case 'N':
        // N takes one operand; every other operator takes two, and the second operand completes
        // it.
        pending.push({c, false, 0});
        continue;
      default:
        InternalError(QStringLiteral("Bad expression in CalculVector()"), nullptr, 0);
    }
    // An operand is complete: apply every operator it completes.
    for (;;) {
      if (pending.empty()) {
        *length = static_cast<int>(p - expression);
        return value;
      }
      Pending &op = pending.top();
      // The loop then continues, so the negated value also feeds the operator waiting below N.
      if (op.op == 'N') {
        value = !value;
      } else if (!op.haveFirst) {
        op.haveFirst = true;
        op.first = value;
        // This is a binary operator's first operand, so it is kept and its second operand is read
        // next.
        break;
      } else if (op.op == 'A' || op.op == 'a') {
        value = op.first & value;
      } else if (op.op == 'O' || op.op == 'o') {
        value = op.first | value;
      } else {
        // Only 'X' reaches here: exclusive or.
        value = op.first ^ value;
      }
      pending.pop();
    }
  }
}

void FillVectors(BitCondExpansion *x) {
  // The counter restarts at 0 for each vector, so the k-th '.' of the expression always reads bit
  // k of v.
  for (uint32_t v = 0; v < x->vectors; ++v) {
    int counter = 0, length = 0;
    x->outcome[v] = static_cast<uint8_t>(CalculVector(x->expression, v, &counter, &length));
    if (x->names) x->names[v] = vectorName(v, x->conditions);
  }
}

// The couples are vectors v and w that differ only in bit j and give different outcomes. With
// "A.." and j = 0, only outcome[3] is 1. So v = 0 against w = 1 is skipped, and v = 2 against w =
// 3 gives the couple (base+2, base+3).
Expr *FindCouples(BitCondExpansion *x, int j) {
  Expr *chain = nullptr;
  uint32_t bit = uint32_t(1) << j;
  for (uint32_t v = 0; v < x->vectors; ++v) {
    if (v & bit) continue;
    uint32_t w = v | bit;
    if (x->outcome[v] == x->outcome[w]) continue;
    Expr *couple = NewExpr(EXPR_AND, 0, NewExpr(EXPR_ELEMENT, x->base + v, nullptr, nullptr),
                           NewExpr(EXPR_ELEMENT, x->base + w, nullptr, nullptr));
    x->used[v] = x->used[w] = 1;
    // Each new couple becomes the right operand, so the chain stays left-leaning in ascending v
    // order.
    chain = chain ? NewExpr(EXPR_OR, 0, chain, couple) : couple;
  }
  return chain;
}

// Walks the couple tree in order without recursion. An OR emits a copy of the separator between
// its operands, and an AND emits the comma. So each couple renders as name=T/F , name=T/F.
Element *BuildCouples(BitCondExpansion *x, Expr *couples) {
  struct Step {
    Expr *e;
    int stage;  // 0: left operand next, 1: separator and right operand next, 2: done
  };
  ListBuilder out;
  WorkStack<Step> steps;
  steps.push({couples, 0});
  while (!steps.empty()) {
    Step &s = steps.top();
    Expr *e = s.e;
    if (!e) ReportInternalError("Nul expression in BuildCouples()");
    if (e->kind == EXPR_OR || e->kind == EXPR_AND) {
      if (s.stage == 0) {
        s.stage = 1;
        steps.push({e->left, 0});
      } else if (s.stage == 1) {
        s.stage = 2;
        out.add(e->kind == EXPR_OR ? CopyTree(x->coupleSeparator)
                                   : NewTextElement(x->commaText, 0));
        steps.push({e->right, 0});
      } else {
        steps.pop();
      }
      continue;
    }
    // The element must fall within this expansion's vectors, base to base + vectors - 1.
    if (e->kind != EXPR_ELEMENT || e->value < x->base || e->value - x->base >= x->vectors)
      ReportInternalError("Bad expression in BuildCouples()");
    uint32_t v = static_cast<uint32_t>(e->value - x->base);
    // The condition's branch now refers to the vector branches, not to a range.
    e->kind = EXPR_ID;
    out.add(vectorBranchElement(x, v));
    out.add(outcomeText(x, v));
    steps.pop();
  }
  return out.first;
}

Element *CopyTree(const Element *list) {
  struct Todo {
    const Element *from;
    Element **to;
  };
  Element *copy = nullptr;
  WorkStack<Todo> todo;
  // Each entry carries the slot its copy goes into, so the pop order does not matter.
  if (list) todo.push({list, &copy});
  while (!todo.empty()) {
    Todo t = todo.pop();
    if (t.from->kind != ELT_TEXT) ReportInternalError("Bad elt in CopyTree()");
    const Text *text = static_cast<const Text *>(t.from->payload);
    Element *e = text ? NewTextElement(text->text, text->state) : NewElement(ELT_TEXT);
    *t.to = e;
    if (t.from->nextSibling) todo.push({t.from->nextSibling, &e->nextSibling});
    if (t.from->firstChild) todo.push({t.from->firstChild, &e->firstChild});
  }
  return copy;
}

Element *ParseBitCond(Element *result, Element *conditionPrefix, Element *couplesPrefix,
                      Element *coupleSeparator, Element *vectorsHeader, Element *vectorPrefix,
                      const char *expression, uintptr_t base, uint8_t key,
                      uintptr_t conditionTypeId, uintptr_t vectorTypeId, Element *conditionTexts,
                      CoverageTypeGroup *groups, Link *link, BitCondStatus *status,
                      TextCallback textCallback) {
  // Set first so that the refusal path is the only one that changes it.
  if (status) *status = BITCOND_EXPANDED;
  int texts = 0;
  for (Element *c = conditionTexts; c; c = c->nextSibling) {
    if (c->kind != ELT_CONDITION)
      ReportInternalError("No modified conditions texts in ParseBitCond()");
    ++texts;
  }
  if (texts < 2) ReportInternalError("No modified conditions texts in ParseBitCond()");

  BitCondExpansion x{};
  x.trueText = Intern("=T");
  x.falseText = Intern("=F");
  x.commaText = Intern(",");
  TextCallback callback = textCallback ? textCallback : gTextCallback;
  if (!callback) ReportInternalError("Null text callback");
  // The answer is interned before it is handed back for release through the (null, text) call.
  const char *answer = callback("VEZODI_TEXT_TOO_MANY_COMPOUND", nullptr);
  PoolEntry *tooManyText = Intern(answer ? answer : kTooManyText);
  if (answer) callback(nullptr, answer);

  // A null expression has no conditions, so any two or more texts are refused.
  x.expression = expression ? expression : "";
  for (const char *p = x.expression; *p; ++p)
    if (*p == '.') ++x.conditions;
  if (x.conditions > BITCOND_MAX_CONDITIONS)
    ReportInternalError("Too many modified conditions in ParseBitCond()");
  if (texts > x.conditions) {
    // Refused: the caller reports it as an error of the file.
    if (status) *status = BITCOND_TOO_MANY_TEXTS;
    FreeUnfinishedElementList(conditionTexts);
    for (Element *t :
         {conditionPrefix, couplesPrefix, coupleSeparator, vectorsHeader, vectorPrefix})
      FreeUnfinishedElementList(t);
    return result;
  }

  // There are at most 30 conditions here, so 2^conditions fits in 32 bits.
  x.vectors = uint32_t(1) << x.conditions;
  x.base = base;
  x.key = key;
  x.vectorTypeId = vectorTypeId;
  x.groups = groups;
  x.link = link;
  x.coupleSeparator = coupleSeparator;
  x.outcome = CheckedNewArray<uint8_t>(x.vectors);
  x.used = CheckedNewArray<uint8_t>(x.vectors);
  // 4096 vectors means at most 12 conditions, so each vector gets a name and a listed branch.
  bool listed = x.vectors <= BITCOND_LISTED_VECTORS;
  if (listed) x.names = CheckedNewArray<PoolEntry *>(x.vectors);
  FillVectors(&x);

  ListBuilder out;
  int j = 0;
  // Condition text j stands for bit j, the j-th '.' of the expression. Conditions beyond the last
  // text get no output.
  for (Element *cond = conditionTexts; cond; ++j) {
    Element *next = cond->nextSibling;
    Element *condTexts = cond->firstChild;
    // Only the condition record is freed; its child texts move into the output.
    FreeElementRecord(cond);  // its texts now belong to the expansion
    cond = next;
    out.add(CopyTree(conditionPrefix));
    if (Expr *couples = FindCouples(&x, j)) {
      Element *point = NewParentElement(ELT_BRANCH, condTexts);
      // The condition's branch takes ownership of couples; BuildCouples then rewrites its leaves.
      point->payload = NewBranch(key, couples, groups, conditionTypeId, link, false);
      out.add(point);
      if (listed) {
        out.add(CopyTree(couplesPrefix));
        out.add(BuildCouples(&x, couples));
      }
    } else {
      // The condition never changes the outcome: no coverage point, a never-coloured marker.
      out.add(NewTextElement(nullptr, TEXT_NEVER_COLOURED));
      out.add(condTexts);
      out.add(CopyTree(couplesPrefix));
    }
  }

  if (listed) {
    // Vectors that are in no couple are listed after the header, and the header is added only
    // once, before the first of them.
    for (uint32_t v = 0; v < x.vectors; ++v) {
      if (x.used[v]) continue;
      if (vectorsHeader) {
        out.add(vectorsHeader);
        vectorsHeader = nullptr;
      }
      out.add(CopyTree(vectorPrefix));
      out.add(vectorBranchElement(&x, v));
      out.add(outcomeText(&x, v));
    }
  } else {
    out.add(CopyTree(vectorPrefix));
    out.add(NewTextElement(tooManyText, 0));
    // One range branch stands for every vector; it is in the link's branches but in no element.
    Expr *range = NewExpr(EXPR_RANGE, 0, NewExpr(EXPR_ID, base, nullptr, nullptr),
                          NewExpr(EXPR_ID, base + x.vectors - 1, nullptr, nullptr));
    NewBranch(key, range, groups, vectorTypeId, link, false);
  }
  // Unused when every vector is in a couple, or when vectors are not listed.
  FreeUnfinishedElementList(vectorsHeader);

  CheckedFree(x.outcome);
  CheckedFree(x.names);
  CheckedFree(x.used);
  // The templates were only copied, so the originals are freed here. The header is handled above
  // because it may have been moved into the output.
  for (Element *t : {conditionPrefix, couplesPrefix, coupleSeparator, vectorPrefix})
    FreeUnfinishedElementList(t);
  return AppendElements(result, out.first);
}
