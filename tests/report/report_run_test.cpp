// tinctor-report as a program: the same classes and totals as tinctor's colour file, the exit
// statuses of thresholds, usage and input errors, inputs left as they were, outputs replaced
// whole, the same bytes from two runs, and standard output kept for the JSON.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <map>
#include <sstream>

#include "report_support.h"

using namespace report_support;

namespace {

// Every file below dir with its bytes, for checking that nothing changed.
std::map<std::string, std::string> snapshot(const std::string &dir) {
  std::map<std::string, std::string> files;
  for (const auto &entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), dir).string()] = ReadFile(entry.path().string());
  return files;
}

// The class of each data line of a colour file written with the default colours, in order, as
// "capsule,element class covered/total", and its last line.
std::vector<std::string> colourFileClasses(const std::string &text, std::string &last) {
  const std::map<std::string, std::string> byColours = {
      {"200,255,200,55,155,55", "covered"},
      {"255,240,128,255,128,64", "partiallyCovered"},
      {"255,200,200,155,55,55", "notCovered"},
      {"196,247,255,94,94,255", "reviewed"}};
  std::vector<std::string> out;
  std::istringstream lines(text);
  bool modified = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("! Total", 0) == 0) {
      last = line;
    } else if (line[0] == '!') {
      modified = line.rfind("! modified", 0) == 0;
    } else {
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string v; std::getline(fields, v, ',');) f.push_back(v);
      std::string colours = f[2] + "," + f[3] + "," + f[4] + "," + f[5] + "," + f[6] + "," + f[7];
      std::string cls = modified ? "modified" : byColours.at(colours);
      out.push_back(f[0] + "," + f[1] + " " + cls + " " + f[8] + "/" + f[9]);
      modified = false;
    }
  }
  return out;
}

const std::vector<std::string> kExampleArgs = {"fdc", "trace.txt",    "--colours", "colours.txt",
                                               "-r",  "reviewed.txt", "-m",        "modified.txt"};

