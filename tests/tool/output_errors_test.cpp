// Output files that cannot be written: every file a run writes (colour file, sync file, the two
// trace-format files, a list rewrite) on a full device and in a read-only directory. Each failure
// is told with a message naming the file, the run goes on, and no earlier file is replaced by a
// partial one.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/driver.h"
#include "support/subprocess.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// One capsule whose elements are partially covered, reviewed and modified, so that the colour
// file, the sync file and both trace-format files all receive content.
const std::string kFdc =
    "VE 2.0a\n"
    "@RIK TOKEN = \"h.cpp\" SRC = \"h.cpp\" DIR = \"/src/\" DATE = 1 CHECKSUM = 1 & 2\n"
    "SUMS (\"&Statements\" = 1)\n"
    "NODE TYPE = CAPSULE NAME = \"H.cpp\"\n"
    "@// h\n"
    "@NODE TYPE = METHOD NAME = \"m\"\n"
    "BRANCH MARK = TP ID = 0 SUM = 1 @x;\n"
    "@/BRANCH BRANCH MARK = TP ID = 1 SUM = 1 @y;\n"
    "@/BRANCH /NODE\n"
    "NODE TYPE = METHOD NAME = \"r\" BRANCH MARK = TP ID = 2 SUM = 1 @r;\n"
    "@/BRANCH /NODE\n"
    "NODE TYPE = METHOD NAME = \"d\" BRANCH MARK = TP ID = 3 SUM = 1 @d;\n"
    "@/BRANCH /NODE\n"
    "/NODE\n"
    "/RIK @\n"
    "@\n";
// DC = 1 folded with the TOKEN text, in trace notation.
const std::string kTrace = "NT\nFT 2\nDC 1736e281\nTP 0\n";
const std::string kEarlierStat = "an earlier run\n";
const std::string kReviewed = "H,r\nH,gone\n-H,gone\n";  // rewritten for its take-back line

std::string unableToWrite(const std::string &path) {
  return "Tinctor: Unable to Write " + path + "!\n";
}
std::string unableToCreate(const std::string &path) {
  return "Tinctor: Unable to Create " + path + "!\n";
}

// Writes the inputs into dir/<sub>: fdc/h.fdc, trace.txt, the lists, an earlier qxcovstat.cov.
void writeInputs(const std::string &base, const std::string &reviewed = kReviewed) {
  fs::create_directories(base + "/fdc");
  WriteFile(base + "/fdc/h.fdc", kFdc);
  WriteFile(base + "/fdc/qxcovstat.cov", kEarlierStat);
  WriteFile(base + "/trace.txt", kTrace);
  WriteFile(base + "/r.txt", reviewed);
  WriteFile(base + "/m.txt", "H,d\n");
}

const std::vector<std::string> kArgs = {"fdc",   "trace.txt", "out.col", "-r",
                                        "r.txt", "-m",        "m.txt"};

// Runs the driver in a child, in cwd, after setup (which may refuse with status 121).
RunResult runDriver(
    const std::string &cwd, std::vector<std::string> args,
    const std::function<bool()> &setup = [] { return true; }) {
  return RunInChild(
      [&]() -> int {
        alarm(60);
        if (!setup()) return 121;
        return CallDriver(args);
      },
      cwd);
}

// What a run without any trouble writes, to compare the rest of a troubled run with.
struct Reference {
  RunResult result;
  std::string colours, reviewedTio, modifiedTio, stat, reviewedList;
};

Reference referenceRun(const std::string &reviewed = kReviewed) {
  TempDir dir;
  writeInputs(dir.path(), reviewed);
  Reference ref;
  ref.result = runDriver(dir.path(), kArgs);
  ref.colours = ReadFile(dir / "out.col");
  ref.reviewedTio = ReadFile(dir / "reviewed.tio");
  ref.modifiedTio = ReadFile(dir / "modified.tio");
  ref.stat = ReadFile(dir / "fdc/qxcovstat.cov");
  ref.reviewedList = ReadFile(dir / "r.txt");
  return ref;
}

