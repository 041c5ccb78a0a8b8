// Support for the report's tests: running tinctor-report (and other programs) in a child with
// its output captured, copies of the example and of the report fixture, reading the JSON, and
// the rule for tools a test needs (chromium, diff-cover, python3-jsonschema): missing, the test
// fails on CI (CI=true) and is skipped with a message elsewhere.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace report_support {

using namespace testing_support;
namespace fs = std::filesystem;

inline const fs::path kExample = fs::path(TINCTOR_SOURCE_DIR) / "examples";
inline const fs::path kFixture = fs::path(TINCTOR_TEST_DATA) / "report";

// Runs a program (found through PATH unless the name holds a '/') with the arguments in cwd,
// with a clean locale and no catalogue; jobs, when given, is TINCTOR_JOBS.
inline RunResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                            const std::string &cwd = "", int jobs = 0) {
  return RunInChild(
      [&]() -> int {
        unsetenv("QUORIXDIR");
        unsetenv("LC_ALL");
        setenv("LANG", "C", 1);
        if (jobs > 0) setenv("TINCTOR_JOBS", std::to_string(jobs).c_str(), 1);
        std::vector<std::string> copies = args;
        std::vector<char *> argv;
        std::string name = program;
        argv.push_back(name.data());
        for (std::string &a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(name.c_str(), argv.data());
        return 127;
      },
      cwd);
}

// Runs tinctor-report with the arguments in cwd (on jobs threads when given).
inline RunResult RunReport(const std::vector<std::string> &args, const std::string &cwd = "",
                           int jobs = 0) {
  return RunProgram(TINCTOR_REPORT_BINARY, args, cwd, jobs);
}

// Copies the example's inputs (fdc, trace, lists, colours) into dir.
inline void CopyExample(const TempDir &dir) {
  for (const char *name : {"fdc", "trace.txt", "colours.txt", "reviewed.txt", "modified.txt"})
    fs::copy(kExample / name, fs::path(dir.path()) / name, fs::copy_options::recursive);
}

// Copies the report fixture (fdc, smoke.txt, nightly.txt, reviewed.txt, modified.txt) into dir.
inline void CopyFixture(const TempDir &dir) {
  for (const auto &entry : fs::directory_iterator(kFixture))
    fs::copy(entry.path(), fs::path(dir.path()) / entry.path().filename(),
             fs::copy_options::recursive);
}

// The JSON document in a file (an empty object when it is not JSON).
inline QJsonObject ReadJson(const std::string &path) {
  std::string text = ReadFile(path);
  return QJsonDocument::fromJson(QByteArray(text.data(), qsizetype(text.size()))).object();
}

// Whether a program can be found through PATH (or at its path).
inline bool HaveProgram(const std::string &name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
  const char *path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// On CI a missing tool fails the test; elsewhere the test is skipped with what to install.
#define REQUIRE_TOOL(available, what)                                               \
  do {                                                                              \
    if (!(available)) {                                                             \
      const char *ci = std::getenv("CI");                                           \
      if (ci && std::string(ci) == "true") FAIL() << what << " is needed on CI";    \
      GTEST_SKIP() << what << " is not installed (tools/install-deps installs it)"; \
    }                                                                               \
  } while (0)

}  // namespace report_support
