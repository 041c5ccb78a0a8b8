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
#include "machine.h"

#include <sys/mman.h>

#include <QCoreApplication>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace {

MemoryFailureHandler gMemoryHandler = nullptr;
bool gCrashHandlerInstalled = false;
long gAllocCount = 0;  // allocations since the last SetAllocationFailureForTesting
long gFailAt = 0;      // 0: no injection; else the failing allocation's number
ExitHook gExitHook = nullptr;

// Allocation tracking of test builds. Blocks are keyed by their complemented address, so that
// the table holds no pointer to them and leak checkers still see a lost block as lost.
bool gTracking = false;
size_t gTrackLimit = 0;    // 0: no limit on the recorded bytes
size_t gTrackedBytes = 0;  // bytes of the recorded blocks
std::unordered_map<uintptr_t, size_t> &trackedBlocks() {
  static auto *blocks = new std::unordered_map<uintptr_t, size_t>();
  return *blocks;
}
uintptr_t trackKey(const void *block) { return ~reinterpret_cast<uintptr_t>(block); }

// Whether a block of size bytes may replace one of oldSize bytes under the tracking limit.
bool withinTrackLimit(size_t oldSize, size_t size) {
  if (!gTracking || gTrackLimit == 0) return true;
  size_t others = gTrackedBytes - oldSize;
  return size <= gTrackLimit && others <= gTrackLimit - size;
}

void track(void *block, size_t size) {
  if (!gTracking) return;
  trackedBlocks()[trackKey(block)] = size;
  gTrackedBytes += size;
}

// The recorded size of the block of that key, 0 for an unrecorded one; no longer recorded.
size_t untrack(uintptr_t key) {
  if (!gTracking) return 0;
  auto it = trackedBlocks().find(key);
  if (it == trackedBlocks().end()) return 0;
  size_t size = it->second;
  gTrackedBytes -= size;
  trackedBlocks().erase(it);
  return size;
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
  ++gAllocCount;
  return gFailAt != 0 && gAllocCount >= gFailAt;
}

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
constexpr size_t kPieces = kRegionSize / kCarveStep;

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
};
#endif

}  // namespace

// Blocks released together (machine.h).
struct Arena {
  BlockHeader listed;  // sentinel of the circular list of the arena's header blocks
#ifndef TINCTOR_SANITIZE
  SlabClass classes[kClasses];  // the arena's slab blocks per size class
#endif
};

namespace {

Arena gProcessArena;             // blocks made while no arena is current; never released
Arena *gCurrentArena = nullptr;  // null: the process's

Arena *currentOwner() { return gCurrentArena ? gCurrentArena : &gProcessArena; }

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
  char *base = nullptr;  // start of the reserved region; null when it could not be reserved
  char *next = nullptr;  // first byte of the region no piece has been carved from yet
  char *end = nullptr;   // end of the region
  bool tried = false;    // the reservation was attempted
  uint8_t classOfPiece[kPieces] = {};  // size class + 1 of each piece; 0 unused
  Arena *ownerOfPiece[kPieces] = {};   // the arena carving each piece; null unused
  uint32_t freePieces[kPieces] = {};   // pieces given back by released arenas, their pages unmapped
  uint32_t freePieceCount = 0;         // entries of freePieces
};

Slabs gSlabs;

bool reserveRegion() {
  gSlabs.tried = true;
  void *region = mmap(nullptr, kRegionSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) return false;  // no slabs: malloc serves every size
  gSlabs.base = gSlabs.next = static_cast<char *>(region);
  gSlabs.end = gSlabs.base + kRegionSize;
  return true;
}

