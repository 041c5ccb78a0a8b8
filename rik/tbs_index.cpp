// Lookup indexes of the coverage model: the hash table, a link's branch index (sharing, numbers,
// ranges) and the identifier index of a coverage-type list.
#include "tbs_index.h"

#include <algorithm>

#include "machine.h"
#include "tbs.h"

uint64_t MixHash(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

namespace {

void placeSlot(HashSlot *entries, uint32_t capacity, const HashSlot &entry) {
  uint32_t mask = capacity - 1;
  uint32_t i = static_cast<uint32_t>(MixHash(entry.key)) & mask;
  while (entries[i].state == HASH_FULL) i = (i + 1) & mask;
  entries[i] = entry;
}

}  // namespace

void HashInsert(HashTable *t, uint64_t key, void *item, uint32_t seq) {
  // Linear probing stays short while the table is at most half full.
  if ((t->count + 1) * 2 > t->capacity) {
    uint32_t capacity = t->capacity ? t->capacity * 2 : 16;
    HashSlot *entries = CheckedNewArray<HashSlot>(capacity);
    for (uint32_t i = 0; i < t->capacity; ++i)
      if (t->entries[i].state == HASH_FULL) placeSlot(entries, capacity, t->entries[i]);
    CheckedFree(t->entries);
    t->entries = entries;
    t->capacity = capacity;
  }
  placeSlot(t->entries, t->capacity, {key, item, seq, HASH_FULL});
  ++t->count;
}

void HashFree(HashTable *t) {
  CheckedFree(t->entries);
  *t = HashTable{};
}

// ---- Branch index

namespace {

uint64_t sharedKey(const CoverageType *type, const Expr *expr) {
  return MixHash(ExprHash(expr) ^ MixHash(reinterpret_cast<uintptr_t>(type)));
}

bool isNumberBranch(const Branch *b) { return b->expr && b->expr->kind == EXPR_ID; }

bool isRangeBranch(const Branch *b) {
  return b->expr && b->expr->kind == EXPR_RANGE && b->expr->left && b->expr->right;
}

uintptr_t rangeLow(const Branch *b) { return b->expr->left->value; }
uintptr_t rangeHigh(const Branch *b) { return b->expr->right->value; }

// The first branch of a class (same type, equal expression), or null.
Branch *firstShared(BranchTables *t, uint64_t key, const CoverageType *type, const Expr *expr) {
  Branch *found = nullptr;
  uint32_t foundSeq = 0;
  HashVisit(&t->shared, key, [&](const HashSlot &slot) {
    Branch *b = static_cast<Branch *>(slot.item);
    if (b->type == type && (!found || slot.seq < foundSeq) && ExprEqual(b->expr, expr)) {
      found = b;
      foundSeq = slot.seq;
    }
    return true;
  });
  return found;
}

void fileShared(BranchTables *t, Branch *b, uint32_t seq) {
  // Every branch is filed, equal ones too (only sharing off makes those): an expression may still
  // change kind in place (BuildCouples), and the look-up compares the expressions as they are now.
  HashInsert(&t->shared, sharedKey(b->type, b->expr), b, seq);
}

void fileNumber(BranchTables *t, Branch *b, uint32_t seq) {
  if (isNumberBranch(b)) HashInsert(&t->numbers, b->expr->value, b, seq);
  if (isRangeBranch(b) && b->key < 4) {
    RangeTable &r = t->ranges[b->key];
    if (r.count == r.capacity) {
      r.capacity = r.capacity ? r.capacity * 2 : 4;
      r.ranges = static_cast<Branch **>(CheckedRealloc(r.ranges, r.capacity * sizeof(Branch *)));
    }
    r.ranges[r.count++] = b;
  }
}

// Files the branch in the tables that have been asked for.
void fileBranch(BranchIndex *x, Branch *b, uint32_t seq) {
  if (x->sharing) fileShared(x->tables, b, seq);
  if (x->numbering) fileNumber(x->tables, b, seq);
}

void indexBranch(BranchIndex *x, Branch *b) {
  uint32_t seq = x->count++;
  x->last = b;
  if (x->tables) {
    fileBranch(x, b, seq);
  } else if (x->count > BRANCH_SCAN_LIMIT) {
    // Past a few branches, scanning would make every new branch cost the earlier ones. The
    // tables take the branches indexed so far, up to b: those after it (an index built again
    // over a whole list) are filed as they are indexed.
    x->tables = CheckedNew<BranchTables>();
    uint32_t i = 0;
    for (Branch *e = x->first; e; e = e->next) {
      fileBranch(x, e, i++);
      if (e == b) break;
    }
  }
}

void freeRangeSegments(RangeTable &r) {
  CheckedFree(r.bounds);
  CheckedFree(r.owners);
  r.bounds = nullptr;
  r.owners = nullptr;
  r.segments = 0;
}

// The next segment at or after k not yet given to a range (union-find with path halving).
uint32_t nextFree(uint32_t *next, uint32_t k) {
  while (next[k] != k) {
    next[k] = next[next[k]];
    k = next[k];
  }
  return k;
}

// Cuts the number line at every range's low and high + 1, then gives each segment to the first
// range, in list order, that covers it: each segment is given once, so this is near linear.
void buildRangeSegments(RangeTable &r) {
  freeRangeSegments(r);
  uint32_t nb = 0;
  r.bounds = CheckedNewArray<uint64_t>(2 * r.count);
  for (uint32_t i = 0; i < r.count; ++i) {
    r.bounds[nb++] = rangeLow(r.ranges[i]);
    r.bounds[nb++] = static_cast<uint64_t>(rangeHigh(r.ranges[i])) + 1;
  }
  std::sort(r.bounds, r.bounds + nb);
  nb = static_cast<uint32_t>(std::unique(r.bounds, r.bounds + nb) - r.bounds);
  r.segments = nb ? nb - 1 : 0;
  r.owners = CheckedNewArray<Branch *>(r.segments);
  uint32_t *next = CheckedNewArray<uint32_t>(r.segments + 1);
  for (uint32_t k = 0; k <= r.segments; ++k) next[k] = k;
  for (uint32_t i = 0; i < r.count; ++i) {
    Branch *b = r.ranges[i];
    uint64_t low = rangeLow(b), end = static_cast<uint64_t>(rangeHigh(b)) + 1;
    uint32_t a = static_cast<uint32_t>(std::lower_bound(r.bounds, r.bounds + nb, low) - r.bounds);
    uint32_t z = static_cast<uint32_t>(std::lower_bound(r.bounds, r.bounds + nb, end) - r.bounds);
    for (uint32_t k = nextFree(next, a); k < z; k = nextFree(next, k + 1)) {
      r.owners[k] = b;
      next[k] = k + 1;
    }
  }
  CheckedFree(next);
  r.builtFor = r.count;
}

}  // namespace

BranchIndex *SyncBranchIndex(Link *link) {
  BranchIndex *x = link->branchIndex;
  if (x && x->first != link->branches) {
    FreeBranchIndex(x);
    x = link->branchIndex = nullptr;
  }
  if (!x) {
    x = CheckedNew<BranchIndex>();
    x->first = link->branches;
    link->branchIndex = x;
  }
  for (Branch *b = x->last ? x->last->next : link->branches; b; b = b->next) indexBranch(x, b);
  return x;
}

BranchIndex *SyncNumberIndex(Link *link) {
  BranchIndex *x = SyncBranchIndex(link);
  if (x->tables && !x->numbering) {
    uint32_t i = 0;
    for (Branch *b = x->first; b; b = b->next) fileNumber(x->tables, b, i++);
  }
  x->numbering = 1;
  return x;
}

void AppendIndexedBranch(Link *link, Branch *branch) {
  BranchIndex *x = SyncBranchIndex(link);
  if (x->last) {
    x->last->next = branch;
  } else {
    link->branches = branch;
    x->first = branch;
  }
  indexBranch(x, branch);
}

Branch *FindSharedBranch(Link *link, const CoverageType *type, const Expr *expr) {
  BranchIndex *x = SyncBranchIndex(link);
  if (x->tables && !x->sharing) {
    uint32_t i = 0;
    for (Branch *b = x->first; b; b = b->next) fileShared(x->tables, b, i++);
  }
  x->sharing = 1;
  if (x->tables) return firstShared(x->tables, sharedKey(type, expr), type, expr);
  for (Branch *b = link->branches; b; b = b->next)
    if (b->type == type && ExprEqual(b->expr, expr)) return b;
  return nullptr;
}

Branch *FindNumberBranch(Link *link, uint8_t key, uintptr_t n) {
  Branch *found = nullptr;
  uint32_t foundSeq = 0;
  VisitNumberBranches(link, n, [&](Branch *b, uint32_t seq) {
    if (b->key == key && (!found || seq < foundSeq)) {
      found = b;
      foundSeq = seq;
    }
  });
  return found;
}

Branch *FindRangeBranch(Link *link, uint8_t key, uintptr_t n) {
  BranchIndex *x = SyncNumberIndex(link);
  if (!x->tables || key >= 4) {
    // A small link, or a key that is no hit class (no table): searched in order.
    for (Branch *b = link->branches; b; b = b->next)
      if (b->key == key && isRangeBranch(b) && rangeLow(b) <= n && n <= rangeHigh(b)) return b;
    return nullptr;
  }
  RangeTable &r = x->tables->ranges[key];
  if (!r.count) return nullptr;
  if (!r.bounds || r.builtFor != r.count) buildRangeSegments(r);
  uint64_t *end = r.bounds + r.segments + 1;
  uint64_t *at = std::upper_bound(r.bounds, end, static_cast<uint64_t>(n));
  if (at == r.bounds || at == end) return nullptr;
  return r.owners[at - r.bounds - 1];
}

void FreeBranchIndex(BranchIndex *x) {
  if (!x) return;
  if (BranchTables *t = x->tables) {
    HashFree(&t->shared);
    HashFree(&t->numbers);
    for (RangeTable &r : t->ranges) {
      freeRangeSegments(r);
      CheckedFree(r.ranges);
    }
    CheckedFree(t);
  }
  CheckedFree(x);
}

void ReleaseBranchIndexes(Link *link) {
  // Preorder over the link's subtree: each level's siblings are walked in a loop.
  Link *l = link;
  while (l) {
    FreeBranchIndex(l->branchIndex);
    l->branchIndex = nullptr;
    if (l->firstChild) {
      l = l->firstChild;
      continue;
    }
    while (l != link && !l->nextSibling) l = l->parent;
    l = l == link ? nullptr : l->nextSibling;
  }
}

// ---- Type index

namespace {

TypeIndex *buildTypeIndex(CoverageTypeGroup *groups) {
  FreeTypeIndex(groups->typeIndex);
  TypeIndex *x = CheckedNew<TypeIndex>();
  uint32_t seq = 0;
  for (CoverageTypeGroup *g = groups; g; g = g->next) {
    for (CoverageType *t = g->first; t; t = t->next, ++seq) {
      HashInsert(&x->groupOf, reinterpret_cast<uintptr_t>(t), g, seq);
      if (!t->expr || t->expr->kind != EXPR_ID) continue;
      bool known = false;
      HashVisit(&x->byId, t->expr->value, [&](const HashSlot &) { return !(known = true); });
      if (!known) HashInsert(&x->byId, t->expr->value, t, seq);
    }
  }
  groups->typeIndex = x;
  return x;
}

void *findIn(const HashTable &table, uintptr_t key) {
  void *found = nullptr;
  HashVisit(&table, key, [&](const HashSlot &slot) {
    found = slot.item;
    return false;
  });
  return found;
}

void *lookUp(HashTable TypeIndex::*table, CoverageTypeGroup *groups, uintptr_t key) {
  if (!groups) return nullptr;
  if (TypeIndex *x = groups->typeIndex)
    if (void *found = findIn(x->*table, key)) return found;
  // No index yet, or a miss that may mean the list grew since it was built.
  return findIn(buildTypeIndex(groups)->*table, key);
}

}  // namespace

CoverageType *IndexedCoverageType(CoverageTypeGroup *groups, uintptr_t id) {
  CoverageType *t = static_cast<CoverageType *>(lookUp(&TypeIndex::byId, groups, id));
  // An identifier may have been given to a type since: check before trusting the index.
  if (t && (!t->expr || t->expr->kind != EXPR_ID || t->expr->value != id)) {
    buildTypeIndex(groups);
    t = static_cast<CoverageType *>(lookUp(&TypeIndex::byId, groups, id));
  }
  return t;
}

CoverageTypeGroup *IndexedGroupOf(CoverageTypeGroup *groups, const CoverageType *type) {
  return static_cast<CoverageTypeGroup *>(
      lookUp(&TypeIndex::groupOf, groups, reinterpret_cast<uintptr_t>(type)));
}

void PrepareTypeIndex(CoverageTypeGroup *groups) {
  if (groups && !groups->typeIndex) buildTypeIndex(groups);
}

void ForgetTypeIndexes(CoverageTypeGroup *groups) {
  for (CoverageTypeGroup *g = groups; g; g = g->next) {
    FreeTypeIndex(g->typeIndex);
    g->typeIndex = nullptr;
  }
}

void FreeTypeIndex(TypeIndex *x) {
  if (!x) return;
  HashFree(&x->byId);
  HashFree(&x->groupOf);
  CheckedFree(x);
}
