// The string pool: every name and text of a context is interned once and then compared by
// identity. Also a small keyed counter list. A pool owns its entries and their texts; an entry's
// text stands right behind it, in the same block.
//
// Threads. Several threads may intern into one pool at once: the table is cut into shards by the
// texts' hash, each searched and changed under its own lock, and the pool's storage is made
// under one more lock. An entry never changes once it is handed out, so a thread may keep the
// entries it met (PoolScope's table of recent entries) and read them without a lock. The current
// pool is per thread.
#pragma once

#include <cstdint>
#include <mutex>

struct Arena;

// One interned text. The text is the first field, so a holder reaches it directly.
struct PoolEntry {
  char *text;       // copy of the text, zero-terminated, in the entry's own block behind it
  uint32_t length;  // bytes without the terminator
  PoolEntry
      *next;  // next entry of the same bucket; null at the end; changed under its shard's lock
  uint32_t unused;  // always 0; not used by the pool
};

// Number of buckets a shard starts with; the hash's bucket index is taken over this many.
constexpr uint32_t POOL_BUCKETS = 250;
// Shards of a pool's table.
constexpr uint32_t POOL_SHARDS = 32;

// A slot of a table of recent entries: the entry and the hash of its text.
struct PoolRecent {
  uint64_t hash;     // the text's hash (the one grown tables index by)
  PoolEntry *entry;  // the entry; null while the slot is empty
};

// Slots of a table of recent entries: a look-up finds a text met shortly before there, in a small
// table that stays in the cache, before it takes a shard's lock and walks its bucket.
constexpr uint32_t POOL_RECENT = 4096;

// The part of a pool's table that holds the texts whose hash picks it. Buckets hold entries in
// ascending order of length, entries of equal length in the order they were added. A shard starts
// with 250 buckets indexed by PoolHash and grows once it holds more entries than buckets: to 1024
// buckets, then four times as many each time, indexed by a second, multiplicative hash of the
// bytes and the length (see alpha.cpp). Every field is read and written under lock.
struct PoolShard {
  std::mutex lock;       // held while the shard is searched or changed
  PoolEntry **buckets;   // bucketCount heads; owned
  uint32_t bucketCount;  // 250, then a power of two from 1024 on after growth
  uint32_t entryCount;   // entries held
};

// A set of interned texts: its shards, and the arena where its entries and tables are made, its
// own, which the arena current when the pool was made adopts (the process's pool keeps its own).
struct StringPool {
  PoolShard shards[POOL_SHARDS];  // the table, cut by the texts' hash
  Arena *arena;                   // where entries and tables are made; owned (or adopted)
  std::mutex arenaLock;           // held while a block of arena is made
};

// With a slot (a context's pool field): makes a pool of empty shards and stores it there; returns
// it. With none: empties the process-wide pool and returns it. A pool's entries are made in its
// own arena, whatever arena is current when a text is interned, so that they go with the arena
// that was current at its making.
StringPool *NewStringPool(StringPool **slot);

// The entry for text in the pool (the process-wide pool for null), added when absent.
// Null or empty text gives null and adds nothing.
PoolEntry *InternString(const char *text, StringPool *pool);
// As InternString for a text of known length. A zero byte ends the text there, as it ends a C
// string: the entry is the one of the bytes before it (null when it is the first byte).
PoolEntry *InternBytes(const char *text, uint32_t length, StringPool *pool);

// Frees every entry with its text, then the pool; null frees the process-wide pool's entries.
// No other thread may use the pool then.
void FreeStringPool(StringPool *pool);

// The number of entries the pool holds (the process-wide pool for null).
uint32_t PoolEntryCount(const StringPool *pool);
// The shard of a text in every pool.
uint32_t PoolShardOf(const char *text, uint32_t length);

// The pool the readers of this thread intern into; the context makes its pool current while it
// works. Setting it leaves the thread without a table of recent entries.
void SetCurrentPool(StringPool *pool);
StringPool *CurrentPool();

// Makes pool current on this thread for the life of the scope, with recent (POOL_RECENT slots,
// zero-filled before their first use, then only ever used with this pool) as the thread's table
// of recent entries; then the pool and table before it again.
class PoolScope {
 public:
  PoolScope(StringPool *pool, PoolRecent *recent);
  ~PoolScope();
  PoolScope(const PoolScope &) = delete;
  PoolScope &operator=(const PoolScope &) = delete;

 private:
  StringPool *previousPool_;
  PoolRecent *previousRecent_;
};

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
