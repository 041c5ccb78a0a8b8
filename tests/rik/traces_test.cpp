// Trace scanner and record reader: tokens and number notation, every syntax message with its
// position, counts and flags, hit-array growth, file parts, the shared test across trace files.
#include "traces.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alpha.h"
#include "machine.h"
#include "message.h"
#include "traces_scanner.h"
#include "vezodi_io.h"

namespace {

// Memory readers report this name, so expected messages end in "[t.tio:line]".
const char *const kPath = "t.tio";

// Messages sent during a test, each as "ID|arg|arg|...", with the kind-0 ones marked.
std::vector<std::string> gMessages;

// The argument list ends with a null pointer. Each argument is appended after a '|', so an empty
// argument leaves a trailing '|'. The return value 1 is passed back to the sender of every
// message.
int captureMessage(int kind, const char *id, const char *const *args) {
  std::string text = std::string(kind == MSG_KIND_NOTICE ? "notice " : "") + id;
  for (const char *const *a = args; *a; ++a) text += std::string("|") + *a;
  gMessages.push_back(text);
  return 1;
}

// Expected text of a syntax error at a given line of kPath.
std::string syntaxMessage(const std::string &text, unsigned line) {
  return "VEZODI_MSG_SYNTAX_ERROR|bad trace file:|" + text + "|[" + kPath + ":" +
         std::to_string(line) + "]";
}

// Bad-character messages carry an empty last argument, hence the closing '|'.
std::string badCharacterMessage(const std::string &character, unsigned line) {
  return "VEZODI_MSG_LEXICAL_ERROR|" + character + "|[" + kPath + ":" + std::to_string(line) + "]|";
}

// A value in trace notation: hex digits, least significant first.
std::string traceHex(uint32_t value) {
  std::string digits;
  do {
    digits += "0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  } while (value);
  return digits;
}

// A fresh pool, message capture and count mode per test; frees every trace file read.
class TraceTest : public ::testing::Test {
 protected:
  // The callback is installed before any read. A new pool is made current so Intern in the tests
  // matches the reader's names. The test counter is reset so the first test of each test case is
  // "Test #1".
  void SetUp() override {
    gMessages.clear();
    SetMessageCallback(captureMessage);
    NewStringPool(&pool_);
    SetCurrentPool(pool_);
    ResetTestCounter();
  }
  // Trace files and reported errors are freed before the pool, and the callback is detached last.
  void TearDown() override {
    for (TraceFile *file : files_) FreeTraceFile(file);
    FreeExecErrorList(reported_);
    FreeStringPool(pool_);
    SetMessageCallback(nullptr);
  }

  // Reads text as a trace file into the context: the shared test is the first test of the
  // first trace file read so far. Keeps a successful result for freeing.
  TraceFile *read(const std::string &text) {
    // A failed open is flagged, but reading still goes on, so the test reports the reader's own
    // failure as well.
    FileReader *reader = NewMemoryReader(kPath, text.data(), text.size());
    EXPECT_TRUE(reader->open(reader));
    TraceFile *file = readWith(reader);
    FreeFileReader(reader);
    return file;
  }
  TraceFile *readDisk(const std::string &name) {
    std::string path = std::string(TINCTOR_TEST_DATA) + "/traces/" + name;
    FileReader *reader = NewFileReader(path.c_str());
    EXPECT_TRUE(reader->open(reader)) << path;
    TraceFile *file = readWith(reader);
    FreeFileReader(reader);
    return file;
  }
  TraceFile *readWith(FileReader *reader) {
    // The shared test is null for the first read. Later reads add their hits to the first file's
    // first test. Only successful results are kept for freeing.
    TraceFile *file = ReadTraceFile(reader, &reported_, sharedTest(), &countMode_);
    if (file) files_.push_back(file);
    return file;
  }
  ::Test *sharedTest() const { return files_.empty() ? nullptr : files_.front()->firstTest; }

  // The only part of the shared test.
  FilePart *onlyPart() {
    ::Test *test = sharedTest();
    // Returns null without a shared test, so callers assert on the result before using it.
    EXPECT_NE(test, nullptr);
    if (!test) return nullptr;
    EXPECT_NE(test->firstPart, nullptr);
    EXPECT_EQ(test->partCount, 1u);
    return test->firstPart;
  }

  // Owned by the fixture for the whole test and released in TearDown.
  StringPool *pool_ = nullptr;
  std::vector<TraceFile *> files_;
  // Execution errors from every read of the test collect here, newest first.
  ExecErrorEntry *reported_ = nullptr;
  // Count-mode state shared by all reads of one test, as the context's would be. Tests that need a
  // clean mode reset it themselves.
  CountModeState countMode_{};
};

// ---------------------------------------------------------------------------------------------
// Scanner

class TraceScannerTest : public TraceTest {
 protected:
  // The tokens of text, written "EI", "NL", "0xa1" (a number), "'abc'" (a string), "END".
  std::string scan(const std::string &text) {
    FileReader *reader = NewMemoryReader(kPath, text.data(), text.size());
    EXPECT_TRUE(reader->open(reader));
    // The reset binds the scanner to this reader and clears its error count, which the overflow
    // test below depends on.
    ResetTraceScanner(reader);
    std::string out;
    // The guard ends the loop even if no end-of-input token ever comes.
    for (int guard = 0; guard < 1000000; ++guard) {
      int token = NextTraceToken();
      if (!out.empty()) out += ' ';
      if (token == TRACE_NUMBER) {
        char number[16];
        std::snprintf(number, sizeof number, "0x%x", TraceNumber());
        out += number;
      } else if (token == TRACE_STRING) {
        // A string token without text is written as ''.
        out.append("'").append(TraceString() ? TraceString()->text : "").append("'");
      } else if (token == TRACE_NEWLINE) {
        out += "NL";
      } else {
        // Other tokens print their scanner name, for example "end of input".
        out += TraceTokenName(token);
      }
      if (token == TRACE_END) break;
    }
    // The line is read before the scanner is released.
    lastLine_ = TraceLine();
    ReleaseTraceScanner();
    FreeFileReader(reader);
    return out;
  }
  uint32_t lastLine_ = 0;
};

// Digits are read least significant first, so "1A" is 0xa1 and "DC12" is one number 0x21cd. In
// "FT5C" the letters form the FT code, and 5C follows as 0xc5.
TEST_F(TraceScannerTest, TokensOfTable) {
  struct Case {
    std::string input;
    const char *tokens;
    std::vector<std::string> messages;
  } cases[] = {
      {"1A\n", "0xa1 NL end of input", {}},
      {"01\n", "0x10 NL end of input", {}},
      {"A", "0xa end of input", {}},
      {"FFFFFFFF\n", "0xffffffff NL end of input", {}},
      {"00000000\n", "0x0 NL end of input", {}},
      // DC directly followed by digits is one number; with a blank it is the code.
      {"DC12\n", "0x21cd NL end of input", {}},
      {"DC 12\n", "DC 0x21 NL end of input", {}},
      {"FT5C\n", "FT 0xc5 NL end of input", {}},
      {"EI7\n", "EI 0x7 NL end of input", {}},
      {"CO\nCA\nB7\n", "CO NL 0xac NL 0x7b NL end of input", {}},
      {"NT\nDT\nTP\nTA\nTB\nTE\n", "NT NL DT NL TP NL TA NL TB NL TE NL end of input", {}},
      // Codes only at a line start: after a blank, a code, a carriage return or a bad character
      // the letters are numbers or bad characters.
      {"  NT\n", "NL end of input", {badCharacterMessage("N", 1), badCharacterMessage("T", 1)}},
      {" DC 1\n", "0xcd 0x1 NL end of input", {}},
      {"NTNT\n", "NT NL end of input", {badCharacterMessage("N", 1), badCharacterMessage("T", 1)}},
      {"\rNT 1\n",
       "0x1 NL end of input",
       {badCharacterMessage("N", 1), badCharacterMessage("T", 1)}},
      {"\tEI 1\n", "0xe 0x1 NL end of input", {badCharacterMessage("I", 1)}},
      {"X\nFT 1\n", "NL FT 0x1 NL end of input", {badCharacterMessage("X", 1)}},
      // A carriage return alone separates tokens; CR LF is one newline.
      {"1\r2\r\n3\n", "0x1 0x2 NL 0x3 NL end of input", {}},
      {"\r\n\r\nNT\r\n", "NL NL NT NL end of input", {}},
      {"\"abc\" \"\"\"x y\"\n", "'abc' '' 'x y' NL end of input", {}},
      // An unterminated string: the quote is a bad character, the rest is scanned as text.
      {"\"abc\n", "0xcba NL end of input", {badCharacterMessage("\"", 1)}},
      {std::string("NT\0\n", 4), "NT NL end of input", {badCharacterMessage("\\0", 1)}},
      {"\t\n\n\x80", "NL NL end of input", {badCharacterMessage("\\x80", 3)}},
      {"", "end of input", {}},
  };
  for (const Case &c : cases) {
    // Each case starts with no messages, so each message list belongs to one input.
    gMessages.clear();
    EXPECT_EQ(scan(c.input), c.tokens) << c.input;
    EXPECT_EQ(gMessages, c.messages) << c.input;
  }
}

TEST_F(TraceScannerTest, CountsLinesWithCrLfAndAfterEachLineFeed) {
  EXPECT_EQ(scan("NT\r\nCO\n\r\nFT\r1\r\r\n"), "NT NL CO NL NL FT 0x1 NL end of input");
  EXPECT_EQ(lastLine_, 5u);
  EXPECT_EQ(scan("1\n2\n\nX"), "0x1 NL 0x2 NL NL end of input");
  EXPECT_EQ(gMessages.back(), badCharacterMessage("X", 4));
}

TEST_F(TraceScannerTest, TokensLongerThanTheBufferAndManyRefills) {
  std::string name(40000, 'n');
  std::string text = "NT \"" + name + "\"" + std::string(50000, ' ') + "1\n";
  for (int i = 0; i < 3000; ++i) text += "TP " + traceHex(i) + "\n";
  std::string tokens = scan(text);
  std::string expected = "NT '" + name + "' 0x1 NL";
  for (int i = 0; i < 3000; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, " TP 0x%x NL", i);
    expected += number;
  }
  EXPECT_EQ(tokens, expected + " end of input");
  EXPECT_EQ(lastLine_, 3002u);
  EXPECT_TRUE(gMessages.empty());
}

// Conversions go through the scanner's own counter and message path. "fFeE" reversed is 0xEeFf.
// Nine digits overflow 32 bits and bring two messages.
TEST_F(TraceScannerTest, ConvertsNumbersLeastSignificantDigitFirst) {
  struct Case {
    const char *digits;
    bool ok;
    uint32_t value;
    std::vector<std::string> messages;
  } cases[] = {
      {"1A", true, 0xA1, {}},
      {"01", true, 0x10, {}},
      {"a", true, 0xA, {}},
      {"fFeE", true, 0xEeFf, {}},
      {"12345678", true, 0x87654321, {}},
      {"FFFFFFFF", true, 0xFFFFFFFF, {}},
      {"00000000", true, 0, {}},
      {"000000000",
       false,
       0,
       {"VEZODI_MSG_LEXICAL_ERROR|bad trace file:|Number overflow while reading file|[p.tio:1]",
        "VEZODI_MSG_LEXICAL_ERROR|Maybe this Coverage Trace file has been generated using an "
        "older version of the Vantrel||"}},
      {"1G",
       false,
       0,
       {"VEZODI_MSG_LEXICAL_ERROR|bad trace file:|Bad hexadecimal number while reading "
        "file|[p.tio:1]"}},
      {nullptr,
       false,
       0,
       {"VEZODI_MSG_LEXICAL_ERROR|bad trace file:|Null pointer for value while reading "
        "file|[p.tio:1]"}},
  };
  // An empty memory reader is bound only so the scanner has an error count and a line for its
  // messages.
  FileReader *reader = NewMemoryReader(kPath, "", 0);
  ResetTraceScanner(reader);
  int errors = 0;
  for (const Case &c : cases) {
    gMessages.clear();
    // The preset value is checked only on success; a failed conversion may leave it as it is.
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(ConvertTraceNumber(c.digits, "p.tio", &value), c.ok) << c.digits;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.digits;
    }
    errors += c.ok ? 0 : 1;
    // There is no reset between cases, so each failing conversion raises the count by one.
    EXPECT_EQ(TraceErrorCount(), errors) << c.digits;
    EXPECT_EQ(gMessages, c.messages) << c.digits;
  }
  ReleaseTraceScanner();
  FreeFileReader(reader);
}