// A piece for a class to carve from: one a released arena gave back, else a new one. Either way
// its pages are zero. False when the region is spent.
bool takePiece(uint32_t *piece) {
  if (gSlabs.freePieceCount) {
    *piece = gSlabs.freePieces[--gSlabs.freePieceCount];
    return true;
  }
  if (gSlabs.end - gSlabs.next < static_cast<ptrdiff_t>(kCarveStep)) return false;
  *piece = static_cast<uint32_t>((gSlabs.next - gSlabs.base) / kCarveStep);
  gSlabs.next += kCarveStep;
  return true;
}

// A block of the class of size (1 to kLargestSlabBlock bytes) from owner, or null when the
// region is spent or could not be reserved. *fresh tells whether it was carved from pages that
// no block has used (zero); a reused block is not cleared.
void *slabAlloc(Arena *owner, size_t size, bool *fresh) {
  if (!gSlabs.base && (gSlabs.tried || !reserveRegion())) return nullptr;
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
    if (!takePiece(&piece)) return nullptr;
    gSlabs.classOfPiece[piece] = static_cast<uint8_t>(c + 1);
    gSlabs.ownerOfPiece[piece] = owner;
    sc.carve = gSlabs.base + piece * kCarveStep;
    sc.carveEnd = sc.carve + kCarveStep;
  }
  void *block = sc.carve;
  sc.carve += blockSize;
  *fresh = true;
  return block;
}

// The piece of a block, or -1 when the block did not come from a slab.
ptrdiff_t pieceOf(const void *block) {
  uintptr_t offset = reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(gSlabs.base);
  if (!gSlabs.base || offset >= kRegionSize) return -1;
  return static_cast<ptrdiff_t>(offset / kCarveStep);
}

void slabFree(void *block, ptrdiff_t piece) {
  FreeBlock *freed = static_cast<FreeBlock *>(block);
  SlabClass &sc = gSlabs.ownerOfPiece[piece]->classes[gSlabs.classOfPiece[piece] - 1];
  freed->next = sc.free;
  sc.free = freed;
}

// Gives every piece of the arena back to the region, its pages back to the kernel.
void releasePieces(Arena *arena) {
  if (!gSlabs.base) return;
  size_t used = static_cast<size_t>(gSlabs.next - gSlabs.base) / kCarveStep;
  for (size_t p = 0; p < used; ++p) {
    if (gSlabs.ownerOfPiece[p] != arena) continue;
    madvise(gSlabs.base + p * kCarveStep, kCarveStep, MADV_DONTNEED);
    gSlabs.ownerOfPiece[p] = nullptr;
    gSlabs.classOfPiece[p] = 0;
    gSlabs.freePieces[gSlabs.freePieceCount++] = static_cast<uint32_t>(p);
  }
}

void crashHandler(int) {
  InternalError(QCoreApplication::translate("Internal Error", "Please, contact your support"),
                nullptr, 0);
}
#endif

// A header block for the allocator's callers: counted, checked against the tracking limit,
// recorded while tracking; never null.
void *checkedHeaderAlloc(Arena *owner, size_t size) {
  if (!withinTrackLimit(0, size)) allocationFailed();
  void *block = headerAlloc(owner, size);
  if (!block) allocationFailed();
  track(headerOf(block), size);
  return block;
}

// The block of size bytes for owner, zero-filled: a slab block unless the build or the tracking
// leaves slabs out, or the size is too large for them.
void *allocIn(Arena *owner, size_t size) {
  if (injectedFailure()) allocationFailed();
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
  return checkedHeaderAlloc(owner, size);
}

void freeHeaderBlock(void *block) {
  BlockHeader *h = headerOf(block);
  unlist(h);
  untrack(trackKey(h));
  std::free(h);
}

}  // namespace

void SetMemoryFailureHandler(MemoryFailureHandler handler) { gMemoryHandler = handler; }

void *CheckedAlloc(size_t size) { return allocIn(currentOwner(), size); }

