// Checked allocation, the tool identity of the banners, the fatal and internal error banners and
// the crash handler. All slots are process-wide and set once by the host or CreateContext.
//
// Small blocks (the model's records: elements, texts, expressions, branches, a few tens of bytes
// each and millions of them) come from slabs instead of malloc: a block of a size class is carved
// from one large reserved region and, once freed, kept on its class's free list for the next
// block of that class. This saves malloc's per-block header and rounding. The region is address
// space reserved once; only the pages that blocks touch become memory, and a block carved from
// a page the kernel has never handed over, or took back, is zero already and is not cleared again.
//
// Arenas. The region is taken in pieces of 1 MB, each carved by one size class of one arena; an
// arena is the process's own (never released) or one made by NewArena. Every other block (larger
// than a slab block; every block of sanitizer builds and while allocations are tracked) is a
// malloc'd block with a small header that links it into its arena's list. Freeing a block gives
// it back to the arena it came from, wherever it is freed; releasing an arena frees its listed
// blocks and gives its pieces back to the region (their pages go back to the kernel), without
// looking at its slab blocks one by one. Sanitizer builds leave the slabs out, so that every block
// stays visible to the sanitizers' own checks; the process's own header blocks are listed
// nowhere, so that a leak checker still sees a lost one as lost.
//
// Threads. Carving pieces from the region and giving them back take the region's lock; the
// process's own arena takes its lock for every block; an arena of its own is used by one thread
// at a time (machine.h), so its blocks are made and freed without a lock. The failure injection's
// count is atomic, and allocation tracking keeps its table under a lock.
#include "machine.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "message.h"