TEST_F(TraceScannerTest, OverflowEndsTheInputAndAResetClearsTheErrorCount) {
  // The nine-digit number overflows. Everything after it is dropped, and the input ends with the
  // error count at 1.
  EXPECT_EQ(scan("1 123456789 2\n"), "0x1 end of input");
  EXPECT_EQ(gMessages.size(), 2u);
  EXPECT_EQ(TraceErrorCount(), 1);
  EXPECT_EQ(scan("1\n"), "0x1 NL end of input");
  EXPECT_EQ(TraceErrorCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Syntax messages

TEST_F(TraceTest, EverySyntaxErrorStopsTheFileWithItsMessageAndLine) {
  struct Case {
    const char *input;
    const char *text;
    unsigned line;
  } cases[] = {
      {"FT 1\nDC 1\n", "No current test", 1},
      {"TB 1\n", "no current test", 1},
      {"NT\nTB 1\n", "no current file-part", 2},
      {"NT\nFT 1\nDC 1\nTP 1\nNT\nTB 1\n", "no current file-part", 6},
      {"NT\nFT 1\nDC 1\nTB 1 2\n", "waiting for new-line instead of number after T*", 4},
      {"NT\nFT 1\nDC 1\nTB 1", "waiting for new-line after T*", 4},
      {"NT\nFT 1\nDC 1\nTB 1 \"s\"\n", "waiting for new-line after T*", 4},
      {"NT\nCO\nFT 1\nDC 1\nTB 1 2 3\n", "waiting for new-line after T*", 5},
      {"NT\nFT 1\nDC 1\nTE\n", "waiting for number after T*", 5},
      {"NT\nFT 1\nDC 1\nTA 00000008\n", "point index too large", 4},
      {"NT\nFT 1\nDC 1\nTP FFFFFFFF\n", "point index too large", 4},
      {"NT\nDT\n", "bad DT line", 3},
      {"NT\nDT \"d\" 1\n", "waiting for new-line after DT", 2},
      {"DT \"d\"\n", "unknown construction", 1},
      {"NT\n5\n", "unknown construction", 2},
      {"NT\n\"s\"\n", "unknown construction", 2},
      {"NT\nCO\nDT 1\n", "unknown construction", 3},
      {"NT\nCO\nCO\n", "unknown construction", 3},
      {"NT\nFT 1\nDC 1\nDC 2\n", "unknown construction", 4},
      {"NT 1 2 3\n", "waiting for new-line after NT", 1},
      {"NT 1 \"s\"\n", "waiting for new-line after NT", 1},
      {"NT \"a\" \"b\"\n", "waiting for new-line after NT", 1},
      {"NT\nCO 1\n", "waiting for new-line after CO", 2},
      {"EI\n", "waiting for number after EI", 2},
      {"EI 1 2\n", "waiting for new-line after EI", 1},
      {"NT\nFT\n", "waiting for number after FT", 3},
      {"NT\nFT 1 2\n", "waiting for new-line after FT", 2},
      {"NT\nFT 1\nTP 1\n", "waiting for DC after FT", 3},
      {"NT\nFT 1\n\nDC 1\n", "waiting for DC after FT", 4},
      {"NT\nFT 1\nDC\n", "waiting for number after DC", 4},
      {"NT\nFT 1\nDC 1 2\n", "waiting for new-line after DC", 3},
      {"NT\r\nFT 1\r\nDC 1\r\nTB\r\n", "waiting for number after T*", 5},
  };
  for (const Case &c : cases) {
    gMessages.clear();
    // Count mode is reset so no case sees the header of an earlier one.
    countMode_ = {};
    EXPECT_EQ(read(c.input), nullptr) << c.input;
    EXPECT_EQ(gMessages, std::vector<std::string>{syntaxMessage(c.text, c.line)}) << c.input;
    EXPECT_EQ(TraceErrorCount(), 1) << c.input;
  }
}

TEST_F(TraceTest, AcceptsEveryFormOfTheTestHeader) {
  const char *headers[] = {
      "NT\n",     "NT \"name\"\n",     "NT \"name\" 1\n", "NT \"name\" 1 2\n",
      "NT 1 2\n", "NT\nDT \"2024\"\n", "NT\nDT 7\n",      "NT \"n\"\nDT 7\nCO\n",
      "NT\nCO\n", "\n\nNT\n\n",
  };
  for (const char *header : headers) {
    gMessages.clear();
    countMode_ = {};
    // Each header must give "Test #1", and a DT line never sets the date.
    ResetTestCounter();
    TraceFile *file = read(std::string(header) + "FT 1\nDC 2\nTP 3\n");
    ASSERT_NE(file, nullptr) << header;
    EXPECT_TRUE(gMessages.empty()) << header;
    ASSERT_NE(file->firstTest, nullptr);
    EXPECT_STREQ(EntryText(file->firstTest->name), "Test #1");
    EXPECT_EQ(file->firstTest->date, nullptr);
    EXPECT_EQ(HitEntry(file->firstTest->firstPart, HIT_TP, 3), 1u) << header;
    // The file is freed and dropped from files_, so the next header is read without a shared test.
    FreeTraceFile(file);
    files_.clear();
  }
}

TEST_F(TraceTest, LexicalErrorInANumberFailsTheFile) {
  // The overflow is reported as a lexical error pair, and the EI record then fails for lack of a
  // number.
  EXPECT_EQ(read("EI 000000000\n"), nullptr);
  EXPECT_EQ(gMessages,
            (std::vector<std::string>{
                "VEZODI_MSG_LEXICAL_ERROR|bad trace file:|Number overflow while reading "
                "file|[t.tio:1]",
                "VEZODI_MSG_LEXICAL_ERROR|Maybe this Coverage Trace file has been generated using "
                "an older version of the Vantrel||",
                syntaxMessage("waiting for number after EI", 1)}));
  // An overflow where a record may begin ends the input with the error count raised: the file
  // fails without a syntax message.
  gMessages.clear();
  EXPECT_EQ(read("NT\nFT 1\nDC 1\nTP 1\n123456789\n"), nullptr);
  EXPECT_EQ(gMessages.size(), 2u);
}

TEST_F(TraceTest, BadCharactersAreReportedButDoNotFailTheFile) {
  // The unterminated quote, the indented NT and the '?' are each reported, but the records still
  // load.
  TraceFile *file = read("NT \"abc\n  NT\nFT 1\nDC 1\nTP 1 ?\n");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(gMessages,
            (std::vector<std::string>{badCharacterMessage("\"", 1), badCharacterMessage("N", 2),
                                      badCharacterMessage("T", 2), badCharacterMessage("?", 5)}));
}

TEST_F(TraceTest, FileWithoutFinalNewLine) {
  // A disk reader names messages by the full path, unlike the memory reader's kPath.
  EXPECT_EQ(readDisk("no_final_newline.tio"), nullptr);
  std::string path = std::string(TINCTOR_TEST_DATA) + "/traces/no_final_newline.tio";
  std::string expected =
      "VEZODI_MSG_SYNTAX_ERROR|bad trace file:|waiting for new-line after T*|[" + path + ":5]";
  EXPECT_EQ(gMessages, std::vector<std::string>{expected});
}

// ---------------------------------------------------------------------------------------------
// Records, counts and flags

TEST_F(TraceTest, ReadsACountOrientedTest) {
  // Values come from the example file. TB's highest index, 161, makes its array 176 entries long.
  // Reading at or past the size gives 0.
  TraceFile *file = readDisk("example.tio");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(gMessages.empty());
  ::Test *test = file->firstTest;
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test->next, nullptr);
  EXPECT_EQ(test->traceFile, file);
  EXPECT_STREQ(EntryText(test->name), "Test #1");
  EXPECT_EQ(test->name, Intern("Test #1"));
  FilePart *part = onlyPart();
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->ft, 0xC5u);
  EXPECT_EQ(part->dc, 0x10u);
  EXPECT_EQ(part->drik, nullptr);
  EXPECT_EQ(part->countOriented, 1);
  EXPECT_EQ(HitArraySize(part, HIT_TP), 16u);
  EXPECT_EQ(HitArraySize(part, HIT_TA), 0u);
  EXPECT_EQ(HitArraySize(part, HIT_TB), 176u);
  EXPECT_EQ(HitArraySize(part, HIT_TE), 0u);
  EXPECT_EQ(HitEntry(part, HIT_TP, 0), 4u);
  EXPECT_EQ(HitEntry(part, HIT_TB, 3), 2u);
  EXPECT_EQ(HitEntry(part, HIT_TB, 161), 1u);
  EXPECT_EQ(HitEntry(part, HIT_TB, 160), 0u);
  EXPECT_EQ(HitEntry(part, HIT_TB, 176), 0u);
  EXPECT_EQ(HitEntry(part, HIT_TA, 0), 0u);
  // The file fixed count mode as counting. With no second mode met, nothing was reported.
  EXPECT_EQ(countMode_.known, 1);
  EXPECT_EQ(countMode_.countOriented, 1);
  EXPECT_EQ(countMode_.reported, 0);
}

