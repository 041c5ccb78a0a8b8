// The string pool and the keyed counter list. Lookup touches one bucket of one shard and compares
// only entries of the text's length, first byte first; entries never move except when their
// shard's table grows.
//
// A fresh pool indexes its 250 buckets by PoolHash (the hash mod 250). The XOR-folded hash gives
// many texts of a generated listing the very same value: a name written twice four bytes apart
// cancels out ("C0025_Tank::C0025_Tank( )" hashes like "X::X( )" for every class of that name
// length), digits only move four bits of a byte, and swapping bytes four apart changes nothing.
// No bucket index taken from that value can separate such texts, so once a pool grows, its
// table has a power-of-two number of buckets indexed by a second, multiplicative hash of the
// bytes and the length (bucketHash). PoolHash itself is unchanged. The shard of a text is taken
// from bits of that second hash that neither a bucket index nor a recent-table slot uses.
#include "alpha.h"

#include <bit>
#include <cstring>
#include <new>

#include "machine.h"

namespace {

StringPool gProcessPool;      // serves when no pool is given; its arena is made on first use
std::mutex gProcessPoolLock;  // held while the process's pool is made or emptied
thread_local StringPool *tCurrentPool = nullptr;  // this thread's current pool
thread_local PoolRecent *tRecent = nullptr;       // and its table of recent entries in it

// Average chain length that makes a shard grow; keeps lookups O(1) at millions of texts.
constexpr uint32_t kGrowLoad = 1;
// Buckets of a shard's first grown table; each growth multiplies the count by 4.
constexpr uint32_t kFirstGrownBuckets = 1024;
// The shard of a hash: bits 26 to 30, which neither the recent slot (the low bits) nor a bucket
// index of a grown table (from bit 32 up) takes.
constexpr int kShardShift = 26;
static_assert((POOL_SHARDS & (POOL_SHARDS - 1)) == 0, "shards are a power of two");

// Eight bytes of text as a little-endian number (fewer at the end, zero-filled).
uint64_t loadWord(const unsigned char *bytes, uint32_t n) {
  uint64_t w = 0;
  for (uint32_t k = 0; k < n; ++k) w |= static_cast<uint64_t>(bytes[k]) << (8 * k);
  return w;
}

// The hash a grown table indexes by: every eight bytes multiplied in, so that equal bytes at
// different places do not cancel; the high bits are the well-mixed ones.
uint64_t bucketHash(const char *text, uint32_t length) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
  uint64_t h = length * kMultiplier;
  uint32_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes + i, 8);
    if constexpr (std::endian::native == std::endian::big) w = loadWord(bytes + i, 8);
    h = (h ^ w) * kMultiplier;
    h ^= h >> 32;
  }
  if (i < length) {
    h = (h ^ loadWord(bytes + i, length - i)) * kMultiplier;
    h ^= h >> 32;
  }
  return h * kMultiplier;
}

uint32_t shardOf(uint64_t hash) {
  return static_cast<uint32_t>(hash >> kShardShift) & (POOL_SHARDS - 1);
}

// The bucket of a text in a table of count buckets, given its bucketHash: PoolHash's for the
// first 250 buckets.
uint32_t bucketOf(const char *text, uint32_t length, uint64_t hash, uint32_t count) {
  if (count == POOL_BUCKETS) return PoolHashValue(text, length) % POOL_BUCKETS;
  return static_cast<uint32_t>(hash >> 32) & (count - 1);
}

// The slot of a hash in a table of recent entries: bits that the bucket index leaves out.
uint32_t recentSlot(uint64_t hash) { return static_cast<uint32_t>(hash) & (POOL_RECENT - 1); }

// A block of the pool's storage; the caller may hold a shard's lock.
void *poolAlloc(StringPool *pool, size_t size) {
  std::lock_guard<std::mutex> lock(pool->arenaLock);
  ArenaScope owner(pool->arena);
  return CheckedAlloc(size);
}

void poolFree(StringPool *pool, void *block) {
  std::lock_guard<std::mutex> lock(pool->arenaLock);
  CheckedFree(block);
}