void *CheckedRealloc(void *block, size_t size) {
  if (!block) return CheckedAlloc(size);
#ifndef TINCTOR_SANITIZE
  ptrdiff_t piece = pieceOf(block);
  if (piece >= 0) {
    // A slab block keeps its arena, grown or not.
    if (injectedFailure()) allocationFailed();
    size_t wanted = size ? size : 1;
    size_t held = gSlabs.classOfPiece[piece] * kGranule;
    if (wanted <= held && wanted > held - kGranule) return block;  // same class
    Arena *owner = gSlabs.ownerOfPiece[piece];
    bool fresh = false;
    void *moved =
        !gTracking && wanted <= kLargestSlabBlock ? slabAlloc(owner, wanted, &fresh) : nullptr;
    if (!moved) moved = checkedHeaderAlloc(owner, wanted);
    std::memcpy(moved, block, wanted < held ? wanted : held);
    slabFree(block, piece);
    return moved;
  }
#endif
  BlockHeader *h = headerOf(block);
  uintptr_t key = trackKey(h);
  size_t oldSize = 0;
  if (gTracking) {
    auto it = trackedBlocks().find(key);
    if (it != trackedBlocks().end()) oldSize = it->second;
  }
  bool fails =
      injectedFailure() || !withinTrackLimit(oldSize, size) || size > SIZE_MAX - kHeaderSize;
  auto *grown = fails ? nullptr : static_cast<BlockHeader *>(std::realloc(h, kHeaderSize + size));
  if (!grown) allocationFailed();
  // The neighbours in the arena's list point at the block's new place.
  if (grown->prev) {
    grown->prev->next = grown;
    grown->next->prev = grown;
  }
  if (gTracking) {
    untrack(key);
    track(grown, size);
  }
  return grown + 1;
}

void CheckedFree(void *block) {
  if (!block) return;
#ifndef TINCTOR_SANITIZE
  ptrdiff_t piece = pieceOf(block);
  if (piece >= 0) {
    slabFree(block, piece);
    return;
  }
#endif
  freeHeaderBlock(block);
}

Arena *NewArena() {
  // The arena's own record is a block of the process.
  Arena *arena = static_cast<Arena *>(allocIn(&gProcessArena, sizeof(Arena)));
  arena->listed.prev = arena->listed.next = &arena->listed;
  return arena;
}

void ReleaseArena(Arena *arena) {
  if (!arena || arena == &gProcessArena) return;
  if (gCurrentArena == arena) gCurrentArena = nullptr;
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

Arena *SetCurrentArena(Arena *arena) {
  Arena *previous = gCurrentArena;
  gCurrentArena = arena;
  return previous;
}

Arena *CurrentArena() { return gCurrentArena; }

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
  QString banner =
      QCoreApplication::translate("Display Message", "%1 %2 - FATAL ERROR: %3\n",
                                  "Used for fatal error message\n%1: product name\n%2: executable "
                                  "name\n%3: message to display")
          .arg(productName(), executableName(), message);
  std::fflush(stdout);
  std::fprintf(stderr, "%s", banner.toLocal8Bit().constData());
  if (gExitHook) gExitHook(7);
  std::exit(7);
}

void InternalError(const QString &message, const char *file, int line) {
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
  std::exit(9);
}

long SetAllocationFailureForTesting(long k) {
  long made = gAllocCount;
  gAllocCount = 0;
  gFailAt = k;
  return made;
}

void SetExitHookForTesting(ExitHook hook) { gExitHook = hook; }

void TrackAllocationsForTesting(bool on, size_t limit) {
  gTracking = on;
  gTrackLimit = limit;
}

size_t TrackedBlocksForTesting() { return trackedBlocks().size(); }

size_t ReleaseTrackedBlocksForTesting() {
  // The current arena is likely among the blocks; its own lists are left as they are.
  gCurrentArena = nullptr;
  auto &blocks = trackedBlocks();
  size_t released = blocks.size();
  for (const auto &entry : blocks) std::free(reinterpret_cast<void *>(~entry.first));
  blocks.clear();
  gTrackedBytes = 0;
  return released;
}
