// The tinctor program's command line and run, as a user sees them: messages, exit statuses,
// the files it creates and the sync file's final name.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/subprocess.h"

using namespace testing_support;

namespace {

// The usage text ends without a line end; the cases compare the whole output with it, so any
// newline after it would fail them.
const std::string kUsage =
    "Usage: Tinctor <FDC dir> <tracesFile> <Color file out> [DefaultColorsFile] [-r "
    "reviewedfile] [-m modifiedFile]";

// Runs the program in dir with no catalogue to find.
RunResult run(const TempDir &dir, const std::vector<std::string> &args) {
  // LC_ALL is set empty, so a value inherited from the caller cannot override LANG=C; the messages
  // therefore stay in English.
  return RunTinctor(args, dir.path(), {"QUORIXDIR=", "LANG=C", "LC_ALL="});
}

// These are the three lines that open every run that gets past the command line. They are
// reproduced exactly, including the two spaces after "Output File:".
std::string header(const std::string &fdc, const std::string &trace, const std::string &out) {
  return "Tinctor: FDC Input Files Directory: " + fdc + "\nTinctor: Trace File: " + trace +
         "\nTinctor: State and Transition Output File:  " + out + "\n";
}

}  // namespace

// Each case must exit with status 4 and leave neither out.col nor reviewed.tio behind, so a bad
// command line is rejected before anything is written. A fourth argument that is missing, is a
// directory or fails to parse as colours gets its own message before the usage text.
TEST(CommandLine, MalformedCommandLinesPrintTheUsageAndEndWithFour) {
  TempDir dir;
  // This differs from the colours file accepted in AColoursFileMessageHasNoLineEnd ("a1\n") only
  // by the empty second line, and that line is enough to reject it.
  WriteFile(dir / "bad.col", "a1\n\n");
  std::filesystem::create_directory(dir / "adir.col");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{}, kUsage},
      {{"fdc", "trace"}, kUsage},
      {{"fdc", "trace", "out.col", "-x"}, kUsage},
      {{"fdc", "trace", "out.col", "-r"}, kUsage},
      {{"fdc", "trace", "out.col", "-m"}, kUsage},
      {{"fdc", "trace", "out.col", "bad.col"}, "malformed color file : bad.col !\n" + kUsage},
      {{"fdc", "trace", "out.col", "missing.col"},
       "malformed color file : missing.col !\n" + kUsage},
      // A directory opens here, but it is no colours file.
      {{"fdc", "trace", "out.col", "adir.col"}, "malformed color file : adir.col !\n" + kUsage},
      // An empty FDC directory (an unset variable) would scan and write at the root.
      {{"", "trace", "out.col"}, kUsage},
      {{"", "trace", "out.col", "-r", "r.txt"}, kUsage},
  };
  // All cases share one directory, so the Exists checks also show that no earlier case left an
  // output behind.
  for (const Case &c : cases) {
    RunResult r = run(dir, c.args);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, c.out);
    EXPECT_FALSE(Exists(dir / "out.col"));
    EXPECT_FALSE(Exists(dir / "reviewed.tio"));
  }
}

