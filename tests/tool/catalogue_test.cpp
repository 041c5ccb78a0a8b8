// The driver's catalogue and message callback, and the one-pass placeholder filling that every
// console message uses.
#include "catalogue.h"

#include <gtest/gtest.h>

#include "message.h"
#include "textio.h"

namespace {

// Takes args by value and appends the null terminator the callback needs to find the end of the
// list, then returns whatever the callback printed on standard output.
std::string shown(int kind, const char *id, std::vector<const char *> args) {
  args.push_back(nullptr);
  testing::internal::CaptureStdout();
  DriverMessageCallback(kind, id, args.data());
  return testing::internal::GetCapturedStdout();
}

}  // namespace

// Only kind 2 is printed; an unknown identifier prints nothing even at kind 2, while a known one
// with no catalogue text prints the identifier itself. An argument's own "%2" stays as text, and
// an empty last argument leaves its separating space.
TEST(Catalogue, ShowsKindTwoMessagesWithTheirArguments) {
  struct Case {
    int kind;
    const char *id;
    std::vector<const char *> args;
    std::string out;
  } cases[] = {
      {2, "VEZODI_MSG_INTERNAL_ERROR", {"Null node"}, "Tinctor: Internal error: Null node\n"},
      {2,
       "VEZODI_MSG_SYNTAX_ERROR",
       {"syntax error near", "<end-of-file>", "[a.fdc:3]"},
       "Tinctor: While analyzing, syntax error near <end-of-file> [a.fdc:3]\n"},
      {2,
       "VEZODI_MSG_LEXICAL_ERROR",
       {"#", "[a.fdc:2]", ""},
       "Tinctor: Lexical error: # [a.fdc:2] \n"},
      {2,
       "VEZODI_MSG_SOURCE_CHANGED",
       {"/src/a%2.c"},
       "Tinctor: Source file /src/a%2.c appears to have changed since instrumentation time\n"},
      {2,
       "VEZODI_MSG_EXEC_ERROR",
       {"f", "t.txt"},
       "Tinctor: Error during execution time: \"f\" in traces file t.txt\n"},
      {2, "VEZODI_MSG_TRACE_ID_NOT_FOUND", {}, "Tinctor: VEZODI_MSG_TRACE_ID_NOT_FOUND\n"},
      {2, "VEZODI_MSG_UNKNOWN", {"x"}, ""},
      {0, "VEZODI_MSG_FDC_REDUNDANT", {}, ""},
      {0, "VEZODI_MSG_EXEC_ERROR", {"f", "t.txt"}, ""},
      {0, "VEZODI_MSG_INTERNAL_ERROR", {"Null node"}, ""},
  };
  // Each case is compared separately, and a failing one is tagged with its identifier.
  for (const Case &c : cases) EXPECT_EQ(shown(c.kind, c.id, c.args), c.out) << c.id;
}

// Running out of memory and a scanner failure end the run with status 7 (which is also a file
// count): their texts go to standard error, made ready before memory can run out.
TEST(Catalogue, TheMessagesThatEndARunGoToStandardError) {
  struct Case {
    const char *id;
    const char *argument;
    std::string err;
  } cases[] = {
      {"VEZODI_MSG_NO_MEMORY_LEFT", nullptr,
       "Tinctor: No memory left, close some applications and restart\n"},
      {"VEZODI_MSG_FATAL_ERROR", "fatal flex scanner internal error--no action found",
       "Tinctor: Fatal error: fatal flex scanner internal error--no action found\n"},
      {"VEZODI_MSG_EXEC_ERROR", "f", ""},
  };
  // The same texts are expected whether or not the messages were prepared, and standard output
  // stays empty either way.
  for (bool prepared : {false, true}) {
    if (prepared) PrepareDriverMessages();
    for (const Case &c : cases) {
      testing::internal::CaptureStderr();
      // For the memory case the argument is nullptr, so the list reaches the callback as two nulls
      // and the message has no arguments.
      EXPECT_EQ(shown(0, c.id, {c.argument}), "") << c.id;
      EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.id;
    }
  }
}

// An unknown identifier gives a null text rather than an empty one; a known one gives its full
// text.
TEST(Catalogue, UnknownIdsGiveANullText) {
  EXPECT_TRUE(CatalogueText("VEZODI_MSG_NOPE").isNull());
  EXPECT_EQ(CatalogueText("VEZODI_MSG_NO_MORE_COUNT"),
            "Info: some coverage traces are count-oriented and others not, count is ignored");
}

// Filling is one pass: "%3" with only two arguments stays, "%%" stays, and a placeholder inside an
// argument such as "100%2" is not filled again.
TEST(FillArgs, FillsPlaceholdersInOnePass) {
  struct Case {
    QString text;
    QStringList args;
    QString out;
  } cases[] = {
      {"%1: %2", {"a", "b"}, "a: b"},
      {"%1 %2 %3", {"x", "y"}, "x y %3"},
      {"%2 then %1", {"first", "second"}, "second then first"},
      {"%1 and %2", {"100%2", "z"}, "100%2 and z"},
      {"%1%%", {"5"}, "5%%"},
      {"%1 %1", {"r"}, "r r"},
      {"no placeholder", {"a"}, "no placeholder"},
  };
  // The text goes to std::string only so that a failing case names it.
  for (const Case &c : cases) EXPECT_EQ(FillArgs(c.text, c.args), c.out) << c.text.toStdString();
}
