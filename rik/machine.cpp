// Checked allocation, the tool identity of the banners, the fatal and internal error banners and
// the crash handler. All slots are process-wide and set once by the host or CreateContext.
#include "machine.h"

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
size_t gTrackLimit = 0;   // 0: no limit on the recorded bytes
size_t gTrackedBytes = 0; // bytes of the recorded blocks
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
void crashHandler(int) {
  InternalError(QCoreApplication::translate("Internal Error", "Please, contact your support"),
                nullptr, 0);
}
#endif

}  // namespace

void SetMemoryFailureHandler(MemoryFailureHandler handler) { gMemoryHandler = handler; }

void *CheckedAlloc(size_t size) {
  bool fails = injectedFailure() || !withinTrackLimit(0, size);
  void *block = fails ? nullptr : std::malloc(size ? size : 1);
  if (!block) allocationFailed();
  track(block, size);
  std::memset(block, 0, size);
  return block;
}

void *CheckedRealloc(void *block, size_t size) {
  if (!block) return CheckedAlloc(size);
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

void CheckedFree(void *block) {
  if (!block) return;
  untrack(trackKey(block));
  std::free(block);
}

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