// A colour file argument that names one of the run's inputs is not overwritten (the trace and
// the colour file swapped on the command line); any other existing file is.
TEST(Run, AnInputFileIsNeverTakenForTheColourFile) {
  // The trace names one FDC file with one test point. Its bytes are compared after each run to
  // show that it is never overwritten.
  const std::string trace = "NT\nFT 1\nDC 2\nTP 0\n";
  const std::string fdc = "VE 2.0a\n@RIK ...\n";
  struct Case {
    std::string colourPath;  // the third argument
    bool input;              // whether it names an input file
  } cases[] = {
      {"trace.txt", true},  {"./trace.txt", true}, {"other.tio", true},
      {"fdc/a.fdc", true},  {"old.fdc", true},     {"previous.col", false},
      {"empty.txt", false}, {"notes.txt", false},  {"new.col", false},
  };
  // Each case gets a fresh directory, so an overwrite in one case cannot change what the next case
  // starts with.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.colourPath);
    TempDir dir;
    std::filesystem::create_directory(dir / "fdc");
    WriteFile(dir / "fdc/a.fdc", fdc);
    WriteFile(dir / "trace.txt", trace);
    WriteFile(dir / "other.tio", "EI 3\nNT\n");
    WriteFile(dir / "old.fdc", "VE 1.9\n");
    WriteFile(dir / "previous.col", "A,b,1,2,3,4,5,6,0,1\n! Total Coverage (0/1) 0.0%\n");
    WriteFile(dir / "empty.txt", "");
    WriteFile(dir / "notes.txt", "some notes\n");
    // A file that does not exist yet (new.col) starts as "". The non-input branch then needs the
    // run to create it with some content.
    std::string before = Exists(dir / c.colourPath) ? ReadFile(dir / c.colourPath) : "";
    RunResult r = run(dir, {"fdc", "trace.txt", c.colourPath});
    // other.tio and old.fdc are not named on the command line, yet they are refused as well. The
    // check therefore does not just compare the argument with the trace path or the FDC directory;
    // "./trace.txt" shows that it is not a plain string compare either.
    if (c.input) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, "Tinctor: " + c.colourPath +
                           " is an input file, not overwritten!\nTinctor: 0 FDC Files Found\n");
      EXPECT_EQ(ReadFile(dir / c.colourPath), before);
      // A refused run stops before the FDC directory is scanned. Its status is the count of 0, and
      // no stat file is written.
      EXPECT_FALSE(Exists(dir / "fdc/qxcovstat.cov"));
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(ReadFile(dir / c.colourPath), before);
    }
    EXPECT_EQ(ReadFile(dir / "trace.txt"), trace);
    EXPECT_EQ(ReadFile(dir / "fdc/a.fdc"), fdc);
  }
}