namespace {

MemoryFailureHandler gMemoryHandler = nullptr;
bool gCrashHandlerInstalled = false;
std::atomic<long> gAllocCount{0};  // allocations since the last SetAllocationFailureForTesting
std::atomic<long> gFailAt{0};      // 0: no injection; else the failing allocation's number
// Allocations are counted once a test has asked for it: a counter that every thread increments
// would bounce its cache line between the cores on every allocation.
std::atomic<bool> gCounting{false};
ExitHook gExitHook = nullptr;
std::atomic<int> gWorkerThreads{0};  // worker threads of the library running now

// The hold of this thread's endings, newest first.
thread_local EndingHold *tHold = nullptr;

// Allocation tracking of test builds. Blocks are keyed by their complemented address, so that
// the table holds no pointer to them and leak checkers still see a lost block as lost. The
// table and the byte count are kept under gTrackLock; gTracking is set before threads start.
bool gTracking = false;
size_t gTrackLimit = 0;    // 0: no limit on the recorded bytes
size_t gTrackedBytes = 0;  // bytes of the recorded blocks, and of those being made
std::mutex gTrackLock;
std::unordered_map<uintptr_t, size_t> &trackedBlocks() {
  static auto *blocks = new std::unordered_map<uintptr_t, size_t>();
  return *blocks;
}
uintptr_t trackKey(const void *block) { return ~reinterpret_cast<uintptr_t>(block); }

// Counts size more bytes against the tracking limit in place of oldSize; false, counting
// nothing, when they would exceed it. Always true while not tracking.
bool reserveTracked(size_t oldSize, size_t size) {
  if (!gTracking) return true;
  std::lock_guard<std::mutex> lock(gTrackLock);
  size_t others = gTrackedBytes - oldSize;
  if (gTrackLimit != 0 && (size > gTrackLimit || others > gTrackLimit - size)) return false;
  gTrackedBytes = others + size;
  return true;
}

// Gives back what reserveTracked counted for a block that could not be made.
void unreserveTracked(size_t oldSize, size_t size) {
  if (!gTracking) return;
  std::lock_guard<std::mutex> lock(gTrackLock);
  gTrackedBytes = gTrackedBytes - size + oldSize;
}

// Records a block whose bytes reserveTracked counted.
void track(void *block, size_t size) {
  if (!gTracking) return;
  std::lock_guard<std::mutex> lock(gTrackLock);
  trackedBlocks()[trackKey(block)] = size;
}

// The recorded size of the block of that key, 0 for an unrecorded one; no longer recorded.
size_t untrack(uintptr_t key) {
  if (!gTracking) return 0;
  std::lock_guard<std::mutex> lock(gTrackLock);
  auto it = trackedBlocks().find(key);
  if (it == trackedBlocks().end()) return 0;
  size_t size = it->second;
  gTrackedBytes -= size;
  trackedBlocks().erase(it);
  return size;
}

// The recorded size of the block of that key, 0 for an unrecorded one.
size_t trackedSize(uintptr_t key) {
  if (!gTracking) return 0;
  std::lock_guard<std::mutex> lock(gTrackLock);
  auto it = trackedBlocks().find(key);
  return it == trackedBlocks().end() ? 0 : it->second;
}

QString &productName() {
  static QString name = QStringLiteral("Quorix");
  return name;
}
QString &executableName() {
  static QString name = QStringLiteral("<unnamed binary>");
  return name;
}

// Counts one allocation and tells whether the injection makes it fail.
bool injectedFailure() {
  if (!gCounting.load(std::memory_order_relaxed)) return false;
  long made = gAllocCount.fetch_add(1, std::memory_order_relaxed) + 1;
  long failAt = gFailAt.load(std::memory_order_relaxed);
  return failAt != 0 && made >= failAt;
}

// Called with no lock of the allocator held: the handler ends the run, or on a worker thread
// unwinds it.
[[noreturn]] void allocationFailed() {
  if (gMemoryHandler) gMemoryHandler();
  FatalError(QCoreApplication::translate("Fatal Error", "No memory left",
                                         "program failed on memory allocation"));
}

// ---- Header blocks

// The header in front of every block that is not a slab block. 16 bytes, so the block behind it
// keeps malloc's alignment.
struct alignas(16) BlockHeader {
  BlockHeader *prev;  // neighbours in the arena's circular list; both null for a process block
  BlockHeader *next;
};
constexpr size_t kHeaderSize = sizeof(BlockHeader);

BlockHeader *headerOf(void *block) { return static_cast<BlockHeader *>(block) - 1; }

#ifndef TINCTOR_SANITIZE
// ---- Slabs

constexpr size_t kGranule = 8;             // size classes are multiples of this
constexpr size_t kLargestSlabBlock = 128;  // larger blocks come from malloc
constexpr size_t kClasses = kLargestSlabBlock / kGranule;
constexpr size_t kRegionSize = size_t{64} << 30;  // address space reserved for all slabs
constexpr size_t kCarveStep = size_t{1} << 20;    // bytes a class takes from the region at once
constexpr size_t kMapStep = size_t{64} << 10;     // bytes of a piece mapped writable at once
static_assert(kCarveStep % kMapStep == 0 && kMapStep > kLargestSlabBlock, "a step holds a block");
constexpr size_t kPieces = kRegionSize / kCarveStep;
constexpr uint32_t kNoPiece = UINT32_MAX;  // end of an arena's list of pieces

// A freed block on its class's list: the block's first word points at the next free block.
struct FreeBlock {
  FreeBlock *next;
};

// One size class of an arena: its free blocks and the rest of the piece it carves new blocks
// from.
struct SlabClass {
  FreeBlock *free;  // freed blocks, newest first
  char *carve;      // next unused byte of the current piece
  char *carveEnd;   // end of the current piece
  char *mapped;     // end of the part of the current piece mapped writable ahead of the carving
};
#endif

}  // namespace

// Blocks released together (machine.h).
struct Arena {
  BlockHeader listed;  // sentinel of the circular list of the arena's header blocks
#ifndef TINCTOR_SANITIZE
  SlabClass classes[kClasses];  // the arena's slab blocks per size class
  uint32_t firstPiece;          // first piece the arena carves from; kNoPiece for none
#endif
  Arena *owner;        // the arena that adopted this one; null when none did
  Arena *firstChild;   // first arena this one adopted
  Arena *prevSibling;  // neighbours among the arenas the owner adopted
  Arena *nextSibling;
};

