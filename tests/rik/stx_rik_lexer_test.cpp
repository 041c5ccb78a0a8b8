// The FDC lexer on its own: token streams of each mode, values of strings and listing texts, the
// keyword table, line positions, lexical and internal errors, encodings and long input.
#include "stx_rik_lexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "alpha.h"
#include "message.h"
#include "stx_rik_tokens.h"
#include "support/messages.h"
#include "vezodi_io.h"

namespace {

using testing_support::captureMessage;
using testing_support::gMessages;
using testing_support::Message;

// For death tests: the message, id and arguments, on standard error.
int printMessage(int, const char *id, const char *const *args) {
  // The id and each argument go out joined by single blanks with no colon, so a death test can
  // match text such as "VEZODI_MSG_INTERNAL_ERROR Empty String" on standard error.
  std::fprintf(stderr, "%s", id);
  for (; *args; ++args) std::fprintf(stderr, " %s", *args);
  std::fputc('\n', stderr);
  return 1;
}

// Bytes with line ends, tabs and other controls made visible.
std::string visible(const char *bytes, size_t length) {
  // Used for token values and as the trace label of random inputs: "a\r\n\x01" becomes "a\r\n\x01"
  // with the escapes written out as text.
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    // The cast makes bytes above 0x7F compare as 0x80 to 0xFF rather than as negative chars, so
    // 0xE9 lands in the hex branch and prints as \xE9.
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c < 0x20 || c >= 0x7F) {
      // "\xFF" and its terminator take five bytes, so eight is enough; %02X gives the upper-case
      // digits the expected strings use, as in \xC3\xA9.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else
      out += static_cast<char>(c);
  }
  return out;
}

// Each test gets its own current pool and an empty message list, and lexer messages are captured
// through captureMessage. TearDown releases whatever scanner and reader the last start left in the
// fields.
class FdcLexerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NewStringPool(&pool_);
    SetCurrentPool(pool_);
    gMessages.clear();
    SetMessageCallback(captureMessage);
  }
  void TearDown() override {
    ReleaseFdcScanner(scanner_);
    FreeFileReader(reader_);
    SetMessageCallback(nullptr);
    FreeStringPool(pool_);
  }

  // Starts scanning input, read from memory as the file "t.fdc".
  void start(std::string input, uint32_t firstLine = 1) {
    // The old reader is freed before input_ is replaced, because the memory reader is given a
    // pointer into input_'s buffer. input_ then keeps the new bytes alive as long as reader_ uses
    // them.
    FreeFileReader(reader_);
    input_ = std::move(input);
    reader_ = NewMemoryReader("t.fdc", input_.data(), input_.size());
    // ASSERT_TRUE only returns from start, so a failed open still leaves the calling test running
    // with no new scanner.
    ASSERT_TRUE(reader_->open(reader_));
    // Every call starts a new scanner, so one test can scan several inputs in turn.
    ReleaseFdcScanner(scanner_);
    scanner_ = StartFdcScanner(reader_, firstLine);
  }

  // The next token, written as its name, with its value for the kinds that have one.
  std::string next() {
    // The value is zeroed, so a STRING, TEXT or LINE_END that sets no text shows as "null" rather
    // than a stale pointer.
    FdcTokenValue value{};
    int token = NextToken(scanner_, &value);
    // The kind is kept apart from the returned name so that scanAll can stop on FDC_END whatever
    // that token's name is.
    lastToken_ = token;
    switch (token) {
      case NUMBER:
        return "NUMBER(" + std::to_string(value.number) + ")";
      case STRING:
      case TEXT:
      case LINE_END:
        // Values are pool entries with a length and are shown through visible, so line ends, tabs
        // and non-ASCII bytes stay readable.
        return std::string(FdcTokenName(token)) + "<" +
               (value.text ? visible(value.text->text, value.text->length) : "null") + ">";
      default:
        return FdcTokenName(token);
    }
  }

  // Every token of input up to end of input (not shown), separated by blanks.
  std::string scanAll(std::string input, uint32_t firstLine = 1) {
    // Example: "@ RIK" gives "RIK_OPEN". Free text before an at sign gives no token at all, and
    // the end token itself is not written.
    start(std::move(input), firstLine);
    std::string out;
    // The first token is read before the first test, and each name is appended only after
    // lastToken_ has been checked, so FDC_END is never appended.
    for (std::string token = next(); lastToken_ != FDC_END; token = next())
      out += (out.empty() ? "" : " ") + token;
    return out;
  }

  StringPool *pool_ = nullptr;
  FileReader *reader_ = nullptr;
  FdcScanner *scanner_ = nullptr;
  std::string input_;
  // Starts as FDC_END so a test that never calls next sees the end kind.
  int lastToken_ = FDC_END;
};

using FdcLexerDeathTest = FdcLexerTest;

