// The number of threads the programs take from TINCTOR_JOBS: a whole number from 1 on, bounded by
// the library's most; anything else, or nothing, is every core the process may run on.
#include "jobs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "workers.h"

TEST(Jobs, TakenFromTheEnvironmentOrEveryCore) {
  const unsigned cores = AvailableCores();
  ASSERT_GE(cores, 1u);
  struct Case {
    const char *value;  // null: unset
    unsigned jobs;      // 0: every core
    bool valid;
  } cases[] = {
      {nullptr, 0, true},
      {"1", 1, true},
      {"2", 2, true},
      {"0012", 12, true},
      {"99999999999999999999", MAX_JOBS, true},
      {"0", 0, false},
      {"", 0, false},
      {"-2", 0, false},
      {"2x", 0, false},
      {" 2", 0, false},
      {"+3", 0, false},
      {"1.5", 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value ? std::string("\"") + c.value + "\"" : "unset");
    if (c.value)
      setenv("TINCTOR_JOBS", c.value, 1);
    else
      unsetenv("TINCTOR_JOBS");
    bool valid = !c.valid;
    EXPECT_EQ(JobsFromEnvironment(&valid), c.jobs ? c.jobs : cores);
    EXPECT_EQ(valid, c.valid);
  }
  unsetenv("TINCTOR_JOBS");
}
