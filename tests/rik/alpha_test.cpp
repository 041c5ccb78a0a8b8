// String pool: the hash, bucket order, identity, growth, and the keyed counter list.
#include "alpha.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "machine.h"

TEST(PoolHash, MatchesTheDocumentedValues) {
  struct Case {
    const char *text;
    uint32_t hash;
    uint16_t bucket;
  } cases[] = {
      {"abc", 0x4A29282Bu, 243},
      {"abcde", 0x2E29284Eu, 230},
  };
  for (const Case &c : cases) {
    uint32_t length = 0;
    EXPECT_EQ(PoolHash(c.text, &length), c.bucket) << c.text;
    EXPECT_EQ(length, std::string(c.text).size());
    EXPECT_EQ(PoolHashValue(c.text, length), c.hash) << c.text;
  }
  EXPECT_EQ(PoolHash("ab", nullptr), 181);
  EXPECT_EQ(PoolHash("ba", nullptr), 196);
}

TEST(StringPool, InternsByIdentityAndRefusesEmptyText) {
  StringPool *pool = nullptr;
  NewStringPool(&pool);
  ASSERT_NE(pool, nullptr);
  std::string a = "hello", b = "hello";
  PoolEntry *first = InternString(a.c_str(), pool);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(InternString(b.c_str(), pool), first);
  EXPECT_STREQ(first->text, "hello");
  EXPECT_EQ(first->length, 5u);
  EXPECT_NE(InternString("hellp", pool), first);
  EXPECT_EQ(InternString("", pool), nullptr);
  EXPECT_EQ(InternString(nullptr, pool), nullptr);
  EXPECT_EQ(PoolEntryCount(pool), 2u);
  FreeStringPool(pool);
}

TEST(StringPool, BytesEndAtTheirFirstZeroByteAsACStringDoes) {
  StringPool *pool = nullptr;
  NewStringPool(&pool);
  PoolEntry *ab = InternString("ab", pool);
  struct Case {
    std::string bytes;
    PoolEntry *expected;
  } cases[] = {
      {std::string("ab", 2), ab},        {std::string("ab\0cd", 5), ab},
      {std::string("ab\0", 3), ab},      {std::string("\0", 1), nullptr},
      {std::string("\0ab", 3), nullptr},
  };
  for (const Case &c : cases) {
    PoolEntry *entry = InternBytes(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), pool);
    EXPECT_EQ(entry, c.expected) << c.bytes.size();
    if (entry) {
      EXPECT_EQ(entry->length, std::strlen(entry->text));
    }
  }
  EXPECT_EQ(PoolEntryCount(pool), 1u);
  FreeStringPool(pool);
}

// Finds texts of lengths 1, 2 and 3 that fall into one bucket of one shard of a fresh pool.
static std::vector<std::string> sameBucketTexts() {
  std::vector<std::string> found(4);
  found[1] = "a";
  uint16_t bucket = PoolHash("a", nullptr);
  uint32_t shard = PoolShardOf("a", 1);
  for (int len = 2; len <= 3; ++len) {
    for (uint32_t x = 0; x < (1u << 24) && found[len].empty(); ++x) {
      std::string s;
      for (int k = 0, v = static_cast<int>(x); k < len; ++k, v /= 255)
        s += static_cast<char>(1 + v % 255);
      if (PoolHash(s.c_str(), nullptr) == bucket &&
          PoolShardOf(s.c_str(), static_cast<uint32_t>(len)) == shard)
        found[len] = s;
    }
  }
  return found;
}

TEST(StringPool, KeepsABucketInAscendingLengthOrder) {
  std::vector<std::string> t = sameBucketTexts();
  ASSERT_FALSE(t[2].empty());
  ASSERT_FALSE(t[3].empty());
  StringPool *pool = nullptr;
  NewStringPool(&pool);
  PoolEntry *e3 = InternString(t[3].c_str(), pool);
  PoolEntry *e1 = InternString(t[1].c_str(), pool);
  PoolEntry *e2 = InternString(t[2].c_str(), pool);
  PoolEntry *head = pool->shards[PoolShardOf("a", 1)].buckets[PoolHash("a", nullptr)];
  EXPECT_EQ(head, e1);
  EXPECT_EQ(e1->next, e2);
  EXPECT_EQ(e2->next, e3);
  FreeStringPool(pool);
}

