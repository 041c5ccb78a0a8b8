// The benchmark's FDC shape check on small statements: the errors that make the reader reject
// a file, the clause values and keys, the coverage entries, the jump rule of transitions and
// the resolution of jumps across files.
#include "fdc_shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alpha.h"
#include "message.h"
#include "vezodi_io.h"

namespace {

// Every statement the tests build opens with this header. It declares coverage types 1, 2, 3 and 5
// by number, plus a "Both" entry given as 1 + 2. Branches with SUM = 9 or SUM = 4 are rejected as
// undeclared.
constexpr const char *kHead =
    "@RIK TOKEN = \"t\" SRC = \"a.c\" DIR = \"/s/\" DATE = 1 CHECKSUM = 5\n"
    "SUMS ( \"&Blocks\" = 1, \"&Decisions\" = 2, \"Both\" = 1 + 2 ), ( \"Co&nditions\" = 3, "
    "\"-Vectors\" = 5 )\n";

// Returns 1 for every message so the reader's messages are dropped. The tests read errors and
// warnings from FdcShapeFile instead.
int ignoreMessage(int, const char *, const char *const *) { return 1; }

class FdcShapeTest : public ::testing::Test {
 protected:
  // The pool is created and made current before any reader runs, and TearDown frees it only after
  // the callback is cleared.
  void SetUp() override {
    NewStringPool(&pool_);
    SetCurrentPool(pool_);
    SetMessageCallback(ignoreMessage);
  }
  void TearDown() override {
    SetMessageCallback(nullptr);
    FreeStringPool(pool_);
  }

  // Checks the text after a version line, as the file "t.fdc".
  FdcShapeFile check(const std::string &body) {
    std::string input = "VE 2.0a\n" + body;
    FileReader *reader = NewMemoryReader("t.fdc", input.data(), input.size());
    EXPECT_TRUE(reader->open(reader));
    // 16 bytes hold "VE 2.0a\n" (8 bytes) plus its NUL, so gets takes the whole version line and
    // CheckFdcShape starts at the first statement.
    char line[16];
    EXPECT_NE(reader->gets(line, sizeof line, reader), nullptr);
    FdcShapeFile shape;
    // The check records problems in shape instead of stopping, so a rejected file still returns a
    // value to compare.
    CheckFdcShape(reader, &shape);
    FreeFileReader(reader);
    return shape;
  }
  // One statement with the common header around items.
  FdcShapeFile statement(const std::string &items) {
    // The closing "/RIK@" is followed by a line end because a statement that ends the file without
    // one is rejected with "expected LINE_END".
    return check(std::string(kHead) + items + "\n/RIK@\n");
  }