namespace {

Arena gProcessArena;      // blocks made while no arena is current; never released
std::mutex gProcessLock;  // held while the process's arena is used
thread_local Arena *tCurrentArena = nullptr;  // null: the process's

Arena *currentOwner() { return tCurrentArena ? tCurrentArena : &gProcessArena; }

// A zero-filled header block of size bytes linked into owner's list (a process block is listed
// nowhere), or null when malloc has no room.
void *headerAlloc(Arena *owner, size_t size) {
  if (size > SIZE_MAX - kHeaderSize) return nullptr;
  // calloc skips the clearing for memory fresh from the kernel.
  auto *h = static_cast<BlockHeader *>(std::calloc(1, kHeaderSize + size));
  if (!h) return nullptr;
  if (owner != &gProcessArena) {
    h->prev = &owner->listed;
    h->next = owner->listed.next;
    h->next->prev = h;
    owner->listed.next = h;
  }
  return h + 1;
}

void unlist(BlockHeader *h) {
  if (!h->prev) return;
  h->prev->next = h->next;
  h->next->prev = h->prev;
}

#ifndef TINCTOR_SANITIZE
struct Slabs {
  std::atomic<char *> base{nullptr};   // start of the reserved region; null when not (yet) reserved
  std::once_flag reserved;             // the reservation was attempted
  std::mutex lock;                     // held while pieces are taken or given back
  char *next = nullptr;                // first byte of the region no piece has been carved from yet
  char *end = nullptr;                 // end of the region
  uint8_t classOfPiece[kPieces] = {};  // size class + 1 of each piece; 0 unused
  Arena *ownerOfPiece[kPieces] = {};   // the arena carving each piece; null unused
  uint32_t nextPiece[kPieces] = {};    // the next piece of the same arena's list
  uint32_t freePieces[kPieces] = {};   // pieces given back by released arenas, their pages unmapped
  uint32_t freePieceCount = 0;         // entries of freePieces
};

Slabs gSlabs;

void reserveRegion() {
  void *region = mmap(nullptr, kRegionSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) return;  // no slabs: malloc serves every size
  gSlabs.next = static_cast<char *>(region);
  gSlabs.end = gSlabs.next + kRegionSize;
  gSlabs.base.store(static_cast<char *>(region), std::memory_order_release);
}

// The region, reserved on first use; null when it could not be.
char *regionBase() {
  std::call_once(gSlabs.reserved, reserveRegion);
  return gSlabs.base.load(std::memory_order_acquire);
}

// A piece for class c of owner to carve from: one a released arena gave back, else a new one.
// Either way its pages are zero. False when the region is spent.
bool takePiece(Arena *owner, size_t c, uint32_t *piece) {
  std::lock_guard<std::mutex> lock(gSlabs.lock);
  if (gSlabs.freePieceCount) {
    *piece = gSlabs.freePieces[--gSlabs.freePieceCount];
  } else {
    if (gSlabs.end - gSlabs.next < static_cast<ptrdiff_t>(kCarveStep)) return false;
    *piece = static_cast<uint32_t>((gSlabs.next - regionBase()) / kCarveStep);
    gSlabs.next += kCarveStep;
  }
  gSlabs.classOfPiece[*piece] = static_cast<uint8_t>(c + 1);
  gSlabs.ownerOfPiece[*piece] = owner;
  gSlabs.nextPiece[*piece] = owner->firstPiece;
  owner->firstPiece = *piece;
  return true;
}

// A block of the class of size (1 to kLargestSlabBlock bytes) from owner, or null when the
// region is spent or could not be reserved. *fresh tells whether it was carved from pages that
// no block has used (zero); a reused block is not cleared.
void *slabAlloc(Arena *owner, size_t size, bool *fresh) {
  char *base = regionBase();
  if (!base) return nullptr;
  size_t c = (size - 1) / kGranule;
  SlabClass &sc = owner->classes[c];
  if (FreeBlock *block = sc.free) {
    sc.free = block->next;
    *fresh = false;
    return block;
  }
  size_t blockSize = (c + 1) * kGranule;
  if (static_cast<size_t>(sc.carveEnd - sc.carve) < blockSize) {
    uint32_t piece;
    if (!takePiece(owner, c, &piece)) return nullptr;
    sc.carve = base + piece * kCarveStep;
    sc.carveEnd = sc.carve + kCarveStep;
    sc.mapped = sc.carve;
  }
  if (sc.carve + blockSize > sc.mapped) {
    // The pages ahead are mapped writable before any block of them is handed out, a step at a
    // time: one call in place of a fault per page, and no page first mapped read-only, whose
    // later copy on write would stop every other thread of the process to flush its mapping. A
    // kernel without the call faults the pages in as before.
    madvise(sc.mapped, kMapStep, MADV_POPULATE_WRITE);
    sc.mapped += kMapStep;
  }
  void *block = sc.carve;
  sc.carve += blockSize;
  *fresh = true;
  return block;
}

// The piece of a block, or -1 when the block did not come from a slab. A block that is not a
// slab block lies outside the region whether or not it is reserved yet.
ptrdiff_t pieceOf(const void *block) {
  char *base = gSlabs.base.load(std::memory_order_acquire);
  uintptr_t offset = reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(base);
  if (!base || offset >= kRegionSize) return -1;
  return static_cast<ptrdiff_t>(offset / kCarveStep);
}

void slabFree(void *block, ptrdiff_t piece) {
  Arena *owner = gSlabs.ownerOfPiece[piece];
  FreeBlock *freed = static_cast<FreeBlock *>(block);
  SlabClass &sc = owner->classes[gSlabs.classOfPiece[piece] - 1];
  freed->next = sc.free;
  sc.free = freed;
}

// Gives every piece of the arena back to the region, its pages back to the kernel.
void releasePieces(Arena *arena) {
  if (arena->firstPiece == kNoPiece) return;
  char *base = regionBase();
  std::lock_guard<std::mutex> lock(gSlabs.lock);
  for (uint32_t p = arena->firstPiece; p != kNoPiece;) {
    uint32_t next = gSlabs.nextPiece[p];
    madvise(base + size_t{p} * kCarveStep, kCarveStep, MADV_DONTNEED);
    gSlabs.ownerOfPiece[p] = nullptr;
    gSlabs.classOfPiece[p] = 0;
    gSlabs.freePieces[gSlabs.freePieceCount++] = p;
    p = next;
  }
  arena->firstPiece = kNoPiece;
}

void crashHandler(int) {
  // A crash is never held for another thread: the process ends here, on this thread.
  tHold = nullptr;
  InternalError(QCoreApplication::translate("Internal Error", "Please, contact your support"),
                nullptr, 0);
}
#endif

// A header block for the allocator's callers: counted against the tracking limit and recorded
// while tracking; null when it cannot be had.
void *trackedHeaderAlloc(Arena *owner, size_t size) {
  if (!reserveTracked(0, size)) return nullptr;
  void *block = headerAlloc(owner, size);
  if (!block) {
    unreserveTracked(0, size);
    return nullptr;
  }
  track(headerOf(block), size);
  return block;
}

// The block of size bytes for owner, zero-filled, or null: a slab block unless the build or the
// tracking leaves slabs out, or the size is too large for them. The caller has owner to itself.
void *tryAllocIn(Arena *owner, size_t size) {
#ifndef TINCTOR_SANITIZE
  size_t wanted = size ? size : 1;
  if (!gTracking && wanted <= kLargestSlabBlock) {
    bool fresh = false;
    if (void *block = slabAlloc(owner, wanted, &fresh)) {
      if (!fresh) std::memset(block, 0, size);
      return block;
    }
  }
#endif
  return trackedHeaderAlloc(owner, size);
}

// The block of size bytes for owner, zero-filled; never null.
void *allocIn(Arena *owner, size_t size) {
  if (injectedFailure()) allocationFailed();
  void *block;
  if (owner == &gProcessArena) {
    std::lock_guard<std::mutex> lock(gProcessLock);
    block = tryAllocIn(owner, size);
  } else {
    block = tryAllocIn(owner, size);
  }
  if (!block) allocationFailed();
  return block;
}

void freeHeaderBlock(void *block) {
  BlockHeader *h = headerOf(block);
  unlist(h);
  untrack(trackKey(h));
  std::free(h);
}

// Frees a block of owner's; the caller has owner to itself.
void freeIn(void *block) {
#ifndef TINCTOR_SANITIZE
  ptrdiff_t piece = pieceOf(block);
  if (piece >= 0) {
    slabFree(block, piece);
    return;
  }
#endif
  freeHeaderBlock(block);
}

// Whether a block belongs to the process's arena, which is shared under its lock.
bool isProcessBlock(void *block) {
#ifndef TINCTOR_SANITIZE
  ptrdiff_t piece = pieceOf(block);
  if (piece >= 0) return gSlabs.ownerOfPiece[piece] == &gProcessArena;
#endif
  return headerOf(block)->prev == nullptr;
}

// Grows or shrinks a block of its arena; null when it cannot. The caller has the arena to itself.
void *tryRealloc(void *block, size_t size) {
#ifndef TINCTOR_SANITIZE
  ptrdiff_t piece = pieceOf(block);
  if (piece >= 0) {
    // A slab block keeps its arena, grown or not.
    size_t wanted = size ? size : 1;
    size_t held = gSlabs.classOfPiece[piece] * kGranule;
    if (wanted <= held && wanted > held - kGranule) return block;  // same class
    Arena *owner = gSlabs.ownerOfPiece[piece];
    bool fresh = false;
    void *moved =
        !gTracking && wanted <= kLargestSlabBlock ? slabAlloc(owner, wanted, &fresh) : nullptr;
    if (!moved) moved = trackedHeaderAlloc(owner, wanted);
    if (!moved) return nullptr;
    std::memcpy(moved, block, wanted < held ? wanted : held);
    slabFree(block, piece);
    return moved;
  }
#endif
  BlockHeader *h = headerOf(block);
  uintptr_t key = trackKey(h);
  size_t oldSize = trackedSize(key);
  if (size > SIZE_MAX - kHeaderSize || !reserveTracked(oldSize, size)) return nullptr;
  auto *grown = static_cast<BlockHeader *>(std::realloc(h, kHeaderSize + size));
  if (!grown) {
    unreserveTracked(oldSize, size);
    return nullptr;
  }
  // The neighbours in the arena's list point at the block's new place.
  if (grown->prev) {
    grown->prev->next = grown;
    grown->next->prev = grown;
  }
  if (gTracking) {
    std::lock_guard<std::mutex> lock(gTrackLock);
    trackedBlocks().erase(key);
    trackedBlocks()[trackKey(grown)] = size;
  }
  return grown + 1;
}

// Releases one arena that nothing adopts any longer: its header blocks, its pieces, its record.
void releaseOne(Arena *arena) {
  if (tCurrentArena == arena) tCurrentArena = nullptr;
  for (BlockHeader *h = arena->listed.next; h != &arena->listed;) {
    BlockHeader *next = h->next;
    untrack(trackKey(h));
    std::free(h);
    h = next;
  }
#ifndef TINCTOR_SANITIZE
  releasePieces(arena);
#endif
  CheckedFree(arena);
}

}  // namespace

