// The checked allocator's cleared blocks, and the test-build hooks of the runtime support: the
// exit hook of the two banners, allocation tracking with its byte limit and its release.
#include "machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "message.h"
#include "support/subprocess.h"

using testing_support::RunInChild;
using testing_support::RunResult;

namespace {

// What the hooks throw in these tests: the status the process would have ended with.
struct Ended {
  int status;
};

[[noreturn]] void throwEnded(int status) { throw Ended{status}; }

// Runs body with the exit and abort hooks throwing; returns the status it ended with, or -1
// when it returned normally.
template <typename Body>
int endedStatus(Body body) {
  SetExitHookForTesting(throwEnded);
  SetAbortHookForTesting(throwEnded);
  int status = -1;
  try {
    body();
  } catch (const Ended &e) {
    status = e.status;
  }
  SetExitHookForTesting(nullptr);
  SetAbortHookForTesting(nullptr);
  return status;
}

}  // namespace

// Every block comes back cleared, whether it is new, a freed block of its size given out again,
// a block too large for the small-block slabs, or one grown by CheckedRealloc.
TEST(CheckedAlloc, EveryBlockComesBackCleared) {
  for (size_t size : {size_t{1}, size_t{8}, size_t{40}, size_t{128}, size_t{129}, size_t{4096}}) {
    SCOPED_TRACE(size);
    std::vector<unsigned char *> blocks;
    for (int round = 0; round < 3; ++round) {
      for (int k = 0; k < 64; ++k) {
        auto *block = static_cast<unsigned char *>(CheckedAlloc(size));
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << "byte " << i;
        std::memset(block, 0xA5, size);
        blocks.push_back(block);
      }
      for (unsigned char *block : blocks) CheckedFree(block);
      blocks.clear();
    }
  }
  // A small block grown past its size class: the old bytes move, and the block stays usable.
  auto *small = static_cast<unsigned char *>(CheckedAlloc(16));
  std::memset(small, 7, 16);
  auto *grown = static_cast<unsigned char *>(CheckedRealloc(small, 100));
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(grown[i], 7);
  CheckedFree(grown);
}

TEST(ExitHook, BannersAreWrittenAndTheHookGetsTheirStatus) {
  RunResult r = RunInChild([]() -> int {
    int fatal = endedStatus([] { FatalError("boom"); });
    int internal = endedStatus([] { InternalError("bad", "src.cpp", 3); });
    return fatal * 10 + internal;  // both reach here only when the hook took over
  });
  EXPECT_EQ(r.status, 79);
  EXPECT_EQ(r.err,
            "Quorix <unnamed binary> - FATAL ERROR: boom\n"
            "Quorix <unnamed binary> - INTERNAL ERROR: bad\n[src.cpp:3]\n");
}

TEST(ExitHook, WithoutItTheBannerStillEndsTheProcess) {
  RunResult r = RunInChild([]() -> int {
    SetExitHookForTesting(throwEnded);
    SetExitHookForTesting(nullptr);
    FatalError("gone");
  });
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, "Quorix <unnamed binary> - FATAL ERROR: gone\n");
}

// Blocks made while an arena is current are its own, freed or grown wherever that happens, and
// releasing it frees all of them and its record: tracking (which gives every block a header)
// sees none left.
TEST(Arena, ReleasingAnArenaFreesEveryBlockItStillHolds) {
  TrackAllocationsForTesting(true, 0);
  Arena *arena = NewArena();
  void *kept[4];
  void *freedLater;
  {
    ArenaScope scope(arena);
    EXPECT_EQ(CurrentArena(), arena);
    kept[0] = CheckedAlloc(8);
    kept[1] = CheckedAlloc(40);
    kept[2] = CheckedAlloc(5000);
    kept[3] = CheckedRealloc(CheckedAlloc(16), 300);
    freedLater = CheckedAlloc(24);
  }
  EXPECT_EQ(CurrentArena(), nullptr);
  // Freed and grown while no arena is current: the blocks stay the arena's.
  CheckedFree(freedLater);
  kept[2] = CheckedRealloc(kept[2], 9000);
  EXPECT_EQ(TrackedBlocksForTesting(), 5u);  // four blocks and the arena's record
  ReleaseArena(arena);
  EXPECT_EQ(TrackedBlocksForTesting(), 0u);
  EXPECT_EQ(ReleaseTrackedBlocksForTesting(), 0u);
  TrackAllocationsForTesting(false, 0);
}

