// The workload generator, run as a program on tiny models: the same seed gives the same bytes,
// every file loads through the library without a message and holds every construct the
// benchmarks need, every jump resolves, and the trace's FT/DC keys are those the library
// computes for the files, with hits only on the files' coverage points.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "message.h"
#include "model_survey.h"
#include "support/subprocess.h"
#include "traces.h"
#include "vezodi.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunInChild;
using testing_support::RunResult;
using testing_support::TempDir;

std::vector<std::string> gMessages;

int captureMessage(int, const char *id, const char *const *args) {
  std::string m = id;
  for (; *args; ++args) m += std::string(" ") + *args;
  gMessages.push_back(m);
  return 1;
}

RunResult runGenerator(const std::vector<std::string> &args) {
  return RunInChild([&]() -> int {
    std::vector<std::string> copies = args;
    std::vector<char *> argv{const_cast<char *>(WORKLOAD_GEN)};
    for (std::string &a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(WORKLOAD_GEN, argv.data());
    return 127;
  });
}

// The FDC files of a workload, in name order.
std::vector<std::string> fdcFiles(const std::string &dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry &entry : fs::directory_iterator(dir + "/fdc"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class WorkloadTest : public ::testing::Test {
 protected:
  void SetUp() override { gMessages.clear(); }
  void TearDown() override {
    if (context_) FreeContext(context_);
    SetMessageCallback(nullptr);
  }

  // Generates into dir and expects success.
  void generate(const std::string &dir, std::vector<std::string> options) {
    options.insert(options.begin(), dir);
    RunResult r = runGenerator(options);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Loads every FDC file of the workload (each must load) and, when asked, its trace, into a
  // fresh context, and computes the coverage unless told not to.
  Context *load(const std::string &dir, bool withTrace, bool compute = true) {
    context_ = CreateContext();
    SetMessageCallback(captureMessage);
    for (const std::string &name : fdcFiles(dir)) {
      std::string path = dir + "/fdc/" + name;
      EXPECT_EQ(LoadFile(context_, path.c_str()), LOAD_FDC) << path;
    }
    if (withTrace) {
      std::string path = dir + "/trace.txt";
      EXPECT_EQ(LoadFile(context_, path.c_str()), LOAD_TRACE);
    }
    if (compute) ComputeCoverage(context_);
    return context_;
  }

  // The messages other than the execution errors that the traces report on purpose.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const std::string &m : gMessages)
      if (m.rfind("VEZODI_MSG_EXEC_ERROR", 0) != 0) out.push_back(m);
    return out;
  }

  Context *context_ = nullptr;
};

TEST_F(WorkloadTest, TheSameSeedGivesTheSameBytesAndAnotherSeedOthers) {
  TempDir a, b, c;
  generate(a.path(), {"12", "--seed", "5", "--counts"});
  generate(b.path(), {"12", "--seed", "5", "--counts"});
  generate(c.path(), {"12", "--seed", "6", "--counts"});
  std::vector<std::string> names = fdcFiles(a.path());
  ASSERT_EQ(names.size(), 12u);
  EXPECT_EQ(fdcFiles(b.path()), names);
  size_t differing = 0;
  for (const std::string &name : names) {
    std::string bytes = ReadFile(a / ("fdc/" + name));
    EXPECT_EQ(ReadFile(b / ("fdc/" + name)), bytes) << name;
    std::string other = c / ("fdc/" + name);
    differing += !testing_support::Exists(other) || ReadFile(other) != bytes;
  }
  EXPECT_EQ(ReadFile(b / "trace.txt"), ReadFile(a / "trace.txt"));
  EXPECT_EQ(differing, names.size());
  EXPECT_NE(ReadFile(c / "trace.txt"), ReadFile(a / "trace.txt"));
}

TEST_F(WorkloadTest, AGeneratedWorkloadReplacesTheFdcFilesOfAnEarlierOne) {
  TempDir dir;
  generate(dir.path(), {"9"});
  generate(dir.path(), {"4"});
  EXPECT_EQ(fdcFiles(dir.path()).size(), 4u);
}

// With every point reached, the trace has one part per file, keyed as the library keys the
// file, and its reached entries are exactly the file's coverage points.
TEST_F(WorkloadTest, TraceKeysAndHitsMatchTheFdcFiles) {
  TempDir dir;
  generate(dir.path(), {"12", "--hit-fraction", "1", "--tests", "4"});
  Context *context = load(dir.path(), true, false);
  // EI 1, 7, 0x22 and 5, as the trace reports them (the computation reports and drops them).
  std::multiset<int> errors;
  for (ExecErrorEntry *e = context->reportedExecErrors; e; e = e->next) errors.insert(e->id);
  EXPECT_EQ(errors, (std::multiset<int>{1, 5, 7, 0x22}));
  ComputeCoverage(context);
  EXPECT_EQ(messages(), std::vector<std::string>());
  // The sample holds both CHECKSUM forms, a directory with backslashes, and encodings, so that
  // every way of computing the keys is exercised.
  bool twoNumbers = false, oneNumber = false, backslashes = false;
  for (const std::string &name : fdcFiles(dir.path())) {
    std::string bytes = ReadFile(dir / ("fdc/" + name));
    bool pair =
        bytes.find(" & ", bytes.find("CHECKSUM = ")) < bytes.find('\n', bytes.find("CHECKSUM = "));
    twoNumbers |= pair;
    oneNumber |= !pair;
    backslashes |= !pair && bytes.find("DIR = \"C:\\") != std::string::npos;
  }
  EXPECT_TRUE(twoNumbers && oneNumber && backslashes);
  EXPECT_GT(bench::SurveyModel(context).withEncoding, 0u);

  size_t parts = 0;
  std::set<const Drik *> matched;
  for (FilePart *part = context->firstTraceFile->firstTest->firstPart; part; part = part->next) {
    ++parts;
    ASSERT_NE(part->drik, nullptr) << std::hex << part->ft << " " << part->dc;
    matched.insert(part->drik);
    std::array<std::vector<uint32_t>, 4> declared = bench::DrikEntries(part->drik);
    for (int c = 0; c < HIT_CLASSES; ++c) {
      std::vector<uint32_t> reached;
      for (uint32_t i = 0; i < HitArraySize(part, c); ++i)
        if (HitEntry(part, c, i)) reached.push_back(i);
      EXPECT_EQ(reached, declared[c]) << part->drik->sourceName->text << " class " << c;
    }
  }
  EXPECT_EQ(parts, fdcFiles(dir.path()).size());
  EXPECT_EQ(matched.size(), parts);
  bench::TraceSurvey t = bench::SurveyTrace(context);
  EXPECT_EQ(t.unknownParts, 0u);
  EXPECT_EQ(t.undeclared, 0u);
}

TEST_F(WorkloadTest, TheModelHoldsEveryConstructAndItsJumpsResolve) {
  TempDir dir;
  generate(dir.path(), {"12"});
  bench::ModelSurvey m = bench::SurveyModel(load(dir.path(), false));
  EXPECT_EQ(messages(), std::vector<std::string>());
  EXPECT_EQ(m.unresolved, std::vector<std::string>());
  EXPECT_EQ(m.driks, 12u);
  for (int kind : {ELT_BRANCH, ELT_NO_BRANCH, ELT_DECISION, ELT_SHORTCUT, ELT_ALT, ELT_POPUP,
                   ELT_ANCHOR, ELT_JUMP, ELT_COMMENT, ELT_TEXT})
    EXPECT_GT(m.elementsOfKind[kind], 0u) << "element kind " << kind;
  EXPECT_GT(m.unreachable, 0u);
  EXPECT_GT(m.uncounted, 0u);
  EXPECT_GT(m.compound, 0u);
  EXPECT_GT(m.outcomeLists, 0u);
  EXPECT_GT(m.defaults, 0u);
  EXPECT_GT(m.withMetrics, 0u);
  for (int kind : {1, 14, 16, 27, 28, 29, 31}) EXPECT_GT(m.nodesOfKind[kind], 0u) << kind;
  for (int n : {2, 3, 4, 5, 13}) EXPECT_GT(m.bitCondVectors[n], 0u) << n;
  EXPECT_GT(m.followed, 0u);
  EXPECT_LE(m.followed, m.watched);
  EXPECT_GT(m.crossFile, 0u);
  // One top-level node per file, named after the capsule's source file.
  ASSERT_EQ(m.topLevelNames.size(), 12u);
  std::vector<std::string> names = fdcFiles(dir.path());
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(m.topLevelNames[i], names[i].substr(0, names[i].size() - 4) + ".cpp");
}

// --operations gives every capsule N/2 to 3N/2 operations, leaves the rest of the plan as it is
// drawn, and the model still loads whole.
TEST_F(WorkloadTest, OperationsSetTheMethodsPerCapsule) {
  TempDir plain, wide;
  generate(plain.path(), {"6"});
  generate(wide.path(), {"6", "--operations", "40"});
  bench::ModelSurvey p = bench::SurveyModel(load(plain.path(), false));
  FreeContext(context_);
  context_ = nullptr;
  bench::ModelSurvey w = bench::SurveyModel(load(wide.path(), false));
  EXPECT_EQ(messages(), std::vector<std::string>());
  EXPECT_EQ(w.unresolved, std::vector<std::string>());
  EXPECT_EQ(fdcFiles(wide.path()), fdcFiles(plain.path()));
  EXPECT_GE(w.nodesOfKind[NODE_METHOD], 6u * 20);
  EXPECT_LE(w.nodesOfKind[NODE_METHOD], 6u * 60);
  for (int kind : {NODE_STATE, NODE_TRANSITION, NODE_CHOICE_POINT})
    EXPECT_EQ(w.nodesOfKind[kind], p.nodesOfKind[kind]) << kind;
}

TEST_F(WorkloadTest, AFractionOfThePointsIsReached) {
  TempDir dir;
  generate(dir.path(), {"8", "--hit-fraction", "0.3", "--tests", "2"});
  Context *context = load(dir.path(), true);
  uint64_t declared = 0;
  for (Drik *d = context->firstDrik; d; d = d->next)
    for (const std::vector<uint32_t> &entries : bench::DrikEntries(d)) declared += entries.size();
  bench::TraceSurvey t = bench::SurveyTrace(context);
  uint64_t reached = t.reached[0] + t.reached[1] + t.reached[2] + t.reached[3];
  ASSERT_GT(declared, 1000u);
  EXPECT_NEAR(static_cast<double>(reached) / declared, 0.3, 0.05);
  EXPECT_EQ(t.undeclared, 0u);
}

TEST_F(WorkloadTest, CountOrientedTracesLoadWithCounts) {
  TempDir dir;
  generate(dir.path(), {"5", "--counts", "--tests", "3"});
  Context *context = load(dir.path(), true);
  EXPECT_EQ(messages(), std::vector<std::string>());
  EXPECT_EQ(context->countMode.countOriented, 1);
  uint32_t largest = 0;
  for (FilePart *part = context->firstTraceFile->firstTest->firstPart; part; part = part->next) {
    EXPECT_EQ(part->countOriented, 1);
    for (int c = 0; c < HIT_CLASSES; ++c)
      for (uint32_t i = 0; i < HitArraySize(part, c); ++i)
        largest = std::max(largest, HitEntry(part, c, i));
  }
  EXPECT_GT(largest, 12u);
}

// A trace-only workload: the whole trace, with the first capsule's file alone.
TEST_F(WorkloadTest, ATraceAloneComesWithTheFirstFileOnly) {
  TempDir dir, whole;
  generate(dir.path(), {"6", "--trace-only", "--tests", "2"});
  generate(whole.path(), {"6", "--tests", "2"});
  std::vector<std::string> names = fdcFiles(whole.path());
  ASSERT_EQ(fdcFiles(dir.path()), std::vector<std::string>{names[0]});
  EXPECT_EQ(ReadFile(dir / ("fdc/" + names[0])), ReadFile(whole / ("fdc/" + names[0])));
  EXPECT_EQ(ReadFile(dir / "trace.txt"), ReadFile(whole / "trace.txt"));
  bench::TraceSurvey t = bench::SurveyTrace(load(dir.path(), true));
  EXPECT_EQ(t.parts, 6u);
  EXPECT_EQ(t.unknownParts, 5u);
  EXPECT_EQ(t.undeclared, 0u);
}

struct UsageCase {
  std::vector<std::string> args;
};

TEST(WorkloadUsage, BadArgumentsGiveTheUsageAndStatus2) {
  TempDir dir;
  const UsageCase cases[] = {
      {{}},
      {{dir.path()}},
      {{dir.path(), "0"}},
      {{dir.path(), "huge"}},
      {{dir.path(), "3", "--hit-fraction", "1.5"}},
      {{dir.path(), "3", "--tests", "0"}},
      {{dir.path(), "3", "--seed"}},
      {{dir.path(), "3", "--colour"}},
      {{dir.path(), "3", "--operations", "0"}},
      {{dir.path(), "3", "--operations", "20001"}},
  };
  for (const UsageCase &c : cases) {
    RunResult r = runGenerator(c.args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(c.args);
    EXPECT_NE(r.err.find("Usage: workload_gen"), std::string::npos);
    EXPECT_NE(r.err.find("medium"), std::string::npos);
  }
}

}  // namespace
