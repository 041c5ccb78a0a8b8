// Checked memory, tool identity and the two error banners: allocation that never hands back
// null, the fatal-error (status 7) and internal-error (status 9) banners, the crash handler, and
// the holding of a worker thread's ending for the thread it works for.
//
// Threads. The allocator may be called from several threads at once. The process's own blocks
// (no arena current) are shared under a lock; an arena is used by one thread at a time: the
// thread it is current for makes and frees its blocks, and another thread frees or grows them
// only while no thread has it current (the library's operations hand arenas over at points where
// the threads meet). The current arena is per thread. The memory-failure handler, the tool
// identity and the test hooks are set before any worker thread starts.
#pragma once

#include <QString>
#include <cstddef>
#include <string>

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
// it runs (ArenaScope), so that what a reader makes goes where its context's storage is; the
// readers of its files and its string pool have arenas of their own, which the context's adopts.
struct Arena;
// A new arena without blocks; its record is one checked allocation of the process's.
Arena *NewArena();
// Makes child go with owner: releasing owner releases child (and what child adopted) as well.
// Takes constant time. A child released on its own first leaves owner's care.
void AdoptArena(Arena *owner, Arena *child);
// Frees every block of the arena and of the arenas it adopted, then the arenas themselves; none
// of them is current on this thread any longer. Pointers into their blocks held anywhere become
// dangling. Null does nothing.
void ReleaseArena(Arena *arena);
// Makes the arena current on this thread (null: blocks belong to the process); returns the one it
// replaces.
Arena *SetCurrentArena(Arena *arena);
// The arena current on this thread, or null.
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

// Ends the process with the status once the C streams are flushed. While worker threads of the
// library run, the process ends without running static destructors, which they may still use.
[[noreturn]] void EndProcess(int status);
// Worker threads of the library that are running now; the thread pool counts them (delta +1 when
// one starts, -1 when it is done).
void CountWorkerThread(int delta);

// How a run ends: through AbortRun, the fatal-error banner or the internal-error banner.
constexpr int ENDING_ABORT = 1;     // AbortRun(code)
constexpr int ENDING_FATAL = 2;     // FatalError(message)
constexpr int ENDING_INTERNAL = 3;  // InternalError(message, file, line)

// One ending of the run, as the thread that met it would have ended the process.
struct RunEnding {
  int kind = 0;      // ENDING_ABORT ... ENDING_INTERNAL; 0 for none
  int code = 0;      // AbortRun's code
  QString message;   // the banner's message
  std::string file;  // the internal-error banner's source file; empty for none
  int line = 0;      // and its line
};

// Thrown on a thread that holds its endings, in place of ending the process.
struct HeldEnding {};

// While an EndingHold lives on a thread (the newest one when they nest), AbortRun, FatalError and
// InternalError called on that thread write nothing and end nothing: they keep their ending in
// the hold and throw HeldEnding, which the holder catches once the work it ran has unwound. The
// memory-failure path goes through them. The crash handler is not held.
class EndingHold {
 public:
  EndingHold();
  ~EndingHold();
  EndingHold(const EndingHold &) = delete;
  EndingHold &operator=(const EndingHold &) = delete;
  // The ending met, or one of kind 0.
  const RunEnding &ending() const { return ending_; }
  RunEnding &ending() { return ending_; }

 private:
  friend void HoldEnding(RunEnding ending);
  EndingHold *previous_;
  RunEnding ending_;
};

// With an EndingHold on this thread, keeps the ending there and throws HeldEnding; otherwise does
// nothing (the caller then ends the process itself).
void HoldEnding(RunEnding ending);

// Ends the run as the ending says, on this thread: AbortRun, FatalError or InternalError.
[[noreturn]] void EndRunAs(const RunEnding &ending);

// Test-build hook: the k-th allocation from now on (k >= 1) fails, and every one after it;
// 0 turns the injection off. Returns the number of allocations made since the last call (0 at the
// first: allocations are counted from the first call on). The
// count is over every thread: with several threads, which allocation is the k-th may vary.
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