std::vector<std::string> withArgs(std::vector<std::string> args,
                                  const std::vector<std::string> &more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace

TEST(ReportRun, ClassesAndTotalsAreThoseOfTinctorsColourFile) {
  TempDir dir;
  CopyExample(dir);
  RunResult t = RunTinctor({"fdc", "trace.txt", "example.col", "colours.txt", "-r", "reviewed.txt",
                            "-m", "modified.txt"},
                           dir.path(), {"QUORIXDIR=", "LANG=C", "LC_ALL="});
  ASSERT_EQ(t.status, 3);
  // tinctor may rewrite lists and writes its files: the report reads fresh copies.
  TempDir fresh;
  CopyExample(fresh);
  RunResult r = RunReport(withArgs(kExampleArgs, {"--json", "report.json"}), fresh.path());
  ASSERT_EQ(r.status, 0) << r.err;
  QJsonObject json = ReadJson(fresh / "report.json");

  std::string last;
  std::vector<std::string> expected = colourFileClasses(ReadFile(dir / "example.col"), last);
  std::vector<std::string> actual;
  for (const QJsonValue &file : json["files"].toArray())
    for (const QJsonValue &e : file["elements"].toArray())
      actual.push_back(
          file["capsule"].toString().toStdString() + "," + e["name"].toString().toStdString() +
          " " + e["class"].toString().toStdString() + " " + std::to_string(e["covered"].toInt()) +
          "/" + std::to_string(e["total"].toInt()));
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(expected.size(), 15u);
  QJsonObject totals = json["totals"].toObject();
  char line[64];
  std::snprintf(line, sizeof line, "! Total Coverage (%d/%d) %.1f%%", totals["covered"].toInt(),
                totals["total"].toInt(), totals["rate"].toDouble());
  EXPECT_EQ(line, last);
}

TEST(ReportRun, ExitStatusesOfThresholdsAndUsage) {
  TempDir dir;
  CopyExample(dir);
  // The example's total is 14/20 (70.0%); Statements 12/15, Decisions 2/4.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *said;  // in standard error
  } cases[] = {
      {{"--fail-under", "70"}, 0, ""},
      {{"--fail-under", "70.1"}, 1, "total rate 70.0% (14/20) is below the required 70.1%"},
      {{"--fail-under", "Statements=80", "--fail-under", "Decisions=50"}, 0, ""},
      {{"--fail-under", "Statements=80.5"}, 1, "Statements rate 80.0% (12/15) is below"},
      {{"--fail-under", "Bogus=10"}, 2, "no coverage type Bogus"},
      {{"--fail-under", "101"}, 2, "--fail-under takes PCT or TYPE=PCT"},
      {{"--fail-under", "=5"}, 2, "--fail-under takes PCT or TYPE=PCT"},
      {{"--no-such-option"}, 2, "Unknown option"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    RunResult r = RunReport(withArgs(kExampleArgs, withArgs(c.args, {"-q"})), dir.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
    }
  }
  RunResult missing = RunReport({"fdc"}, dir.path());
  EXPECT_EQ(missing.status, 2);
  RunResult help = RunReport({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Exit status: 0 success; 1 a rate below"), std::string::npos);
  EXPECT_NE(help.out.find("--fail-under"), std::string::npos);
  RunResult version = RunReport({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tinctor-report " TINCTOR_VERSION "\n");
}

TEST(ReportRun, InputAndOutputErrorsEndWithStatusThree) {
  TempDir dir;
  CopyExample(dir);
  fs::create_directory(dir / "empty");
  WriteFile(dir / "bad-colours.txt", "\n");
  WriteFile(dir / "a-file", "x");
  struct Case {
    std::vector<std::string> args;
    const char *said;
  } cases[] = {
      {{"missing-dir", "trace.txt"}, "cannot read the FDC directory missing-dir"},
      {{"empty", "trace.txt"}, "no FDC file loaded from empty"},
      {{"fdc", "missing.txt"}, "cannot read the trace file missing.txt: No such file"},
      {{"fdc", "fdc/Pump.fdc"}, "an FDC file, not a trace file"},
      {{"fdc", "trace.txt", "-r", "missing.txt"}, "cannot read the list file missing.txt"},
      {{"fdc", "trace.txt", "--colours", "bad-colours.txt"}, "malformed colours file"},
      {{"fdc", "trace.txt", "--json", "no-dir/r.json"}, "no-dir/r.json: No such file"},
      {{"fdc", "trace.txt", "--html", "a-file/html"}, "a-file: Not a directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.said);
    RunResult r = RunReport(c.args, dir.path());
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // An output that names an input is refused before anything is read.
  RunResult clash = RunReport({"fdc", "trace.txt", "--json", "trace.txt"}, dir.path());
  EXPECT_EQ(clash.status, 2);
  EXPECT_NE(clash.err.find("trace.txt is an input"), std::string::npos);
}

TEST(ReportRun, InputsStayAsTheyWereAndOutputsAreReplacedWhole) {
  TempDir dir;
  CopyExample(dir);
  // A list with a take-back line, which tinctor would rewrite.
  WriteFile(dir / "reviewed.txt", "Controller,refill\nValve,open\n-Valve,open\n");
  WriteFile(dir / "report.json", "old");
  auto before = snapshot(dir.path());
  RunResult r = RunReport(withArgs(kExampleArgs, {"--json", "report.json", "--html", "html",
                                                  "--cobertura", "cobertura.xml"}),
                          dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  auto after = snapshot(dir.path());
  for (const auto &[name, bytes] : before) {
    if (name != "report.json") {
      EXPECT_EQ(after[name], bytes) << name;
    }
  }
  EXPECT_NE(after["report.json"], "old");
  // Nothing else appeared but the outputs: no .tio file, no sync or stats file, no leftovers.
  for (const auto &[name, bytes] : after)
    EXPECT_TRUE(before.count(name) || name == "cobertura.xml" || name.rfind("html/", 0) == 0)
        << name;
  EXPECT_EQ(ReadJson(dir / "report.json")["files"].toArray().size(), 3);

  // An output that cannot take its place is an error with the system's reason, and no
  // temporary file stays behind.
  fs::create_directories(dir / "taken/inside");
  RunResult failed = RunReport(withArgs(kExampleArgs, {"--cobertura", "taken"}), dir.path());
  EXPECT_EQ(failed.status, 3);
  EXPECT_NE(failed.err.find("cannot write taken: Is a directory"), std::string::npos) << failed.err;
  EXPECT_TRUE(fs::exists(dir / "taken/inside"));
  EXPECT_EQ(snapshot(dir.path()), after);
}

// Two runs, one on three threads and one on one, write the same bytes, with several tests (a
// view per test) and with one (every file brought up to date at once).
TEST(ReportRun, TwoRunsWriteTheSameBytesAndStandardOutputCarriesOnlyTheJson) {
  TempDir dir;
  CopyFixture(dir);
  std::vector<std::string> args = {"fdc",          "smoke.txt", "nightly.txt", "-r",
                                   "reviewed.txt", "-m",        "modified.txt"};
  RunResult first = RunReport(
      withArgs(args, {"--json", "-", "--html", "one", "--cobertura", "one.xml"}), dir.path(), 3);
  RunResult second = RunReport(
      withArgs(args, {"--json", "-", "--html", "two", "--cobertura", "two.xml"}), dir.path(), 1);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, second.out);
  EXPECT_EQ(snapshot(dir / "one"), snapshot(dir / "two"));
  EXPECT_EQ(ReadFile(dir / "one.xml"), ReadFile(dir / "two.xml"));
  {
    TempDir example;
    CopyExample(example);
    std::vector<std::string> outputs[2];
    for (int jobs : {1, 3}) {
      std::string html = "html" + std::to_string(jobs), xml = html + ".xml";
      RunResult r =
          RunReport(withArgs(kExampleArgs, {"--json", "-", "--html", html, "--cobertura", xml}),
                    example.path(), jobs);
      ASSERT_EQ(r.status, 0) << r.err;
      std::string pages;
      for (const auto &[name, bytes] : snapshot(example / html)) pages += name + "\n" + bytes;
      outputs[jobs == 3] = {r.out, pages, ReadFile(example / xml)};
    }
    EXPECT_EQ(outputs[0], outputs[1]);
  }
  QJsonParseError error;
  QJsonDocument::fromJson(QByteArray::fromStdString(first.out), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError);
  // The warnings went to standard error; --quiet keeps it for errors.
  EXPECT_NE(first.err.find("reviewed list entry Motor,ghost names no element"), std::string::npos);
  EXPECT_NE(first.err.find("the part FT 11111111 DC 22222222 matches no loaded FDC file"),
            std::string::npos);
  RunResult quiet = RunReport(withArgs(args, {"--quiet"}), dir.path());
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  // Without an output, the summary: types, total, classes and warnings.
  EXPECT_NE(quiet.out.find("Statements          7/11         63.6%"), std::string::npos)
      << quiet.out;
  EXPECT_NE(quiet.out.find("Total covered 5/9 55.6%"), std::string::npos);
  EXPECT_NE(quiet.out.find("Elements: 1 modified, 3 covered, 1 reviewed, 1 partially covered, "
                           "2 not covered"),
            std::string::npos);
  EXPECT_NE(quiet.out.find("Warnings: 3"), std::string::npos);
}

TEST(ReportRun, TheReadmesJsonExcerptIsWhatTheExampleGives) {
  std::string readme = ReadFile((fs::path(TINCTOR_SOURCE_DIR) / "README.md").string());
  size_t at = readme.find("<!-- report-json -->\n```json\n");
  ASSERT_NE(at, std::string::npos);
  at = readme.find('\n', readme.find("```json", at)) + 1;
  std::string excerpt = readme.substr(at, readme.find("```\n", at) - at);
  TempDir dir;
  CopyExample(dir);
  RunResult r = RunReport(withArgs(kExampleArgs, {"--json", "-", "-q"}), dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(excerpt), std::string::npos) << excerpt;
}