// what labels the trace; tokens is the expected scanAll result, blank-separated, with an empty
// text meaning no token.
struct StreamCase {
  const char *what;
  const char *input;
  const char *tokens;
};

// Column rule used by the tab cases: tabs fill to the next multiple of eight, and only listing
// characters count. In "@abc@ @a\tb@", abc leaves column 3, a makes 4, the tab fills 4 blanks to
// 8. Numbers wrap modulo 2^32: 12345678901 - 2*4294967296 = 3755744309.
const StreamCase kStreams[] = {
    {"no at sign", "free text\nmore text\n", ""},
    {"blank before RIK", "@ RIK", "RIK_OPEN"},
    {"blanks and tabs before RIK", "@\t \tRIK", "RIK_OPEN"},
    {"lower-case rik does not open", "@rik NODE\n", ""},
    {"RIX does not open", "@RIX NODE\n", ""},
    {"lone R does not open", "@R NODE\n", ""},
    {"R then at sign: scanning goes on outside", "@R@RIK NODE", "RIK_OPEN NODE"},
    {"line end between at sign and RIK", "@ \nRIK NODE\n", ""},
    {"RIK is no keyword among clauses", "@RIK RIK", "RIK_OPEN IDENTIFIER"},
    {"NODE before a digit", "@RIK NODE1 Node", "RIK_OPEN NODE NUMBER(1) IDENTIFIER"},
    {"words take letters, underscore, hyphen and slash", "@RIK -ALT/ALT TASK_TYPE-X",
     "RIK_OPEN IDENTIFIER IDENTIFIER"},
    {"punctuation", "@RIK =,+|&()!", "RIK_OPEN = , + | & ( ) !"},
    {"clauses span lines", "@RIK TOKEN\r\n =\n\"k\"", "RIK_OPEN TOKEN = STRING<k>"},
    {"/RIK then clauses: only the listing line end leaves",
     "@RIK /RIK NODE 1\n@text@ SRC\n@x\nNODE 2\n",
     "RIK_OPEN /RIK NODE NUMBER(1) TEXT<text> SRC TEXT<x> LINE_END<\\n>"},
    {"a second statement after the first", "@RIK /RIK@\r\n@RIK 7",
     "RIK_OPEN /RIK LINE_END<\\n> RIK_OPEN NUMBER(7)"},
    {"@@ in a text is one at sign", "@RIK @ab@@c@ NODE", "RIK_OPEN TEXT<ab@c> NODE"},
    {"three at signs: a text of one, then back to clauses", "@RIK @@@@ NODE",
     "RIK_OPEN TEXT<@> NODE"},
    {"four at signs: a text of two", "@RIK @@@@@@ NODE", "RIK_OPEN TEXT<@@> NODE"},
    {"text after @@ run", "@RIK @x@@@ NODE", "RIK_OPEN TEXT<x@> NODE"},
    {"tab from column 3", "@RIK @abc@ @a\tb@", "RIK_OPEN TEXT<abc> TEXT<a    b>"},
    {"line end with two tabs", "@RIK @x\n\t\ty@",
     "RIK_OPEN TEXT<x> LINE_END<\\n                > TEXT<y>"},
    {"line end after CR keeps blanks, drops the CR", "@RIK @x\r\n  \ty@",
     "RIK_OPEN TEXT<x> LINE_END<\\n        > TEXT<y>"},
    {"tabs count from the indentation", "@RIK @\n   a\tb@",
     "RIK_OPEN LINE_END<\\n   > TEXT<a    b>"},
    {"@@ counts two columns", "@RIK @@@\tb@", "RIK_OPEN TEXT<@      b>"},
    {"lone CR inside a listing is skipped", "@RIK @a\rb@", "RIK_OPEN TEXT<a> TEXT<b>"},
    {"backslash-quote inside a string", "@RIK \"a\\\"b\"", "RIK_OPEN STRING<a\"b>"},
    {"backslash before the closing quote stays", "@RIK \"ab\\\" NODE",
     "RIK_OPEN STRING<ab\\> NODE"},
    {"longest string wins", "@RIK \"a\\\"b\" \"c\"", "RIK_OPEN STRING<a\"b> STRING<c>"},
    {"other backslashes stay", "@RIK \"a\\\\\"b\" \"a\\b\"",
     "RIK_OPEN STRING<a\\\"b> STRING<a\\b>"},
    {"eleven digits wrap", "@RIK 12345678901 4294967296 4294967295 007",
     "RIK_OPEN NUMBER(3755744309) NUMBER(0) NUMBER(4294967295) NUMBER(7)"},
    {"listing text between at signs keeps its blanks", "@RIK @ a @ 1",
     "RIK_OPEN TEXT< a > NUMBER(1)"},
};