// The reference output with a line inserted before the first occurrence of `before` (at the
// end when empty), or after the first occurrence of `after`.
std::string insertedBefore(const std::string &out, const std::string &line,
                           const std::string &before) {
  if (before.empty()) return out + line;
  size_t at = out.find(before);
  if (at == std::string::npos) return "<no " + before + ">";
  return out.substr(0, at) + line + out.substr(at);
}
std::string insertedAfter(const std::string &out, const std::string &line,
                          const std::string &after) {
  size_t at = out.find(after);
  if (at == std::string::npos) return "<no " + after + ">";
  return out.substr(0, at + after.size()) + line + out.substr(at + after.size());
}

// Leaves the child's root privileges (which write through any permission bits), so that a
// read-only directory stops writes as it does for a user.
bool asUnprivilegedUser() {
  if (geteuid() != 0) return true;
  return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

bool noTemporaryFilesIn(const std::string &dir) {
  for (const auto &entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind(".tinctor-", 0) == 0) return false;
  return true;
}

}  // namespace

TEST(OutputErrors, ReferenceRunWritesEveryOutput) {
  Reference ref = referenceRun();
  ASSERT_EQ(ref.result.status, 1) << ref.result.out << ref.result.err;
  EXPECT_EQ(ref.result.out.find("Unable"), std::string::npos) << ref.result.out;
  EXPECT_NE(ref.colours, "");
  EXPECT_NE(ref.reviewedTio, "");
  EXPECT_NE(ref.modifiedTio, "");
  EXPECT_NE(ref.stat, kEarlierStat);
  EXPECT_EQ(ref.reviewedList, "H,r\n");
}

// Each output in turn leads to /dev/full: its loss is told by name, after the run's other
// messages, and every other output is complete.
TEST(OutputErrors, EachOutputOnAFullDeviceIsNamed) {
  Reference ref = referenceRun();
  const std::string found = "Tinctor: 1 FDC Files Found\n";
  struct Case {
    std::string file;    // the path that leads to the full device
    std::string before;  // the message goes before this line (empty: at the end)
  } cases[] = {
      {"out.col", found},
      {"reviewed.tio", found},
      {"modified.tio", found},
      {"fdc/qxcovsync.cov", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    writeInputs(dir.path());
    fs::create_symlink("/dev/full", dir / c.file);
    RunResult r = runDriver(dir.path(), kArgs);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, insertedBefore(ref.result.out, unableToWrite(c.file), c.before));
    const std::pair<std::string, std::string> others[] = {{"out.col", ref.colours},
                                                          {"reviewed.tio", ref.reviewedTio},
                                                          {"modified.tio", ref.modifiedTio}};
    for (const auto &[file, content] : others) {
      if (file != c.file) {
        EXPECT_EQ(ReadFile(dir / file), content) << file;
      }
    }
    // A sync file that lost content never replaces the earlier qxcovstat.cov.
    EXPECT_EQ(ReadFile(dir / "fdc/qxcovstat.cov"),
              c.file == "fdc/qxcovsync.cov" ? kEarlierStat : ref.stat);
    EXPECT_EQ(ReadFile(dir / "r.txt"), ref.reviewedList);
  }
}

// A list rewrite whose writing fails part-way (a file-size limit stops the write as a full
// device does) leaves the list as it was, removes its temporary file, and the run goes on.
TEST(OutputErrors, AListRewriteThatCannotBeWrittenLeavesTheListAsItWas) {
  constexpr rlim_t kLimit = 4096;
  std::string reviewed;
  for (int i = 0; i < 400; ++i) reviewed += "H,entry" + std::to_string(i) + "\n";
  reviewed += "H,r\n-H,entry0\n";
  Reference ref = referenceRun(reviewed);
  ASSERT_EQ(ref.result.status, 1);
  ASSERT_GT(ref.reviewedList.size(), kLimit);  // only the rewrite goes past the limit
  ASSERT_LT(ref.result.out.size(), kLimit);
  ASSERT_LT(ref.stat.size(), kLimit);

  TempDir dir;
  writeInputs(dir.path(), reviewed);
  RunResult r = runDriver(dir.path(), kArgs, [] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {kLimit, kLimit};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
  });
  EXPECT_EQ(r.status, 1);
  const std::string summary = "Tinctor: 400 reviewed methodes for 1 capsules in File r.txt\n";
  EXPECT_EQ(r.out, insertedAfter(ref.result.out, unableToWrite("r.txt"), summary));
  EXPECT_EQ(ReadFile(dir / "r.txt"), reviewed);
  EXPECT_TRUE(noTemporaryFilesIn(dir.path()));
  EXPECT_EQ(ReadFile(dir / "out.col"), ref.colours);
  EXPECT_EQ(ReadFile(dir / "fdc/qxcovstat.cov"), ref.stat);
}

