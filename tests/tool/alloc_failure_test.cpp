// Allocation failure at every allocation of a small end-to-end run: each one ends the run with
// exit status 7 and the runtime support's message, never with a signal or a hang, and leaves
// the user's files whole (lists old or new, an earlier qxcovstat.cov untouched, the other
// outputs a prefix of what a complete run writes).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "machine.h"
#include "support/driver.h"
#include "support/subprocess.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// The smallest end-to-end case that goes through every phase of a run: lists (one rewritten
// for its take-back line), one FDC file, a trace, every output file.
const fs::path kCase = fs::path(TINCTOR_TEST_DATA) / "e2e" / "classes";
const fs::path kMoreFdc = fs::path(TINCTOR_TEST_DATA) / "e2e" / "jump" / "fdc";
const char *const kLists[] = {"rev0.txt", "modified.txt", "reviewed.txt"};
const std::string kEarlierStat = "an earlier run\n";
const std::string kBanner = "Quorix <unnamed binary> - FATAL ERROR: No memory left\n";
const std::string kNoMemory = "Tinctor: No memory left, close some applications and restart\n";
// A child that takes longer than this is taken for a hung run (SIGALRM ends it).
constexpr unsigned kChildSeconds = 30;

using Files = std::map<std::string, std::string>;  // path relative to the run's directory -> bytes

std::vector<std::string> caseArgs() {
  std::vector<std::string> args;
  std::istringstream lines(ReadFile((kCase / "args").string()));
  for (std::string line; std::getline(lines, line);) args.push_back(line);
  return args;
}

// Empties dir and puts a fresh copy of the case there, with a qxcovstat.cov of an earlier run.
// With several threads, two more FDC files (those of the jump case) stand beside the case's, so
// that files are read on worker threads while allocations fail.
void prepare(const TempDir &dir, int jobs) {
  for (const auto &entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
  for (const auto &entry : fs::directory_iterator(kCase))
    if (entry.path().filename() != "expected")
      fs::copy(entry.path(), dir.path() / entry.path().filename(), fs::copy_options::recursive);
  if (jobs > 1)
    for (const auto &entry : fs::directory_iterator(kMoreFdc))
      fs::copy(entry.path(), fs::path(dir.path()) / "fdc" / entry.path().filename());
  WriteFile(dir / "fdc/qxcovstat.cov", kEarlierStat);
}

Files snapshot(const TempDir &dir) {
  Files files;
  for (const auto &entry : fs::recursive_directory_iterator(dir.path()))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), dir.path()).string()] = ReadFile(entry.path().string());
  return files;
}

// Runs the driver in a child, in dir, on jobs threads, with the k-th allocation failing (0:
// none). With a count file, the child writes there how many allocations the run made.
RunResult runWithFailureAt(const TempDir &dir, std::vector<std::string> args, int jobs, long k,
                           const std::string &countFile = "") {
  return RunInChild(
      [&]() -> int {
        alarm(kChildSeconds);
        setenv("TINCTOR_JOBS", std::to_string(jobs).c_str(), 1);
        SetAllocationFailureForTesting(k);
        int status = CallDriver(args);
        if (!countFile.empty())
          WriteFile(countFile, std::to_string(SetAllocationFailureForTesting(0)));
        return status;
      },
      dir.path());
}

bool startsWith(const std::string &whole, const std::string &part) {
  return whole.compare(0, part.size(), part) == 0;
}

}  // namespace

// On one thread and on two (where the failing allocation may be a worker's).
class AllocationFailure : public testing::TestWithParam<int> {};

TEST_P(AllocationFailure, EveryAllocationOfARunEndsWithStatusSevenAndWholeFiles) {
  const int jobs = GetParam();
  TempDir dir, counts;
  const std::vector<std::string> args = caseArgs();

  // A complete run: its outputs are what an interrupted run may have begun to write.
  prepare(dir, jobs);
  Files before = snapshot(dir);
  RunResult full = runWithFailureAt(dir, args, jobs, 0, counts / "run");
  const int fdcFiles = jobs > 1 ? 3 : 1;  // a complete run's status is its count of FDC files
  ASSERT_EQ(full.status, fdcFiles) << full.out << full.err;
  const long allocations = std::stol(ReadFile(counts / "run"));
  Files after = snapshot(dir);
  ASSERT_NE(after["reviewed.txt"], before["reviewed.txt"]);  // the take-back rewrote it
  ASSERT_NE(after["fdc/qxcovstat.cov"], kEarlierStat);

  // The allocations made before the library context exists: those of the same run stopped
  // when its colour file cannot be created, which comes right before the context.
  std::vector<std::string> noContext = args;
  noContext[2] = "no/such/dir/out.col";
  prepare(dir, jobs);
  RunResult early = runWithFailureAt(dir, noContext, jobs, 0, counts / "early");
  ASSERT_EQ(early.status, 0) << early.out;
  const long beforeContext = std::stol(ReadFile(counts / "early"));
  ASSERT_GT(allocations, beforeContext);

  auto start = std::chrono::steady_clock::now();
  int failures = 0;
  for (long k = 1; k <= allocations && failures < 5; ++k) {
    prepare(dir, jobs);
    RunResult r = runWithFailureAt(dir, args, jobs, k);
    std::vector<std::string> problems;
    if (r.status != 7) problems.push_back("status " + std::to_string(r.status));
    // Before the context the fatal-error banner; after it, the library's memory handler, whose
    // message the driver shows on standard error (the status alone would read as a file count).
    const std::string &err = k <= beforeContext ? kBanner : kNoMemory;
    if (r.err != err) problems.push_back("standard error \"" + r.err + "\"");
    if (!startsWith(full.out, r.out)) problems.push_back("standard output not a prefix");
    for (const auto &[path, bytes] : snapshot(dir)) {
      bool isList = std::find(std::begin(kLists), std::end(kLists), path) != std::end(kLists);
      bool whole;
      if (isList)
        whole = bytes == before[path] || bytes == after[path];
      else if (path == "fdc/qxcovstat.cov")
        whole = bytes == kEarlierStat;
      else if (path == "fdc/qxcovsync.cov")
        whole = startsWith(after["fdc/qxcovstat.cov"], bytes);
      else
        whole = after.count(path) && startsWith(after[path], bytes);
      if (!whole) problems.push_back(path + " holds \"" + bytes + "\"");
    }
    for (const char *list : kLists)
      if (!Exists(dir / list)) problems.push_back(std::string(list) + " is gone");
    if (!problems.empty()) {
      ++failures;
      std::string all;
      for (const std::string &p : problems) all += "\n  " + p;
      ADD_FAILURE() << "allocation " << k << " of " << allocations << ":" << all
                    << "\nstandard output:\n"
                    << r.out;
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("allocations", std::to_string(allocations));
  RecordProperty("seconds", std::to_string(seconds));
  std::printf("%ld allocations (%ld before the context), each failed in its own run: %.1f s\n",
              allocations, beforeContext, seconds);

  // One past the last allocation, the run completes as usual.
  prepare(dir, jobs);
  RunResult past = runWithFailureAt(dir, args, jobs, allocations + 1);
  EXPECT_EQ(past.status, fdcFiles);
  EXPECT_EQ(past.out, full.out);
}

INSTANTIATE_TEST_SUITE_P(Jobs, AllocationFailure, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int> &info) {
                           return "jobs" + std::to_string(info.param);
                         });