// A table of count empty buckets for a shard.
void initBuckets(StringPool *pool, PoolShard *shard, uint32_t count) {
  shard->buckets = static_cast<PoolEntry **>(poolAlloc(pool, sizeof(PoolEntry *) * count));
  shard->bucketCount = count;
  shard->entryCount = 0;
}

// Gives the pool its arena (adopted by the arena current now, if any) and its first tables.
void initPool(StringPool *pool) {
  Arena *owner = CurrentArena();
  pool->arena = NewArena();
  if (owner) AdoptArena(owner, pool->arena);
  for (PoolShard &shard : pool->shards) {
    std::lock_guard<std::mutex> lock(shard.lock);
    initBuckets(pool, &shard, POOL_BUCKETS);
  }
}

// Puts entry into bucket after the last entry that is not longer: keeps ascending length and,
// among equal lengths, the order in which entries arrive here.
void insertSorted(PoolEntry **bucket, PoolEntry *entry) {
  PoolEntry *after = nullptr;
  for (PoolEntry *e = *bucket; e && e->length <= entry->length; e = e->next) after = e;
  if (after) {
    entry->next = after->next;
    after->next = entry;
  } else {
    entry->next = *bucket;
    *bucket = entry;
  }
}

// With the shard's lock held.
void grow(StringPool *pool, PoolShard *shard) {
  uint32_t newCount =
      shard->bucketCount == POOL_BUCKETS ? kFirstGrownBuckets : shard->bucketCount * 4;
  PoolEntry **old = shard->buckets;
  uint32_t oldCount = shard->bucketCount;
  auto **buckets = static_cast<PoolEntry **>(poolAlloc(pool, sizeof(PoolEntry *) * newCount));
  for (uint32_t b = 0; b < oldCount; ++b) {
    PoolEntry *e = old[b];
    while (e) {
      PoolEntry *next = e->next;
      insertSorted(&buckets[bucketOf(e->text, e->length, bucketHash(e->text, e->length), newCount)],
                   e);
      e = next;
    }
  }
  shard->buckets = buckets;
  shard->bucketCount = newCount;
  poolFree(pool, old);
}

// The process's pool, made on first use.
StringPool *processPool() {
  std::lock_guard<std::mutex> lock(gProcessPoolLock);
  if (!gProcessPool.arena) {
    // Its storage is the process's own, whatever arena is current.
    ArenaScope process(nullptr);
    initPool(&gProcessPool);
  }
  return &gProcessPool;
}

// Empties a pool: its arena goes with every entry and table.
void emptyPool(StringPool *pool) {
  for (PoolShard &shard : pool->shards) {
    shard.buckets = nullptr;
    shard.bucketCount = 0;
    shard.entryCount = 0;
  }
  ReleaseArena(pool->arena);
  pool->arena = nullptr;
  if (tCurrentPool == pool) {
    tCurrentPool = nullptr;
    tRecent = nullptr;
  }
}

}  // namespace

uint32_t PoolHashValue(const char *text, uint32_t length) {
  // Byte i lands at bit 8 * (i mod 4): XORing the text in as little-endian 32-bit words gives
  // the same value four bytes at a time.
  uint32_t h = 0x4A4A4A4Au;
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
  uint32_t i = 0;
  for (; i + 4 <= length; i += 4)
    h ^= static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8 |
         static_cast<uint32_t>(bytes[i + 2]) << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24;
  for (; i < length; ++i) h ^= static_cast<uint32_t>(bytes[i]) << (8 * (i % 4));
  return h;
}

uint16_t PoolHash(const char *text, uint32_t *length) {
  uint32_t n = static_cast<uint32_t>(std::strlen(text));
  if (length) *length = n;
  return static_cast<uint16_t>(PoolHashValue(text, n) % POOL_BUCKETS);
}

StringPool *NewStringPool(StringPool **slot) {
  if (!slot) {
    FreeStringPool(nullptr);
    return processPool();
  }
  StringPool *pool = new (CheckedAlloc(sizeof(StringPool))) StringPool();
  initPool(pool);
  *slot = pool;
  return pool;
}

