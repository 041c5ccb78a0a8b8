// The harnesses' shared set-up: ending hooks that throw, the message callback, allocation
// tracking with its limit, silenced standard output and the scratch directory.
#include "harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <sanitizer/common_interface_defs.h>

#include <cstring>
#include <filesystem>

#include "alpha.h"
#include "machine.h"
#include "message.h"

namespace fuzz {
namespace {

[[noreturn]] void throwEnded(int status) { throw RunEnded{status}; }

std::string gLastMessage;

// Reads the id and every argument, so that a message built from freed or unterminated memory is
// caught here, where the host would have shown it, and keeps them as the last message.
int readMessage(int, const char *id, const char *const *args) {
  gLastMessage = id;
  for (const char *const *a = args; *a; ++a) {
    gLastMessage += ' ';
    gLastMessage += *a;
  }
  return 1;
}

std::string &scratchDir() {
  static std::string dir;
  return dir;
}

void removeScratchDir() {
  std::error_code ec;
  if (!scratchDir().empty()) std::filesystem::remove_all(scratchDir(), ec);
}

}  // namespace

void Setup(size_t memoryLimit) {
  SetAbortHookForTesting(throwEnded);
  SetExitHookForTesting(throwEnded);
  SetMessageCallback(readMessage);
  TrackAllocationsForTesting(true, memoryLimit);
  int devNull = open("/dev/null", O_WRONLY);
  if (devNull >= 0) {
    std::fflush(stdout);
    dup2(devNull, STDOUT_FILENO);
    close(devNull);
  }
}

void ReleaseAfterEnding() {
  SetCurrentPool(nullptr);
  ReleaseTrackedBlocksForTesting();
}

const std::string &LastMessage() { return gLastMessage; }

std::string ScratchPath(const char *name) {
  if (scratchDir().empty()) {
    // A memory file system when there is one: list rewrites sync their file every time.
    std::filesystem::path base = access("/dev/shm", W_OK) == 0
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    std::string pattern = (base / "tinctor-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) InvariantFailed("mkdtemp", __FILE__, __LINE__);
    scratchDir() = pattern;
    std::atexit(removeScratchDir);
  }
  return scratchDir() + "/" + name;
}

void WriteScratchFile(const std::string &path, const uint8_t *data, size_t size) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) InvariantFailed("scratch file cannot be created", __FILE__, __LINE__);
  if (size && std::fwrite(data, 1, size, file) != size)
    InvariantFailed("scratch file cannot be written", __FILE__, __LINE__);
  if (std::fclose(file) != 0) InvariantFailed("scratch file cannot be closed", __FILE__, __LINE__);
}

void InvariantFailed(const char *what, const char *file, int line) {
  char reason[1024];
  std::snprintf(reason, sizeof reason, "invariant failed: %s [%s:%d]", what, file, line);
  std::fprintf(stderr, "%s\n", reason);
  __sanitizer_report_error_summary(reason);
  std::abort();
}

}  // namespace fuzz