// All cases share one fixture, since start restarts the scanner; no case may produce a message.
TEST_F(FdcLexerTest, TokenStreams) {
  for (const StreamCase &c : kStreams) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(scanAll(c.input), c.tokens);
  }
  EXPECT_TRUE(gMessages.empty());
}

// Example "@RIK @a@@b@": a, then "@@" counting two columns, then b, gives 4. In "@RIK @\t\n" the
// line end after the tab resets the column to 0.
TEST_F(FdcLexerTest, ColumnAfterTabAndLineEnd) {
  struct Case {
    const char *input;
    int tokens;  // tokens to read after RIK_OPEN
    int column;
  } cases[] = {
      {"@RIK @abc@", 1, 3},  {"@RIK @abc@ @a\tb@", 2, 9}, {"@RIK @x\n\t\t", 2, 16},
      {"@RIK @x\n  ", 2, 2}, {"@RIK @a@@b@", 1, 4},       {"@RIK @\t\n", 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    start(c.input);
    ASSERT_EQ(next(), "RIK_OPEN");
    for (int i = 0; i < c.tokens; ++i) next();
    EXPECT_EQ(CurrentFdcColumn(scanner_), c.column);
  }
}

TEST_F(FdcLexerTest, EveryKeywordAndNoNearMiss) {
  // In the order of their tokens: by length, then byte order.
  const char *keywords[] = {"ID",
                            "NO",
                            "TA",
                            "TB",
                            "TE",
                            "TP",
                            "VG",
                            "ALT",
                            "DIR",
                            "SRC",
                            "SUM",
                            "-ALT",
                            "/ALT",
                            "/RIK",
                            "DATE",
                            "FILE",
                            "HALS",
                            "INST",
                            "JUMP",
                            "LINK",
                            "MARK",
                            "NAME",
                            "NODE",
                            "SUMS",
                            "TASK",
                            "TYPE",
                            "/JUMP",
                            "/NODE",
                            "CLASS",
                            "LABEL",
                            "LINES",
                            "POPUP",
                            "START",
                            "STATE",
                            "TOKEN",
                            "-POPUP",
                            "/POPUP",
                            "BRANCH",
                            "ERRORS",
                            "METHOD",
                            "/BRANCH",
                            "BITCOND",
                            "CAPSULE",
                            "COMMENT",
                            "DECLARE",
                            "PACKAGE",
                            "/COMMENT",
                            "CHECKSUM",
                            "DECISION",
                            "ENCODING",
                            "FUNCTION",
                            "SHORTCUT",
                            "/DECISION",
                            "PROCEDURE",
                            "PROTECTED",
                            "TASK_TYPE",
                            "DESTRUCTOR",
                            "ENTRY_BODY",
                            "ENTRY_DECL",
                            "TRANSITION",
                            "CONSTRUCTOR",
                            "PACKAGE_GEN",
                            "TASK_OBJECT",
                            "UNREACHABLE",
                            "CHOICE_POINT",
                            "FUNCTION_GEN",
                            "PACKAGE_INST",
                            "PACKAGE_SPEC",
                            "FUNCTION_DECL",
                            "FUNCTION_INST",
                            "PROCEDURE_GEN",
                            "PROCEDURE_DECL",
                            "PROCEDURE_INST",
                            "PROTECTED_TYPE",
                            "PROTECTED_OBJECT"};
  // The count check keeps the array and the loop bound of 75 in step.
  ASSERT_EQ(sizeof keywords / sizeof keywords[0], 75u);
  std::string all = "@RIK";
  for (const char *k : keywords) all += std::string(" ") + k;
  start(all);
  // A null value pointer is accepted when only the kind is wanted.
  ASSERT_EQ(NextToken(scanner_, nullptr), RIK_OPEN);
  for (int i = 0; i < 75; ++i) {
    // Keyword tokens are consecutive from FDC_FIRST_KEYWORD in the array's order, so position i
    // must give FDC_FIRST_KEYWORD + i.
    EXPECT_EQ(NextToken(scanner_, nullptr), FDC_FIRST_KEYWORD + i) << keywords[i];
    EXPECT_STREQ(CurrentTokenText(scanner_), keywords[i]);
    EXPECT_STREQ(FdcTokenName(FDC_FIRST_KEYWORD + i), keywords[i]);
  }
  EXPECT_EQ(NextToken(scanner_, nullptr), FDC_END);

  // Case changes, one character too few or too many, unknown words of a keyword length and lone
  // word characters must all fall back to IDENTIFIER.
  const char *nearMisses[] = {
      "I",
      "node",
      "Node",
      "NODES",
      "NOD",
      "/RIKS",
      "RIK",
      "-alt",
      "AL",
      "IDX",
      "AAA",
      "ZZZZ",
      "-",
      "/",
      "_",
      "SUM_",
      "PROTECTED_OBJECTS",
      "PROTECTED_OBJEC",
      "PROCEDURE_INSTX",
      "DECISION-",
      "TASK_TYPES",
      "ABCDEFGHIJKLMNO",  // length 15: no keyword of that length
  };
  for (const char *word : nearMisses) {
    SCOPED_TRACE(word);
    EXPECT_EQ(scanAll(std::string("@RIK ") + word), "RIK_OPEN IDENTIFIER");
    // The table lookup takes a pointer and a length, so it is checked directly as well as through
    // the scanner.
    EXPECT_EQ(FdcKeywordToken(word, std::char_traits<char>::length(word)), IDENTIFIER);
  }
}

TEST_F(FdcLexerTest, LexicalErrorsNameTheCharacterAndItsLine) {
  // Printable ASCII is named as itself; a control byte, DEL or a byte above 0x7F as \xHH, a
  // zero byte as \0, so that the message stays valid text whatever the file's encoding.
  EXPECT_EQ(scanAll(std::string("head\n@RIK\nNODE # \\ 1\n\"open\r\x01\x7F\xE9\xFF") +
                        std::string(1, '\0') + "@x@",
                    2),
            "RIK_OPEN NODE NUMBER(1) IDENTIFIER TEXT<x>");
  // Each bad byte gives one message and scanning goes on: after the lone quote, "open" still scans
  // as an IDENTIFIER, and the final "@x@" still gives TEXT<x>. The carriage return is reported
  // here because no line feed follows it.
  const std::vector<Message> expected = {
      {2, "VEZODI_MSG_LEXICAL_ERROR", {"#", "[t.fdc:4]", ""}},
      {2, "VEZODI_MSG_LEXICAL_ERROR", {"\\", "[t.fdc:4]", ""}},
      {2, "VEZODI_MSG_LEXICAL_ERROR", {"\"", "[t.fdc:5]", ""}},
      {2, "VEZODI_MSG_LEXICAL_ERROR", {"\\x0D", "[t.fdc:5]", ""}},
      {2, "VEZODI_MSG_LEXICAL_ERROR", {"\\x01", "[t.fdc:5]", ""}},
      {2, "VEZODI_MSG_LEXICAL_ERROR", {"\\x7F", "[t.fdc:5]", ""}},
      {2, "VEZODI_MSG_LEXICAL_ERROR", {"\\xE9", "[t.fdc:5]", ""}},
      {2, "VEZODI_MSG_LEXICAL_ERROR", {"\\xFF", "[t.fdc:5]", ""}},
      {2, "VEZODI_MSG_LEXICAL_ERROR", {"\\0", "[t.fdc:5]", ""}},
  };
  // Messages compare in order, with severity 2 and an empty third argument each time.
  EXPECT_EQ(gMessages, expected);
}

TEST_F(FdcLexerTest, LinesCountInEveryModeFromTheFirstLineGiven) {
  // Line feeds outside, after an at sign, among clauses and in listings all count.
  start("a\r\nb\n@\n@RIK\r\n\n@x\r\n y\n@ 5", 2);
  // Before any token, the position names the first line given.
  EXPECT_STREQ(PositionText(scanner_), "[t.fdc:2]");
  EXPECT_EQ(next(), "RIK_OPEN");
  // The line feeds after "a", after "b" and after the lone "@" moved the count from 2 to 5.
  EXPECT_EQ(CurrentFdcLine(scanner_), 5u);
  EXPECT_EQ(next(), "TEXT<x>");
  EXPECT_STREQ(PositionText(scanner_), "[t.fdc:7]");
  EXPECT_EQ(next(), "LINE_END<\\n >");
  EXPECT_STREQ(PositionText(scanner_), "[t.fdc:8]");
  EXPECT_EQ(next(), "TEXT<y>");
  // The line end before the closing at sign has no blanks.
  EXPECT_EQ(next(), "LINE_END<\\n>");
  EXPECT_EQ(next(), "NUMBER(5)");
  EXPECT_STREQ(PositionText(scanner_), "[t.fdc:9]");
  EXPECT_EQ(next(), "<end-of-file>");

  // Two line feeds in three lines of free text leave the count at 3; no trailing line feed is
  // needed.
  EXPECT_EQ(scanAll("one\ntwo\nthree"), "");
  EXPECT_EQ(CurrentFdcLine(scanner_), 3u);
}

// The token text is the file's bytes as written: escapes, the "@@" and the CR LF with its tab stay
// undecoded, and RIK_OPEN covers only "RIK".
TEST_F(FdcLexerTest, TokenTextIsTheFileText) {
  start("@RIK \"a\\\"b\" @a@@c\r\n\t@");
  struct Step {
    int token;
    const char *text;
  } steps[] = {{RIK_OPEN, "RIK"},    {STRING, "\"a\\\"b\""}, {TEXT, "a@@c"},
               {LINE_END, "\r\n\t"}, {FDC_END, ""},          {FDC_END, ""}};
  // Before the first token the text is empty.
  EXPECT_STREQ(CurrentTokenText(scanner_), "");
  for (const Step &s : steps) {
    EXPECT_EQ(NextToken(scanner_, nullptr), s.token);
    EXPECT_STREQ(CurrentTokenText(scanner_), s.text);
  }
  // Reading past the end again gives FDC_END with an empty text each time.
  EXPECT_TRUE(AtEndOfInput(scanner_));
}

TEST_F(FdcLexerTest, EndOfInputInEveryMode) {
  // One input ends in each state: outside, right after an at sign, after an at sign and a blank,
  // among clauses, inside an open string and inside an open listing.
  const char *inputs[] = {"", "text", "@", "@ ", "@RIK", "@RIK \"open", "@RIK @text"};
  for (const char *input : inputs) {
    SCOPED_TRACE(input);
    start(input);
    int token;
    do token = NextToken(scanner_, nullptr);
    while (token != FDC_END);
    // End of input is sticky: asking again gives FDC_END again.
    EXPECT_EQ(NextToken(scanner_, nullptr), FDC_END);
    EXPECT_TRUE(AtEndOfInput(scanner_));
  }
}

TEST_F(FdcLexerTest, AtEndOfInputFollowsTheStream) {
  // The run of blanks makes the input longer than any single read checked later, so the end has to
  // follow the stream.
  std::string big = "@RIK " + std::string(40000, ' ') + "1";
  start(big);
  // Right after start nothing has been consumed, so the scanner is not at the end.
  EXPECT_FALSE(AtEndOfInput(scanner_));
  EXPECT_EQ(next(), "RIK_OPEN");
  EXPECT_EQ(next(), "NUMBER(1)");
  EXPECT_EQ(next(), "<end-of-file>");
  EXPECT_TRUE(AtEndOfInput(scanner_));
}

TEST_F(FdcLexerTest, EncodingDecodesStringsAndTextsButNotRawStrings) {
  start("@RIK \"\xE9t\xE9\" \"\xE9\" @caf\xE9@ \"\xE9\"\n/RIK@\n@RIK \"\xE9\" \"\xE9\"");
  EXPECT_EQ(next(), "RIK_OPEN");
  // The encoding can change in the middle of a statement and applies from the next token on; the
  // Latin-1 byte 0xE9 becomes UTF-8 C3 A9.
  SetEncoding(scanner_, "ISO-8859-1");
  EXPECT_EQ(next(), "STRING<\\xC3\\xA9t\\xC3\\xA9>");
  // Raw strings keep their bytes undecoded; turning them back off restores decoding.
  SetRawStrings(scanner_, true);
  EXPECT_EQ(next(), "STRING<\\xE9>");
  SetRawStrings(scanner_, false);
  // Listing texts are decoded as well, here "café".
  EXPECT_EQ(next(), "TEXT<caf\\xC3\\xA9>");
  // An unknown name gives no message and changes nothing: the next string still decodes from
  // Latin-1.
  SetEncoding(scanner_, "no-such-encoding");  // unknown: Latin-1 stays
  EXPECT_EQ(next(), "STRING<\\xC3\\xA9>");
  EXPECT_EQ(next(), "/RIK");
  EXPECT_EQ(next(), "LINE_END<\\n>");
  // The encoding holds for the later statements of the file.
  EXPECT_EQ(next(), "RIK_OPEN");
  EXPECT_EQ(next(), "STRING<\\xC3\\xA9>");
  // 0xE9 is é in windows-1252 as in Latin-1, so the result is the same either way.
  SetEncoding(scanner_, "windows-1252");
  EXPECT_EQ(next(), "STRING<\\xC3\\xA9>");
  EXPECT_TRUE(gMessages.empty());

  // A new file starts again with the locale's encoding (UTF-8 here): the lone byte is invalid.
  EXPECT_EQ(scanAll("@RIK \"\xC3\xA9\" \"a\xE9\""),
            "RIK_OPEN STRING<\\xC3\\xA9> STRING<a\\xEF\\xBF\\xBD>");
}

// A zero byte ends a string or text value where it stands, as it ends a C string: the values
// stay texts whose length is their C length.
TEST_F(FdcLexerTest, ZeroBytesEndValuesAsInACString) {
  const std::string zero(1, '\0');
  // "@\0e@" has a C length of zero, so its text comes out null.
  EXPECT_EQ(scanAll("@RIK \"a" + zero + "b\" @c" + zero + "d@ @" + zero + "e@"),
            "RIK_OPEN STRING<a> TEXT<c> TEXT<null>");
  // Decoded, "\xE9\0\xE9" gives only the first é; raw, "f\0" gives just f.
  start("@RIK \"\xE9" + zero + "\xE9\" \"f" + zero + "\"");
  EXPECT_EQ(next(), "RIK_OPEN");
  SetEncoding(scanner_, "ISO-8859-1");
  EXPECT_EQ(next(), "STRING<\\xC3\\xA9>");
  SetRawStrings(scanner_, true);
  EXPECT_EQ(next(), "STRING<f>");
  EXPECT_TRUE(gMessages.empty());
}

TEST_F(FdcLexerTest, PlainAsciiKeepsItsBytesWhateverTheEncoding) {
  // UTF-16 gives ASCII bytes another meaning: they must go through the codec.
  start("@RIK \"ab\" \"ab\"");
  EXPECT_EQ(next(), "RIK_OPEN");
  SetEncoding(scanner_, "UTF-16BE");
  // Under UTF-16BE, "ab" is one code unit, 0x6162, so the bytes must not pass through unchanged.
  EXPECT_NE(next(), "STRING<ab>");
  SetEncoding(scanner_, "ISO-8859-15");
  // ISO-8859-15 maps ASCII to itself, so "ab" stays as it is.
  EXPECT_EQ(next(), "STRING<ab>");
}

// Line ends are the pool's entries of a line feed and blanks, the same entry every time, at any
// width; under an encoding that gives ASCII bytes another meaning they go through the codec.
TEST_F(FdcLexerTest, LineEndsAreTheirInternedTextsEveryTime) {
  // Line ends of 300 blanks show there is no width limit on interned line ends.
  const std::string wide(300, ' ');
  start("@RIK @a\n\tb\n\t\tc\n\tb\n" + wide + "d\n" + wide + "e\n@ \"x\"@\n\tf@");
  EXPECT_EQ(next(), "RIK_OPEN");
  std::vector<PoolEntry *> ends;
  FdcTokenValue value{};
  for (int token = NextToken(scanner_, &value); token != STRING;
       token = NextToken(scanner_, &value))
    if (token == LINE_END) ends.push_back(value.text);
  const std::vector<PoolEntry *> expected{
      InternString("\n        ", pool_),          InternString("\n                ", pool_),
      InternString("\n        ", pool_),          InternString(("\n" + wide).c_str(), pool_),
      InternString(("\n" + wide).c_str(), pool_), InternString("\n", pool_)};
  // Pointers are compared, so equal texts must be the very same pool entries.
  EXPECT_EQ(ends, expected);
  // The same line end as the first, now decoded from UTF-16: no longer a line feed and blanks.
  SetEncoding(scanner_, "UTF-16BE");
  ASSERT_EQ(NextToken(scanner_, &value), LINE_END);
  // The next "\n\t" has the same bytes as the first line end, but decoded from UTF-16 it becomes a
  // different entry.
  EXPECT_NE(value.text, expected[0]);
  EXPECT_NE(value.text->text[0], '\n');
}

TEST_F(FdcLexerTest, ColumnStackSavesColumnAndFlag) {
  start("@RIK @abc@ @\tx@ @\ty@ @\tz@");
  EXPECT_EQ(next(), "RIK_OPEN");
  EXPECT_EQ(next(), "TEXT<abc>");
  // A push saves the current column and the flag and restarts the column at 0; a pop gives back
  // the flag and restores the saved column.
  EXPECT_EQ(PushColumn(scanner_, 1), 0);
  EXPECT_EQ(CurrentFdcColumn(scanner_), 0);
  // From column 0 the tab fills eight blanks, and x leaves the column at 9.
  EXPECT_EQ(next(), "TEXT<        x>");  // from column 0
  EXPECT_EQ(PushColumn(scanner_, 0), 0);
  EXPECT_EQ(next(), "TEXT<        y>");
  EXPECT_EQ(PopColumn(scanner_), 0);
  // The pop restores the 9 saved by the second push.
  EXPECT_EQ(CurrentFdcColumn(scanner_), 9);
  EXPECT_EQ(PopColumn(scanner_), 1);
  EXPECT_EQ(CurrentFdcColumn(scanner_), 3);
  // From column 3 the tab fills five blanks to reach 8.
  EXPECT_EQ(next(), "TEXT<     z>");  // from column 3 again

  // A depth of 256 is allowed, and flags come back in reverse order; one more push fails below.
  for (int i = 0; i < 256; ++i) PushColumn(scanner_, static_cast<uint8_t>(i & 1));
  for (int i = 255; i >= 0; --i) EXPECT_EQ(PopColumn(scanner_), i & 1);
}

TEST_F(FdcLexerDeathTest, EmptyStringIsAnInternalError) {
  // The empty string ends the run with status 7, as AbortRun does, and printMessage puts the text
  // where the regex can see it.
  EXPECT_EXIT(
      {
        SetMessageCallback(printMessage);
        scanAll("@RIK TOKEN = \"\"");
      },
      ::testing::ExitedWithCode(7), "VEZODI_MSG_INTERNAL_ERROR Empty String");
}

// A string that begins with a zero byte has no text: it is an empty string, decoded or raw. The
// two files came from fuzzing: a string of a zero byte alone, and a NAME of one, which made a link
// without a name that navigation refused only when the tree was walked.
TEST_F(FdcLexerDeathTest, AStringBeginningWithAZeroByteIsAnEmptyString) {
  for (const char *file : {"zero_byte_string.fdc", "zero_byte_name.fdc"}) {
    std::string path = std::string(TINCTOR_TEST_DATA) + "/fuzz/fdc/" + file;
    EXPECT_EXIT(
        {
          SetMessageCallback(printMessage);
          FileReader *reader = NewFileReader(path.c_str());
          reader->open(reader);
          FdcScanner *scanner = StartFdcScanner(reader, 2);
          while (NextToken(scanner, nullptr) != FDC_END) {
          }
        },
        ::testing::ExitedWithCode(7), "VEZODI_MSG_INTERNAL_ERROR Empty String")
        << file;
  }
  const std::string zero(1, '\0');
  // In raw mode a string beginning with a zero byte is empty as well: the three next calls read
  // RIK_OPEN, SRC and "=" before raw mode is set for the string.
  EXPECT_EXIT(
      {
        SetMessageCallback(printMessage);
        start("@RIK SRC = \"" + zero + "src\"");
        next();
        next();
        next();
        SetRawStrings(scanner_, true);
        next();
      },
      ::testing::ExitedWithCode(7), "VEZODI_MSG_INTERNAL_ERROR Empty String");
}

TEST_F(FdcLexerDeathTest, ColumnStackBoundsAreInternalErrors) {
  start("");
  // Each EXPECT_EXIT runs in a child process, so the pushes here do not carry over into the second
  // case.
  EXPECT_EXIT(
      {
        SetMessageCallback(printMessage);
        for (int i = 0; i < 257; ++i) PushColumn(scanner_, 1);
      },
      ::testing::ExitedWithCode(7), "VEZODI_MSG_INTERNAL_ERROR Too many columns pushed");
  // One push and two pops leave the stack one short.
  EXPECT_EXIT(
      {
        SetMessageCallback(printMessage);
        PushColumn(scanner_, 1);
        PopColumn(scanner_);
        PopColumn(scanner_);
      },
      ::testing::ExitedWithCode(7), "VEZODI_MSG_INTERNAL_ERROR Too many columns popped");
}

// The library prints nothing itself: a lone carriage return in free text is skipped.
TEST_F(FdcLexerTest, LoneCarriageReturnOutsideIsSkippedSilently) {
  ::testing::internal::CaptureStdout();
  // Outside a statement a lone CR is skipped without a message, and stdout is captured to show
  // that nothing is printed.
  std::string tokens = scanAll("a\rb\r\nc\r@RIK 1");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(tokens, "RIK_OPEN NUMBER(1)");
  EXPECT_EQ(out, "");
}

// Random bytes over the characters that matter to the modes: scanning always ends, and every
// line feed, wherever it stands, has been counted once.
TEST_F(FdcLexerTest, RandomInputCountsEveryLineFeed) {
  const char alphabet[] = {'@', 'R', 'I', 'K', ' ',  '\t',   '\r', '\n', '"', '\\', 'a',
                           '1', '/', '-', '#', '\0', '\xE9', '=',  'N',  'O', 'D',  'E'};
  // A fixed seed makes every run scan the same 3000 inputs, so a failure can be reproduced from
  // its trace.
  uint32_t seed = 12345;
  auto random = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % bound;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    size_t length = random(200);
    for (size_t i = 0; i < length; ++i) {
      char c = alphabet[random(sizeof alphabet)];
      // A quote right after a quote would be an empty string, which is an internal error and would
      // end the test.
      if (c == '"' && !input.empty() && input.back() == '"') c = 'a';  // no empty string
      input += c;
    }
    SCOPED_TRACE(visible(input.data(), input.size()));
    start(input, 1);
    int tokens = 0;
    while (NextToken(scanner_, nullptr) != FDC_END) ASSERT_LT(++tokens, 1000);
    // Line feeds inside strings, listings and free text each add exactly one to the first line.
    EXPECT_EQ(CurrentFdcLine(scanner_), 1u + std::count(input.begin(), input.end(), '\n'));
  }
}