// A colour file in a read-only directory: the colour file's own answer, no analysis.
TEST(OutputErrors, AColourFileInAReadOnlyDirectoryCannotBeCreated) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  writeInputs(dir.path());
  fs::create_directory(dir / "ro");
  fs::permissions(dir / "ro", fs::perms(0555));
  std::vector<std::string> args = kArgs;
  args[2] = "ro/out.col";
  args.resize(3);
  RunResult r = runDriver(dir.path(), args, asUnprivilegedUser);
  if (r.status == 121) GTEST_SKIP() << "cannot leave root privileges here";
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Tinctor: Unable to Create ro/out.col!\nTinctor: 0 FDC Files Found\n");
  EXPECT_FALSE(Exists(dir / "ro/out.col"));
  EXPECT_FALSE(Exists(dir / "fdc/qxcovsync.cov"));
  EXPECT_EQ(ReadFile(dir / "fdc/qxcovstat.cov"), kEarlierStat);
}

// The FDC directory, the current directory and the list's directory read-only: the sync file,
// both trace-format files and the list rewrite fail, each is named, and the analysis still
// writes its colour file.
TEST(OutputErrors, EveryOtherOutputInAReadOnlyDirectoryIsNamed) {
  Reference ref = referenceRun();
  TempDir dir;
  const fs::perms readOnly = fs::perms(0555);
  fs::permissions(dir.path(), fs::perms(0755));
  std::string cwd = dir / "run";
  writeInputs(cwd);
  fs::create_directory(dir / "out");
  fs::permissions(dir / "out", fs::perms(0777));
  fs::permissions(cwd + "/fdc", readOnly);
  fs::permissions(cwd, readOnly);
  std::vector<std::string> args = kArgs;
  args[2] = "../out/out.col";
  RunResult r = runDriver(cwd, args, asUnprivilegedUser);
  fs::permissions(cwd, fs::perms(0755));
  fs::permissions(cwd + "/fdc", fs::perms(0755));
  if (r.status == 121) GTEST_SKIP() << "cannot leave root privileges here";

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  const std::string &out = ref.result.out;
  const std::string expected =
      "Tinctor: 1 reviewed methodes for 1 capsules in File r.txt\n" + unableToWrite("r.txt") +
      "writting reviewed.tio\n" + unableToCreate("reviewed.tio") +
      "Tinctor: 1 reviewed methodes for 0 capsules in File m.txt\n"
      "writting modified.tio\n" +
      unableToCreate("modified.tio") +
      "Tinctor: FDC Input Files Directory: fdc\nTinctor: Trace File: trace.txt\n"
      "Tinctor: State and Transition Output File:  ../out/out.col\n" +
      unableToWrite("fdc/qxcovsync.cov") + out.substr(out.find("Tinctor: Loading File"));
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(ReadFile(dir / "out/out.col"), ref.colours);
  EXPECT_EQ(ReadFile(cwd + "/r.txt"), kReviewed);
  EXPECT_EQ(ReadFile(cwd + "/fdc/qxcovstat.cov"), kEarlierStat);
  EXPECT_FALSE(Exists(cwd + "/fdc/qxcovsync.cov"));
  EXPECT_FALSE(Exists(cwd + "/reviewed.tio"));
  EXPECT_FALSE(Exists(cwd + "/modified.tio"));
}

// A sync file that cannot take its final name keeps its sync name, whole, and the user is told.
TEST(OutputErrors, ASyncFileThatCannotBeMovedKeepsItsNameAndIsNamed) {
  Reference ref = referenceRun();
  TempDir dir;
  writeInputs(dir.path());
  fs::remove(dir / "fdc/qxcovstat.cov");
  fs::create_directory(dir / "fdc/qxcovstat.cov");  // a directory in the way
  WriteFile(dir / "fdc/qxcovstat.cov/keep", "");
  RunResult r = runDriver(dir.path(), kArgs);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, ref.result.out + unableToWrite("fdc/qxcovstat.cov"));
  EXPECT_EQ(ReadFile(dir / "fdc/qxcovsync.cov"), ref.stat);
}
