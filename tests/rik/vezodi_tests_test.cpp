// Trace files read into separate tests and views of one test: test names and order, count
// orientation per test, totals equal to the shared test's, per-test counts, and the checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "support/subprocess.h"
#include "traces.h"
#include "vezodi.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const fs::path kExample = fs::path(TINCTOR_SOURCE_DIR) / "examples";

// The example's trace split in two files: Valve's and Pump's hits by one named test, then
// Controller's by an unnamed test in a second file.
const char kFirstTrace[] =
    "NT \"valve and pump\" 1 2\n"
    "DT \"2026-12-12\"\n"
    "FT 31335252\nDC 23d1f434\nTP 0\nTP 1\nTP 2\nTP 3\nTP 4\nTA 5\nTP 7\n"
    "FT 87654321\nDC 87b461e7\nTP 0\nTP 2\nTB 2\nTB 3\n";
const char kSecondTrace[] =
    "EI 1\n"
    "NT\n"
    "FT 47e46086\nDC 49292042\nTP 0\nTP 1\nTP 2\nTP 4\nTA 5\n";

int ignoreMessage(int, const char *, const char *const *) { return 1; }

class TestViews : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SetMessageCallback(ignoreMessage);
    WriteFile(dir_ / "first.txt", kFirstTrace);
    WriteFile(dir_ / "second.txt", kSecondTrace);
  }
  void TearDown() override { SetMessageCallback(nullptr); }

  // The example's model with the two traces, read in the given mode and computed.
  Context *load(uint8_t mode) {
    Context *context = CreateContext();
    SetTraceTestMode(context, mode);
    for (const char *name : {"Controller.fdc", "Pump.fdc", "Valve.fdc"})
      EXPECT_EQ(LoadFile(context, (kExample / "fdc" / name).c_str()), LOAD_FDC);
    EXPECT_EQ(LoadFile(context, (dir_ / "first.txt").c_str()), LOAD_TRACE);
    EXPECT_EQ(LoadFile(context, (dir_ / "second.txt").c_str()), LOAD_TRACE);
    ComputeCoverage(context);
    return context;
  }

  // Reached/total of every coverage type offered at the link in the view, in view order.
  static std::vector<std::pair<uint32_t, uint32_t>> counts(Context *context, View *view,
                                                           Link *link) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (CoverageType *t = GetFirstCoverageType(context, view, link); t;
         t = GetNextCoverageType(context, t, view, link)) {
      uint32_t r = 0, n = 0;
      GetCounts(t, link, &r, &n);
      out.push_back({r, n});
    }
    return out;
  }

  static std::vector<::Test *> tests(Context *context) {
    std::vector<::Test *> out;
    for (TraceFile *f = context->firstTraceFile; f; f = f->next)
      for (::Test *t = f->firstTest; t; t = t->next) out.push_back(t);
    return out;
  }

  TempDir dir_;
};

}  // namespace

TEST_F(TestViews, EveryTestHeaderStartsANamedTestInFileOrder) {
  std::string path = dir_ / "three.txt";
  WriteFile(path,
            "NT \"smoke\"\nFT 1\nDC 2\nTP 0\n"
            "\nNT 5 6\nCO\nFT 1\nDC 2\nTP 1 3\n"
            "NT \"\"\nFT 1\nDC 2\nTP 1\n");
  Context *context = CreateContext();
  SetTraceTestMode(context, TRACE_TESTS_SEPARATE);
  ASSERT_EQ(LoadFile(context, path.c_str()), LOAD_TRACE);
  std::vector<::Test *> all = tests(context);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_STREQ(EntryText(all[0]->name), "smoke");
  EXPECT_EQ(EntryText(all[1]->name), path + ":6");
  EXPECT_EQ(EntryText(all[2]->name), path + ":11");  // an empty name is no name
  for (::Test *t : all) {
    EXPECT_EQ(t->traceFile, context->firstTraceFile);
    ASSERT_NE(t->firstPart, nullptr);
    EXPECT_EQ(t->firstPart->next, nullptr);  // one part per test, though the keys repeat
  }
  // Each test's part records as its own header says.
  EXPECT_EQ(all[0]->firstPart->countOriented, 0);
  EXPECT_EQ(all[1]->firstPart->countOriented, 1);
  EXPECT_EQ(HitEntry(all[1]->firstPart, HIT_TP, 1), 3u);
  EXPECT_EQ(HitEntry(all[2]->firstPart, HIT_TP, 1), 1u);
  FreeContext(context);
}

TEST_F(TestViews, AFailedFileKeepsNoneOfItsTests) {
  std::string path = dir_ / "bad.txt";
  WriteFile(path, "NT \"a\"\nFT 1\nDC 2\nTP 0\nNT \"b\"\nFT 1\nDC 2\nTP\n");
  Context *context = CreateContext();
  SetTraceTestMode(context, TRACE_TESTS_SEPARATE);
  EXPECT_EQ(LoadFile(context, path.c_str()), LOAD_TRACE_FAILED);
  EXPECT_EQ(context->firstTraceFile, nullptr);
  FreeContext(context);
}