TEST_F(TraceTest, ReadsCrLfLinesAsFlags) {
  // TA index 16 needs a second block of 16, so the array is 32 entries long.
  ASSERT_NE(readDisk("crlf.tio"), nullptr);
  EXPECT_TRUE(gMessages.empty());
  FilePart *part = onlyPart();
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->countOriented, 0);
  EXPECT_EQ(HitArraySize(part, HIT_TA), 32u);
  EXPECT_EQ(HitEntry(part, HIT_TA, 3), 1u);
  EXPECT_EQ(HitEntry(part, HIT_TA, 16), 1u);
  EXPECT_EQ(HitEntry(part, HIT_TA, 4), 0u);
  EXPECT_EQ(HitEntry(part, HIT_TE, 1), 1u);
  EXPECT_EQ(HitArraySize(part, HIT_TE), 16u);
}

// In "counts add up", TP 1 gets 2 + 3 = 5, and TP 3 with count 0 stays 0. In "header without CO
// converts", counts 3, 0 and 1 at entries 0, 2 and 3 become 1, 0 and 1 before TP 5 sets a flag.
TEST_F(TraceTest, CountsAndFlagsDependOnTheHeaderAndThePart) {
  struct Case {
    const char *name;
    const char *input;
    uint8_t countOriented;
    std::vector<uint32_t> tp;  // entries 0.. of TP
    bool noMoreCount;
  } cases[] = {
      {"flags", "NT\nFT 1\nDC 1\nTP 1\nTP 1\nTP 3\n", 0, {0, 1, 0, 1}, false},
      {"counts add up", "NT\nCO\nFT 1\nDC 1\nTP 1 2\nTP 1 3\nTP 3 0\n", 1, {0, 5, 0, 0}, false},
      // A later header without CO turns the part to flags: 0 stays 0, other counts become 1.
      {"header without CO converts",
       "NT\nCO\nFT 1\nDC 1\nTP 0 3\nTP 2 0\nTP 3 1\nNT\nFT 1\nDC 1\nTP 5\n",
       0,
       {1, 0, 0, 1, 0, 1},
       true},
      // A hit without a count in a counting part turns the whole part to flags at once; counts
      // given later are still allowed by the header but set flags.
      {"hit without count converts",
       "NT\nCO\nFT 1\nDC 1\nTP 1 7\nTP 2\nTP 3 9\n",
       0,
       {0, 1, 1, 1},
       false},
      // A part that holds flags keeps them under a counting header.
      {"flags stay flags",
       "NT\nFT 1\nDC 1\nTP 1\nNT\nCO\nFT 1\nDC 1\nTP 2 5\n",
       0,
       {0, 1, 1},
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gMessages.clear();
    countMode_ = {};
    // Earlier files are freed so every case reads without a shared test.
    for (TraceFile *file : files_) FreeTraceFile(file);
    files_.clear();
    ASSERT_NE(read(c.input), nullptr);
    FilePart *part = onlyPart();
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->countOriented, c.countOriented);
    // The highest TP index in every case is below 16, so the array is always one block.
    EXPECT_EQ(HitArraySize(part, HIT_TP), 16u);
    for (uint32_t i = 0; i < 16; ++i)
      EXPECT_EQ(HitEntry(part, HIT_TP, i), i < c.tp.size() ? c.tp[i] : 0u) << "entry " << i;
    // Only a second header that differs from the first on CO sends the single NO_MORE_COUNT
    // notice.
    EXPECT_EQ(gMessages, c.noMoreCount ? std::vector<std::string>{"VEZODI_MSG_NO_MORE_COUNT"}
                                       : std::vector<std::string>{});
    EXPECT_EQ(countMode_.reported, c.noMoreCount ? 1 : 0);
  }
}