void SetMemoryFailureHandler(MemoryFailureHandler handler) { gMemoryHandler = handler; }

void *CheckedAlloc(size_t size) { return allocIn(currentOwner(), size); }

void *CheckedRealloc(void *block, size_t size) {
  if (!block) return CheckedAlloc(size);
  if (injectedFailure()) allocationFailed();
  void *grown;
  if (isProcessBlock(block)) {
    std::lock_guard<std::mutex> lock(gProcessLock);
    grown = tryRealloc(block, size);
  } else {
    grown = tryRealloc(block, size);
  }
  if (!grown) allocationFailed();
  return grown;
}

void CheckedFree(void *block) {
  if (!block) return;
  if (isProcessBlock(block)) {
    std::lock_guard<std::mutex> lock(gProcessLock);
    freeIn(block);
  } else {
    freeIn(block);
  }
}

Arena *NewArena() {
  // The arena's own record is a block of the process.
  Arena *arena = static_cast<Arena *>(allocIn(&gProcessArena, sizeof(Arena)));
  arena->listed.prev = arena->listed.next = &arena->listed;
#ifndef TINCTOR_SANITIZE
  arena->firstPiece = kNoPiece;
#endif
  return arena;
}

void AdoptArena(Arena *owner, Arena *child) {
  child->owner = owner;
  child->prevSibling = nullptr;
  child->nextSibling = owner->firstChild;
  if (owner->firstChild) owner->firstChild->prevSibling = child;
  owner->firstChild = child;
}

