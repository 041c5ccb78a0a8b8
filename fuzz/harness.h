// What every harness shares: surviving the run's ending paths, a silent message callback that
// still reads every message, scratch files for readers that take paths, and invariant checks.
//
// Ending paths. AbortRun and the two banners (FatalError, InternalError) end the process in the
// product. Under a harness their test-build hooks throw RunEnded instead, so the input counts as
// handled (a specified end of the run), not as a crash. The exception unwinds every C++ frame,
// so strings and Qt values on the way are destroyed; what it cannot reclaim is what the library
// holds in plain records and in static state. Every record comes from the checked allocator,
// which the harness has record each block (TrackAllocationsForTesting): after an ending, the
// harness first resets the static state that points into those blocks (the scanners), then
// releases every recorded block. Normal runs free their records themselves and release nothing,
// so LeakSanitizer still sees a record that the library loses.
//
// Memory. The recorded bytes are capped (kMemoryLimit unless the harness asks for less): an input
// that needs more is answered as on a machine with that much memory, by the product's "No memory
// left" path. A harness whose inputs can ask for large blocks cheaply (a trace point index) asks
// for less, so that each run stays fast.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// Thrown by the ending hooks: the exit status the process would have ended with.
struct RunEnded {
  int status;
};

// The recorded bytes a run may hold at once.
constexpr size_t kMemoryLimit = 64u << 20;

// Installs the ending hooks, the message callback and allocation tracking with the given
// limit; makes standard output go to /dev/null (readers of the driver print summaries there).
// Call once, from LLVMFuzzerInitialize.
void Setup(size_t memoryLimit = kMemoryLimit);

// Runs body; true when it ended through an ending path (the hooks threw RunEnded). The caller
// then resets its own state and calls ReleaseAfterEnding.
template <typename Body>
bool EndedRun(Body body) {
  try {
    body();
  } catch (const RunEnded &) {
    return true;
  }
  return false;
}

// After an ending: releases every block the run left behind; forgets the current pool.
void ReleaseAfterEnding();

// The last message received: its id, then its arguments, each after a blank.
const std::string &LastMessage();

// A path in the harness's own scratch directory (made on first use, removed at exit).
std::string ScratchPath(const char *name);
// Writes size bytes to path, replacing the file.
void WriteScratchFile(const std::string &path, const uint8_t *data, size_t size);

// Stops the fuzzer with a readable reason when an invariant of the code under test fails; the
// reason also goes to the sanitizers' report, which stays visible when the harness's standard
// error is closed (-close_fd_mask=2).
[[noreturn]] void InvariantFailed(const char *what, const char *file, int line);

}  // namespace fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::fuzz::InvariantFailed(#condition, __FILE__, __LINE__))
