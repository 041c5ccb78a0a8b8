// The library interface without FDC content: first-line detection, views, rates and rate
// texts, and the argument checks of the navigation operations.
#include "vezodi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "model_fixture.h"
#include "support/subprocess.h"
#include "traces.h"

using namespace testing_support;

namespace {

// Fixture giving each test a fresh context from CreateContext and its own TempDir; TearDown frees
// the context, and with it any views a test leaves open.
class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the threadsafe style, each death test re-runs the test binary up to that one test
    // instead of forking the current process as it is.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    context_ = CreateContext();
  }
  void TearDown() override { FreeContext(context_); }
  // Writes content to a file of that name in the temp dir and returns the code LoadFile gives for
  // it.
  int load(const std::string &name, const std::string &content) {
    WriteFile(dir_ / name, content);
    return LoadFile(context_, (dir_ / name).c_str());
  }
  Context *context_ = nullptr;
  TempDir dir_;
};

}  // namespace

// All cases load into one context in order, so order matters: the first "EI 7" gets
// LOAD_TRACE_FAILED because no trace is loaded yet, while the identical last case gets LOAD_TRACE
// after the trace files before it.
TEST_F(Library, LoadFileTellsFilesApartByTheirFirstLine) {
  struct Case {
    const char *content;
    int result;
  } cases[] = {
      // Before any trace file: a file of only EI lines has no test to load into.
      {"EI 7\n", LOAD_TRACE_FAILED},
      {"DT \"d\"\n", LOAD_TRACE_FAILED},  // unknown construction
      {"VE 2.0\n", LOAD_OLD_FDC},
      {"VE 1.9\nrest\n", LOAD_OLD_FDC},
      {"VE 10.0\n", LOAD_OLD_FDC},  // characters are compared, not numbers
      {"EIX 1\n", LOAD_UNKNOWN_FORMAT},
      {"", LOAD_UNKNOWN_FORMAT},
      {"NT \"t\"", LOAD_UNKNOWN_FORMAT},  // no final line feed
      {"hello\n", LOAD_UNKNOWN_FORMAT},
      {"NTX\n", LOAD_TRACE},  // only two characters are compared
      {"NT \"t\"\nFT 1\nDC 2\nTP 3\n", LOAD_TRACE},
      {"EI 7\nNT\n", LOAD_TRACE},
      {"EI 7\n", LOAD_TRACE},  // now it joins the shared test
  };
  // i gives each case its own file, f0, f1 and so on, so no case overwrites another's file.
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(load(std::string("f").append(std::to_string(i++)), c.content), c.result);
  }
  // "missing" is never written, so the open itself fails.
  EXPECT_EQ(LoadFile(context_, (dir_ / "missing").c_str()), LOAD_CANNOT_OPEN);
  // Unlike "NTX", this first line starts with NT yet is refused, being 1103 characters with the NT
  // and line feed.
  std::string longLine(1100, 'x');
  EXPECT_EQ(load("long", "NT" + longLine + "\n"), LOAD_UNKNOWN_FORMAT);
}

// Trace: indexes 0, 1 and 2 are handed out; releasing 1 frees it for the next view, then releasing
// 0 frees 0, and since index 2 stays open, maxIndex is still 2.
TEST_F(Library, ViewsTakeTheSmallestFreeIndex) {
  ComputeCoverage(context_);
  View *v0 = MakeView(context_);
  View *v1 = MakeView(context_);
  View *v2 = MakeView(context_);
  EXPECT_EQ(v0->index, 0);
  EXPECT_EQ(v1->index, 1);
  EXPECT_EQ(v2->index, 2);
  ReleaseView(context_, v1);
  View *again = MakeView(context_);
  EXPECT_EQ(again->index, 1);
  ReleaseView(context_, v0);
  EXPECT_EQ(MakeView(context_)->index, 0);
  EXPECT_EQ(context_->views.maxIndex, 2);
  // Views left open are freed with the context.
}

TEST_F(Library, ReleasingAViewTwiceIsAnInternalError) {
  ComputeCoverage(context_);
  View *v = MakeView(context_);
  ReleaseView(context_, v);
  // v was the only view made, so after its release this locally built View matches no open view.
  View stale = {0, nullptr, 0};
  EXPECT_INTERNAL_ERROR(ReleaseView(context_, &stale), "Try to release an unexisting view");
}

// Cases traced: 1/2000 is 0.05 and 1/20001 about 0.005, yet both give 0.1, not 0.0; 1999/2000 is
// 99.95 yet gives 99.9, not 100.0. So 0.0 and 100.0 appear only for exact counts, and 0/0 gives
// -1.
TEST(Rates, RoundToOneDecimalAndNeverShowAnInexactEnd) {
  struct Case {
    uint32_t reached, total;
    float rate;
  } cases[] = {
      {1999, 2000, 99.9f},
      {1, 2000, 0.1f},
      {1, 1999, 0.1f},
      {1, 20001, 0.1f},
      {2, 3, 66.7f},
      {1, 8, 12.5f},
      {0, 0, -1.0f},
      {5, 5, 100.0f},
      {0, 5, 0.0f},
      {0xFFFFFFFEu, 0xFFFFFFFFu, 99.9f},
      {0x7FFFFFFFu, 0xFFFFFFFFu, 50.0f},
  };
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(RateOf(c.reached, c.total), c.rate) << c.reached << "/" << c.total;
}