void ReleaseArena(Arena *arena) {
  if (!arena || arena == &gProcessArena) return;
  // Released on its own, an adopted arena leaves its owner's care first.
  if (Arena *owner = arena->owner) {
    if (arena->prevSibling)
      arena->prevSibling->nextSibling = arena->nextSibling;
    else
      owner->firstChild = arena->nextSibling;
    if (arena->nextSibling) arena->nextSibling->prevSibling = arena->prevSibling;
    arena->owner = nullptr;
  }
  // Depth first through what it adopted, without recursion: a child is released once it has
  // no children left.
  Arena *a = arena;
  while (a) {
    if (Arena *child = a->firstChild) {
      a->firstChild = child->nextSibling;
      child->nextSibling = nullptr;
      child->owner = a;
      a = child;
      continue;
    }
    Arena *up = a == arena ? nullptr : a->owner;
    releaseOne(a);
    a = up;
  }
}

Arena *SetCurrentArena(Arena *arena) {
  Arena *previous = tCurrentArena;
  tCurrentArena = arena;
  return previous;
}

Arena *CurrentArena() { return tCurrentArena; }

void SetToolIdentity(const QString &product, const QString &executable) {
  productName() = product;
  executableName() = executable;
  if (!gCrashHandlerInstalled) {
    gCrashHandlerInstalled = true;
#ifndef TINCTOR_SANITIZE
    // The sanitizers report segmentation faults themselves; keep theirs in those builds.
    std::signal(SIGSEGV, crashHandler);
#endif
  }
}

