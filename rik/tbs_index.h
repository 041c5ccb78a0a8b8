// Lookup indexes private to the coverage model: a link's branches by type and expression, by
// number and by range, and a coverage-type list by identifier, so no look-up walks a whole list.
//
// A link's index follows the link's branch list: it indexes the branches appended since it last
// looked (a list replaced wholesale is indexed again). It is needed only while the link's file is
// read and while references resolve: the reader releases it once the statement is made, and the
// computation builds it again where it looks branches up and releases it after. Its tables are
// each built on their first look-up: the one by type and expression only the reader's sharing
// asks for, the ones by number and range mostly the computation.
// A type list's index is built on first use and rebuilt after MergeCoverageTypes changes the
// list or when a look-up misses.
#pragma once

#include <cstdint>

#include "tbs_records.h"

// Open-addressing hash table of (key, item, sequence) entries; several entries may share a key.
struct HashSlot {
  uint64_t key;   // the entry's key
  void *item;     // the indexed record
  uint32_t seq;   // order of insertion into the indexed list
  uint8_t state;  // HASH_EMPTY or HASH_FULL
};
constexpr uint8_t HASH_EMPTY = 0;
constexpr uint8_t HASH_FULL = 1;

// Entries are only added; the table stays at most half full.
struct HashTable {
  HashSlot *entries;  // capacity slots (a power of two); owned
  uint32_t capacity;  // number of slots; 0 before the first insertion
  uint32_t count;     // slots in use
};

// A 64-bit mixing function (a bijection), for hash keys and probe positions.
uint64_t MixHash(uint64_t x);
void HashInsert(HashTable *table, uint64_t key, void *item, uint32_t seq);
void HashFree(HashTable *table);
// Calls visit(slot) for every full slot with the key, until visit returns false.
template <typename Visit>
void HashVisit(const HashTable *table, uint64_t key, Visit visit) {
  if (!table->capacity) return;
  uint32_t mask = table->capacity - 1;
  for (uint32_t i = static_cast<uint32_t>(MixHash(key)) & mask;
       table->entries[i].state != HASH_EMPTY; i = (i + 1) & mask) {
    const HashSlot &slot = table->entries[i];
    if (slot.key == key && !visit(slot)) return;
  }
}

// A hash of an expression that agrees with ExprEqual (equal expressions hash alike). Leaves hash
// by value alone, so turning an EXPR_ELEMENT into an EXPR_ID keeps the hash.
uint64_t ExprHash(const Expr *expr);

// Range branches of one hit class and the table that answers "first of them holding n".
struct RangeTable {
  Branch **ranges;    // the range branches in list order; owned
  uint32_t count;     // entries of ranges
  uint32_t capacity;  // room in ranges
  uint64_t *bounds;   // sorted distinct segment bounds (low, high + 1 of every range); owned
  Branch **owners;    // per segment [bounds[k], bounds[k+1]): first range holding it; owned
  uint32_t segments;  // number of segments
  uint32_t builtFor;  // count when the segments were built
};

// Hash tables over a link's branches, made once the link holds more than a few branches.
struct BranchTables {
  HashTable shared;      // type and expression hash -> every branch, once sharing is asked for
  HashTable numbers;     // number -> every single-number branch, once numbers are asked for
  RangeTable ranges[4];  // range branches per hit class 0-3, with the numbers
};

// A link with at most this many branches is searched in list order, without tables.
constexpr uint32_t BRANCH_SCAN_LIMIT = 8;

// The index of one link's branches.
struct BranchIndex {
  Branch *first;         // the link's branches when last synchronised (a different head: rebuild)
  Branch *last;          // last branch indexed
  uint32_t count;        // branches indexed (the next branch's sequence number)
  BranchTables *tables;  // null while count is at most BRANCH_SCAN_LIMIT; owned
  uint8_t sharing;       // 1 once FindSharedBranch asked: tables->shared is kept filled
  uint8_t numbering;     // 1 once a number or range was asked for: numbers and ranges are kept
};

// Brings the link's index up to date with its branch list and returns it.
BranchIndex *SyncBranchIndex(Link *link);
// As SyncBranchIndex, with the tables by number and range filled when the link has tables.
BranchIndex *SyncNumberIndex(Link *link);
// Appends the branch to the link's branches and indexes it.
void AppendIndexedBranch(Link *link, Branch *branch);
// The first branch of the link with this type and an expression equal to expr.
Branch *FindSharedBranch(Link *link, const CoverageType *type, const Expr *expr);
// The first branch of the link of hit class key whose expression is the single number n.
Branch *FindNumberBranch(Link *link, uint8_t key, uintptr_t n);
// The first range branch of the link of hit class key with low <= n <= high.
Branch *FindRangeBranch(Link *link, uint8_t key, uintptr_t n);
// Calls visit(branch, seq) for every single-number branch of the link with number n, any key.
template <typename Visit>
void VisitNumberBranches(Link *link, uintptr_t n, Visit visit) {
  BranchIndex *index = SyncNumberIndex(link);
  if (index->tables) {
    HashVisit(&index->tables->numbers, n, [&](const HashSlot &slot) {
      visit(static_cast<Branch *>(slot.item), slot.seq);
      return true;
    });
    return;
  }
  uint32_t seq = 0;
  for (Branch *b = link->branches; b; b = b->next, ++seq)
    if (b->expr && b->expr->kind == EXPR_ID && b->expr->value == n) visit(b, seq);
}
void FreeBranchIndex(BranchIndex *index);
// Frees the branch index of the link and of every link below it (a later look-up builds it again).
void ReleaseBranchIndexes(Link *link);

// The index of a coverage-type list, kept on its first group.
struct TypeIndex {
  HashTable byId;     // identifier -> first elementary type with it
  HashTable groupOf;  // type -> the group that holds it
};
// The first elementary type of the list with identifier id, or null.
CoverageType *IndexedCoverageType(CoverageTypeGroup *groups, uintptr_t id);
// The group of the list that holds the type, or null.
CoverageTypeGroup *IndexedGroupOf(CoverageTypeGroup *groups, const CoverageType *type);
// Builds the list's index now unless it has one (made where the list's storage is current, for
// look-ups that may come without it).
void PrepareTypeIndex(CoverageTypeGroup *groups);
// Drops the index of every group of the list (after the list changed).
void ForgetTypeIndexes(CoverageTypeGroup *groups);
void FreeTypeIndex(TypeIndex *index);