TEST(StringPool, GrowsAndKeepsEveryEntry) {
  StringPool *pool = nullptr;
  NewStringPool(&pool);
  std::vector<PoolEntry *> entries;
  const int n = 200000;
  for (int i = 0; i < n; ++i) entries.push_back(InternString(std::to_string(i).c_str(), pool));
  for (const PoolShard &shard : pool->shards) EXPECT_GT(shard.bucketCount, POOL_BUCKETS);
  EXPECT_EQ(PoolEntryCount(pool), static_cast<uint32_t>(n));
  // Every text again, last first and then in order, so that look-ups both find texts in this
  // thread's table of recent entries and find other texts in their slots.
  std::vector<PoolRecent> recent(POOL_RECENT);
  PoolScope scope(pool, recent.data());
  for (int round = 0; round < 2; ++round)
    for (int k = 0; k < n; ++k) {
      int i = round == 0 ? n - 1 - k : k;
      ASSERT_EQ(InternString(std::to_string(i).c_str(), pool), entries[i]) << i;
    }
  EXPECT_EQ(PoolEntryCount(pool), static_cast<uint32_t>(n));
  // Every bucket stays sorted by length after rehashing.
  for (const PoolShard &shard : pool->shards)
    for (uint32_t b = 0; b < shard.bucketCount; ++b)
      for (PoolEntry *e = shard.buckets[b]; e && e->next; e = e->next)
        ASSERT_LE(e->length, e->next->length);
  FreeStringPool(pool);
}

// Threads interning into one pool at once, each with its own table of recent entries, get one
// entry per text: every thread's entry for a text is the one the pool holds, and the pool holds
// each text once.
TEST(StringPool, ThreadsInterningAtOnceGetOneEntryPerText) {
  StringPool *pool = nullptr;
  NewStringPool(&pool);
  constexpr int kThreads = 4;
  constexpr int kTexts = 20011;  // prime: every stride below visits every text
  std::vector<std::vector<PoolEntry *>> seen(kThreads, std::vector<PoolEntry *>(kTexts));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::vector<PoolRecent> recent(POOL_RECENT);
      PoolScope scope(pool, recent.data());
      // Each thread goes its own way through the texts, twice, so that first look-ups meet.
      for (int round = 0; round < 2; ++round)
        for (int k = 0; k < kTexts; ++k) {
          int i = (k * (2 * t + 1) + t * 977) % kTexts;
          PoolEntry *e = Intern(("text " + std::to_string(i)).c_str());
          if (round == 1 && seen[t][i] != e) seen[t][i] = nullptr;  // a second entry: wrong
          if (round == 0) seen[t][i] = e;
        }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(PoolEntryCount(pool), static_cast<uint32_t>(kTexts));
  for (int i = 0; i < kTexts; ++i) {
    PoolEntry *e = InternString(("text " + std::to_string(i)).c_str(), pool);
    for (int t = 0; t < kThreads; ++t) ASSERT_EQ(seen[t][i], e) << "thread " << t << " text " << i;
  }
  FreeStringPool(pool);
}

TEST(StringPool, ProcessWidePoolServesWhenNoPoolIsGiven) {
  NewStringPool(nullptr);
  PoolEntry *e = InternString("shared", nullptr);
  EXPECT_EQ(InternString("shared", nullptr), e);
  FreeStringPool(nullptr);
  NewStringPool(nullptr);
  EXPECT_STREQ(InternString("shared", nullptr)->text, "shared");
  FreeStringPool(nullptr);
}

// A pool's entries and tables are made in the arena current when the pool was made, whatever
// arena is current when texts are interned: they go when that arena is released.
TEST(StringPool, EntriesGoWithThePoolsArena) {
  TrackAllocationsForTesting(true, 0);
  Arena *arena = NewArena();
  StringPool *pool = nullptr;
  {
    ArenaScope scope(arena);
    NewStringPool(&pool);
  }
  for (int i = 0; i < 50000; ++i) InternString(std::to_string(i).c_str(), pool);  // grows
  for (const PoolShard &shard : pool->shards) EXPECT_GT(shard.bucketCount, POOL_BUCKETS);
  ReleaseArena(arena);
  EXPECT_EQ(TrackedBlocksForTesting(), 0u);
  TrackAllocationsForTesting(false, 0);
}

TEST(CountKey, CountsInOrderOfFirstAppearance) {
  KeyCount *list = nullptr;
  EXPECT_EQ(CountKey(&list, 7), 1);
  EXPECT_EQ(CountKey(&list, 9), 1);
  EXPECT_EQ(CountKey(&list, 7), 2);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->key, 7u);
  ASSERT_NE(list->next, nullptr);
  EXPECT_EQ(list->next->key, 9u);
  EXPECT_EQ(list->next->next, nullptr);
  FreeKeyList(list);
}