// A file on disk read after its version line, as the loader hands it over: positions name the
// file's own lines.
TEST_F(FdcLexerTest, FileAfterItsVersionLine) {
  std::string path = std::string(TINCTOR_TEST_DATA) + "/fdc/lexer_sample.fdc";
  FileReader *reader = NewFileReader(path.c_str());
  ASSERT_TRUE(reader->open(reader));
  char line[1025];
  ASSERT_NE(reader->gets(line, sizeof line, reader), nullptr);
  EXPECT_STREQ(line, "VE 2.0a\n");
  ReleaseFdcScanner(scanner_);
  scanner_ = StartFdcScanner(reader, 2);
  std::string tokens;
  for (std::string token = next(); lastToken_ != FDC_END; token = next())
    tokens += (tokens.empty() ? "" : " ") + token;
  EXPECT_EQ(tokens,
            "RIK_OPEN TOKEN = STRING<sample> SRC = STRING<a.c> DIR = STRING</src/> DATE = "
            "NUMBER(1) CHECKSUM = NUMBER(5) NODE TYPE = FUNCTION NAME = STRING<f> "
            "TEXT<int f(void)> LINE_END<\\n> TEXT<{       x = 1; /* a@b */> /NODE /RIK "
            "LINE_END<\\n>");
  EXPECT_EQ(CurrentFdcLine(scanner_), 9u);
  const std::vector<Message> expected = {
      {2, "VEZODI_MSG_LEXICAL_ERROR", {"#", "[" + path + ":4]", ""}}};
  EXPECT_EQ(gMessages, expected);
  ReleaseFdcScanner(scanner_);
  scanner_ = nullptr;
  FreeFileReader(reader);
}

