// TINCTOR_JOBS and the cores the process may run on.
#include "jobs.h"

#include <sched.h>

#include <cstdlib>
#include <thread>

#include "workers.h"

// Falls back to the hardware thread count when the affinity mask cannot be read or is empty, and
// to 1 when that count is 0.
unsigned AvailableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

unsigned JobsFromEnvironment(bool *valid) {
  if (valid) *valid = true;
  const char *text = std::getenv("TINCTOR_JOBS");
  if (!text) return AvailableCores();
  unsigned long jobs = 0;
  const char *p = text;
  // Accumulation stops once past MAX_JOBS, so a very long number is clamped rather than
  // overflowing.
  for (; *p >= '0' && *p <= '9'; ++p)
    if (jobs <= MAX_JOBS) jobs = jobs * 10 + static_cast<unsigned long>(*p - '0');
  // Zero, no digits, or trailing characters such as "4x" fall back.
  if (p == text || *p != '\0' || jobs == 0) {
    if (valid) *valid = false;
    return AvailableCores();
  }
  return jobs > MAX_JOBS ? MAX_JOBS : static_cast<unsigned>(jobs);
}