// The rate text is what " %5.01f%% (%lu/%lu)" makes of the rate, for every rate and for counts
// up to the largest, and "none" without points.
TEST(Rates, TheRateTextIsThePrintfTextOfTheRate) {
  // One link with a single count cell and type.cell 0, so the text can come only from that cell's
  // reached and total.
  CoverageType type{};
  type.cell = 0;
  CountCell cell{};
  CountCell *cells[1] = {&cell};
  Link link{};
  link.counts = cells;
  link.countCells = 1;
  auto check = [&](uint32_t r, uint32_t t) {
    cell.reached = r;
    cell.total = t;
    char expected[64];
    std::snprintf(expected, sizeof expected, " %5.01f%% (%lu/%lu)",
                  static_cast<double>(RateOf(r, t)), static_cast<unsigned long>(r),
                  static_cast<unsigned long>(t));
    ASSERT_EQ(GetRateText(&type, &link), expected) << r << "/" << t;
  };
  // Every pair with a total up to 2100, 2,208,150 checks, covering each one-decimal rate and the
  // cases that round near 0 and 100.
  for (uint32_t t = 1; t <= 2100; ++t)
    for (uint32_t r = 0; r <= t; ++r) check(r, t);
  // The largest 32-bit total, with small and nearly full counts, checks that %lu prints the full
  // values.
  for (uint32_t r : {0u, 1u, 7u, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu}) check(r, 0xFFFFFFFFu);
  // A zeroed cell has no points, the 0/0 case whose rate is -1, and its text is "none".
  cell = CountCell{};
  EXPECT_EQ(GetRateText(&type, &link), "none");
}

// Each case must end the process with status 7 and report the first null argument it checks; a
// non-null context value of 8 passes the context check, so the next argument is reported.
TEST(Navigation, NullArgumentsAreInternalErrorsCheckedInOrder) {
  struct Case {
    std::function<void()> call;
    const char *text;
  } cases[] = {
      {[] { GetRootLink(nullptr); }, "Null context"},
      {[] { GetFirstChild(nullptr); }, "Null node"},
      {[] { GetNextLink(nullptr); }, "Null node"},
      {[] { GetLinkKind(nullptr); }, "Null node"},
      {[] { GetLinkLine(nullptr); }, "Null node"},
      {[] { GetLinkName(nullptr); }, "Null node"},
      {[] {
         // A zeroed Link passes the node check and fails only on its null name.
         Link l{};
         GetLinkName(&l);
       },
       "Null name"},
      {[] { GetFileLinkName(nullptr, nullptr, nullptr); }, "Null node"},
      {[] { GetFirstCoverageType(nullptr, nullptr, nullptr); }, "Null context"},
      {[] { GetFirstCoverageType(reinterpret_cast<Context *>(8), nullptr, nullptr); }, "Null view"},
      {[] {
         View v{};
         GetFirstCoverageType(reinterpret_cast<Context *>(8), &v, nullptr);
       },
       "Null node"},
      {[] { GetNextCoverageType(nullptr, nullptr, nullptr, nullptr); }, "Null coverage"},
      {[] {
         CoverageType t{};
         GetNextCoverageType(nullptr, &t, nullptr, nullptr);
       },
       "Null view"},
      {[] {
         CoverageType t{};
         View v{};
         GetNextCoverageType(nullptr, &t, &v, nullptr);
       },
       "Null node"},
      {[] {  // the root's types are the context's: only there is the context needed
         CoverageType t{};
         View v{};
         Link root{};
         GetNextCoverageType(nullptr, &t, &v, &root);
       },
       "Null context"},
      {[] { GetCoverageTypeName(nullptr); }, "Null coverage"},
      {[] { GetCounts(nullptr, nullptr, nullptr, nullptr); }, "Null coverage"},
      {[] {
         CoverageType t{};
         GetCounts(&t, nullptr, nullptr, nullptr);
       },
       "Null node"},
      {[] { GetRate(nullptr, nullptr); }, "Null coverage"},
      {[] { GetRateText(nullptr, nullptr); }, "Null coverage"},
      {[] { GetSimplePoint(nullptr, 0, nullptr, nullptr); }, "Null node"},
      {[] { GetFirstText(nullptr, nullptr, nullptr); }, "Null context"},
      {[] { GetTextOfLine(nullptr, 1); }, "Null text"},
      {[] { GetTextContent(nullptr); }, "Null text"},
      {[] { GetTextState(nullptr); }, "Null text"},
      {[] { GetJumpTarget(nullptr); }, "Null text"},
      {[] {
         // A zeroed Text passes the null check but is refused as a jump.
         Text t{};
         GetJumpTarget(&t);
       },
       "Malformed jump"},
      {[] { MakeView(nullptr); }, "Null context"},
      {[] { ReleaseView(nullptr, nullptr); }, "Null context"},
      {[] { ComputeCoverage(nullptr); }, "Null context"},
      {[] { FreeContext(nullptr); }, "Null context"},
  };
  for (const Case &c : cases) {
    // The call runs in a child process, so the exit it causes ends only the child; PrintMessage
    // sends the message to the child's stderr.
    RunResult r = RunInChild([&c]() -> int {
      SetMessageCallback(PrintMessage);
      c.call();
      return 0;
    });
    EXPECT_EQ(r.status, 7) << c.text;
    EXPECT_EQ(r.err, std::string("VEZODI_MSG_INTERNAL_ERROR: ") + c.text + "\n");
  }
}

TEST_F(Library, LoadingAfterComputingOrComputingTwiceIsRefused) {
  ComputeCoverage(context_);
  EXPECT_INTERNAL_ERROR(ComputeCoverage(context_), "Coverage already computed");
  // "x" does not exist, yet the answer is the computation error rather than an open failure, so
  // this check comes before the file is opened.
  EXPECT_INTERNAL_ERROR(LoadFile(context_, "x"), "Load after computation");
}
