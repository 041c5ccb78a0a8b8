// The workload generator, run as a program on tiny models: the same seed gives the same bytes,
// every file is a well-formed FDC file with every construct the benchmarks need, and the trace
// loads through the trace reader with FT/DC keys equal to those the reader computes from each
// file's SRC, DIR, TOKEN and CHECKSUM clauses and hits only on the files' coverage points.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "alpha.h"
#include "fdc_shape.h"
#include "files.h"
#include "message.h"
#include "support/subprocess.h"
#include "traces.h"
#include "vezodi_io.h"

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

// One statement's clauses and entries, per file, read by the lexer-based shape check.
struct Model {
  std::vector<std::string> names;
  std::vector<FdcShapeFile> files;
};

class WorkloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NewStringPool(&pool_);
    SetCurrentPool(pool_);
    gMessages.clear();
    SetMessageCallback(captureMessage);
  }
  void TearDown() override {
    FreeTraceFile(trace_);
    FreeExecErrorList(reported_);
    SetMessageCallback(nullptr);
    FreeStringPool(pool_);
  }

  // Generates into dir and expects success.
  void generate(const std::string &dir, std::vector<std::string> options) {
    options.insert(options.begin(), dir);
    RunResult r = runGenerator(options);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  Model readModel(const std::string &dir) {
    Model model;
    for (const std::string &name : fdcFiles(dir)) {
      std::string path = dir + "/fdc/" + name;
      FileReader *reader = NewFileReader(path.c_str());
      EXPECT_TRUE(reader->open(reader)) << path;
      char line[32] = "";
      EXPECT_NE(reader->gets(line, sizeof line, reader), nullptr);
      EXPECT_STREQ(line, "VE 2.0a\n") << path;
      model.names.push_back(name);
      model.files.emplace_back();
      EXPECT_TRUE(CheckFdcShape(reader, &model.files.back()))
          << path << ": " << model.files.back().errors.front();
      EXPECT_EQ(model.files.back().warnings, std::vector<std::string>()) << path;
      FreeFileReader(reader);
    }
    return model;
  }

  TraceFile *readTrace(const std::string &dir) {
    std::string path = dir + "/trace.txt";
    FileReader *reader = NewFileReader(path.c_str());
    EXPECT_TRUE(reader->open(reader));
    trace_ = ReadTraceFile(reader, &reported_, nullptr, &countMode_);
    FreeFileReader(reader);
    return trace_;
  }

  StringPool *pool_ = nullptr;
  TraceFile *trace_ = nullptr;
  ExecErrorEntry *reported_ = nullptr;
  CountModeState countMode_{};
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

// With every point reached, the trace has one part per file, keyed as the reader keys the
// file, and its reached entries are exactly the file's coverage points.
TEST_F(WorkloadTest, TraceKeysAndHitsMatchTheFdcFiles) {
  TempDir dir;
  generate(dir.path(), {"12", "--hit-fraction", "1", "--tests", "4"});
  Model model = readModel(dir.path());
  EXPECT_EQ(gMessages, std::vector<std::string>());

  // Keys from the clauses, as NewDrik computes them.
  std::map<std::pair<uint32_t, uint32_t>, const FdcShapeStatement *> byKeys;
  bool twoNumbers = false, oneNumber = false, backslashes = false, encoding = false;
  for (const FdcShapeFile &file : model.files) {
    ASSERT_EQ(file.statements.size(), 1u);
    const FdcShapeStatement &st = file.statements[0];
    ASSERT_GE(st.checksumCount, 1);
    uint32_t ft =
        st.checksumCount == 2 ? st.checksumSecond : PathKey((st.directory + st.source).c_str());
    uint32_t dc = st.checksumFirst;
    FoldKeyText(&dc, st.token.c_str());
    EXPECT_TRUE(byKeys.insert({{ft, dc}, &st}).second) << st.source;
    twoNumbers |= st.checksumCount == 2;
    oneNumber |= st.checksumCount == 1;
    backslashes |= st.checksumCount == 1 && st.directory.find('\\') != std::string::npos;
    encoding |= !st.encoding.empty();
  }
  // The sample holds both CHECKSUM forms, a path keyed with backslashes, and encodings.
  EXPECT_TRUE(twoNumbers && oneNumber && backslashes && encoding);

  TraceFile *trace = readTrace(dir.path());
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(gMessages, std::vector<std::string>());
  size_t parts = 0;
  for (FilePart *part = trace->firstTest->firstPart; part; part = part->next) {
    ++parts;
    auto found = byKeys.find({part->ft, part->dc});
    ASSERT_NE(found, byKeys.end()) << std::hex << part->ft << " " << part->dc;
    for (int c = 0; c < HIT_CLASSES; ++c) {
      std::set<uint32_t> declared(found->second->entries[c].begin(),
                                  found->second->entries[c].end());
      std::set<uint32_t> reached;
      for (uint32_t i = 0; i < HitArraySize(part, c); ++i)
        if (HitEntry(part, c, i)) reached.insert(i);
      EXPECT_EQ(reached, declared) << found->second->source << " class " << c;
    }
  }
  EXPECT_EQ(parts, model.files.size());
  // EI 1, 7, 0x22 and 5.
  std::multiset<int> errors;
  for (ExecErrorEntry *e = reported_; e; e = e->next) errors.insert(e->id);
  EXPECT_EQ(errors, (std::multiset<int>{1, 5, 7, 0x22}));
}

TEST_F(WorkloadTest, TheModelHoldsEveryConstructAndItsJumpsResolve) {
  TempDir dir;
  generate(dir.path(), {"12"});
  Model model = readModel(dir.path());
  EXPECT_EQ(gMessages, std::vector<std::string>());
  EXPECT_EQ(UnresolvedFdcJumps(model.files, model.names), std::vector<std::string>());

  FdcShapeStatement total;
  uint64_t followed = 0, crossFile = 0;
  std::set<std::string> anchorsByFile[12];
  for (size_t f = 0; f < model.files.size(); ++f)
    for (const FdcShapeName &a : model.files[f].statements[0].anchors)
      anchorsByFile[f].insert(a.id);
  for (size_t f = 0; f < model.files.size(); ++f) {
    const FdcShapeStatement &st = model.files[f].statements[0];
    for (int c = 0; c < FDC_CONSTRUCTS; ++c) total.constructs[c] += st.constructs[c];
    for (int k = 0; k < 32; ++k) total.nodesOfKind[k] += st.nodesOfKind[k];
    for (int n = 0; n < 31; ++n) total.bitCondsOfSize[n] += st.bitCondsOfSize[n];
    for (const FdcShapeLink &link : st.links) followed += link.jumpOnNextLine;
    for (const FdcShapeName &jump : st.jumps) crossFile += !anchorsByFile[f].count(jump.id);
    // One top-level node per file, named after the capsule's source file.
    ASSERT_FALSE(st.links.empty());
    EXPECT_EQ(st.links[0].parent, -1);
    EXPECT_EQ(st.links[0].name, st.source);
  }
  for (int c = 0; c < FDC_CONSTRUCTS; ++c) EXPECT_GT(total.constructs[c], 0u) << "construct " << c;
  for (int kind : {1, 14, 16, 27, 28, 29, 31}) EXPECT_GT(total.nodesOfKind[kind], 0u) << kind;
  for (int n : {2, 3, 4, 5, 13}) EXPECT_GT(total.bitCondsOfSize[n], 0u) << n;
  EXPECT_GT(followed, 0u);
  EXPECT_GT(crossFile, 0u);
}

TEST_F(WorkloadTest, AFractionOfThePointsIsReached) {
  TempDir dir;
  generate(dir.path(), {"8", "--hit-fraction", "0.3", "--tests", "2"});
  Model model = readModel(dir.path());
  uint64_t declared = 0, reached = 0;
  for (const FdcShapeFile &file : model.files)
    for (int c = 0; c < HIT_CLASSES; ++c) declared += file.statements[0].entries[c].size();
  TraceFile *trace = readTrace(dir.path());
  ASSERT_NE(trace, nullptr);
  for (FilePart *part = trace->firstTest->firstPart; part; part = part->next)
    for (int c = 0; c < HIT_CLASSES; ++c)
      for (uint32_t i = 0; i < HitArraySize(part, c); ++i) reached += HitEntry(part, c, i) != 0;
  ASSERT_GT(declared, 1000u);
  EXPECT_NEAR(static_cast<double>(reached) / declared, 0.3, 0.05);
}

TEST_F(WorkloadTest, CountOrientedTracesLoadWithCounts) {
  TempDir dir;
  generate(dir.path(), {"5", "--counts", "--tests", "3"});
  TraceFile *trace = readTrace(dir.path());
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(gMessages, std::vector<std::string>());
  EXPECT_EQ(countMode_.countOriented, 1);
  uint32_t largest = 0;
  for (FilePart *part = trace->firstTest->firstPart; part; part = part->next) {
    EXPECT_EQ(part->countOriented, 1);
    for (int c = 0; c < HIT_CLASSES; ++c)
      for (uint32_t i = 0; i < HitArraySize(part, c); ++i)
        largest = std::max(largest, HitEntry(part, c, i));
  }
  EXPECT_GT(largest, 12u);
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
  };
  for (const UsageCase &c : cases) {
    RunResult r = runGenerator(c.args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(c.args);
    EXPECT_NE(r.err.find("Usage: workload_gen"), std::string::npos);
    EXPECT_NE(r.err.find("medium"), std::string::npos);
  }
}

}  // namespace