// Reads through the reader's read operation, remembering the largest request.
size_t gLargestRead = 0;
// Set by the test before the reader's read is replaced, and called by countingRead for the real
// work.
size_t (*gRealRead)(void *, size_t, size_t, FileReader *) = nullptr;
size_t countingRead(void *buffer, size_t size, size_t count, FileReader *reader) {
  // The request size in bytes is size times count, as with fread.
  if (size * count > gLargestRead) gLargestRead = size * count;
  return gRealRead(buffer, size, count, reader);
}

TEST_F(FdcLexerTest, ReadsAtMost8192BytesAtATime) {
  std::string input = "@RIK @" + std::string(100000, 'x') + "@ 42";
  // The fixture fields are set directly, with no start call, so TearDown still frees the reader,
  // and the read hook can go in before the scanner reads anything.
  input_ = input;
  reader_ = NewMemoryReader("t.fdc", input_.data(), input_.size());
  ASSERT_TRUE(reader_->open(reader_));
  gRealRead = reader_->read;
  // Replaced before StartFdcScanner, so every read the scanner makes goes through countingRead.
  reader_->read = countingRead;
  gLargestRead = 0;
  scanner_ = StartFdcScanner(reader_, 1);
  EXPECT_EQ(NextToken(scanner_, nullptr), RIK_OPEN);
  FdcTokenValue value{};
  EXPECT_EQ(NextToken(scanner_, &value), TEXT);
  ASSERT_NE(value.text, nullptr);
  // A text of 100000 bytes comes back as one token even though no read exceeded 8192 bytes.
  EXPECT_EQ(value.text->length, 100000u);
  EXPECT_EQ(NextToken(scanner_, &value), NUMBER);
  EXPECT_EQ(value.number, 42u);
  EXPECT_GT(gLargestRead, 0u);
  EXPECT_LE(gLargestRead, 8192u);
}

