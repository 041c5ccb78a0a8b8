// Hostile inputs through the whole program: deep nesting, expressions and sums of a million
// terms, very long strings, lines and numbers, point indexes at the limit, NUL bytes, invalid
// UTF-8, truncated files, and list and colours files with very long lines. Each run ends with
// the program's message and status, never with a signal, a hang or unbounded memory (in the
// plain build the address space is capped; the sanitizers keep their own bounds). The readers'
// own tests pin each limit in detail; these runs check that the program as a whole answers.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/subprocess.h"

using namespace testing_support;

namespace {

// Bounds of one run: a hung run gets SIGALRM, a run that keeps growing meets the cap.
constexpr unsigned kRunSeconds = 240;
constexpr rlim_t kAddressSpace = rlim_t{3} << 30;

// Runs the program in dir; jobs, when given, is TINCTOR_JOBS (otherwise every core).
RunResult runTinctor(const TempDir &dir, std::vector<std::string> args, int jobs = 0) {
  return RunInChild(
      [&]() -> int {
        alarm(kRunSeconds);  // kept across exec
        if (jobs > 0) setenv("TINCTOR_JOBS", std::to_string(jobs).c_str(), 1);
#ifndef TINCTOR_SANITIZE
        struct rlimit cap = {kAddressSpace, kAddressSpace};
        setrlimit(RLIMIT_AS, &cap);
#endif
        unsetenv("QUORIXDIR");
        unsetenv("LC_ALL");
        setenv("LANG", "C", 1);
        std::string program = TINCTOR_BINARY;
        std::vector<char *> argv{program.data()};
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        return 127;
      },
      dir.path());
}

// ---- Inputs

// The header of every statement here, on one line as the FDC reader's tests write it, so that
// line numbers agree with theirs: items begin on line 3.
std::string statement(const std::string &items, const std::string &sums = "(\"&Statements\" = 1)",
                      const std::string &token = "h.cpp") {
  return "@RIK TOKEN = \"" + token +
         "\" SRC = \"h.cpp\" DIR = \"/src/\" DATE = 1 CHECKSUM = 1 & 2 SUMS " + sums + "\n" +
         items + " /RIK@\n";
}
std::string fdcFile(const std::string &body) { return "VE 2.0a\n" + body; }

// A capsule with one method m of two branches, 0 and 1, between the given texts.
std::string methodM(const std::string &name = "\"m\"", const std::string &text = "x;") {
  return "NODE TYPE = CAPSULE NAME = \"H.cpp\" @// h\n"
         "@NODE TYPE = METHOD NAME = " +
         name + " BRANCH MARK = TP ID = 0 SUM = 1 @" + text +
         "\n@/BRANCH BRANCH MARK = TP ID = 1 SUM = 1 @y;\n@/BRANCH /NODE /NODE";
}

// n copies of open, then inner, then n copies of close.
std::string nested(const std::string &open, const std::string &inner, const std::string &close,
                   int n) {
  std::string s;
  s.reserve((open.size() + close.size()) * n + inner.size());
  for (int i = 0; i < n; ++i) s += open;
  s += inner;
  for (int i = 0; i < n; ++i) s += close;
  return s;
}

// A value in trace notation: hexadecimal digits, least significant first.
std::string traceNumber(uint32_t value) {
  std::string out;
  do {
    out += "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value);
  return out;
}

// Decimal digits read in 32-bit arithmetic without an overflow check, as the FDC lexer does.
uint32_t wrapped(const std::string &digits) {
  uint32_t value = 0;
  for (char c : digits) value = value * 10 + static_cast<uint32_t>(c - '0');
  return value;
}

// The FT and DC keys of the statements above: CHECKSUM = 1 & 2 with the TOKEN h.cpp.
const std::string kKeys = "FT 2\nDC 1736e281\n";
std::string traceOf(const std::string &hits) { return "NT\n" + kKeys + hits; }

void writeFdc(const TempDir &dir, const std::string &content) {
  std::filesystem::create_directories(dir / "fdc");
  WriteFile(dir / "fdc/h.fdc", content);
}

// ---- Expected output

const std::string kHeader =
    "Tinctor: FDC Input Files Directory: fdc\nTinctor: Trace File: trace.txt\n"
    "Tinctor: State and Transition Output File:  out.col\n";
const std::string kFound = "Tinctor: 1 FDC Files Found\n";

// A level's rate text: one decimal, rounded half up on the per-ten-thousand value, never 0.0 or
// 100.0 unless exact.
std::string rate(uint64_t reached, uint64_t total) {
  double value = reached == total                    ? 100.0
                 : reached == 0                      ? 0.0
                 : (total - reached) * 2000 <= total ? 99.9
                 : reached * 2000 <= total           ? 0.1
                                                     : ((reached * 10000 / total + 5) / 10) / 10.0;
  char text[64];
  std::snprintf(text, sizeof text, " %5.01f%% (%llu/%llu)", value,
                static_cast<unsigned long long>(reached), static_cast<unsigned long long>(total));
  return text;
}

// A run whose only FDC file fails to load with the given messages.
std::string failedLoad(const std::string &messages) {
  return kHeader + "Tinctor: Loading File h.fdc\n" + messages +
         "Tinctor: Loading Trace File trace.txt\nTinctor: Total covered 0/0\n" + kFound;
}

// Messages of the FDC file and of the trace file, shown after their loading messages.
struct Messages {
  std::string fdc, trace;
};

// The analysis of capsule H.cpp with method m (one Statements level).
std::string analysedM(uint32_t reached, uint32_t total, const Messages &messages = {},
                      const std::string &name = "m") {
  std::string verdict = reached == total ? "covered"
                        : reached        ? "partially covered"
                                         : "not covered";
  return kHeader + "Tinctor: Loading File h.fdc\n" + messages.fdc +
         "Tinctor: Loading Trace File trace.txt\n" + messages.trace +
         "Tinctor: Analysing File H.cpp (FT        2, DC 1736e281)\nTinctor\tAnalysing Node " +
         name + "\nTinctor:\t\tLevel Statements : " + rate(reached, total) +
         "\nTinctor: Total Coverage (" + std::to_string(reached) + "/" + std::to_string(total) +
         ")\nTinctor: '" + name + "' " + verdict + "\nTinctor: Total covered " +
         std::to_string(reached) + "/" + std::to_string(total) + "\n" + kFound;
}

std::string syntaxError(const std::string &what, const std::string &near, int line) {
  return "Tinctor: While analyzing, " + what + " " + near + " [fdc/h.fdc:" + std::to_string(line) +
         "]\n";
}

}  // namespace

// A hundred thousand levels of nodes, branches, comments or parentheses: the parse stack's
// bound answers with "yacc stack overflow" and the file loads nothing.
TEST(HostileInput, HundredThousandLevelsOverflowTheParseStack) {
  const std::string node = "NODE TYPE = FILE NAME = \"n\" ";
  struct Case {
    std::string items;
    std::string message;
  } cases[] = {
      {node + nested("NODE TYPE = FILE NAME = \"n\"\n", "@x@\n", "/NODE\n", 100000) + "/NODE",
       syntaxError("yacc stack overflow", "\"n\"", 1999)},
      {node + nested("BRANCH MARK = TP ID = 1 SUM = 1\n", "@x@\n", "/BRANCH\n", 100000) + "/NODE",
       syntaxError("yacc stack overflow", "1", 1999)},
      {node + nested("COMMENT\n", "@x@\n", "/COMMENT\n", 100000) + "/NODE",
       syntaxError("yacc stack overflow", "COMMENT", 9987)},
      {node + "BRANCH MARK = TP ID = " + nested("(", "1", ")", 100000) +
           " SUM = 1 @x@ /BRANCH /NODE",
       syntaxError("yacc stack overflow", "(", 3)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    writeFdc(dir, fdcFile(statement(c.items)));
    WriteFile(dir / "trace.txt", traceOf("TP 0\n"));
    RunResult r = runTinctor(dir, {"fdc", "trace.txt", "out.col"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, failedLoad(c.message));
    EXPECT_EQ(ReadFile(dir / "out.col"), "! Total Coverage (0/0) 0.0%\n");
  }
}

// Branch expressions of a million terms ("|" and "&") and a coverage type that sums a million
// terms, read, counted and freed through the whole program. Point 999999 is a branch of its own
// that the trace reaches: the "|" holds, the "&" does not.
TEST(HostileInput, MillionTermExpressionsAndSums) {
  constexpr int kTerms = 1000000;
  std::string anyOf = "0", allOf = "0", sum = "1";
  for (int i = 1; i < kTerms; ++i) {
    std::string n = std::to_string(i);
    anyOf += " | " + n;
    allOf += " & " + n;
    sum += " + 1";
  }
  auto method = [](const std::string &name, const std::string &expr) {
    return "NODE TYPE = METHOD NAME = \"" + name +
           "\" BRANCH MARK = TP ID = 999999 SUM = 1 @a;\n@/BRANCH BRANCH MARK = TP ID = " + expr +
           " SUM = 1 @b;\n@/BRANCH /NODE\n";
  };
  TempDir dir;
  writeFdc(dir, fdcFile(statement("NODE TYPE = CAPSULE NAME = \"H.cpp\" @// h\n@" +
                                      method("anyOf", anyOf) + method("allOf", allOf) + "/NODE",
                                  "(\"&Statements\" = 1, \"&Total\" = " + sum + ")")));
  WriteFile(dir / "trace.txt", traceOf("TP " + traceNumber(999999) + "\n"));
  RunResult r = runTinctor(dir, {"fdc", "trace.txt", "out.col"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  auto node = [](const std::string &name, uint32_t reached, const std::string &verdict) {
    return "Tinctor\tAnalysing Node " + name +
           "\nTinctor:\t\tLevel Statements : " + rate(reached, 2) +
           "\nTinctor:\t\tLevel Total : " + rate(reached * kTerms, 2 * kTerms) +
           "\nTinctor: Total Coverage (" + std::to_string(reached * kTerms) + "/" +
           std::to_string(2 * kTerms) + ")\nTinctor: '" + name + "' " + verdict + "\n";
  };
  EXPECT_EQ(r.out, kHeader +
                       "Tinctor: Loading File h.fdc\nTinctor: Loading Trace File trace.txt\n"
                       "Tinctor: Analysing File H.cpp (FT        2, DC 1736e281)\n" +
                       node("anyOf", 2, "covered") + node("allOf", 1, "partially covered") +
                       "Tinctor: Total covered 3000000/4000000\n" + kFound);
}

// One listing line of 100 MB goes through the reader, the model and the analysis.
TEST(HostileInput, HundredMegabyteListingLine) {
  TempDir dir;
  std::filesystem::create_directories(dir / "fdc");
  {
    std::ofstream out(dir / "fdc/h.fdc", std::ios::binary);
    out << "VE 2.0a\n@RIK TOKEN = \"h.cpp\" SRC = \"h.cpp\" DIR = \"/src/\" DATE = 1 CHECKSUM = 1 "
           "& 2"
           " SUMS (\"&Statements\" = 1)\nNODE TYPE = CAPSULE NAME = \"H.cpp\" @// h\n"
           "@NODE TYPE = METHOD NAME = \"m\" BRANCH MARK = TP ID = 0 SUM = 1 @";
    const std::string chunk = "abcdefghijklmnopqrstuvwxyz @@ 0123456789\tABCDEFGHIJKLMNOPQRSTUVW";
    for (size_t i = 0; i < (size_t{100} << 20) / chunk.size(); ++i) out << chunk;
    out << "\n@/BRANCH BRANCH MARK = TP ID = 1 SUM = 1 @y;\n@/BRANCH /NODE /NODE /RIK@\n";
  }
  WriteFile(dir / "trace.txt", traceOf("TP 0\n"));
  RunResult r = runTinctor(dir, {"fdc", "trace.txt", "out.col"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, analysedM(1, 2));
}

// Quoted strings of 10,000 characters as capsule, node and type names and as the key text, and
// in a trace file: on its first line (longer than a first line may be, so the file is not
// recognised) and further down (read as any string).
TEST(HostileInput, TenThousandCharacterStrings) {
  const std::string capsule(10000, 'C'), name(10000, 'n'), token(10000, 't'), type(10000, 'T');
  TempDir dir;
  writeFdc(dir,
           fdcFile(statement("NODE TYPE = CAPSULE NAME = \"" + capsule +
                                 ".cpp\" @// h\n@NODE TYPE = METHOD NAME = \"" + name +
                                 "\" BRANCH MARK = TP ID = 0 SUM = 1 @x;\n@/BRANCH /NODE /NODE",
                             "(\"&" + type + "\" = 1)", token)));
  // The key text folds to zero (an even number of equal words): DC is the CHECKSUM's 1.
  WriteFile(dir / "trace.txt", "NT\nNT \"" + std::string(10000, 'q') + "\"\nFT 2\nDC 1\nTP 0\n");
  RunResult r = runTinctor(dir, {"fdc", "trace.txt", "out.col"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kHeader +
                       "Tinctor: Loading File h.fdc\nTinctor: Loading Trace File trace.txt\n"
                       "Tinctor: Analysing File " +
                       capsule + ".cpp (FT        2, DC        1)\nTinctor\tAnalysing Node " +
                       name + "\nTinctor:\t\tLevel " + type + " : " + rate(1, 1) +
                       "\nTinctor: Total Coverage (1/1)\nTinctor: '" + name +
                       "' covered\nTinctor: Total covered 1/1\n" + kFound);
  EXPECT_EQ(ReadFile(dir / "out.col"), capsule + "," + name +
                                           ",200,255,200,55,155,55,1,1\n! Total Coverage (1/1) "
                                           "100.0%\n");

  WriteFile(dir / "trace.txt", "NT \"" + std::string(10000, 'q') + "\"\nFT 2\nDC 1\nTP 0\n");
  r = runTinctor(dir, {"fdc", "trace.txt", "out.col"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Tinctor: trace.txt is neither an FDC file nor a trace file\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Tinctor: Total covered 0/1\n"), std::string::npos) << r.out;
}

// Numbers of 40 digits: in an FDC file they wrap to 32 bits (here to point indexes 0x1C71C71C,
// which the trace reaches, and 0xFFFFFFFF, which no trace can); in a trace file they overflow.
TEST(HostileInput, FortyDigitNumbers) {
  const std::string fours(40, '4'), nines(40, '9');
  ASSERT_EQ(wrapped(nines), 0xFFFFFFFFu);
  TempDir dir;
  writeFdc(dir, fdcFile(statement(
                    "NODE TYPE = CAPSULE NAME = \"H.cpp\" @// h\n@NODE TYPE = METHOD NAME = \"m\""
                    " BRANCH MARK = TP ID = " +
                    fours + " SUM = 1 @x;\n@/BRANCH BRANCH MARK = TP ID = " + nines +
                    " SUM = 1 @y;\n@/BRANCH /NODE /NODE")));
  WriteFile(dir / "trace.txt", traceOf("TP " + traceNumber(wrapped(fours)) + "\n"));
  RunResult r = runTinctor(dir, {"fdc", "trace.txt", "out.col"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, analysedM(1, 2));

  WriteFile(dir / "trace.txt", traceOf("TP " + std::string(40, '1') + "\n"));
  r = runTinctor(dir, {"fdc", "trace.txt", "out.col"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, analysedM(0, 2,
                             {"",
                              "Tinctor: Lexical error: bad trace file: Number overflow while "
                              "reading file [trace.txt:4]\n"
                              "Tinctor: Lexical error: Maybe this Coverage Trace file has been "
                              "generated using an older version of the Vantrel  \n"
                              "Tinctor: While analyzing, bad trace file: waiting for number "
                              "after T* [trace.txt:4]\n"}));
}

// A point index of 0xFFFFFFFF in a trace file is refused before any array grows.
TEST(HostileInput, PointIndexAtTheTopOfTheRange) {
  TempDir dir;
  writeFdc(dir, fdcFile(statement(methodM())));
  WriteFile(dir / "trace.txt", traceOf("TP 0\nTA ffffffff\n"));
  RunResult r = runTinctor(dir, {"fdc", "trace.txt", "out.col"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, analysedM(0, 2,
                             {"",
                              "Tinctor: While analyzing, bad trace file: point index too "
                              "large [trace.txt:5]\n"}));
}

// NUL bytes in listing text, among clauses, in a string, before the version line, and in trace
// files.
TEST(HostileInput, NulBytes) {
  const std::string nul(1, '\0');
  struct Case {
    const char *title;
    std::string fdc, trace, out;
  } cases[] = {
      {"in listing text", fdcFile(statement(methodM("\"m\"", "x" + nul + "y;"))), traceOf("TP 0\n"),
       analysedM(1, 2)},
      {"among clauses", fdcFile(statement(methodM("\"m\"" + nul))), traceOf("TP 0\n"),
       analysedM(1, 2, {"Tinctor: Lexical error: \\0 [fdc/h.fdc:4] \n", ""})},
      // A zero byte ends the name as it ends a C string.
      {"in a name", fdcFile(statement(methodM("\"m" + nul + "n\""))), traceOf("TP 0\n"),
       analysedM(1, 2, {}, "m")},
      {"before the version line", nul + fdcFile(statement(methodM())), traceOf("TP 0\n"),
       failedLoad("Tinctor: fdc/h.fdc is neither an FDC file nor a trace file\n")},
      {"in a trace record", fdcFile(statement(methodM())), traceOf("TP 0" + nul + "\n"),
       analysedM(1, 2, {"", "Tinctor: Lexical error: \\0 [trace.txt:4] \n"})},
      {"in a trace's first line", fdcFile(statement(methodM())),
       "NT" + nul + "\n" + kKeys + "TP 0\n",
       analysedM(0, 2, {"", "Tinctor: trace.txt is neither an FDC file nor a trace file\n"})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    writeFdc(dir, c.fdc);
    WriteFile(dir / "trace.txt", c.trace);
    RunResult r = runTinctor(dir, {"fdc", "trace.txt", "out.col"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
  }
}

// Bytes that are not UTF-8 in names, texts, the source path and trace files: names and texts
// decode with replacement characters, the source bytes are keyed as they stand, bad trace
// characters are reported and skipped.
TEST(HostileInput, InvalidUtf8) {
  const std::string replacement = "\xEF\xBF\xBD";
  TempDir dir;
  std::string fdc = fdcFile(statement(methodM("\"m\xFF\xFE\xC3\"", "x\xC3\x28\xA0\xA1;")));
  std::string rawSource = fdcFile(statement(methodM()));
  rawSource.replace(rawSource.find("SRC = \"h.cpp\""), 13, "SRC = \"h\xFF.cpp\"");
  writeFdc(dir, fdc);
  WriteFile(dir / "trace.txt", "NT \"\xFF\xFE\"\n" + kKeys + "TP 0\n\xC3\x28\n");
  RunResult r = runTinctor(dir, {"fdc", "trace.txt", "out.col"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  // A bad byte reaches the console as \xHH, not as a replacement character.
  EXPECT_EQ(r.out, analysedM(1, 2,
                             {"",
                              "Tinctor: Lexical error: \\xC3 [trace.txt:5] \n"
                              "Tinctor: Lexical error: ( [trace.txt:5] \n"},
                             "m" + replacement + replacement + replacement));

  writeFdc(dir, rawSource);  // CHECKSUM = 1 & 2 gives FT 2 whatever the source bytes
  WriteFile(dir / "trace.txt", traceOf("TP 0\n"));
  r = runTinctor(dir, {"fdc", "trace.txt", "out.col"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, analysedM(1, 2));
}

// Files cut in the middle of a statement: a syntax error near the end of the file, or near the
// token the cut left; a trace file cut in a record fails with that record's message.
TEST(HostileInput, FilesTruncatedInAStatement) {
  const std::string whole = fdcFile(statement(methodM()));
  struct Case {
    std::string cutBefore;  // the file ends right before this text
    std::string message;
  } cases[] = {
      {"h.cpp\" SRC",  // in a string: its quote opens no complete string
       "Tinctor: Lexical error: \" [fdc/h.fdc:2] \n" +
           syntaxError("syntax error near", "<end-of-file>", 2)},
      {"CHECKSUM", syntaxError("syntax error near", "<end-of-file>", 2)},     // after a clause
      {"UM = 1 @x", syntaxError("syntax error near", "S", 4)},                // in a keyword
      {";\n@/BRANCH", syntaxError("syntax error near", "<end-of-file>", 4)},  // in listing text
      {" /RIK@", syntaxError("syntax error near", "<end-of-file>", 6)},       // before its end
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cutBefore);
    TempDir dir;
    size_t at = whole.find(c.cutBefore);
    ASSERT_NE(at, std::string::npos);
    writeFdc(dir, whole.substr(0, at));
    WriteFile(dir / "trace.txt", traceOf("TP 0\n"));
    RunResult r = runTinctor(dir, {"fdc", "trace.txt", "out.col"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, failedLoad(c.message));
  }

  TempDir dir;
  writeFdc(dir, whole);
  WriteFile(dir / "trace.txt", "NT\nFT 2\nDC 17");
  RunResult r = runTinctor(dir, {"fdc", "trace.txt", "out.col"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, analysedM(0, 2,
                             {"",
                              "Tinctor: While analyzing, bad trace file: waiting for new-line "
                              "after DC [trace.txt:3]\n"}));
}

// List and colours files with lines of 100,000 characters: they arrive in pieces of the
// readers' line buffers. A colours file then has more than 24 lines and is refused; a list keeps
// the first piece of the long line as an entry (the rest of the line has no comma) and its
// rewrite holds that entry.
TEST(HostileInput, ListAndColoursFilesWithHundredThousandCharacterLines) {
  TempDir dir;
  writeFdc(dir, fdcFile(statement(methodM())));
  WriteFile(dir / "trace.txt", traceOf("TP 0\n"));
  WriteFile(dir / "colours.txt", "R" + std::string(100000, '1') + "\n");
  RunResult r = runTinctor(dir, {"fdc", "trace.txt", "out.col", "colours.txt"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out,
            "malformed color file : colours.txt !\nUsage: Tinctor <FDC dir> <tracesFile> <Color "
            "file out> [DefaultColorsFile] [-r reviewedfile] [-m modifiedFile]");
  EXPECT_FALSE(Exists(dir / "out.col"));

  const std::string longName(100000, 'n');
  WriteFile(dir / "r.txt", "H," + longName + "\nH,m\n-H," + std::string(100000, 'x') + "\n" +
                               std::string(100000, ',') + "\n");
  r = runTinctor(dir, {"fdc", "trace.txt", "out.col", "-r", "r.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, r.out.find("Tinctor: FDC")),
            "Tinctor: 2 reviewed methodes for 1 capsules in File r.txt\nwritting reviewed.tio\n");
  EXPECT_NE(r.out.find("Tinctor: 'm' is reviewed\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(dir / "r.txt"), "H,m\nH," + longName.substr(0, 4997) + "\n");
}

// NUL bytes and bytes that are not UTF-8 in list and colours files are taken as they stand.
TEST(HostileInput, ListAndColoursFilesWithNulBytesAndInvalidUtf8) {
  TempDir dir;
  writeFdc(dir, fdcFile(statement(methodM())));
  WriteFile(dir / "trace.txt", traceOf("TP 0\n"));
  WriteFile(dir / "colours.txt", std::string("R1\0002\n#\xFF\xFE\n", 9));
  WriteFile(dir / "r.txt", std::string("H,\xFF\xFE\nH\xC3,m\nH,m\0z\n", 17));
  RunResult r = runTinctor(dir, {"fdc", "trace.txt", "out.col", "colours.txt", "-r", "r.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, r.out.find("Tinctor: FDC")),
            "Color read from file colours.txtTinctor: 3 reviewed methodes for 2 capsules in File "
            "r.txt\nwritting reviewed.tio\n");
  // The entry m NUL z names m as far as a C string goes: the element is reviewed.
  EXPECT_NE(r.out.find("Tinctor: 'm' is reviewed\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(dir / "out.col"),
            "! reviewed H m, coverage (1/2)\nH,m,196,247,255,94,94,255,2,2\n"
            "! Total Coverage (2/2) 100.0%\n");
}

// Hostile files side by side in one directory, among good ones, read on two threads: what the
// run says and writes is what it says and writes on one.
TEST(HostileInput, HostileFilesReadOnTwoThreadsAsOnOne) {
  const std::string node = "NODE TYPE = FILE NAME = \"n\" ";
  const std::string whole = fdcFile(statement(methodM()));
  const std::vector<std::string> files = {
      fdcFile(statement(
          node + nested("NODE TYPE = FILE NAME = \"n\"\n", "@x@\n", "/NODE\n", 100000) + "/NODE")),
      fdcFile(statement(methodM("\"m\"" + std::string(1, '\0')), "(\"&Statements\" = 1)", "b")),
      whole.substr(0, whole.find("CHECKSUM")),
      fdcFile(statement(methodM("\"m\xFF\xFE\xC3\"", "x\xC3\x28\xA0\xA1;"), "(\"&Statements\" = 1)",
                        "d")),
      std::string(1, '\0') + whole,
      fdcFile(statement(methodM(), "(\"&Statements\" = 1)", "f")),
      fdcFile(statement(node + "BRANCH MARK = TP ID = " + nested("(", "1", ")", 100000) +
                            " SUM = 1 @x@ /BRANCH /NODE",
                        "(\"&Statements\" = 1)", "g")),
      whole,
  };
  TempDir dir;
  std::filesystem::create_directories(dir / "fdc");
  for (size_t i = 0; i < files.size(); ++i)
    WriteFile(dir / ("fdc/h" + std::to_string(i) + ".fdc"), files[i]);
  WriteFile(dir / "trace.txt", traceOf("TP 0\n"));
  RunResult one = runTinctor(dir, {"fdc", "trace.txt", "out.col"}, 1);
  std::string colours = ReadFile(dir / "out.col");
  EXPECT_NE(one.out.find("yacc stack overflow"), std::string::npos);
  EXPECT_NE(one.out.find("Lexical error"), std::string::npos);
  RunResult two = runTinctor(dir, {"fdc", "trace.txt", "out.col"}, 2);
  EXPECT_EQ(two.status, one.status);
  EXPECT_EQ(two.err, one.err);
  EXPECT_EQ(two.out, one.out);
  EXPECT_EQ(ReadFile(dir / "out.col"), colours);
}
