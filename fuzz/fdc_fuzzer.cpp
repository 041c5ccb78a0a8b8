// Fuzz harness of the FDC reader: the input is the body of an FDC file (what follows its version
// line). It is read from memory into a fresh context, the coverage is computed and the whole tree
// walked in a view (walk.h), and the context is freed; a run that ends through AbortRun or a
// banner is released whole.
#include "harness.h"
#include "walk.h"

namespace {

// A BITCOND of n conditions evaluates all 2^n vectors, in two arrays of 2^n bytes: the expansion
// is exponential by design (up to 30 conditions). Two megabytes let n reach 19, a few seconds
// of work under the sanitizers; larger ones end with "No memory left", as on a small machine.
constexpr size_t kFdcMemoryLimit = 2u << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Setup(kFdcMemoryLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::ContextRun run;
  if (run.LoadFdc(data, size)) run.ComputeAndWalk();
  return 0;
}
