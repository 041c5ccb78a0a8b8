// Checked memory, tool identity and the two error banners: allocation that never hands back
// null, the fatal-error (status 7) and internal-error (status 9) banners, and the crash handler.
#pragma once

#include <QString>
#include <cstddef>

// Called when an allocation fails; it must end the run.
using MemoryFailureHandler = void (*)();
void SetMemoryFailureHandler(MemoryFailureHandler handler);

// A zero-filled block of the given size, aligned to 8 bytes at least; never null. On failure
// the memory-failure handler runs, or without one the fatal-error banner with "No memory left".
// Blocks of up to 128 bytes come from slabs (machine.cpp), larger ones from malloc. The block
// belongs to the current arena, or to the process when none is current.
void *CheckedAlloc(size_t size);
// null block: as CheckedAlloc; otherwise realloc (the new part is not cleared); never null. The
// block stays in its arena.
void *CheckedRealloc(void *block, size_t size);
// Frees a non-null block, giving it back to its own arena whatever arena is current; null is
// accepted.
void CheckedFree(void *block);

// Blocks released together. Every checked block made while an arena is current belongs to it;
// CheckedFree gives a block back to its own arena, which hands it out again for a later block of
// its size; ReleaseArena frees every block the arena still holds at once, without a walk over
// them. A context keeps its records in its own arena and makes it current while an operation on
// it runs (ArenaScope), so that what a reader makes goes where its context's storage is.
struct Arena;
// A new arena without blocks; its record is one checked allocation of the process's.
Arena *NewArena();
// Frees every block of the arena, then the arena itself; it is no longer current. Pointers into
// its blocks held anywhere become dangling. Null does nothing.
void ReleaseArena(Arena *arena);
// Makes the arena current (null: blocks belong to the process); returns the one it replaces.
Arena *SetCurrentArena(Arena *arena);
Arena *CurrentArena();

// Makes an arena current for the life of the scope, then the one before it again.
class ArenaScope {
 public:
  explicit ArenaScope(Arena *arena) : previous_(SetCurrentArena(arena)) {}
  ~ArenaScope() { SetCurrentArena(previous_); }
  ArenaScope(const ArenaScope &) = delete;
  ArenaScope &operator=(const ArenaScope &) = delete;

 private:
  Arena *previous_;
};

// Allocates one zero-filled record of type T through CheckedAlloc.
template <typename T>
T *CheckedNew() {
  return static_cast<T *>(CheckedAlloc(sizeof(T)));
}
// Allocates a zero-filled array of n records of type T.
template <typename T>
T *CheckedNewArray(size_t n) {
  return static_cast<T *>(CheckedAlloc(sizeof(T) * (n ? n : 1)));
}

// Names shown by the banners: product "Quorix" and executable "<unnamed binary>" until set.
// The first call installs the crash handler (segmentation fault -> internal-error banner).
void SetToolIdentity(const QString &product, const QString &executable);

// "%1 %2 - FATAL ERROR: %3\n" on standard error, then exit status 7.
[[noreturn]] void FatalError(const QString &message);
// "%1 %2 - INTERNAL ERROR: %3\n" then "[file:line]\n" (or "\n") on standard error, status 9.
[[noreturn]] void InternalError(const QString &message, const char *file, int line);

// Test-build hook: the k-th allocation from now on (k >= 1) fails, and every one after it;
// 0 turns the injection off. Returns the number of allocations made since the last call.
long SetAllocationFailureForTesting(long k);

// Test-build hook: when set, FatalError and InternalError call it with their exit status once
// the banner is written, instead of ending the process. The hook must not return (it may throw
// or longjmp). Product code never sets it.
using ExitHook = void (*)(int status);
void SetExitHookForTesting(ExitHook hook);

// Test-build hook for harnesses that survive the run's ending paths. While tracking is on, every
// block of the checked allocator is recorded until it is freed, and a request that would bring
// the recorded bytes above limit (0: no limit) fails as on an exhausted machine. Turn it on
// before the allocations of interest and leave it on: a block made while it was off is not
// recorded, and one recorded then freed after it is turned off stays recorded.
void TrackAllocationsForTesting(bool on, size_t limit);
// Blocks recorded and not yet freed.
size_t TrackedBlocksForTesting();
// Frees every recorded block (what a run ended by AbortRun or a banner left behind) and returns
// their number. Pointers into those blocks held anywhere become dangling; no arena stays current
// (the current one is likely among them).
size_t ReleaseTrackedBlocksForTesting();
