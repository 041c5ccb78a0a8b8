// Expression trees: making, freeing and copying them, structural equality and hashing (every
// operator commutative), and the evaluations over resolved branch and type expressions.
#include <utility>

#include "machine.h"
#include "tbs.h"
#include "tbs_index.h"
#include "work_stack.h"

namespace {

// Nodes compared by value; their operands (an element's range reference) do not count.
bool isValueLeaf(const Expr *e) { return e->kind == EXPR_ID || e->kind == EXPR_ELEMENT; }

// Computes a value bottom-up over the tree: leaf(e) for value leaves, missing for a missing
// operand, node(e, left, right) for every other node. Deep trees cost heap, not call stack.
template <typename Leaf, typename Node>
uint64_t foldExpr(const Expr *root, uint64_t missing, Leaf leaf, Node node) {
  if (!root) return missing;
  if (isValueLeaf(root)) return leaf(root);
  struct Frame {
    const Expr *e;
    uint64_t left;  // the left operand's value, once leftDone
    bool leftDone;
  };
  WorkStack<Frame> stack;
  stack.push({root, 0, false});
  for (;;) {
    Frame &f = stack.top();
    const Expr *operand = f.leftDone ? f.e->right : f.e->left;
    uint64_t v;
    if (!operand) {
      v = missing;
    } else if (isValueLeaf(operand)) {
      v = leaf(operand);
    } else {
      stack.push({operand, 0, false});
      continue;
    }
    // Hand the value up, completing every node whose operands are now both known.
    for (;;) {
      Frame &g = stack.top();
      if (!g.leftDone) {
        g.left = v;
        g.leftDone = true;
        break;
      }
      v = node(g.e, g.left, v);
      stack.pop();
      if (stack.empty()) return v;
    }
  }
}

// Numbers the classes of equal subtrees: a leaf by (kind, value), any other node by its kind and
// the unordered pair of its operands' classes. Two trees are ExprEqual exactly when their roots
// get the same number, which takes linear time where trying both operand orders at every level
// would take exponential time.
class ClassTable {
 public:
  ClassTable() = default;
  ClassTable(const ClassTable &) = delete;
  ClassTable &operator=(const ClassTable &) = delete;
  ~ClassTable() {
    if (entries_ != inline_) CheckedFree(entries_);
  }
  uint64_t classOf(int16_t kind, uint64_t a, uint64_t b) {
    if (b < a) std::swap(a, b);
    if ((count_ + 1) * 2 > capacity_) grow();
    uint32_t mask = capacity_ - 1;
    uint32_t i = slotOf(kind, a, b) & mask;
    for (; entries_[i].id; i = (i + 1) & mask)
      if (entries_[i].kind == kind && entries_[i].a == a && entries_[i].b == b)
        return entries_[i].id;
    entries_[i] = {kind, a, b, ++count_};
    return count_;
  }

 private:
  struct Slot {
    int16_t kind;
    uint64_t a, b;
    uint64_t id;  // 0: empty
  };
  static uint32_t slotOf(int16_t kind, uint64_t a, uint64_t b) {
    return static_cast<uint32_t>(MixHash(MixHash(a ^ (uint64_t(uint16_t(kind)) << 48)) ^ b));
  }
  void grow() {
    uint32_t capacity = capacity_ * 2;
    Slot *entries = CheckedNewArray<Slot>(capacity);
    for (uint32_t i = 0; i < capacity_; ++i) {
      if (!entries_[i].id) continue;
      uint32_t j = slotOf(entries_[i].kind, entries_[i].a, entries_[i].b) & (capacity - 1);
      while (entries[j].id) j = (j + 1) & (capacity - 1);
      entries[j] = entries_[i];
    }
    if (entries_ != inline_) CheckedFree(entries_);
    entries_ = entries;
    capacity_ = capacity;
  }
  // Small expressions, the usual case, need no heap.
  Slot inline_[32] = {};
  Slot *entries_ = inline_;
  uint32_t capacity_ = 32;
  uint64_t count_ = 0;
};

// Looks for one node that answers yes. visit(e, &next, &more) answers for e and names the
// operand to go on with and one to come back to later; left-leaning chains keep the stack short.
template <typename Visit>
bool anyNode(const Expr *root, Visit visit) {
  WorkStack<const Expr *> pending;
  const Expr *e = root;
  for (;;) {
    while (e) {
      const Expr *more = nullptr;
      if (visit(e, &e, &more)) return true;
      if (more) pending.push(more);
    }
    if (pending.empty()) return false;
    e = pending.pop();
  }
}

}  // namespace

Expr *NewExpr(int16_t kind, uintptr_t value, Expr *left, Expr *right) {
  Expr *e = CheckedNew<Expr>();
  e->kind = kind;
  e->value = value;
  e->left = left;
  e->right = right;
  return e;
}

