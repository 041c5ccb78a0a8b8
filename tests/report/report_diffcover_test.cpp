// The Cobertura export read by a real consumer, diff-cover, over a small git repository whose
// change touches a line with a reached point, a line with a point not reached and a line
// without points: its verdict names the line not reached and counts only the measured lines.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "report_support.h"

using namespace report_support;

namespace {

RunResult git(const std::string &repo, const std::vector<std::string> &args) {
  std::vector<std::string> all = {"-C", repo,
                                  "-c", "user.name=test",
                                  "-c", "user.email=test@example.invalid",
                                  "-c", "init.defaultBranch=main"};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram("git", all);
}

// The source of Motor.cpp as the fixture's listing has it, line for line.
std::string motorSource(const std::string &secondLine, const std::string &thirdLine,
                        const std::string &fifthLine) {
  std::string text = "// Motor\n" + secondLine + "\n" + thirdLine +
                     "\ntransition start: Off -> On\n" + fifthLine + "\n";
  for (int line = 6; line <= 23; ++line) text += "line " + std::to_string(line) + "\n";
  return text;
}

}  // namespace

TEST(ReportCobertura, DiffCoverSeesTheReachedAndTheMissedLinesOfAChange) {
  REQUIRE_TOOL(HaveProgram("git"), "git");
  REQUIRE_TOOL(HaveProgram("diff-cover"), "diff-cover");
  TempDir dir;
  CopyFixture(dir);
  RunResult r = RunReport({"fdc", "smoke.txt", "nightly.txt", "--cobertura", "cobertura.xml", "-q"},
                          dir.path());
  ASSERT_EQ(r.status, 0) << r.err;

  std::string repo = dir / "repo";
  fs::create_directory(repo);
  ASSERT_EQ(git(repo, {"init", "-q"}).status, 0);
  WriteFile(repo + "/Motor.cpp", motorSource("state Off;", "state On;", "\tshow();"));
  ASSERT_EQ(git(repo, {"add", "Motor.cpp"}).status, 0);
  ASSERT_EQ(git(repo, {"commit", "-q", "-m", "base"}).status, 0);
  ASSERT_EQ(git(repo, {"checkout", "-q", "-b", "change"}).status, 0);
  // Line 2 holds TP 0 (reached), line 3 TP 1 (not reached), line 5 no point.
  WriteFile(repo + "/Motor.cpp",
            motorSource("state Off; // changed", "state On; // changed", "\tshow(); // changed"));
  ASSERT_EQ(git(repo, {"commit", "-q", "-a", "-m", "change"}).status, 0);

  RunResult verdict = RunProgram(
      "diff-cover",
      {dir / "cobertura.xml", "--compare-branch=main", "--json-report", dir / "diff-cover.json"},
      repo);
  ASSERT_EQ(verdict.status, 0) << verdict.out << verdict.err;
  QJsonObject report = ReadJson(dir / "diff-cover.json");
  QJsonObject motor = report["src_stats"].toObject()["Motor.cpp"].toObject();
  EXPECT_DOUBLE_EQ(motor["percent_covered"].toDouble(), 50.0) << ReadFile(dir / "diff-cover.json");
  EXPECT_EQ(motor["violation_lines"].toArray(), QJsonArray({3}));
  EXPECT_EQ(report["total_num_lines"].toInt(), 2);
  EXPECT_EQ(report["total_num_violations"].toInt(), 1);
}