void FatalError(const QString &message) {
  RunEnding ending;
  ending.kind = ENDING_FATAL;
  ending.message = message;
  HoldEnding(std::move(ending));
  QString banner =
      QCoreApplication::translate("Display Message", "%1 %2 - FATAL ERROR: %3\n",
                                  "Used for fatal error message\n%1: product name\n%2: executable "
                                  "name\n%3: message to display")
          .arg(productName(), executableName(), message);
  std::fflush(stdout);
  std::fprintf(stderr, "%s", banner.toLocal8Bit().constData());
  if (gExitHook) gExitHook(7);
  EndProcess(7);
}

void InternalError(const QString &message, const char *file, int line) {
  RunEnding ending;
  ending.kind = ENDING_INTERNAL;
  ending.message = message;
  if (file) ending.file = file;
  ending.line = line;
  HoldEnding(std::move(ending));
  QString banner = QCoreApplication::translate(
                       "Display Message", "%1 %2 - INTERNAL ERROR: %3\n",
                       "Used for internal error message\n%1: product name\n%2: executable "
                       "name\n%3: message to display")
                       .arg(productName(), executableName(), message);
  if (file)
    banner += QStringLiteral("[%1:%2]\n").arg(QString::fromLocal8Bit(file)).arg(line);
  else
    banner += QLatin1Char('\n');
  std::fflush(stdout);
  std::fprintf(stderr, "%s", banner.toLocal8Bit().constData());
  if (gExitHook) gExitHook(9);
  EndProcess(9);
}

void EndProcess(int status) {
  if (gWorkerThreads.load() > 0) {
    // Static destructors would pull shared state from under the worker threads: the output
    // written so far is flushed and the process ends without them.
    std::fflush(nullptr);
    _exit(status);
  }
  // Output written so far must reach its files: exit() flushes the C streams.
  std::exit(status);
}

void CountWorkerThread(int delta) { gWorkerThreads.fetch_add(delta); }

#ifdef TINCTOR_TSAN
// A run that ends while the library's worker threads are still about ends the process at once,
// as it would on one thread, without joining them: that is no leak.
extern "C" const char *__tsan_default_options() { return "report_thread_leaks=0"; }
#endif

EndingHold::EndingHold() : previous_(tHold) { tHold = this; }

EndingHold::~EndingHold() { tHold = previous_; }

void HoldEnding(RunEnding ending) {
  if (!tHold) return;
  tHold->ending_ = std::move(ending);
  throw HeldEnding{};
}

void EndRunAs(const RunEnding &ending) {
  switch (ending.kind) {
    case ENDING_FATAL:
      FatalError(ending.message);
    case ENDING_INTERNAL:
      InternalError(ending.message, ending.file.empty() ? nullptr : ending.file.c_str(),
                    ending.line);
    default:
      AbortRun(ending.code);
  }
}

long SetAllocationFailureForTesting(long k) {
  gCounting.store(true);
  long made = gAllocCount.exchange(0);
  gFailAt.store(k);
  return made;
}

void SetExitHookForTesting(ExitHook hook) { gExitHook = hook; }

void TrackAllocationsForTesting(bool on, size_t limit) {
  gTracking = on;
  gTrackLimit = limit;
}

size_t TrackedBlocksForTesting() {
  std::lock_guard<std::mutex> lock(gTrackLock);
  return trackedBlocks().size();
}

size_t ReleaseTrackedBlocksForTesting() {
  // The current arena is likely among the blocks; its own lists are left as they are.
  tCurrentArena = nullptr;
  std::lock_guard<std::mutex> lock(gTrackLock);
  auto &blocks = trackedBlocks();
  size_t released = blocks.size();
  for (const auto &entry : blocks) std::free(reinterpret_cast<void *>(~entry.first));
  blocks.clear();
  gTrackedBytes = 0;
  return released;
}