  StringPool *pool_ = nullptr;
};

struct ShapeCase {
  const char *what;
  const char *items;
  // Only the first error is matched, as a substring, so a case holds even when later errors follow
  // it.
  const char *error;  // a part of the first error, or "" when the statement is accepted
};

// Each case's items are placed between kHead and the closing /RIK, so every case shares the
// declared SUMS types.
const ShapeCase kCases[] = {
    {"a node with a branch",
     "NODE TYPE = METHOD NAME = \"f\" VG = 1 @int f( )\n@ BRANCH MARK = TP ID = 0 SUM = 1 @x;\n@ "
     "/BRANCH /NODE",
     ""},
    {"a node without items", "NODE TYPE = METHOD NAME = \"f\" /NODE", "empty items in NODE"},
    {"a branch left open",
     "NODE TYPE = METHOD NAME = \"f\" BRANCH MARK = TP ID = 0 SUM = 1 @x@ /NODE",
     "expected /BRANCH"},
    {"a branch outside any node", "BRANCH MARK = TP ID = 0 SUM = 1 @x@ /BRANCH",
     "branch outside of any node"},
    {"a branch start directly in a node",
     "NODE TYPE = METHOD NAME = \"f\" BRANCH START MARK = TP ID = 0 SUM = 1 @x@ /NODE",
     "branch start outside of any branch"},
    {"a branch start in a branch",
     "NODE TYPE = METHOD NAME = \"f\" BRANCH MARK = TP ID = 0 SUM = 1 @x@ BRANCH START MARK = TP "
     "ID = 1 SUM = 1 @y@ /BRANCH /NODE",
     ""},
    {"two ALT without /ALT",
     "NODE TYPE = METHOD NAME = \"f\" ALT @a@ -ALT @b@ ALT @c@ -ALT @d@ /ALT /NODE",
     "ALT and -ALT without corresponding /ALT"},
    {"an /ALT without ALT", "NODE TYPE = METHOD NAME = \"f\" @a@ /ALT /NODE",
     "/ALT without corresponding ALT"},
    {"an ALT without head", "NODE TYPE = METHOD NAME = \"f\" ALT -ALT @b@ /ALT @\n@ /NODE", ""},
    {"a popup head of a line end only",
     "NODE TYPE = METHOD NAME = \"f\" POPUP @\n@ -POPUP @b@ /POPUP /NODE", "No LastTextId"},
    {"a popup head text inside a branch",
     "NODE TYPE = METHOD NAME = \"f\" POPUP BRANCH MARK = TP ID = 0 SUM = 1 @a@ /BRANCH -POPUP @b@ "
     "/POPUP /NODE",
     ""},
    {"a popup head text inside a comment only",
     "NODE TYPE = METHOD NAME = \"f\" POPUP COMMENT @a@ /COMMENT -POPUP @b@ /POPUP /NODE",
     "No LastTextId"},
    {"a decision over an and", "DECISION SUM = 2 ID = 1 & 2 @x@ /DECISION", "operator must be a |"},
    {"a default that is no number", "DECISION SUM = 2 ID = ( 1 | 2 ) | ( 3 ) @x@ /DECISION",
     "right operand of | must be an id"},
    {"a decision with a default", "DECISION SUM = 2 + 1 ID = ( 1 | 2 ) | 3 @x@ /DECISION", ""},
    {"a BITCOND with one condition text",
     "NODE TYPE = METHOD NAME = \"f\" BITCOND = ( @r@, @a@, @b@, @c@, @d@, @e@, \"A..\", 0, TE, 3, "
     "5, @x@ ) /NODE",
     "No modified conditions texts"},
    {"a BITCOND template with a comment",
     "NODE TYPE = METHOD NAME = \"f\" BITCOND = ( @r@, COMMENT @a@ /COMMENT, @b@, @c@, @d@, @e@, "
     "\"A..\", 0, TE, 3, 5, @x@, @y@ ) /NODE",
     "Bad elt in CopyTree"},
    {"a BITCOND with a bad operator",
     "NODE TYPE = METHOD NAME = \"f\" BITCOND = ( @r@, @a@, @b@, @c@, @d@, @e@, \"Q..\", 0, TE, 3, "
     "5, @x@, @y@ ) /NODE",
     "Bad expression in CalculVector"},
    {"a metric given twice", "NODE TYPE = METHOD NAME = \"f\" VG = 1 VG = 2 @x@ /NODE",
     "metric given twice"},
    {"a branch of an undeclared type",
     "NODE TYPE = METHOD NAME = \"f\" BRANCH MARK = TP ID = 0 SUM = 9 @x@ /BRANCH /NODE",
     "coverage type 9 is not declared"},
    {"a branch of a sum type",
     "NODE TYPE = METHOD NAME = \"f\" BRANCH MARK = TP ID = 0 SUM = 4 @x@ /BRANCH /NODE",
     "coverage type 4 is not declared"},
    {"a kind that is no kind", "NODE TYPE = NAME NAME = \"f\" @x@ /NODE", "expected a node kind"},
    {"a jump outside any node", "JUMP NAME = \"g\" @g( );@ /JUMP", "jump outside of any node"},
    {"an empty comment", "NODE TYPE = METHOD NAME = \"f\" COMMENT /COMMENT /NODE", "empty listing"},
};

TEST_F(FdcShapeTest, StatementsAreAcceptedOrRejectedAsTheReaderWould) {
  for (const ShapeCase &c : kCases) {
    FdcShapeFile shape = statement(c.items);
    // An empty expected error demands no errors at all. A failing ASSERT_FALSE returns from the
    // test body, so the cases after it are not checked.
    if (!*c.error) {
      EXPECT_EQ(shape.errors, std::vector<std::string>()) << c.what;
    } else {
      ASSERT_FALSE(shape.errors.empty()) << c.what;
      EXPECT_NE(shape.errors.front().find(c.error), std::string::npos)
          << c.what << ": " << shape.errors.front();
    }
  }
}

TEST_F(FdcShapeTest, FilesWithoutStatementOrFinalLineEndAreRejected) {
  FdcShapeFile none = check("free text\n");
  ASSERT_EQ(none.errors.size(), 1u);
  EXPECT_EQ(none.errors[0], "syntax error: no RIK statement near \"<end-of-file>\" [t.fdc:3]");
  // Ends in "/RIK" with no "@" or line end after it, so the statement is never closed by a line
  // end.
  FdcShapeFile open = check(std::string(kHead) + "NODE TYPE = FILE NAME = \"a.c\" @x@ /NODE /RIK");
  ASSERT_EQ(open.errors.size(), 1u);
  EXPECT_NE(open.errors[0].find("expected LINE_END"), std::string::npos) << open.errors[0];
}

// The first statement has ENCODING and no CHECKSUM, which gives one warning and a count of 0. The
// second has the two-number form "16 & 99", which gives a count of 2.
TEST_F(FdcShapeTest, ClausesKeepTheirBytesAndGiveTheReadersKeys) {
  FdcShapeFile shape = check(
      "@RIK ENCODING = \"ISO-8859-1\" TOKEN = \"abc\" SRC = \"bc\" DIR = \"a\" DATE = 7\n"
      "NODE TYPE = FILE NAME = \"a.c\" @x@ /NODE /RIK@\n"
      "@RIK TOKEN = \"abc\" SRC = \"x.c\" DIR = \"C:\\src\\\"\nDATE = 7 CHECKSUM = 16 & 99\n"
      "NODE TYPE = FILE NAME = \"x.c\" @x@ /NODE /RIK@\n");
  ASSERT_EQ(shape.errors, std::vector<std::string>());
  ASSERT_EQ(shape.statements.size(), 2u);
  const FdcShapeStatement &first = shape.statements[0], &second = shape.statements[1];
  EXPECT_EQ(first.encoding, "ISO-8859-1");
  EXPECT_EQ(first.checksumCount, 0);
  // The file text is "C:\src\" with its closing quote. The backslash before the quote stays in the
  // value and does not escape the quote.
  EXPECT_EQ(second.directory, "C:\\src\\");
  EXPECT_EQ(second.checksumCount, 2);
  uint32_t ft, dc;
  FdcShapeKeys(first, &ft, &dc);
  EXPECT_EQ(ft, 0x2B28294Au);  // PathKey of "abc"
  EXPECT_EQ(dc, 0x61626300u);  // "abc" folded over 0
  // With CHECKSUM = 16 & 99, ft becomes the second number, 99. dc keeps the token bytes 0x61 0x62
  // 0x63 on top, and its low byte changes from 0 to 0x10, which is 16.
  FdcShapeKeys(second, &ft, &dc);
  EXPECT_EQ(ft, 99u);
  EXPECT_EQ(dc, 0x61626310u);
  ASSERT_EQ(shape.warnings.size(), 1u);
  EXPECT_NE(shape.warnings[0].find("without CHECKSUM"), std::string::npos);
}

// The branches with ID = !( 5 ) and ID = 4 | 5 are counted as one uncounted and one compound
// construct. The BITCOND numbered 10 yields entries 10 through 13 and is counted under size 2.
TEST_F(FdcShapeTest, EntriesAreSinglePointBranchesAndBitCondVectors) {
  FdcShapeFile shape = statement(
      "NODE TYPE = METHOD NAME = \"f\" BRANCH MARK = TB ID = 4 SUM = 1 @a@ /BRANCH "
      "BRANCH MARK = TB ID = !( 5 ) SUM = 1 @b@ /BRANCH "
      "BRANCH MARK = TB ID = 4 | 5 SUM = 2 @c@ /BRANCH "
      "BRANCH MARK = TP ID = 0 SUM = 1 @d@ BRANCH START MARK = TP ID = 1 SUM = 1 @e@ /BRANCH "
      "BITCOND = ( @r@, @a@, @b@, @c@, @d@, @e@, \"O..\", 10, TE, 3, 5, @x@, @y@ ) /NODE");
  ASSERT_EQ(shape.errors, std::vector<std::string>());
  const FdcShapeStatement &st = shape.statements[0];
  EXPECT_EQ(st.entries[0], (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(st.entries[1], (std::vector<uint32_t>{}));
  EXPECT_EQ(st.entries[2], (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(st.entries[3], (std::vector<uint32_t>{10, 11, 12, 13}));
  EXPECT_EQ(st.constructs[FDC_BRANCH_COMPOUND], 1u);
  EXPECT_EQ(st.constructs[FDC_BRANCH_UNCOUNTED], 1u);
  EXPECT_EQ(st.bitCondsOfSize[2], 1u);
}

// The driver follows a jump from the first text of the line after a transition's line; the
// alternative texts of an ALT and a popup's body are no listing lines.
TEST_F(FdcShapeTest, TheLineAfterATransitionStartsWithItsJumpOrNot) {
  FdcShapeFile shape = statement(
      "@first line\n@ NODE TYPE = FILE NAME = \"a.c\" @head\n@ "
      "NODE TYPE = TRANSITION NAME = \"t1\" @void t1( ) {\n\t@ ALT @m@ -ALT @x\ny\n@ /ALT "
      "JUMP NAME = \"g\" @g( );@ /JUMP @\n}\n@ /NODE "
      "NODE TYPE = TRANSITION NAME = \"t2\" @void t2( ) {\n\t@ JUMP NAME = \"g\" @g( );@ /JUMP "
      "@\n}\n@ /NODE "
      "NODE TYPE = CHOICE_POINT NAME = \"c\" @int c( ) {\n\treturn 1;\n@ JUMP NAME = \"g\" "
      "@g( );@ /JUMP @\n}\n@ /NODE "
      "NODE TYPE = METHOD NAME = \"g\" LINK NAME = \"g\" @void g( ) { }\n@ /NODE /NODE");
  ASSERT_EQ(shape.errors, std::vector<std::string>());
  const std::vector<FdcShapeLink> &links = shape.statements[0].links;
  ASSERT_EQ(links.size(), 5u);
  EXPECT_EQ(links[1].line, 3u);
  EXPECT_FALSE(links[1].jumpOnNextLine);  // the ALT's head marker comes first
  EXPECT_EQ(links[2].line, 6u);
  EXPECT_TRUE(links[2].jumpOnNextLine);
  EXPECT_FALSE(links[3].jumpOnNextLine);  // "return 1;" comes first
  EXPECT_EQ(links[4].line, 13u);
}

// Each file is checked on its own, and the list of names labels the unresolved jumps by file. The
// transition's jump to A::m and the jump to B::n resolve, so neither appears in the expected list.
TEST_F(FdcShapeTest, JumpsResolveAsTheModelSearchesAnchors) {
  std::vector<FdcShapeFile> files{
      statement("NODE TYPE = FILE NAME = \"a.c\" LINK NAME = \"A\" "
                "NODE TYPE = METHOD NAME = \"m\" LINK NAME = \"A::m\" @m\n@ "
                "NODE TYPE = DECLARE NAME = \"d\" JUMP NAME = \"A::m\" @m( );@ /JUMP /NODE /NODE "
                "NODE TYPE = TRANSITION NAME = \"t\" JUMP NAME = \"A::m\" @m( );@ /JUMP "
                "JUMP NAME = \"B\" @b@ /JUMP JUMP NAME = \"B::n\" @n( );@ /JUMP "
                "JUMP NAME = \"nowhere\" @x( );@ /JUMP /NODE /NODE"),
      statement("NODE TYPE = FILE NAME = \"b.c\" LINK NAME = \"B\" "
                "NODE TYPE = METHOD NAME = \"n\" LINK NAME = \"B::n\" @n\n@ /NODE /NODE")};
  // ASSERT_EQ inside the loop ends the test at the first file with errors, before any resolution
  // is compared.
  for (const FdcShapeFile &f : files) ASSERT_EQ(f.errors, std::vector<std::string>());
  // The declared block's jump names its own ancestor; "B" is a top-level anchor of another
  // file; "nowhere" is declared nowhere.
  EXPECT_EQ(UnresolvedFdcJumps(files, {"a.fdc", "b.fdc"}),
            (std::vector<std::string>{"a.fdc: A::m", "a.fdc: B", "a.fdc: nowhere"}));
}

}  // namespace