TEST_F(TraceTest, CountsSaturate) {
  // Digits are least significant first. "EFFFFFFF" is 0xFFFFFFFE and adding 5 stops at 0xFFFFFFFF,
  // which adding 1 cannot raise. "FFFFFFF7" is 0x7FFFFFFF, and 1 more gives 0x80000000.
  ASSERT_NE(read("NT\nCO\nFT 1\nDC 1\nTE 0 EFFFFFFF\nTE 0 5\nTE 1 FFFFFFFF\nTE 1 1\n"
                 "TE 2 FFFFFFF7\nTE 2 1\n"),
            nullptr);
  FilePart *part = onlyPart();
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(HitEntry(part, HIT_TE, 0), 0xFFFFFFFFu);
  EXPECT_EQ(HitEntry(part, HIT_TE, 1), 0xFFFFFFFFu);
  EXPECT_EQ(HitEntry(part, HIT_TE, 2), 0x80000000u);
}

// The size is (highest index / 16 + 1) * 16. For example, 161 gives 176 and 1000000 gives 1000016,
// in both flag and count mode.
TEST_F(TraceTest, ArraysGrowToTheMultipleOf16AboveTheHighestIndex) {
  struct Case {
    std::vector<uint32_t> indexes;
    uint32_t size;
  } cases[] = {
      {{0}, 16},     {{15}, 16},   {{16}, 32},          {{15, 16}, 32},
      {{31, 3}, 32}, {{161}, 176}, {{100, 2, 40}, 112}, {{1000000}, 1000016},
  };
  for (const Case &c : cases) {
    for (bool counts : {false, true}) {
      std::string text = counts ? "NT\nCO\nFT 1\nDC 1\n" : "NT\nFT 1\nDC 1\n";
      for (uint32_t index : c.indexes) text += "TB " + traceHex(index) + (counts ? " 2\n" : "\n");
      for (TraceFile *file : files_) FreeTraceFile(file);
      files_.clear();
      ASSERT_NE(read(text), nullptr) << text;
      FilePart *part = onlyPart();
      ASSERT_NE(part, nullptr);
      EXPECT_EQ(HitArraySize(part, HIT_TB), c.size) << text;
      // Capacity may exceed the size; only the size follows the highest index.
      EXPECT_GE(part->hits[HIT_TB].capacity, c.size);
      uint32_t reached = 0;
      // Only the listed indexes are nonzero, so growth must zero the new entries.
      for (uint32_t i = 0; i < c.size; ++i) reached += HitEntry(part, HIT_TB, i) != 0;
      EXPECT_EQ(reached, c.indexes.size()) << text;
      for (uint32_t index : c.indexes) EXPECT_EQ(HitEntry(part, HIT_TB, index), counts ? 2u : 1u);
    }
  }
}

