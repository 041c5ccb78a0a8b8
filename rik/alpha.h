// The string pool: every name and text of a context is interned once and then compared by
// identity. Also a small keyed counter list. A pool owns its entries and their texts; an entry's
// text stands right behind it, in the same block.
#pragma once

#include <cstdint>

struct Arena;

// One interned text. The text is the first field, so a holder reaches it directly.
struct PoolEntry {
  char *text;       // copy of the text, zero-terminated, in the entry's own block behind it
  uint32_t length;  // bytes without the terminator
  PoolEntry *next;  // next entry of the same bucket; null at the end
  uint32_t unused;  // always 0; not used by the pool
};

// Number of buckets a pool starts with; the hash's bucket index is taken over this many.
constexpr uint32_t POOL_BUCKETS = 250;

// A slot of a pool's table of recent entries: the entry and the hash of its text.
struct PoolRecent {
  uint64_t hash;     // the text's hash (the one grown tables index by)
  PoolEntry *entry;  // the entry; null while the slot is empty
};

// A set of interned texts. Buckets hold entries in ascending order of length, entries of equal
// length in the order they were added. The table starts with 250 buckets indexed by PoolHash and
// grows once it holds more entries than buckets: to 1024 buckets, then four times as many each
// time, indexed by a second, multiplicative hash of the bytes and the length (see alpha.cpp).
struct StringPool {
  PoolEntry **buckets;   // bucketCount heads; owned
  uint32_t bucketCount;  // 250, then a power of two from 1024 on after growth
  uint32_t entryCount;   // entries held
  PoolRecent *recent;    // POOL_RECENT entries last found or added, by hash; owned; null at first
  Arena *arena;          // where its entries and tables are made: the arena current at its making
};

// Slots of a pool's table of recent entries: a look-up finds a text met shortly before there,
// in a small table that stays in the cache, before it walks the buckets.
constexpr uint32_t POOL_RECENT = 4096;

// With a slot (a context's pool field): allocates a pool of 250 empty buckets and stores it
// there; returns it. With none: empties the process-wide pool and returns it. A pool's entries
// are made in the arena that was current when the pool was made (the process's for the
// process-wide pool), whatever arena is current when a text is interned, so that they go with
// the pool's owner.
StringPool *NewStringPool(StringPool **slot);

// The entry for text in the pool (the process-wide pool for null), added when absent.
// Null or empty text gives null and adds nothing.
PoolEntry *InternString(const char *text, StringPool *pool);
// As InternString for a text of known length. A zero byte ends the text there, as it ends a C
// string: the entry is the one of the bytes before it (null when it is the first byte).
PoolEntry *InternBytes(const char *text, uint32_t length, StringPool *pool);

// Frees every entry with its text, then the pool; null frees the process-wide pool's entries.
void FreeStringPool(StringPool *pool);

// The pool the readers intern into; the context makes its pool current while it works.
void SetCurrentPool(StringPool *pool);
StringPool *CurrentPool();
// Interns into the current pool.
inline PoolEntry *Intern(const char *text) { return InternString(text, CurrentPool()); }

// The text of an interned string, or null.
inline const char *EntryText(const PoolEntry *entry) { return entry ? entry->text : nullptr; }

// The 32-bit hash of a text: h = 0x4A4A4A4A, byte i XORed in shifted left by 8 * (i mod 4).
uint32_t PoolHashValue(const char *text, uint32_t length);
// Bucket index (h mod 250) and length of a text.
uint16_t PoolHash(const char *text, uint32_t *length);

// Keyed counter: records in order of first appearance.
struct KeyCount {
  uint32_t key;    // the counted key
  int count;       // how often it was counted
  KeyCount *next;  // next record; null at the end
};
// Adds 1 to the key's count and returns it; a new key is appended with count 1.
int CountKey(KeyCount **head, uint32_t key);
// Frees every record of the list.
void FreeKeyList(KeyCount *first);
