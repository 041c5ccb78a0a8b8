// End-to-end runs of the tinctor program on the cases of tests/data/e2e/<case>/: the case's
// files are copied to a scratch directory, the program runs there with the arguments listed one
// per line in <case>/args, and its standard output and the files it writes are compared byte
// for byte with <case>/expected/. After an intended change of output, regenerate the expected
// files with TINCTOR_REGENERATE=1 and review the difference before committing it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "alpha.h"
#include "support/subprocess.h"
#include "traces.h"
#include "vezodi_io.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const fs::path kCases = fs::path(TINCTOR_TEST_DATA) / "e2e";

// The outputs a run may write; each must exist exactly when an expected copy does.
const char *const kOutputs[] = {
    "stdout", "out.col", "fdc/qxcovstat.cov", "fdc/qxcovsync.cov", "reviewed.tio", "modified.tio"};

std::vector<std::string> caseNames() {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(kCases))
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Copies the case to a scratch directory and runs the program there with the given number of
// threads.
RunResult runCase(const std::string &name, const TempDir &dir, int jobs = 1) {
  fs::path source = kCases / name;
  for (const auto &entry : fs::directory_iterator(source))
    if (entry.path().filename() != "expected")
      fs::copy(entry.path(), dir.path() / entry.path().filename(), fs::copy_options::recursive);
  std::vector<std::string> args;
  std::istringstream lines(ReadFile((source / "args").string()));
  for (std::string line; std::getline(lines, line);) args.push_back(line);
  RunResult r =
      RunTinctor(args, dir.path(),
                 {"QUORIXDIR=", "LANG=C", "LC_ALL=", "TINCTOR_JOBS=" + std::to_string(jobs)});
  WriteFile(dir / "stdout", r.out);
  return r;
}

// A case and the number of threads it runs with: every output is the same on one or several.
class EndToEnd : public testing::TestWithParam<std::tuple<std::string, int>> {};

}  // namespace