TEST_F(TraceTest, GrowingArraysKeepEveryEntryAndDoNotReallocateEach16) {
  FilePart part{};
  part.countOriented = 1;
  uint32_t reallocations = 0;
  const void *data = nullptr;
  for (uint32_t i = 0; i < 100000; ++i) {
    AddHitCount(&part, HIT_TA, i, i + 1);
    // A change of data pointer counts one reallocation.
    if (part.hits[HIT_TA].data != data) {
      ++reallocations;
      data = part.hits[HIT_TA].data;
    }
    ASSERT_EQ(HitArraySize(&part, HIT_TA), (i / 16 + 1) * 16);
  }
  // Geometric growth: a few dozen reallocations, not one per 16 entries (6250).
  EXPECT_LE(reallocations, 30u);
  for (uint32_t i = 0; i < 100000; ++i) ASSERT_EQ(HitEntry(&part, HIT_TA, i), i + 1);
  // Every count is at least 1, so each becomes flag 1. Sizes stay the same, and the untouched TP
  // array stays empty.
  ConvertPartToFlags(&part);
  EXPECT_EQ(part.countOriented, 0);
  EXPECT_EQ(HitArraySize(&part, HIT_TA), 100000u);
  EXPECT_EQ(HitArraySize(&part, HIT_TP), 0u);
  for (uint32_t i = 0; i < 100000; ++i) ASSERT_EQ(HitEntry(&part, HIT_TA, i), 1u);
  // Setting a flag far past the end grows the array to 200016, and the gap reads 0.
  SetHitFlag(&part, HIT_TA, 200000);
  EXPECT_EQ(HitArraySize(&part, HIT_TA), 200016u);
  EXPECT_EQ(HitEntry(&part, HIT_TA, 150000), 0u);
  EXPECT_EQ(HitEntry(&part, HIT_TA, 200000), 1u);
  // The part lives on the stack, so only its arrays are freed here.
  for (HitArray &array : part.hits) CheckedFree(array.data);
}

