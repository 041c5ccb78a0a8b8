// Checked allocation, the tool identity of the banners, the fatal and internal error banners and
// the crash handler. All slots are process-wide and set once by the host or CreateContext.
#include "machine.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QCoreApplication>

namespace {

MemoryFailureHandler gMemoryHandler = nullptr;
bool gCrashHandlerInstalled = false;
long gAllocCount = 0;  // allocations since the last SetAllocationFailureForTesting
long gFailAt = 0;      // 0: no injection; else the failing allocation's number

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
  void *block = injectedFailure() ? nullptr : std::malloc(size ? size : 1);
  if (!block) allocationFailed();
  std::memset(block, 0, size);
  return block;
}

void *CheckedRealloc(void *block, size_t size) {
  if (!block) return CheckedAlloc(size);
  void *grown = injectedFailure() ? nullptr : std::realloc(block, size ? size : 1);
  if (!grown) allocationFailed();
  return grown;
}

void CheckedFree(void *block) {
  if (block) std::free(block);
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
  std::exit(9);
}

long SetAllocationFailureForTesting(long k) {
  long made = gAllocCount;
  gAllocCount = 0;
  gFailAt = k;
  return made;
}
