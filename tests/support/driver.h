// Test support: the driver's entry point called in this process (normally inside a child from
// RunInChild), with the English texts and the arguments given as a program would get them.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "run.h"

namespace testing_support {

// Calls the driver with args, no catalogue and the C locale; returns its exit status.
inline int CallDriver(std::vector<std::string> args) {
  unsetenv("QUORIXDIR");
  unsetenv("LC_ALL");
  setenv("LANG", "C", 1);
  std::string program = "tinctor";
  std::vector<char *> argv{program.data()};
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return ::RunTinctor(static_cast<int>(argv.size() - 1), argv.data());
}

}  // namespace testing_support