TEST_F(TraceTest, SameKeysAddressTheSamePartAndTheListKeepsFirstAppearance) {
  // Hits under the later header land in the same first test. Part (1,2) gets 2 + 5 + 1 = 8, and
  // part (3,2) is listed second because it appeared second.
  ASSERT_NE(read("NT\nCO\nFT 1\nDC 2\nTP 0 2\nFT 3\nDC 2\nTP 0 1\nFT 1\nDC 2\nTP 0 5\n"
                 "NT\nCO\nFT 1\nDC 2\nTP 0 1\n"),
            nullptr);
  ::Test *test = sharedTest();
  ASSERT_EQ(test->partCount, 2u);
  FilePart *first = test->firstPart;
  EXPECT_EQ(first->ft, 1u);
  EXPECT_EQ(first->dc, 2u);
  EXPECT_EQ(first->next->ft, 3u);
  EXPECT_EQ(first->next->next, nullptr);
  EXPECT_EQ(test->lastPart, first->next);
  EXPECT_EQ(HitEntry(first, HIT_TP, 0), 8u);
  EXPECT_EQ(HitEntry(first->next, HIT_TP, 0), 1u);
  EXPECT_EQ(FindFilePart(test, 1, 2), first);
  // FT and DC are a key pair, so the swapped pair (2,1) finds nothing.
  EXPECT_EQ(FindFilePart(test, 2, 1), nullptr);
}