// One listing line of 100 MB is one token; its buffer grows and scanning it stays linear.
TEST_F(FdcLexerTest, HundredMegabyteListingLine) {
  // Each 64-byte chunk holds one "@@", so the text length is 63 per chunk. The column still grows
  // by 64 per chunk, because "@@" counts two columns, and reaches exactly kLength.
  constexpr size_t kLength = 100u << 20;
  std::string input = "@RIK @";
  input.reserve(kLength + 64);
  for (size_t i = 0; i < kLength / 64; ++i)
    input += "abcdefghijklmnopqrstuvwxyz @@ 0123456789 ABCDEFGHIJKLMNOPQRSTUVW";
  input += "@ 7\n";
  auto begin = std::chrono::steady_clock::now();
  start(std::move(input));
  EXPECT_EQ(next(), "RIK_OPEN");
  FdcTokenValue value{};
  ASSERT_EQ(NextToken(scanner_, &value), TEXT);
  ASSERT_NE(value.text, nullptr);
  EXPECT_EQ(value.text->length, kLength / 64 * 63);  // "@@" became "@"
  EXPECT_EQ(CurrentFdcColumn(scanner_), static_cast<int>(kLength));
  EXPECT_EQ(next(), "NUMBER(7)");
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  // The time bound only catches a scanner whose time grows with the buffer on every read.
  EXPECT_LT(seconds, 60.0);  // a rescan per read would take hours
}

}  // namespace