void FreeExpr(Expr *e) {
  // Rotating each left operand above its parent turns the tree into a right-going line that is
  // freed node by node, with no stack.
  while (e) {
    if (Expr *l = e->left) {
      e->left = l->right;
      l->right = e;
      e = l;
    } else {
      Expr *r = e->right;
      CheckedFree(e);
      e = r;
    }
  }
}

Expr *CopyExpr(const Expr *e) {
  if (!e) return nullptr;
  struct Todo {
    const Expr *from;
    Expr **to;
  };
  WorkStack<Todo> todo;
  Expr *copy = nullptr;
  todo.push({e, &copy});
  while (!todo.empty()) {
    Todo t = todo.pop();
    Expr *n = NewExpr(t.from->kind, t.from->value, nullptr, nullptr);
    n->resolved = t.from->resolved;
    *t.to = n;
    // The right operand is copied first; a left-leaning chain keeps the stack short.
    if (t.from->left) todo.push({t.from->left, &n->left});
    if (t.from->right) todo.push({t.from->right, &n->right});
  }
  return copy;
}

uint64_t ExprHash(const Expr *expr) {
  return foldExpr(
      expr, 0x5BD1E995u, [](const Expr *leaf) { return MixHash(leaf->value ^ 0xA5A5A5A5u); },
      [](const Expr *node, uint64_t l, uint64_t r) {
        // A sum of the operands' hashes does not depend on their order.
        return MixHash(uint64_t(uint16_t(node->kind)) * 0x100000001B3ull + MixHash(l) + MixHash(r));
      });
}

bool ExprEqual(const Expr *a, const Expr *b) {
  if (a == b) return true;
  if (!a || !b || a->kind != b->kind) return false;
  if (isValueLeaf(a)) return a->value == b->value;
  ClassTable classes;
  auto leaf = [&](const Expr *e) { return classes.classOf(e->kind, e->value, 0); };
  auto node = [&](const Expr *e, uint64_t l, uint64_t r) {
    // Leaves and nodes never share a kind, so their entries cannot be confused.
    return classes.classOf(e->kind, l, r);
  };
  uint64_t ca = foldExpr(a, 0, leaf, node);
  return ca == foldExpr(b, 0, leaf, node);
}

bool EvalBranchExpr(const Expr *expr) {
  struct Frame {
    const Expr *e;   // an EXPR_OR or EXPR_AND
    bool rightSide;  // the right operand is being evaluated
  };
  WorkStack<Frame> stack;
  const Expr *e = expr;
  for (;;) {
    // Down the left operands to a value.
    bool value = false;
    while (e) {
      if (e->kind == EXPR_OR || e->kind == EXPR_AND) {
        stack.push({e, false});
        e = e->left;
      } else if (e->kind == EXPR_GROUP || e->kind == EXPR_UNCOUNTED) {
        e = e->left;
      } else {
        if (e->kind == EXPR_ID) {
          const Branch *b = ResolvedBranch(e);
          value = b && b->hits != 0;
        } else if (e->kind == EXPR_ELEMENT) {
          const Branch *range = ResolvedBranch(e->left);
          if (range && range->expr && range->expr->kind == EXPR_RANGE && range->expr->left &&
              range->expr->right && range->hits) {
            uintptr_t low = range->expr->left->value, high = range->expr->right->value;
            value = low <= e->value && e->value <= high &&
                    reinterpret_cast<const uint32_t *>(range->hits)[e->value - low] != 0;
          }
        }
        break;
      }
    }
    // Up, short-circuiting: '|' needs its right operand only when the left is false, '&' only
    // when it is true.
    e = nullptr;
    while (!stack.empty()) {
      Frame &f = stack.top();
      if (!f.rightSide && value == (f.e->kind == EXPR_AND)) {
        f.rightSide = true;
        e = f.e->right;
        break;
      }
      stack.pop();
    }
    if (!e && stack.empty()) return value;
  }
}

bool ExprHasType(const CoverageType *type, const Expr *expr) {
  return anyNode(expr, [&](const Expr *e, const Expr **next, const Expr **more) {
    if (e->kind == EXPR_ID) {
      *next = nullptr;
      return ResolvedType(e) == type && type;
    }
    *next = e->right;
    *more = e->left;
    return false;
  });
}

bool IdInOutcomes(uintptr_t number, const Expr *expr) {
  return anyNode(expr, [&](const Expr *e, const Expr **next, const Expr **more) {
    *next = nullptr;
    switch (e->kind) {
      case EXPR_ID:
        return e->value == number;
      case EXPR_GROUP:
      case EXPR_UNCOUNTED:
        *next = e->left;
        return false;
      case EXPR_SUM:
      case EXPR_OR:
      case EXPR_AND:
        *next = e->right;
        *more = e->left;
        return false;
      default:
        return false;
    }
  });
}
