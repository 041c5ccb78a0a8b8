// Fuzz harness of the FDC reader: the input is the body of an FDC file (what follows its version
// line). It is read from memory into a fresh context, the coverage is computed and the whole tree
// walked in a view (walk.h), and the context is freed; a run that ends through AbortRun or a
// banner is released whole.
#include <cstdlib>

#include "harness.h"
#include "walk.h"

namespace {

// A BITCOND of n conditions evaluates all 2^n vectors, in two arrays of 2^n bytes: the expansion
// is exponential by design (up to 30 conditions). Two megabytes let n reach 19, a few seconds
// of work under the sanitizers; larger ones end with "No memory left", as on a small machine.
constexpr size_t kFdcMemoryLimit = 2u << 20;

// With TINCTOR_JOBS=N (N >= 2), each input is read as two files at once on N threads (the input
// and its second half) and the Driks are brought up to date on N threads; otherwise everything
// runs on the calling thread.
unsigned gJobs = 1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Setup(kFdcMemoryLimit);
  if (const char *jobs = std::getenv("TINCTOR_JOBS"); jobs && std::atoi(jobs) >= 2)
    gJobs = static_cast<unsigned>(std::atoi(jobs));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::ContextRun run(gJobs);
  bool loaded = gJobs >= 2 ? run.LoadFdcFiles(data, size) : run.LoadFdc(data, size);
  if (loaded) run.ComputeAndWalk();
  return 0;
}
