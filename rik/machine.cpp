// Checked allocation, the tool identity of the banners, the fatal and internal error banners and
// the crash handler. All slots are process-wide and set once by the host or CreateContext.
//
// Small blocks (the model's records: elements, texts, expressions, branches, a few tens of bytes
// each and millions of them) come from slabs instead of malloc: a block of a size class is carved
// from one large reserved region and, once freed, kept on its class's free list for the next
// block of that class. This saves malloc's per-block header and rounding and makes freeing a
// whole model a walk of pointer pushes. The region is address space reserved once; only the
// pages that blocks touch become memory. Sanitizer builds leave the slabs out, so that every
// block stays visible to the sanitizers' own checks.
#include "machine.h"

#include <sys/mman.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include <QCoreApplication>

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

#ifndef TINCTOR_SANITIZE
// ---- Slabs

constexpr size_t kGranule = 8;                       // size classes are multiples of this
constexpr size_t kLargestSlabBlock = 128;            // larger blocks come from malloc
constexpr size_t kClasses = kLargestSlabBlock / kGranule;
constexpr size_t kRegionSize = size_t{64} << 30;     // address space reserved for all slabs
constexpr size_t kCarveStep = size_t{1} << 20;       // bytes a class takes from the region at once

// A freed block on its class's list: the block's first word points at the next free block.
struct FreeBlock {
  FreeBlock *next;
};

// One size class: its free blocks and the rest of the piece it carves new blocks from.
struct SlabClass {
  FreeBlock *free;  // freed blocks, newest first
  char *carve;      // next unused byte of the current piece
  char *carveEnd;   // end of the current piece
};

struct Slabs {
  char *base = nullptr;   // start of the reserved region; null when it could not be reserved
  char *next = nullptr;   // first byte of the region no class has taken yet
  char *end = nullptr;    // end of the region
  bool tried = false;     // the reservation was attempted
  SlabClass classes[kClasses] = {};
  uint8_t classOfPiece[kRegionSize / kCarveStep] = {};  // size class + 1 of each piece; 0 unused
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

// A block of the class of size (1 to kLargestSlabBlock bytes), or null when the region is spent
// or could not be reserved. The block is not cleared.
void *slabAlloc(size_t size) {
  if (!gSlabs.base && (gSlabs.tried || !reserveRegion())) return nullptr;
  size_t c = (size - 1) / kGranule;
  SlabClass &sc = gSlabs.classes[c];
  if (FreeBlock *block = sc.free) {
    sc.free = block->next;
    return block;
  }
  size_t blockSize = (c + 1) * kGranule;
  if (static_cast<size_t>(sc.carveEnd - sc.carve) < blockSize) {
    if (gSlabs.end - gSlabs.next < static_cast<ptrdiff_t>(kCarveStep)) return nullptr;
    sc.carve = gSlabs.next;
    sc.carveEnd = gSlabs.next + kCarveStep;
    gSlabs.classOfPiece[(gSlabs.next - gSlabs.base) / kCarveStep] = static_cast<uint8_t>(c + 1);
    gSlabs.next += kCarveStep;
  }
  void *block = sc.carve;
  sc.carve += blockSize;
  return block;
}

// The size class of a block (0-based), or -1 when the block did not come from a slab.
int slabClassOf(const void *block) {
  uintptr_t offset = reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(gSlabs.base);
  if (!gSlabs.base || offset >= kRegionSize) return -1;
  return gSlabs.classOfPiece[offset / kCarveStep] - 1;
}

void slabFree(void *block, int c) {
  FreeBlock *freed = static_cast<FreeBlock *>(block);
  freed->next = gSlabs.classes[c].free;
  gSlabs.classes[c].free = freed;
}

void crashHandler(int) {
  InternalError(QCoreApplication::translate("Internal Error", "Please, contact your support"),
                nullptr, 0);
}
#endif

}  // namespace

void SetMemoryFailureHandler(MemoryFailureHandler handler) { gMemoryHandler = handler; }

namespace {

// The malloc path, with the test builds' tracking: sanitizer builds take it for every block so
// that the sanitizers see each one; the slab build takes it while tracking is on.
void *trackedAlloc(size_t size) {
  bool fails = injectedFailure() || !withinTrackLimit(0, size);
  void *block = fails ? nullptr : std::malloc(size ? size : 1);
  if (!block) allocationFailed();
  track(block, size);
  std::memset(block, 0, size);
  return block;
}

void *trackedRealloc(void *block, size_t size) {
  uintptr_t key = trackKey(block);
  size_t oldSize = 0;
  if (gTracking) {
    auto it = trackedBlocks().find(key);
    if (it != trackedBlocks().end()) oldSize = it->second;
  }
  bool fails = injectedFailure() || !withinTrackLimit(oldSize, size);
  void *grown = fails ? nullptr : std::realloc(block, size ? size : 1);
  if (!grown) allocationFailed();
  if (gTracking) {
    untrack(key);
    track(grown, size);
  }
  return grown;
}

}  // namespace

#ifdef TINCTOR_SANITIZE

void *CheckedAlloc(size_t size) { return trackedAlloc(size); }

void *CheckedRealloc(void *block, size_t size) {
  return block ? trackedRealloc(block, size) : trackedAlloc(size);
}

void CheckedFree(void *block) {
  if (!block) return;
  untrack(trackKey(block));
  std::free(block);
}

#else

void *CheckedAlloc(size_t size) {
  if (gTracking) return trackedAlloc(size);
  if (injectedFailure()) allocationFailed();
  size_t wanted = size ? size : 1;
  void *block = wanted <= kLargestSlabBlock ? slabAlloc(wanted) : nullptr;
  if (!block) block = std::malloc(wanted);
  if (!block) allocationFailed();
  std::memset(block, 0, size);
  return block;
}

void *CheckedRealloc(void *block, size_t size) {
  if (!block) return CheckedAlloc(size);
  int c = slabClassOf(block);
  if (c < 0 && gTracking) return trackedRealloc(block, size);
  if (injectedFailure()) allocationFailed();
  size_t wanted = size ? size : 1;
  if (c < 0) {
    void *grown = std::realloc(block, wanted);
    if (!grown) allocationFailed();
    return grown;
  }
  size_t held = (static_cast<size_t>(c) + 1) * kGranule;
  if (wanted <= held && wanted > held - kGranule) return block;  // same class
  void *moved = gTracking ? trackedAlloc(wanted)
                          : (wanted <= kLargestSlabBlock ? slabAlloc(wanted) : nullptr);
  if (!moved) moved = std::malloc(wanted);
  if (!moved) allocationFailed();
  std::memcpy(moved, block, wanted < held ? wanted : held);
  untrack(trackKey(block));
  slabFree(block, c);
  return moved;
}

void CheckedFree(void *block) {
  if (!block) return;
  untrack(trackKey(block));
  int c = slabClassOf(block);
  if (c >= 0)
    slabFree(block, c);
  else
    std::free(block);
}

#endif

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
  QString banner = QCoreApplication::translate(
                       "Display Message", "%1 %2 - FATAL ERROR: %3\n",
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
  auto &blocks = trackedBlocks();
  size_t released = blocks.size();
  for (const auto &entry : blocks) std::free(reinterpret_cast<void *>(~entry.first));
  blocks.clear();
  gTrackedBytes = 0;
  return released;
}
