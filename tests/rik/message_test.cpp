// Runtime support: the message path, the abort hook, checked allocation failures, the two
// banners and the crash handler, each ending run checked in a child process.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "machine.h"
#include "message.h"
#include "support/subprocess.h"

using testing_support::RunInChild;
using testing_support::RunResult;

namespace {

// One callback call as recorded: the message kind, its id, and each argument copied into a string,
// so the record outlives the argument array the caller passed.
struct Seen {
  int kind;
  std::string id;
  std::vector<std::string> args;
};
// Filled by recordMessage and read by the test that installs it; that test clears it first,
// because a run of several tests shares this one vector.
std::vector<Seen> gSeen;

// Walks args up to its null entry, so a message with no arguments records an empty list rather
// than reading past the end.
int recordMessage(int kind, const char *id, const char *const *args) {
  Seen s{kind, id, {}};
  for (const char *const *a = args; *a; ++a) s.args.push_back(*a);
  gSeen.push_back(s);
  return 1;
}

}  // namespace

TEST(Messages, ReachTheCallbackWithKindIdAndNullEndedArguments) {
  gSeen.clear();
  SetMessageCallback(recordMessage);
  // Three arguments in order, ending with a bracketed location; the callback sees kind 2 for this
  // error and kind 0 for the notice below.
  ReportError("VEZODI_MSG_SYNTAX_ERROR", "syntax error near", "NODE", "[f.fdc:3]");
  ReportNotice("VEZODI_MSG_NO_MEMORY_LEFT");
  // Removed before the assertions, since a failing ASSERT_EQ returns from the test and would
  // otherwise leave the callback installed.
  SetMessageCallback(nullptr);
  ASSERT_EQ(gSeen.size(), 2u);
  EXPECT_EQ(gSeen[0].kind, 2);
  EXPECT_EQ(gSeen[0].id, "VEZODI_MSG_SYNTAX_ERROR");
  EXPECT_EQ(gSeen[0].args, (std::vector<std::string>{"syntax error near", "NODE", "[f.fdc:3]"}));
  EXPECT_EQ(gSeen[1].kind, 0);
  EXPECT_TRUE(gSeen[1].args.empty());
}

TEST(Messages, WithoutCallbackTheIdAloneGoesToStandardError) {
  // Run in a child so its standard error and standard output are captured apart from this
  // process's streams.
  RunResult r = RunInChild([] {
    SetMessageCallback(nullptr);
    // Only the id reaches standard error: none of the three arguments, the empty last one
    // included, is written when no callback is set.
    ReportError("VEZODI_MSG_LEXICAL_ERROR", "#", "[f:1]", "");
    return 0;
  });
  EXPECT_EQ(r.err, "VEZODI_MSG_LEXICAL_ERROR\n");
  EXPECT_EQ(r.out, "");
}

TEST(AbortRun, EndsWithStatusSevenWhateverTheCode) {
  for (int code : {0, 7, 9, 42}) {
    // The lambda never returns, so the child's status comes from AbortRun alone; it is 7 for every
    // code tried, 0 and 9 included.
    RunResult r = RunInChild([code]() -> int { AbortRun(code); });
    EXPECT_EQ(r.status, 7) << code;
  }
}

TEST(AbortRun, InternalErrorsReportTheirTextThenEndWithSeven) {
  RunResult r = RunInChild([]() -> int {
    // Writes to standard output with a trailing bar, so the expected output proves exactly one
    // message was sent before the run ended.
    SetMessageCallback([](int kind, const char *id, const char *const *args) {
      std::printf("%d %s %s|", kind, id, args[0]);
      return 1;
    });
    ReportInternalError("Null node");
  });
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.out, "2 VEZODI_MSG_INTERNAL_ERROR Null node|");
}

// Every body ends its process, so each case gets its own child: FatalError ends with 7 and
// InternalError with 9, and neither writes to standard output.
TEST(Banners, FatalAndInternalErrorsWriteTheirBannersAndStatuses) {
  struct Case {
    std::function<int()> body;
    std::string err;
    int status;
  } cases[] = {
      {[]() -> int { FatalError("boom"); }, "Quorix <unnamed binary> - FATAL ERROR: boom\n", 7},
      {[]() -> int { InternalError("bad", "src.cpp", 12); },
       "Quorix <unnamed binary> - INTERNAL ERROR: bad\n[src.cpp:12]\n", 9},
      {[]() -> int { InternalError("bad", nullptr, 0); },
       "Quorix <unnamed binary> - INTERNAL ERROR: bad\n\n", 9},
      {[]() -> int {
         // Fills the second banner word, which reads <unnamed binary> in the other cases; the
         // percent sign in the text is printed as written.
         SetToolIdentity("Quorix", "D-AZE");
         FatalError("50% done");
       },
       "Quorix D-AZE - FATAL ERROR: 50% done\n", 7},
  };
  for (const Case &c : cases) {
    RunResult r = RunInChild(c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// Grown to 1 MiB, the block keeps byte 63; the calls with a null pointer must neither end the run
// nor return null for the fresh block.
TEST(CheckedAlloc, ReturnsZeroFilledBlocksAndGrowsThem) {
  unsigned char *block = static_cast<unsigned char *>(CheckedAlloc(64));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], 0);
  block[63] = 7;
  block = static_cast<unsigned char *>(CheckedRealloc(block, 1 << 20));
  EXPECT_EQ(block[63], 7);
  CheckedFree(block);
  CheckedFree(nullptr);
  void *fresh = CheckedRealloc(nullptr, 16);
  EXPECT_NE(fresh, nullptr);
  CheckedFree(fresh);
}

TEST(CheckedAlloc, FailureShowsTheFatalBannerOrRunsTheHandler) {
  RunResult bare = RunInChild([]() -> int {
    SetAllocationFailureForTesting(1);
    CheckedAlloc(8);
    return 0;
  });
  EXPECT_EQ(bare.status, 7);
  EXPECT_EQ(bare.err, "Quorix <unnamed binary> - FATAL ERROR: No memory left\n");

  RunResult handled = RunInChild([]() -> int {
    SetMemoryFailureHandler([] {
      ReportNotice("VEZODI_MSG_NO_MEMORY_LEFT");
      AbortRun(9);
    });
    SetAllocationFailureForTesting(2);
    CheckedFree(CheckedAlloc(8));
    CheckedRealloc(nullptr, 8);
    return 0;
  });
  // The handler's AbortRun(9) still ends with 7, as AbortRun does for any code, and with no
  // callback set the notice shows as its bare id.
  EXPECT_EQ(handled.status, 7);
  EXPECT_EQ(handled.err, "VEZODI_MSG_NO_MEMORY_LEFT\n");  // no callback: the bare id
}

#ifndef TINCTOR_SANITIZE
// The raised SIGSEGV must give the internal banner with the fixed support text, an empty location
// line and status 9; sanitizer builds skip it.
TEST(CrashHandler, ASegmentationFaultShowsTheInternalBannerWithStatusNine) {
  RunResult r = RunInChild([]() -> int {
    SetToolIdentity("Quorix", "D-AZE");
    std::raise(SIGSEGV);
    return 0;
  });
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(r.err, "Quorix D-AZE - INTERNAL ERROR: Please, contact your support\n\n");
}
#endif