TEST_F(TestViews, TotalsOverSeparateTestsEqualTheSharedTestsTotals) {
  // One context at a time: each is read to the end and freed before the next is made.
  std::vector<std::pair<uint32_t, uint32_t>> root[2];
  for (uint8_t mode : {TRACE_TESTS_SHARED, TRACE_TESTS_SEPARATE}) {
    Context *context = load(mode);
    EXPECT_EQ(tests(context).size(), mode == TRACE_TESTS_SHARED ? 1u : 2u);
    View *view = MakeView(context);
    root[mode] = counts(context, view, GetRootLink(context));
    ReleaseView(context, view);
    FreeContext(context);
  }
  EXPECT_EQ(root[TRACE_TESTS_SEPARATE], root[TRACE_TESTS_SHARED]);
  ASSERT_EQ(root[TRACE_TESTS_SHARED].size(), 4u);
  EXPECT_EQ(root[TRACE_TESTS_SHARED][0], std::make_pair(12u, 15u));  // Statements
}

TEST_F(TestViews, AViewOfOneTestCountsOnlyThatTestsHits) {
  Context *context = load(TRACE_TESTS_SEPARATE);
  std::vector<::Test *> all = tests(context);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_STREQ(EntryText(all[0]->name), "valve and pump");
  EXPECT_EQ(EntryText(all[1]->name), dir_ / "second.txt:2");
  Link *root = GetRootLink(context);
  Link *controller = GetFirstChild(root);  // Controller.cpp, reached by the second test only
  View *everything = MakeView(context);
  View *first = MakeTestView(context, all[0]);
  EXPECT_EQ(counts(context, first, controller)[0], std::make_pair(0u, 5u));
  EXPECT_EQ(counts(context, first, root)[0], std::make_pair(8u, 15u));
  EXPECT_EQ(counts(context, everything, controller)[0], std::make_pair(4u, 5u));
  // The index of a released test view comes back for another test: its marks are not reused.
  uint16_t index = first->index;
  ReleaseView(context, first);
  View *second = MakeTestView(context, all[1]);
  EXPECT_EQ(second->index, index);
  EXPECT_EQ(counts(context, second, controller)[0], std::make_pair(4u, 5u));
  EXPECT_EQ(counts(context, second, root)[0], std::make_pair(4u, 15u));
  ReleaseView(context, second);
  ReleaseView(context, everything);
  FreeContext(context);
}

// A view of one test counts without colouring the listing; asked for its texts, it colours them
// as a view of everything does where only that test reached the file.
TEST_F(TestViews, AViewOfOneTestColoursAListingWhenItsTextsAreAskedFor) {
  Context *context = load(TRACE_TESTS_SEPARATE);
  std::vector<::Test *> all = tests(context);
  Link *controller = GetFirstChild(GetRootLink(context));  // reached by the second test only
  auto states = [&](View *view) {
    std::string out;
    for (Text *t = GetFirstText(context, view, controller); t; t = t->next)
      out += std::to_string(GetTextState(t)) + " ";
    return out;
  };
  View *everything = MakeView(context);
  const std::string expected = states(everything);
  View *second = MakeTestView(context, all[1]);
  EXPECT_EQ(counts(context, second, controller)[0], std::make_pair(4u, 5u));
  EXPECT_EQ(controller->drik->listingStale, 1);  // counted, not yet coloured
  EXPECT_EQ(states(second), expected);
  EXPECT_EQ(controller->drik->listingStale, 0);
  EXPECT_NE(expected.find("1 "), std::string::npos);  // some text reached
  EXPECT_EQ(states(everything), expected);
  ReleaseView(context, second);
  ReleaseView(context, everything);
  FreeContext(context);
}

// A context made inside a death test stays reachable from here when the run ends, so that the
// leak check of the sanitizer build does not take it for lost.
Context *gDyingContext = nullptr;

TEST_F(TestViews, WrongArgumentsAreInternalErrors) {
  EXPECT_INTERNAL_ERROR(SetTraceTestMode(nullptr, TRACE_TESTS_SEPARATE), "Null context");
  EXPECT_INTERNAL_ERROR(SetTraceTestMode(gDyingContext = CreateContext(), 2),
                        "Bad trace test mode");
  EXPECT_INTERNAL_ERROR(
      {
        gDyingContext = load(TRACE_TESTS_SHARED);
        SetTraceTestMode(gDyingContext, TRACE_TESTS_SEPARATE);
      },
      "Trace test mode set after loading");
  EXPECT_INTERNAL_ERROR(MakeTestView(nullptr, nullptr), "Null context");
  EXPECT_INTERNAL_ERROR(MakeTestView(gDyingContext = CreateContext(), nullptr), "Null test");
  EXPECT_INTERNAL_ERROR(
      {
        gDyingContext = load(TRACE_TESTS_SEPARATE);
        ::Test stray{};
        MakeTestView(gDyingContext, &stray);
      },
      "Test not in context");
}