TEST_F(TraceTest, ThousandsOfPartsAreFoundThroughTheIndex) {
  std::string text = "NT\n";
  // FT values are multiples of 0x10000 and share their low bits, while each (k % 50, k / 50) pair
  // is unique.
  const uint32_t parts = 5000;
  // Keys that share low bits and repeat each FT with many DCs.
  for (uint32_t k = 0; k < parts; ++k)
    text += "FT " + traceHex((k % 50) << 16) + "\nDC " + traceHex(k / 50) + "\nTP " +
            traceHex(k % 7) + "\n";
  // The TA pass revisits every third key, and it must reach the existing parts without creating
  // new ones.
  for (uint32_t k = 0; k < parts; k += 3)
    text += "FT " + traceHex((k % 50) << 16) + "\nDC " + traceHex(k / 50) + "\nTA 1\n";
  ASSERT_NE(read(text), nullptr);
  ::Test *test = sharedTest();
  ASSERT_EQ(test->partCount, parts);
  uint32_t k = 0;
  for (FilePart *p = test->firstPart; p; p = p->next, ++k) {
    ASSERT_EQ(p->ft, (k % 50) << 16);
    ASSERT_EQ(p->dc, k / 50);
    ASSERT_EQ(FindFilePart(test, p->ft, p->dc), p);
    EXPECT_EQ(HitEntry(p, HIT_TP, k % 7), 1u);
    EXPECT_EQ(HitEntry(p, HIT_TA, 1), k % 3 == 0 ? 1u : 0u);
  }
  EXPECT_EQ(k, parts);
  // k % 50 never reaches 50, so this key was never written.
  EXPECT_EQ(FindFilePart(test, 50 << 16, 0), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Execution errors, count mode, the shared test

TEST_F(TraceTest, FileOfOnlyExecutionErrorsLoadsNothingButKeepsItsEntries) {
  // Only EI records load no test and send no message, yet their entries stay in the reported list
  // under the file's path.
  EXPECT_EQ(readDisk("exec_errors.tio"), nullptr);
  EXPECT_TRUE(gMessages.empty());
  std::string path = std::string(TINCTOR_TEST_DATA) + "/traces/exec_errors.tio";
  std::vector<uint8_t> ids;
  for (ExecErrorEntry *e = reported_; e; e = e->next) {
    ids.push_back(e->id);
    EXPECT_EQ(e->name, Intern(path.c_str()));
  }
  // Newest first; only the low 8 bits of 0x321 are kept.
  EXPECT_EQ(ids, (std::vector<uint8_t>{0x21, 0xA1, 0x07}));
  // No test header was read, so count mode stays unknown.
  EXPECT_EQ(countMode_.known, 0);
}

TEST_F(TraceTest, ExecutionErrorsBeforeAFailureStay) {
  // The FT without a number fails the file after both EI records were kept, newest first.
  EXPECT_EQ(read("EI 5\nNT\nEI 6\nFT\n"), nullptr);
  ASSERT_NE(reported_, nullptr);
  EXPECT_EQ(reported_->id, 6);
  ASSERT_NE(reported_->next, nullptr);
  EXPECT_EQ(reported_->next->id, 5);
  EXPECT_EQ(reported_->next->name, Intern(kPath));
}

TEST_F(TraceTest, MixedCountModeIsToldOncePerContext) {
  // Both files mix CO and non-CO headers, but the notice is sent only once, since reported stays
  // set in the shared state.
  ASSERT_NE(read("NT\nCO\nNT\nNT\nCO\nNT\n"), nullptr);
  ASSERT_NE(read("NT\nNT\nCO\n"), nullptr);
  EXPECT_EQ(gMessages, std::vector<std::string>{"VEZODI_MSG_NO_MORE_COUNT"});
  EXPECT_EQ(countMode_.known, 1);
  EXPECT_EQ(countMode_.countOriented, 1);
  EXPECT_EQ(countMode_.reported, 1);
}

TEST_F(TraceTest, SecondTraceFileJoinsTheSharedTest) {
  TraceFile *first = read("NT \"first\"\nCO\nFT 1\nDC 1\nTP 1 3\n");
  ASSERT_NE(first, nullptr);
  ::Test *shared = first->firstTest;
  // Hits before the second file's first header count as a header without CO.
  TraceFile *second = read("FT 1\nDC 1\nTP 2\nNT \"second\"\nFT 2\nDC 2\nTB 0\nFT 1\nDC 1\nTP 4\n");
  ASSERT_NE(second, nullptr);
  // The second file's header started no test of its own, so its file lists no test.
  EXPECT_EQ(second->firstTest, nullptr);
  EXPECT_EQ(first->firstTest, shared);
  EXPECT_EQ(shared->next, nullptr);
  EXPECT_EQ(shared->traceFile, first);
  EXPECT_STREQ(EntryText(shared->name), "Test #1");
  ASSERT_EQ(shared->partCount, 2u);
  FilePart *part = FindFilePart(shared, 1, 1);
  ASSERT_EQ(part, shared->firstPart);
  EXPECT_EQ(part->countOriented, 0);
  for (uint32_t i : {1u, 2u, 4u}) EXPECT_EQ(HitEntry(part, HIT_TP, i), 1u) << i;
  EXPECT_EQ(HitEntry(FindFilePart(shared, 2, 2), HIT_TB, 0), 1u);
  EXPECT_EQ(gMessages, std::vector<std::string>{"VEZODI_MSG_NO_MORE_COUNT"});
  // A new test would have taken the next number.
  ::Test *probe = NewTest();
  EXPECT_STREQ(EntryText(probe->name), "Test #2");
  FreeTest(probe);
}

TEST_F(TraceTest, FailedSecondFileLeavesItsHitsInTheSharedTest) {
  ASSERT_NE(read("NT\nFT 1\nDC 1\nTP 1\n"), nullptr);
  // TB 1 with a count is refused under a flag header, but TP 2 and TA 0 were already added to the
  // shared test.
  EXPECT_EQ(read("NT\nFT 1\nDC 1\nTP 2\nFT 3\nDC 3\nTA 0\nTB 1 1\n"), nullptr);
  ::Test *shared = sharedTest();
  EXPECT_EQ(shared->partCount, 2u);
  EXPECT_EQ(HitEntry(FindFilePart(shared, 1, 1), HIT_TP, 2), 1u);
  EXPECT_EQ(HitEntry(FindFilePart(shared, 3, 3), HIT_TA, 0), 1u);
}

TEST_F(TraceTest, SecondFileBeforeItsFirstHeaderAllowsNoCount) {
  ASSERT_NE(read("NT\nCO\nFT 1\nDC 1\nTP 1 3\n"), nullptr);
  EXPECT_EQ(read("FT 2\nDC 2\nTP 1 3\n"), nullptr);
  EXPECT_EQ(gMessages, std::vector<std::string>{
                           syntaxMessage("waiting for new-line instead of number after T*", 3)});
  // The new part took the mode of a header without CO.
  EXPECT_EQ(FindFilePart(sharedTest(), 2, 2)->countOriented, 0);
}

TEST_F(TraceTest, FileWithoutTestHeaderFailsSilentlyWhenThereIsNoSharedTest) {
  // With no shared test, a file without a header returns null and sends no message.
  EXPECT_EQ(read("\n\n"), nullptr);
  EXPECT_EQ(read(""), nullptr);
  EXPECT_TRUE(gMessages.empty());
  // With a shared test, the same file loads and holds no test.
  ASSERT_NE(read("NT\n"), nullptr);
  TraceFile *empty = read("\n");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->firstTest, nullptr);
}

TEST_F(TraceTest, TestNamesFollowTheCounter) {
  ::Test *a = NewTest();
  ::Test *b = NewTest();
  EXPECT_STREQ(EntryText(a->name), "Test #1");
  EXPECT_STREQ(EntryText(b->name), "Test #2");
  ResetTestCounter();
  ::Test *c = NewTest();
  // After the reset, the next test gets number 1 again, and its name is the same pool entry as the
  // first test's.
  EXPECT_EQ(c->name, a->name);
  FreeTest(a);
  FreeTest(b);
  FreeTest(c);
  // Freeing null is accepted for both kinds.
  FreeTest(nullptr);
  FreeTraceFile(nullptr);
}

TEST_F(TraceTest, AFailedFileStillUsesUpATestNumber) {
  // The test made by a failing file is freed, but it took its number.
  EXPECT_EQ(read("NT\nFT\n"), nullptr);
  TraceFile *file = read("NT\n");
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(EntryText(file->firstTest->name), "Test #2");
}

using TraceDeathTest = TraceTest;

TEST_F(TraceDeathTest, NullArgumentsAreInternalErrors) {
  // A null reader, a null error list or a null count-mode state each ends the process with exit
  // code 7.
  EXPECT_EXIT(ReadTraceFile(nullptr, &reported_, nullptr, &countMode_),
              ::testing::ExitedWithCode(7), "");
  FileReader *reader = NewMemoryReader(kPath, "NT\n", 3);
  EXPECT_EXIT(ReadTraceFile(reader, nullptr, nullptr, &countMode_), ::testing::ExitedWithCode(7),
              "");
  EXPECT_EXIT(ReadTraceFile(reader, &reported_, nullptr, nullptr), ::testing::ExitedWithCode(7),
              "");
  FreeFileReader(reader);
}

}  // namespace
