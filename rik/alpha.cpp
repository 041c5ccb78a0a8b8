// The string pool and the keyed counter list. Lookup touches one bucket and compares only
// entries of the text's length, first byte first; entries never move except when the table grows.
//
// A fresh pool indexes its 250 buckets by PoolHash (the hash mod 250). The XOR-folded hash gives
// many texts of a generated listing the very same value: a name written twice four bytes apart
// cancels out ("C0025_Tank::C0025_Tank( )" hashes like "X::X( )" for every class of that name
// length), digits only move four bits of a byte, and swapping bytes four apart changes nothing.
// No bucket index taken from that value can separate such texts, so once a pool grows, its
// table has a power-of-two number of buckets indexed by a second, multiplicative hash of the
// bytes and the length (bucketHash). PoolHash itself is unchanged.
#include "alpha.h"

#include <bit>
#include <cstring>

#include "machine.h"

namespace {

StringPool gProcessPool = {nullptr, 0, 0, nullptr, nullptr};
StringPool *gCurrentPool = nullptr;

// Average chain length that makes a pool grow; keeps lookups O(1) at millions of texts.
constexpr uint32_t kGrowLoad = 1;
// Buckets of a pool's first grown table; each growth multiplies the count by 4.
constexpr uint32_t kFirstGrownBuckets = 1024;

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

// The bucket of a text in a table of count buckets, given its bucketHash: PoolHash's for the
// first 250 buckets.
uint32_t bucketOf(const char *text, uint32_t length, uint64_t hash, uint32_t count) {
  if (count == POOL_BUCKETS) return PoolHashValue(text, length) % POOL_BUCKETS;
  return static_cast<uint32_t>(hash >> 32) & (count - 1);
}

// The slot of a hash in the table of recent entries: bits that the bucket index leaves out.
uint32_t recentSlot(uint64_t hash) { return static_cast<uint32_t>(hash) & (POOL_RECENT - 1); }

void initBuckets(StringPool *pool, uint32_t count) {
  pool->buckets = CheckedNewArray<PoolEntry *>(count);
  pool->bucketCount = count;
  pool->entryCount = 0;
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

void grow(StringPool *pool) {
  uint32_t newCount =
      pool->bucketCount == POOL_BUCKETS ? kFirstGrownBuckets : pool->bucketCount * 4;
  PoolEntry **old = pool->buckets;
  uint32_t oldCount = pool->bucketCount;
  pool->buckets = CheckedNewArray<PoolEntry *>(newCount);
  pool->bucketCount = newCount;
  for (uint32_t b = 0; b < oldCount; ++b) {
    PoolEntry *e = old[b];
    while (e) {
      PoolEntry *next = e->next;
      insertSorted(
          &pool->buckets[bucketOf(e->text, e->length, bucketHash(e->text, e->length), newCount)],
          e);
      e = next;
    }
  }
  CheckedFree(old);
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
    ArenaScope process(nullptr);
    initBuckets(&gProcessPool, POOL_BUCKETS);
    return &gProcessPool;
  }
  StringPool *pool = CheckedNew<StringPool>();
  pool->arena = CurrentArena();
  initBuckets(pool, POOL_BUCKETS);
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
  if (!pool) {
    pool = &gProcessPool;
    if (!pool->buckets) {
      ArenaScope process(nullptr);
      initBuckets(pool, POOL_BUCKETS);
    }
  }
  // A listing repeats a few thousand texts millions of times: most look-ups end here.
  uint64_t hash = bucketHash(text, length);
  if (!pool->recent) {
    ArenaScope owner(pool->arena);
    pool->recent = CheckedNewArray<PoolRecent>(POOL_RECENT);
  }
  PoolRecent &recent = pool->recent[recentSlot(hash)];
  // The hash is compared first, so that a slot held by another text costs no look at its entry.
  if (recent.hash == hash && recent.entry && recent.entry->length == length &&
      std::memcmp(recent.entry->text, text, length) == 0)
    return recent.entry;
  PoolEntry **bucket = &pool->buckets[bucketOf(text, length, hash, pool->bucketCount)];
  PoolEntry *last = nullptr;  // the last entry passed: the new one goes after it
  PoolEntry *e = *bucket;
  for (; e && e->length < length; e = e->next) last = e;
  for (; e && e->length == length; e = e->next) {
    if (e->text[0] == text[0] && std::memcmp(e->text, text, length) == 0) {
      recent = {hash, e};
      return e;
    }
    last = e;
  }
  // The entry and the grown table belong to the pool's owner.
  ArenaScope owner(pool->arena);
  // One block for the entry and its text: one allocation, and a look-up that reaches the entry
  // finds the start of its text on the same cache line.
  PoolEntry *entry = static_cast<PoolEntry *>(CheckedAlloc(sizeof(PoolEntry) + length + 1));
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
  if (++pool->entryCount > pool->bucketCount * kGrowLoad) grow(pool);
  recent = {hash, entry};
  return entry;
}

PoolEntry *InternString(const char *text, StringPool *pool) {
  if (!text) return nullptr;
  return InternBytes(text, static_cast<uint32_t>(std::strlen(text)), pool);
}

void FreeStringPool(StringPool *pool) {
  StringPool *target = pool ? pool : &gProcessPool;
  if (target->buckets) {
    for (uint32_t b = 0; b < target->bucketCount; ++b) {
      PoolEntry *e = target->buckets[b];
      while (e) {
        PoolEntry *next = e->next;
        CheckedFree(e);
        e = next;
      }
    }
    CheckedFree(target->buckets);
  }
  CheckedFree(target->recent);
  target->recent = nullptr;
  target->buckets = nullptr;
  target->bucketCount = 0;
  target->entryCount = 0;
  if (gCurrentPool == target) gCurrentPool = nullptr;
  if (pool) CheckedFree(pool);
}

void SetCurrentPool(StringPool *pool) { gCurrentPool = pool; }
StringPool *CurrentPool() { return gCurrentPool; }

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