PoolEntry *InternBytes(const char *text, uint32_t length, StringPool *pool) {
  // Entries are C strings: the text is what stands before a zero byte, as InternString sees it.
  if (text) {
    if (const void *zero = std::memchr(text, 0, length))
      length = static_cast<uint32_t>(static_cast<const char *>(zero) - text);
  }
  if (!text || length == 0) return nullptr;
  if (!pool) pool = processPool();
  // A listing repeats a few thousand texts millions of times: most look-ups end here, without
  // a lock.
  uint64_t hash = bucketHash(text, length);
  PoolRecent *recent = tRecent && tCurrentPool == pool ? &tRecent[recentSlot(hash)] : nullptr;
  // The hash is compared first, so that a slot held by another text costs no look at its entry.
  if (recent && recent->hash == hash && recent->entry && recent->entry->length == length &&
      std::memcmp(recent->entry->text, text, length) == 0)
    return recent->entry;
  PoolShard &shard = pool->shards[shardOf(hash)];
  PoolEntry *entry = nullptr;
  {
    std::lock_guard<std::mutex> lock(shard.lock);
    PoolEntry **bucket = &shard.buckets[bucketOf(text, length, hash, shard.bucketCount)];
    PoolEntry *last = nullptr;  // the last entry passed: the new one goes after it
    PoolEntry *e = *bucket;
    for (; e && e->length < length; e = e->next) last = e;
    for (; e && e->length == length; e = e->next) {
      if (e->text[0] == text[0] && std::memcmp(e->text, text, length) == 0) {
        entry = e;
        break;
      }
      last = e;
    }
    if (!entry) {
      // One block for the entry and its text: one allocation, and a look-up that reaches the
      // entry finds the start of its text on the same cache line.
      entry = static_cast<PoolEntry *>(poolAlloc(pool, sizeof(PoolEntry) + length + 1));
      entry->text = reinterpret_cast<char *>(entry + 1);
      std::memcpy(entry->text, text, length);
      entry->length = length;
      if (last) {
        entry->next = last->next;
        last->next = entry;
      } else {
        entry->next = *bucket;
        *bucket = entry;
      }
      if (++shard.entryCount > shard.bucketCount * kGrowLoad) grow(pool, &shard);
    }
  }
  if (recent) *recent = {hash, entry};
  return entry;
}

PoolEntry *InternString(const char *text, StringPool *pool) {
  if (!text) return nullptr;
  return InternBytes(text, static_cast<uint32_t>(std::strlen(text)), pool);
}

void FreeStringPool(StringPool *pool) {
  if (!pool) {
    std::lock_guard<std::mutex> lock(gProcessPoolLock);
    if (gProcessPool.arena) emptyPool(&gProcessPool);
    return;
  }
  emptyPool(pool);
  pool->~StringPool();
  CheckedFree(pool);
}

uint32_t PoolEntryCount(const StringPool *pool) {
  if (!pool) pool = processPool();
  uint32_t n = 0;
  for (const PoolShard &shard : pool->shards) {
    std::lock_guard<std::mutex> lock(const_cast<PoolShard &>(shard).lock);
    n += shard.entryCount;
  }
  return n;
}

uint32_t PoolShardOf(const char *text, uint32_t length) {
  return shardOf(bucketHash(text, length));
}

void SetCurrentPool(StringPool *pool) {
  tCurrentPool = pool;
  tRecent = nullptr;
}

StringPool *CurrentPool() { return tCurrentPool; }

PoolScope::PoolScope(StringPool *pool, PoolRecent *recent)
    : previousPool_(tCurrentPool), previousRecent_(tRecent) {
  tCurrentPool = pool;
  tRecent = recent;
}

PoolScope::~PoolScope() {
  tCurrentPool = previousPool_;
  tRecent = previousRecent_;
}

int CountKey(KeyCount **head, uint32_t key) {
  KeyCount **slot = head;
  for (; *slot; slot = &(*slot)->next)
    if ((*slot)->key == key) return ++(*slot)->count;
  KeyCount *record = CheckedNew<KeyCount>();
  record->key = key;
  record->count = 1;
  *slot = record;
  return 1;
}

void FreeKeyList(KeyCount *first) {
  while (first) {
    KeyCount *next = first->next;
    CheckedFree(first);
    first = next;
  }
}