// Blocks of an arena released before come back cleared in a new arena: pages whose blocks the
// allocator does not clear again are zero.
TEST(Arena, ANewArenaGetsClearedBlocksWhereAReleasedOneWas) {
  for (int round = 0; round < 3; ++round) {
    Arena *arena = NewArena();
    {
      ArenaScope scope(arena);
      for (size_t size : {size_t{8}, size_t{40}, size_t{128}, size_t{1000}}) {
        SCOPED_TRACE(size);
        for (int k = 0; k < 20000; ++k) {
          auto *block = static_cast<unsigned char *>(CheckedAlloc(size));
          for (size_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << "byte " << i;
          std::memset(block, 0xA5, size);
          if (k % 3 == 0) CheckedFree(block);
        }
      }
    }
    ReleaseArena(arena);
  }
}

TEST(Arena, ScopesNestAndAReleasedArenaIsNoLongerCurrent) {
  Arena *outer = NewArena();
  Arena *inner = NewArena();
  {
    ArenaScope a(outer);
    {
      ArenaScope b(inner);
      EXPECT_EQ(CurrentArena(), inner);
    }
    EXPECT_EQ(CurrentArena(), outer);
    ReleaseArena(inner);
    EXPECT_EQ(CurrentArena(), outer);
    EXPECT_EQ(SetCurrentArena(nullptr), outer);
    SetCurrentArena(outer);
    ReleaseArena(outer);
    EXPECT_EQ(CurrentArena(), nullptr);
    ReleaseArena(nullptr);
  }
}

#ifndef TINCTOR_SANITIZE
// A freed slab block goes back to its own arena's list for its size, not to the arena current
// when it is freed.
TEST(Arena, AFreedBlockServesItsOwnArenaAgain) {
  Arena *arena = NewArena();
  void *block;
  {
    ArenaScope scope(arena);
    block = CheckedAlloc(48);
  }
  CheckedFree(block);
  void *processBlock = CheckedAlloc(48);
  EXPECT_NE(processBlock, block);
  {
    ArenaScope scope(arena);
    EXPECT_EQ(CheckedAlloc(48), block);
  }
  CheckedFree(processBlock);
  ReleaseArena(arena);
}
#endif

TEST(AllocationTracking, RecordsLiveBlocksAndReleasesWhatIsLeft) {
  TrackAllocationsForTesting(true, 0);
  void *kept = CheckedAlloc(10);
  void *freed = CheckedAlloc(20);
  void *grown = CheckedRealloc(CheckedAlloc(30), 4000);
  CheckedFree(freed);
  EXPECT_EQ(TrackedBlocksForTesting(), 2u);
  (void)kept;
  (void)grown;
  // The two blocks are freed here; a leak checker would report them otherwise.
  EXPECT_EQ(ReleaseTrackedBlocksForTesting(), 2u);
  EXPECT_EQ(TrackedBlocksForTesting(), 0u);
  TrackAllocationsForTesting(false, 0);
}

TEST(AllocationTracking, ABlockMadeBeforeTrackingIsNeitherRecordedNorReleased) {
  void *before = CheckedAlloc(16);
  TrackAllocationsForTesting(true, 0);
  CheckedFree(CheckedAlloc(8));
  EXPECT_EQ(TrackedBlocksForTesting(), 0u);
  EXPECT_EQ(ReleaseTrackedBlocksForTesting(), 0u);
  CheckedFree(before);
  TrackAllocationsForTesting(false, 0);
}

TEST(AllocationTracking, TheLimitMakesAllocationsFailAsOnAnExhaustedMachine) {
  // Each row: the limit, the sizes of blocks allocated and kept, then whether a final
  // allocation of `last` bytes (or the growth of the first block to `last` bytes) succeeds.
  struct Case {
    size_t limit;
    size_t kept[2];
    size_t last;
    bool grow;
    bool succeeds;
  } cases[] = {
      {1000, {400, 400}, 200, false, true},   // exactly at the limit
      {1000, {400, 400}, 201, false, false},  // one byte over
      {1000, {400, 400}, 600, true, true},    // growth counts only the difference
      {1000, {400, 400}, 601, true, false},
      {1000, {0, 0}, 1001, false, false},      // a single block above the limit
      {1000, {0, 0}, SIZE_MAX, false, false},  // no wrap-around in the sum
      {0, {400, 400}, 100000, false, true},    // no limit
  };
  for (const Case &c : cases) {
    TrackAllocationsForTesting(true, c.limit);
    void *first = CheckedAlloc(c.kept[0]);
    CheckedAlloc(c.kept[1]);
    int status = endedStatus([&] {
      if (c.grow)
        first = CheckedRealloc(first, c.last);
      else
        CheckedAlloc(c.last);
    });
    EXPECT_EQ(status, c.succeeds ? -1 : 7) << c.limit << " " << c.last << " " << c.grow;
    ReleaseTrackedBlocksForTesting();
    TrackAllocationsForTesting(false, 0);
  }
}

TEST(AllocationTracking, AFailureUnderTheLimitRunsTheMemoryHandler) {
  TrackAllocationsForTesting(true, 64);
  SetMemoryFailureHandler([] { AbortRun(9); });
  int status = endedStatus([] { CheckedAlloc(65); });
  SetMemoryFailureHandler(nullptr);
  EXPECT_EQ(status, 9);
  EXPECT_EQ(TrackedBlocksForTesting(), 0u);
  TrackAllocationsForTesting(false, 0);
}