TEST_P(EndToEnd, OutputsMatchTheExpectedFiles) {
  const auto &[name, jobs] = GetParam();
  TempDir dir;
  RunResult r = runCase(name, dir, jobs);
  EXPECT_EQ(r.err, "");
  fs::path expected = kCases / name / "expected";
  const bool regenerate = std::getenv("TINCTOR_REGENERATE") && jobs == 1;
  if (regenerate) {
    fs::remove_all(expected);
    fs::create_directories(expected);
    WriteFile((expected / "status").string(), std::to_string(r.status) + "\n");
  }
  EXPECT_EQ(std::to_string(r.status) + "\n", ReadFile((expected / "status").string()));
  // Every file the case expects, list rewrites included, and no output it does not expect.
  std::vector<std::string> compared;
  for (const char *output : kOutputs) compared.push_back(output);
  if (fs::exists(expected))
    for (const auto &entry : fs::recursive_directory_iterator(expected))
      if (entry.is_regular_file() && entry.path().filename() != "status") {
        std::string rel = fs::relative(entry.path(), expected).string();
        if (std::find(compared.begin(), compared.end(), rel) == compared.end())
          compared.push_back(rel);
      }
  for (const std::string &rel : compared) {
    SCOPED_TRACE(rel);
    bool written = fs::exists(dir / rel);
    if (regenerate && written) {
      fs::create_directories((expected / rel).parent_path());
      fs::copy_file(dir / rel, expected / rel);
    }
    ASSERT_EQ(written, fs::exists(expected / rel));
    if (written) {
      EXPECT_EQ(ReadFile(dir / rel), ReadFile((expected / rel).string()));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd,
                         testing::Combine(testing::ValuesIn(caseNames()), testing::Values(1, 3)),
                         [](const testing::TestParamInfo<EndToEnd::ParamType> &info) {
                           return std::get<0>(info.param) + "_jobs" +
                                  std::to_string(std::get<1>(info.param));
                         });

// The trace-format files the tool writes read back through the library's own trace reader,
// with the points of the listed elements as hits.
TEST(EndToEndTraceFiles, ReadBackThroughTheTraceReader) {
  TempDir dir;
  runCase("classes", dir);
  struct Expected {
    const char *file;
    std::vector<std::pair<int, uint32_t>> hits;  // (hit class, point)
  } files[] = {
      {"reviewed.tio", {{0, 10}, {0, 11}, {1, 12}, {0, 16}, {0, 17}, {0, 18}, {0, 20}}},
      {"modified.tio", {{0, 13}, {0, 14}, {0, 15}, {3, 1}, {0, 21}}},
  };
  for (const Expected &e : files) {
    SCOPED_TRACE(e.file);
    StringPool *pool = nullptr;
    NewStringPool(&pool);
    SetCurrentPool(pool);
    ResetTestCounter();
    CountModeState mode{};
    ExecErrorEntry *errors = nullptr;
    std::string path = dir / e.file;
    FileReader *reader = NewFileReader(path.c_str());
    ASSERT_TRUE(reader->open(reader));
    TraceFile *trace = ReadTraceFile(reader, &errors, nullptr, &mode);
    ASSERT_NE(trace, nullptr);
    FilePart *part = trace->firstTest->firstPart;
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->ft, 0u);
    EXPECT_EQ(part->dc, 0x434f0f07u);
    EXPECT_EQ(part->next, nullptr);
    size_t reached = 0;
    for (int c = 0; c < 4; ++c)
      for (uint32_t i = 0; i < HitArraySize(part, c); ++i) reached += HitEntry(part, c, i) != 0;
    EXPECT_EQ(reached, e.hits.size());
    for (auto [hitClass, point] : e.hits) EXPECT_EQ(HitEntry(part, hitClass, point), 1u) << point;
    FreeTraceFile(trace);
    FreeFileReader(reader);
    FreeStringPool(pool);
  }
}

// The example's three files copied under 24 names each (every name in them renamed, so that
// each copy is a model of its own with its own keys), a trace that reaches every copy as the
// example's trace reaches the example, and lists that name elements of every copy: enough files
// for the walk to be shared among threads. Every output is the same on one thread and on three.
TEST(EndToEndThreads, ManyFilesGiveTheSameOutputsOnOneThreadAndOnThree) {
  const fs::path example = fs::path(TINCTOR_SOURCE_DIR) / "examples";
  const std::vector<std::string> capsules = {"Controller", "Pump", "Valve"};
  constexpr int kCopies = 24;
  auto renamed = [&](std::string text, int copy) {
    if (copy == 0) return text;
    for (const std::string &c : capsules)
      for (size_t at = text.find(c); at != std::string::npos; at = text.find(c, at + c.size() + 1))
        text.insert(at + c.size(), std::to_string(copy));
    return text;
  };
  TempDir dir;
  fs::create_directories(fs::path(dir.path()) / "fdc");
  for (int copy = 0; copy < kCopies; ++copy)
    for (const std::string &c : capsules)
      WriteFile(dir / ("fdc/" + c + std::to_string(copy) + ".fdc"),
                renamed(ReadFile((example / "fdc" / (c + ".fdc")).string()), copy));
  std::string reviewed, modified;
  for (int copy = 0; copy < kCopies; ++copy) {
    reviewed += renamed(ReadFile((example / "reviewed.txt").string()), copy);
    modified += renamed(ReadFile((example / "modified.txt").string()), copy);
  }
  auto run = [&](int jobs, const std::string &trace) {
    WriteFile(dir / "trace.txt", trace);
    WriteFile(dir / "reviewed.txt", reviewed);
    WriteFile(dir / "modified.txt", modified);
    RunResult r = RunTinctor(
        {"fdc", "trace.txt", "out.col", "-r", "reviewed.txt", "-m", "modified.txt"}, dir.path(),
        {"QUORIXDIR=", "LANG=C", "LC_ALL=", "TINCTOR_JOBS=" + std::to_string(jobs)});
    std::string all = "status " + std::to_string(r.status) + "\n" + r.err + r.out;
    for (const char *output : {"out.col", "fdc/qxcovstat.cov", "reviewed.tio", "modified.tio"})
      all += std::string("---- ") + output + "\n" + ReadFile(dir / output);
    return std::make_pair(r.out, all);
  };

  // The keys of every file, as the program shows them, and the example trace's hits per key.
  const std::string exampleTrace = ReadFile((example / "trace.txt").string());
  std::map<std::string, std::string> keysOf;  // file name -> "FT x\nDC y\n"
  std::istringstream shown(run(1, exampleTrace).first);
  for (std::string line; std::getline(shown, line);) {
    char name[256], ft[16], dc[16];
    if (std::sscanf(line.c_str(), "Tinctor: Analysing File %255s (FT %15[ 0-9a-f], DC %15[0-9a-f])",
                    name, ft, dc) == 3) {
      std::string f = ft;
      f.erase(0, f.find_first_not_of(' '));
      keysOf[name] = "FT " + f + "\nDC " + dc + "\n";
    }
  }
  ASSERT_EQ(keysOf.size(), capsules.size() * kCopies);
  std::map<std::string, std::string> hitsOf;  // "FT x\nDC y\n" -> the hit lines after it
  std::string header, key;
  std::istringstream lines(exampleTrace);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("FT ", 0) == 0) {
      key = line + "\n";
    } else if (line.rfind("DC ", 0) == 0) {
      key += line + "\n";
    } else if (key.empty()) {
      header += line + "\n";
    } else {
      hitsOf[key] += line + "\n";
    }
  }
  std::string trace = header;
  for (int copy = 0; copy < kCopies; ++copy)
    for (const std::string &c : capsules) {
      std::string hits = hitsOf[keysOf[c + ".cpp"]];
      ASSERT_FALSE(hits.empty()) << c;
      trace += keysOf[renamed(c, copy) + ".cpp"] + hits;
    }

  const std::string one = run(1, trace).second;
  EXPECT_NE(one.find("Controller23,refill,"), std::string::npos) << one;
  EXPECT_NE(one.find("' covered"), std::string::npos);
  EXPECT_NE(one.find("---- reviewed.tio\nNT \"reviewed\""), std::string::npos);
  EXPECT_EQ(run(3, trace).second, one);
}