// A directory where a file is expected cannot be opened, and a file whose reads fail cannot be
// read (this process's memory read from address 0 fails with an I/O error): said and skipped.
TEST(Run, DirectoriesAndUnreadableFilesAmongTheInputs) {
  // mem.fdc reports "Cannot read" because it opens but its reads fail; sub.fdc reports "Cannot
  // open". Both still count, which gives exit status 2. mem comes before sub because the entries
  // are loaded in name order.
  TempDir dir;
  std::filesystem::create_directories(dir / "fdc/sub.fdc");
  std::filesystem::create_directory(dir / "trace.dir");
  std::filesystem::create_symlink("/proc/self/mem", dir / "fdc/mem.fdc");
  RunResult r = run(dir, {"fdc", "trace.dir", "out.col"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, header("fdc", "trace.dir", "out.col") +
                       "Tinctor: Loading File mem.fdc\nTinctor: Cannot read fdc/mem.fdc\n"
                       "Tinctor: Loading File sub.fdc\nTinctor: Cannot open fdc/sub.fdc\n"
                       "Tinctor: Loading Trace File trace.dir\nTinctor: Cannot open trace.dir\n"
                       "Tinctor: Total covered 0/0\nTinctor: 2 FDC Files Found\n");
  // Here the trace argument itself fails on read rather than on open. Only that pair of lines is
  // checked.
  r = run(dir, {"fdc", "/proc/self/mem", "out.col"});
  EXPECT_NE(r.out.find("Tinctor: Loading Trace File /proc/self/mem\n"
                       "Tinctor: Cannot read /proc/self/mem\n"),
            std::string::npos)
      << r.out;
}

// With no FDC file the colour file is still created, empty. The stat file holds the run's last
// message, and no sync file is left under its own name.
TEST(Run, AnEmptyFdcDirectoryCreatesAnEmptyColourFile) {
  TempDir dir;
  std::filesystem::create_directory(dir / "fdc");
  RunResult r = run(dir, {"fdc", "trace.txt", "out.col"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, header("fdc", "trace.txt", "out.col") +
                       "Tinctor: No FDC file found in fdc !\nTinctor: 0 FDC Files Found\n");
  EXPECT_EQ(ReadFile(dir / "out.col"), "");
  EXPECT_FALSE(Exists(dir / "fdc/qxcovsync.cov"));
  EXPECT_EQ(ReadFile(dir / "fdc/qxcovstat.cov"), "Tinctor: 0 FDC Files Found\n");
}

// Status 0 even though a.fdc exists: the colour file fails before the scan, so nothing is counted
// and neither the stat nor the sync file appears.
TEST(Run, AColourFileThatCannotBeCreatedEndsWithZeroAndNoSyncFile) {
  TempDir dir;
  std::filesystem::create_directory(dir / "fdc");
  WriteFile(dir / "fdc/a.fdc", "");
  RunResult r = run(dir, {"fdc", "trace.txt", "no/such/dir/out.col"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Tinctor: Unable to Create no/such/dir/out.col!\nTinctor: 0 FDC Files Found\n");
  EXPECT_FALSE(Exists(dir / "fdc/qxcovstat.cov"));
  EXPECT_FALSE(Exists(dir / "fdc/qxcovsync.cov"));
}

// Only the three names ending in .fdc, in any case, are loaded; notes.txt and fdc.bak are neither
// loaded nor counted. An empty file is neither an FDC file nor a trace, yet it still counts
// towards the status of 3.
TEST(Run, EveryFdcEntryCountsInNameOrderAndGivesTheExitStatus) {
  TempDir dir;
  std::filesystem::create_directory(dir / "fdc");
  for (const char *name : {"b.fdc", "A.FDC", "c.Fdc", "notes.txt", "fdc.bak"})
    WriteFile(dir / (std::string("fdc/") + name), "");
  RunResult r = run(dir, {"fdc", "trace.txt", "out.col"});
  EXPECT_EQ(r.status, 3);
  const std::string unknown = " is neither an FDC file nor a trace file\n";
  EXPECT_EQ(r.out, header("fdc", "trace.txt", "out.col") +
                       "Tinctor: Loading File A.FDC\nTinctor: fdc/A.FDC" + unknown +
                       "Tinctor: Loading File b.fdc\nTinctor: fdc/b.fdc" + unknown +
                       "Tinctor: Loading File c.Fdc\nTinctor: fdc/c.Fdc" + unknown +
                       "Tinctor: Loading Trace File trace.txt\nTinctor: Cannot open trace.txt\n"
                       "Tinctor: Total covered 0/0\nTinctor: 3 FDC Files Found\n");
  EXPECT_FALSE(Exists(dir / "fdc/qxcovsync.cov"));
  // The sync file took the stat file's name, and the stat file holds the closing lines of the
  // output.
  EXPECT_EQ(ReadFile(dir / "fdc/qxcovstat.cov"),
            "Tinctor: Total covered 0/0\nTinctor: 3 FDC Files Found\n");
  EXPECT_EQ(ReadFile(dir / "out.col"), "! Total Coverage (0/0) 0.0%\n");
}

// The directory is given as an absolute path; the loading message drops everything up to the last
// slash.
TEST(Run, TheLoadingMessageShowsTheNameAfterTheLastSlash) {
  TempDir dir;
  std::filesystem::create_directories(dir / "work/fdc");
  WriteFile(dir / "work/fdc/x.fdc", "");
  RunResult r = run(dir, {dir / "work/fdc", "t", "out.col"});
  EXPECT_NE(r.out.find("Tinctor: Loading File x.fdc\n"), std::string::npos) << r.out;
}

// 257 files give exit status 1 (257 mod 256), while the stat file still shows the full count.
TEST(Run, TheExitStatusKeepsTheLowEightBitsOfTheCount) {
  TempDir dir;
  std::filesystem::create_directory(dir / "fdc");
  for (int i = 0; i < 257; ++i) WriteFile(dir / ("fdc/f" + std::to_string(i) + ".fdc"), "");
  RunResult r = run(dir, {"fdc", "trace.txt", "out.col"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFile(dir / "fdc/qxcovstat.cov"),
            "Tinctor: Total covered 0/0\nTinctor: 257 FDC Files Found\n");
}

// The colours message has no line end, so the header follows it on the same line. rfind(..., 0) ==
// 0 checks that the output starts with both.
TEST(Run, AColoursFileMessageHasNoLineEnd) {
  TempDir dir;
  std::filesystem::create_directory(dir / "fdc");
  WriteFile(dir / "c.col", "a1\n");
  RunResult r = run(dir, {"fdc", "t", "out.col", "c.col"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Color read from file c.colTinctor: FDC Input Files Directory: fdc\n", 0),
            0u)
      << r.out;
}

// A list file that is missing puts no list in use, but m.txt does, and then both trace-format
// files are written, modified.tio first. reviewed.tio is empty because no entry is reviewed.
TEST(Run, TraceFormatFilesAreCreatedWhenTheListsAreInUse) {
  TempDir dir;
  std::filesystem::create_directory(dir / "fdc");
  WriteFile(dir / "m.txt", "Valve,start\n");
  RunResult r = run(dir, {"fdc", "t", "out.col", "-m", "m.txt", "-r", "missing.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, r.out.find("Tinctor: FDC")),
            "Tinctor: 1 reviewed methodes for 1 capsules in File m.txt\n"
            "writting modified.tio\nwritting reviewed.tio\n");
  EXPECT_TRUE(Exists(dir / "modified.tio"));
  EXPECT_TRUE(Exists(dir / "reviewed.tio"));
  EXPECT_EQ(ReadFile(dir / "reviewed.tio"), "");

  TempDir other;
  std::filesystem::create_directory(other / "fdc");
  // With only a missing list no list is in use, so no trace-format file is written.
  RunResult alone = run(other, {"fdc", "t", "out.col", "-r", "missing.txt"});
  EXPECT_EQ(alone.out.find("writting"), std::string::npos);
  EXPECT_FALSE(Exists(other / "reviewed.tio"));
}

// A directory in the way makes the creation fail. The failure is named right after the "writting"
// line and the run still finishes with its count.
TEST(Run, ATraceFormatFileThatCannotBeCreatedIsReportedAndTheRunGoesOn) {
  TempDir dir;
  std::filesystem::create_directory(dir / "fdc");
  std::filesystem::create_directory(dir / "reviewed.tio");  // a directory takes its name
  WriteFile(dir / "r.txt", "Valve,start\n");
  RunResult r = run(dir, {"fdc", "t", "out.col", "-r", "r.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("writting reviewed.tio\nTinctor: Unable to Create reviewed.tio!\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Tinctor: 0 FDC Files Found\n"), std::string::npos);
}

// QUORIXDIR points at the build directory, where the catalogue is found. LC_ALL, LC_MESSAGES and
// LANGUAGE are set empty so that the caller's environment cannot override LANG. The French
// messages put a space before the colon.
TEST(Run, MessagesAreTranslatedThroughTheCatalogueOfTheLocale) {
  TempDir dir;
  std::filesystem::create_directory(dir / "fdc");
  RunResult r = RunTinctor({"fdc", "t", "out.col"}, dir.path(),
                           {std::string("QUORIXDIR=") + TINCTOR_BUILD_DIR, "LANG=fr_FR.UTF-8",
                            "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Tinctor : Aucun fichier FDC trouvé dans fdc !\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Tinctor : 0 fichiers FDC trouvés\n"), std::string::npos) << r.out;
}

// The colour file itself is /dev/full. Status 1 still counts a.fdc although its content is junk.
TEST(Run, OutputThatCannotBeWrittenIsReportedNotHidden) {
  TempDir dir;
  std::filesystem::create_directory(dir / "fdc");
  WriteFile(dir / "fdc/a.fdc", "junk\n");
  WriteFile(dir / "r.txt", "Valve,start\n");
  // The trace-format file and the sync file lead to a full device.
  std::filesystem::create_symlink("/dev/full", dir / "reviewed.tio");
  std::filesystem::create_symlink("/dev/full", dir / "fdc/qxcovsync.cov");
  WriteFile(dir / "fdc/qxcovstat.cov", "an earlier run\n");
  RunResult r = run(dir, {"fdc", "trace.txt", "/dev/full", "-r", "r.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Tinctor: Unable to Write /dev/full!\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Tinctor: Unable to Write fdc/qxcovsync.cov!\n"), std::string::npos)
      << r.out;
  // The earlier stat file is not replaced by a sync file that lost its content.
  EXPECT_EQ(ReadFile(dir / "fdc/qxcovstat.cov"), "an earlier run\n");
}

// The analysis messages in another language: every line of the walk is the English line with
// the catalogue's wording, the names, rates and keys in it unchanged. The English outputs of
// these cases are checked byte for byte by the end-to-end tests.
TEST(Run, TheAnalysisSpeaksTheLanguageOfTheCatalogue) {
  // Only the first matching pair is applied to a line, so order matters: "' covered\n" is a suffix
  // of "' partially covered\n" and of "' not covered\n" and must come after both. Otherwise "'x'
  // not covered" would become "'x' not couvert".
  const std::pair<std::string, std::string> wording[] = {
      {"Tinctor: Analysing File ", "Tinctor : Analyse du fichier "},
      {"Tinctor\tAnalysing Node ", "Tinctor\tAnalyse du n\u0153ud "},
      {"Tinctor:\t\tLevel ", "Tinctor :\t\tNiveau "},
      {"Tinctor: Total Coverage (", "Tinctor : Couverture totale ("},
      {"Tinctor: Total covered ", "Tinctor : Total couvert "},
      {"' is modified\n", "' est modifi\u00e9\n"},
      {"' is reviewed\n", "' est revu\n"},
      {"' partially covered\n", "' partiellement couvert\n"},
      {"' not covered\n", "' non couvert\n"},
      {"' covered\n", "' couvert\n"},
  };
  // Each data set's args file gives one argument per line.
  for (const char *name : {"classes", "jump"}) {
    SCOPED_TRACE(name);
    std::filesystem::path source = std::filesystem::path(TINCTOR_TEST_DATA) / "e2e" / name;
    std::vector<std::string> args;
    std::istringstream lines(ReadFile((source / "args").string()));
    for (std::string line; std::getline(lines, line);) args.push_back(line);
    // Each language runs in its own fresh copy of the inputs, without "expected", so the two runs
    // share no outputs.
    auto runIn = [&](const std::vector<std::string> &env) {
      TempDir dir;
      for (const auto &entry : std::filesystem::directory_iterator(source))
        if (entry.path().filename() != "expected")
          std::filesystem::copy(entry.path(), dir / entry.path().filename(),
                                std::filesystem::copy_options::recursive);
      return RunTinctor(args, dir.path(), env);
    };
    RunResult english = runIn({"QUORIXDIR=", "LANG=C", "LC_ALL="});
    RunResult french = runIn({std::string("QUORIXDIR=") + TINCTOR_BUILD_DIR, "LANG=fr_FR.UTF-8",
                              "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="});
    // The status is a count of FDC files, so it must not depend on the language.
    ASSERT_EQ(english.status, french.status);
    // The walk: from the first "Analysing File" line to "Total covered".
    auto walk = [](const std::string &out, const std::string &first, const std::string &last) {
      size_t from = out.find(first);
      size_t to = out.find('\n', out.find(last, from));
      return from == std::string::npos || to == std::string::npos ? std::string()
                                                                  : out.substr(from, to + 1 - from);
    };
    std::string expected;
    std::istringstream englishLines(
        walk(english.out, "Tinctor: Analysing File ", "Tinctor: Total covered "));
    for (std::string line; std::getline(englishLines, line);) {
      line += '\n';
      for (const auto &[from, to] : wording) {
        size_t at = line.find(from);
        if (at != std::string::npos) {
          line.replace(at, from.size(), to);
          break;
        }
      }
      // Lines already rewritten from the table start with "Tinctor : " and are left as they are.
      // Tab-separated lines do not match "Tinctor: ". The 9 is the length of "Tinctor: ".
      if (line.rfind("Tinctor: ", 0) == 0) line.replace(0, 9, "Tinctor : ");  // French spacing
      expected += line;
    }
    // If the English walk were empty, the French walk would compare equal to it for nothing, so an
    // empty result is refused here.
    ASSERT_NE(expected, "");
    EXPECT_EQ(walk(french.out, "Tinctor : Analyse du fichier ", "Tinctor : Total couvert "),
              expected);
  }
}
