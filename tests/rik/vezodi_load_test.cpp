// The library interface over real FDC and trace files: repeats and redundant files, unique
// top-level names, walking files without nodes, counts per view and at the root, listing lines
// and simple points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "machine.h"
#include "model_fixture.h"
#include "stx_rik.h"
#include "support/subprocess.h"
#include "traces.h"
#include "vezodi.h"

using namespace testing_support;

namespace {

// One RIK statement: a source name, its CHECKSUM clause and its items; the TOKEN is the source
// name unless given.
std::string statement(const std::string &src, const std::string &checksum, const std::string &items,
                      const std::string &token = "", const std::string &dir = "/src/") {
  return "@RIK TOKEN = \"" + (token.empty() ? src : token) + "\" SRC = \"" + src + "\" DIR = \"" +
         dir + "\" DATE = 1 CHECKSUM = " + checksum +
         "\nSUMS (\"&Statements\" = 1, \"&Decisions\" = 2)\n" + items + "\n/RIK @\n";
}

// A number in trace notation.
std::string trace(uint32_t v) {
  std::string s;
  do {
    s += "0123456789abcdef"[v & 15];
    v >>= 4;
  } while (v);
  return s;
}

std::string capsule(const std::string &name, const std::string &children) {
  return "NODE TYPE = CAPSULE NAME = \"" + name + "\" @// " + name + "\n@" + children + " /NODE";
}

std::vector<std::string> gMessages;
int recordMessage(int kind, const char *id, const char *const *args) {
  std::string s = std::to_string(kind) + " " + id;
  for (const char *const *a = args; a && *a; ++a) s += std::string(" ") + *a;
  gMessages.push_back(s);
  return 1;
}

class LoadedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    gMessages.clear();
    SetMessageCallback(recordMessage);
    context_ = CreateContext();
  }
  void TearDown() override {
    FreeContext(context_);
    SetMessageCallback(nullptr);
  }
  int load(const std::string &name, const std::string &content) {
    WriteFile(dir_ / name, content);
    return LoadFile(context_, (dir_ / name).c_str());
  }
  int loadFdc(const std::string &name, const std::string &statements) {
    return load(name, "VE 2.0a\n" + statements);
  }
  std::vector<std::string> topNames() {
    std::vector<std::string> names;
    for (Link *l = GetFirstChild(GetRootLink(context_)); l; l = GetNextLink(l))
      names.push_back(GetLinkName(l).toStdString());
    return names;
  }
  Context *context_ = nullptr;
  TempDir dir_;
};

}  // namespace

TEST_F(LoadedLibrary, TheSameFileLoadedTwiceIsKeptOnce) {
  std::string fdc = statement("a.c", "1", capsule("A", ""));
  EXPECT_EQ(loadFdc("a.fdc", fdc), LOAD_FDC);
  EXPECT_EQ(loadFdc("copy.fdc", fdc), LOAD_FDC);
  ComputeCoverage(context_);
  EXPECT_EQ(topNames(), (std::vector<std::string>{"A"}));
}

TEST_F(LoadedLibrary, RedundantFilesAreDroppedWithOneNotice) {
  // Equal keys (CHECKSUM n & m fixes the FT key; the DC key folds the same TOKEN) but other names.
  EXPECT_EQ(loadFdc("a.fdc", statement("k.c", "1 & 5", capsule("First", ""), "key")), LOAD_FDC);
  EXPECT_EQ(loadFdc("b.fdc", statement("k2.c", "1 & 5", capsule("Second", ""), "key")), LOAD_FDC);
  EXPECT_EQ(loadFdc("c.fdc", statement("k.c", "1 & 5", capsule("Third", ""), "key", "/x/")),
            LOAD_FDC);
  ComputeCoverage(context_);
  EXPECT_EQ(topNames(), (std::vector<std::string>{"First"}));
  EXPECT_EQ(std::count(gMessages.begin(), gMessages.end(), "0 VEZODI_MSG_FDC_REDUNDANT"), 1);
}

TEST_F(LoadedLibrary, TopLevelNamesAreMadeUniqueAndFilesWithoutNodesAreStepped) {
  loadFdc("a.fdc", statement("a.c", "1", capsule("Init", "")));
  loadFdc("b.fdc", statement("b.c", "2", "@// no node here\n@"));
  loadFdc("c.fdc", statement("c.c", "3", capsule("Init", "") + " " + capsule("Init", "")));
  loadFdc("d.fdc", statement("d.c", "4", capsule("Other", "")));
  ComputeCoverage(context_);
  EXPECT_EQ(topNames(), (std::vector<std::string>{"Init", "Init #2", "Init #3", "Other"}));
}

TEST_F(LoadedLibrary, CountsPerViewAndAtTheRoot) {
  std::string children =
      "NODE TYPE = METHOD NAME = \"m\" BRANCH MARK = TP ID = 0 SUM = 1 @a@ /BRANCH "
      "BRANCH MARK = TP ID = 1 SUM = 1 @b@ /BRANCH BRANCH MARK = TA ID = 2 SUM = 2 @c\n@/BRANCH "
      "/NODE";
  loadFdc("a.fdc", statement("a.c", "1 & 1", capsule("A", children)));
  loadFdc("b.fdc", statement("b.c", "2 & 2", capsule("B", children)));
  uint32_t dcA = 1, dcB = 2;
  FoldKeyText(&dcA, "a.c");
  FoldKeyText(&dcB, "b.c");
  EXPECT_EQ(load("t.txt", "NT \"t\"\nFT 1\nDC " + trace(dcA) + "\nTP 0\nTA 2\nFT 2\nDC " +
                              trace(dcB) + "\nTP 1\n"),
            LOAD_TRACE);
  ComputeCoverage(context_);
  View *v0 = MakeView(context_);
  View *v1 = MakeView(context_);
  Link *root = GetRootLink(context_);
  Link *methodOfB = GetFirstChild(GetNextLink(GetFirstChild(root)));
  auto counts = [&](View *v, Link *link) {
    std::string seen;
    for (CoverageType *t = GetFirstCoverageType(context_, v, link); t;
         t = GetNextCoverageType(context_, t, v, link)) {
      uint32_t r = 9, n = 9;
      GetCounts(t, link, &r, &n);
      seen += GetCoverageTypeName(t).toStdString() + " " + std::to_string(r) + "/" +
              std::to_string(n) + "; ";
    }
    return seen;
  };
  // Every view selects the one test: marking again in another view, or in the first view once
  // more, gives the same counts, never doubled ones.
  for (View *v : {v0, v1, v0, v0}) {
    EXPECT_EQ(counts(v, root), "Statements 2/4; Decisions 1/2; ");
    EXPECT_EQ(counts(v, methodOfB), "Statements 1/2; Decisions 0/1; ");
    EXPECT_EQ(methodOfB->parent->drik->markedView, v->index);
    // A link of a file takes its types from its file: the context is not needed.
    CoverageType *first = GetFirstCoverageType(context_, v, methodOfB);
    EXPECT_EQ(GetNextCoverageType(nullptr, first, v, methodOfB),
              GetNextCoverageType(context_, first, v, methodOfB));
  }
  ReleaseView(context_, v1);
  ReleaseView(context_, v0);
}

TEST_F(LoadedLibrary, ListingLinesAndSimplePoints) {
  std::string children =
      "NODE TYPE = TRANSITION NAME = \"t\" BRANCH MARK = TB ID = 16 SUM = 1 @one\n@/BRANCH "
      "BRANCH MARK = TP ID = 1 | 2 SUM = 1 @two\n@/BRANCH "
      "BRANCH MARK = TA ID = 3 SUM = 1 @three\n\tthree more\n@/BRANCH /NODE";
  loadFdc("a.fdc", statement("a.c", "1", capsule("A", children)));
  ComputeCoverage(context_);
  View *v = MakeView(context_);
  Link *t = GetFirstChild(GetFirstChild(GetRootLink(context_)));
  EXPECT_EQ(GetLinkLine(t), 2u);
  Text *first = GetFirstText(context_, v, t);
  ASSERT_NE(first, nullptr);
  // From the listing's first text (indexed) and from any other text (walked) alike.
  for (Text *from : {first, first->next}) {
    std::vector<std::string> lines;
    for (uint32_t n = 1; n <= 6; ++n) {
      Text *line = GetTextOfLine(from, n);
      lines.push_back(line ? GetTextContent(line).toStdString() : "<none>");
    }
    if (from == first)
      EXPECT_EQ(lines,
                (std::vector<std::string>{"// A", "one", "two", "three", "three more", "<none>"}));
    else
      EXPECT_EQ(lines[1], "one");
  }
  std::string points;
  uint8_t cls = 9;
  uint32_t point = 9;
  for (uint32_t n = 0; GetSimplePoint(t, n, &cls, &point); ++n)
    points += std::to_string(cls) + ":" + std::to_string(point) + " ";
  EXPECT_EQ(points, "2:16 1:3 ");                    // the compound branch is no simple point
  EXPECT_EQ(GetSimplePoint(t, 0, &cls, &point), 1);  // asking again from the start
  EXPECT_EQ(point, 16u);
  ReleaseView(context_, v);
}

// A context's records live in its arena: freeing the context leaves no block of it behind, with
// files that failed, repeated or redundant files, a trace and an open view among them. Tracking
// gives every block a header (no slab), so that each block left would still be counted.
TEST(ContextStorage, FreeingAContextLeavesNoBlockBehind) {
  TempDir dir;
  auto file = [&](const std::string &name, const std::string &content) {
    WriteFile(dir / name, content);
    return dir / name;
  };
  std::string children =
      "NODE TYPE = METHOD NAME = \"m\" BRANCH MARK = TP ID = 0 SUM = 1 @a@ /BRANCH "
      "BRANCH MARK = TA ID = 1 | 0 SUM = 2 @b\n@/BRANCH /NODE";
  std::vector<std::string> paths{
      file("a.fdc", "VE 2.0a\n" + statement("a.c", "1 & 1", capsule("A", children))),
      file("copy.fdc", "VE 2.0a\n" + statement("a.c", "1 & 1", capsule("A", children))),
      file("b.fdc", "VE 2.0a\n" + statement("b.c", "1 & 1", capsule("B", children), "a.c")),
      file("bad.fdc", "VE 2.0a\n" + statement("c.c", "3", capsule("C", children)) + "@RIK NODE"),
      file("t.txt", "NT \"t\"\nFT 1\nDC 1\nTP 0\n")};
  SetMessageCallback(recordMessage);
  TrackAllocationsForTesting(true, 0);
  Context *context = CreateContext();
  for (const std::string &path : paths) LoadFile(context, path.c_str());
  ComputeCoverage(context);
  View *view = MakeView(context);
  Link *top = GetFirstChild(GetRootLink(context));
  ASSERT_NE(top, nullptr);
  int types = 0;
  for (CoverageType *t = GetFirstCoverageType(context, view, top); t;
       t = GetNextCoverageType(context, t, view, top))
    ++types;
  EXPECT_EQ(types, 2);
  EXPECT_NE(GetFirstText(context, view, top), nullptr);
  EXPECT_GT(TrackedBlocksForTesting(), 50u);
  FreeContext(context);
  EXPECT_EQ(TrackedBlocksForTesting(), 0u);
  EXPECT_EQ(CurrentArena(), nullptr);
  TrackAllocationsForTesting(false, 0);
  SetMessageCallback(nullptr);
}

// The branch indexes serve the reader and the resolution of references only: none is left once a
// file is read, nor once the coverage is computed, and what they resolved stays resolved.
TEST_F(LoadedLibrary, BranchIndexesAreReleasedAfterReadingAndComputing) {
  std::string branches;
  for (int i = 1; i <= 12; ++i)
    branches += "BRANCH MARK = TP ID = " + std::to_string(i) + " SUM = 1 @b@ /BRANCH ";
  branches +=
      "BRANCH MARK = TP ID = 3 | 11 SUM = 1 @c@ /BRANCH "
      "DECISION SUM = 1 ID = 2 | 3 @d@ /DECISION";
  loadFdc("a.fdc",
          statement("a.c", "1",
                    capsule("A", "NODE TYPE = METHOD NAME = \"m\" " + branches + " /NODE")));
  Link *method = context_->firstDrik->firstLink->firstChild;
  auto noIndexes = [&] { return !method->branchIndex && !method->parent->branchIndex; };
  EXPECT_TRUE(noIndexes());
  ComputeCoverage(context_);
  EXPECT_TRUE(noIndexes());
  Branch *compound = method->branches;
  while (compound && compound->expr->kind == EXPR_ID) compound = compound->next;
  ASSERT_NE(compound, nullptr);
  EXPECT_NE(ResolvedBranch(compound->expr->left), nullptr);
  EXPECT_NE(ResolvedBranch(compound->expr->right), nullptr);
}

// Lines far into a listing, past several indexed line ends, with two texts before each line end
// and line ends that carry indentation: from the first text and from the second alike.
TEST_F(LoadedLibrary, ListingLinesPastTheIndexedLineEnds) {
  constexpr uint32_t kLines = 70;
  std::string items;
  for (uint32_t k = 2; k <= kLines; ++k) items += "@L" + std::to_string(k) + "@ @ tail\n  @ ";
  loadFdc("a.fdc", statement("a.c", "1",
                             capsule("A", "NODE TYPE = METHOD NAME = \"m\" " + items + "/NODE")));
  ComputeCoverage(context_);
  View *v = MakeView(context_);
  Text *first = GetFirstText(context_, v, GetFirstChild(GetRootLink(context_)));
  ASSERT_NE(first, nullptr);
  for (Text *from : {first, first->next}) {
    uint32_t offset = from == first ? 0 : 1;  // the second text is on line 1 too
    for (uint32_t n = 2; n <= kLines; ++n) {
      Text *line = GetTextOfLine(from, n);
      ASSERT_NE(line, nullptr) << n;
      EXPECT_EQ(GetTextContent(line).toStdString(), "L" + std::to_string(n)) << n << offset;
    }
    // The last line end is the listing's last text: nothing stands on the line after it.
    EXPECT_EQ(GetTextOfLine(from, kLines + 1), nullptr);
    EXPECT_EQ(GetTextOfLine(from, kLines + 40), nullptr);
  }
  ReleaseView(context_, v);
}

// Each context navigates with its own state: another context created (and freed) in between, or
// two computed contexts queried in turn, changes nothing of what a context reads.
TEST(Contexts, EachReadsItsOwnCountsListingAndPoints) {
  const std::string data = std::string(TINCTOR_TEST_DATA) + "/e2e/";
  auto loadCase = [&](const std::string &name, std::vector<std::string> fdcs) {
    Context *c = CreateContext();
    for (const std::string &fdc : fdcs)
      EXPECT_EQ(LoadFile(c, (data + name + "/fdc/" + fdc).c_str()), LOAD_FDC);
    EXPECT_EQ(LoadFile(c, (data + name + "/trace.txt").c_str()), LOAD_TRACE);
    ComputeCoverage(c);
    return c;
  };
  auto rootRate = [](Context *c, View *v) {
    Link *root = GetRootLink(c);
    CoverageType *t = GetFirstCoverageType(c, v, root);
    return t ? GetRateText(t, root) : std::string("<none>");
  };
  // The second line of each first link's listing, and the first link's points.
  auto listingAndPoints = [](Context *c, View *v) {
    Link *first = GetFirstChild(GetFirstChild(GetRootLink(c)));
    Text *line = GetTextOfLine(GetFirstText(c, v, first), GetLinkLine(first) + 1);
    std::string out = line ? GetTextContent(line).toStdString() : "<none>";
    uint8_t cls = 0;
    uint32_t point = 0;
    for (uint32_t n = 0; GetSimplePoint(first, n, &cls, &point); ++n)
      out += " " + std::to_string(cls) + ":" + std::to_string(point);
    return out;
  };

  Context *a = loadCase("jump", {"Door.fdc", "Lock.fdc"});
  FreeContext(CreateContext());
  Context *b = loadCase("classes", {"Valve.fdc"});
  View *va = MakeView(a);
  View *vb = MakeView(b);
  const std::string aRate = rootRate(a, va), aListing = listingAndPoints(a, va);
  const std::string bRate = rootRate(b, vb), bListing = listingAndPoints(b, vb);
  EXPECT_EQ(aRate, "  83.3% (5/6)");
  EXPECT_NE(aRate, bRate);
  EXPECT_NE(aListing, bListing);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(rootRate(a, va), aRate);
    EXPECT_EQ(listingAndPoints(b, vb), bListing);
    EXPECT_EQ(listingAndPoints(a, va), aListing);
    EXPECT_EQ(rootRate(b, vb), bRate);
  }
  ReleaseView(a, va);
  ReleaseView(b, vb);
  FreeContext(b);
  FreeContext(a);
}

namespace {

const char *contextTexts(const char *identifier, const char *text) {
  (void)text;
  return identifier ? "the context's text" : nullptr;
}

// The texts of a Drik's listing joined, null texts left out.
std::string listingOf(Context *context) {
  std::string out;
  for (Text *t = context->firstDrik ? context->firstDrik->texts : nullptr; t; t = t->next)
    if (t->text) out += EntryText(t->text);
  return out;
}

}  // namespace

// A BITCOND of 13 conditions shows the too-many text from the context's callback when it has one,
// from the process-wide callback otherwise.
TEST_F(LoadedLibrary, TheContextsTextCallbackExpandsItsFiles) {
  std::string bitcond =
      "NODE TYPE = METHOD NAME = \"m\" BITCOND = (@r@, @c@, @p@, @s@, @h@, @v@, "
      "\"A.A.A.A.A.A.A.A.A.A.A.A..\", 0, TP, 1, 2, @a@, @b@) /NODE";
  std::string fdc = statement("a.c", "1", capsule("A", bitcond));
  context_->textCallback = contextTexts;
  ASSERT_EQ(loadFdc("a.fdc", fdc), LOAD_FDC);
  EXPECT_NE(listingOf(context_).find("the context's text"), std::string::npos)
      << listingOf(context_);

  Context *other = CreateContext();
  WriteFile(dir_ / "b.fdc", "VE 2.0a\n" + fdc);
  ASSERT_EQ(LoadFile(other, (dir_ / "b.fdc").c_str()), LOAD_FDC);
  EXPECT_NE(listingOf(other).find("VEZODI_TEXT_TOO_MANY_COMPOUND"), std::string::npos);
  EXPECT_EQ(listingOf(other).find("the context's text"), std::string::npos);
  FreeContext(other);
}

// The ERRORS declarations of a file join the context only when the file loads: an execution
// error that only a failed file declares is not reported.
TEST_F(LoadedLibrary, AFailedFileLeavesNoExecutionErrorDeclarations) {
  auto withErrors = [](const std::string &src, const std::string &errors, const std::string &rest) {
    return "@RIK TOKEN = \"" + src + "\" SRC = \"" + src +
           "\" DIR = \"/s/\" DATE = 1 CHECKSUM = 1" + "\nSUMS (\"&Statements\" = 1)\nERRORS " +
           errors + "\n" + rest + "\n/RIK @\n";
  };
  EXPECT_EQ(loadFdc("bad.fdc", withErrors("b.c", "1 = \"fromFailed\", 2 = \"alsoFailed\"",
                                          capsule("B", "") + " NODE")),
            LOAD_FDC_FAILED);
  EXPECT_EQ(context_->declaredExecErrors, nullptr);
  EXPECT_EQ(
      loadFdc("good.fdc", withErrors("g.c", "2 = \"fromGood\", 258 = \"again\", 3 = \"third\"",
                                     capsule("G", ""))),
      LOAD_FDC);
  EXPECT_EQ(load("t.txt", "EI 1\nEI 2\nEI 3\nNT\n"), LOAD_TRACE);
  ComputeCoverage(context_);
  std::vector<std::string> reported;
  for (const std::string &m : gMessages)
    if (m.rfind("0 VEZODI_MSG_EXEC_ERROR", 0) == 0)
      reported.push_back(m.substr(24, m.find(' ', 24) - 24));
  EXPECT_EQ(reported, (std::vector<std::string>{"third", "fromGood"}));  // newest report first
}

// A directory, or a file whose reads fail, is no file: it cannot be opened, or cannot be read,
// whatever the reader; nothing of it stays.
TEST_F(LoadedLibrary, DirectoriesDoNotOpenAndFailedReadsAreNoEndOfFile) {
  std::filesystem::create_directory(dir_ / "sub.fdc");
  EXPECT_EQ(LoadFile(context_, (dir_ / "sub.fdc").c_str()), LOAD_CANNOT_OPEN);
  // Reading this process's memory from address 0 fails with an I/O error at the first read.
  EXPECT_EQ(LoadFile(context_, "/proc/self/mem"), LOAD_READ_FAILED);
  EXPECT_EQ(gMessages, std::vector<std::string>{});
  EXPECT_EQ(context_->firstDrik, nullptr);
  EXPECT_EQ(context_->firstTraceFile, nullptr);
}

namespace {

// A reader over bytes in memory whose reads fail once `limit` bytes have been handed out.
struct FailingReader {
  FileReader *reader;
  static inline size_t limit = 0;
  static inline size_t given = 0;
  static inline bool failedRead = false;
  static size_t read(void *buffer, size_t size, size_t count, FileReader *r) {
    size_t room = given < limit ? limit - given : 0;
    size_t want = std::min(size * count, room);
    size_t got = want ? std::fread(buffer, 1, want, r->stream) : 0;
    given += got;
    if (got < size * count && given >= limit) failedRead = true;
    return got / (size ? size : 1);
  }
  static int failed(FileReader *) { return failedRead; }
  FailingReader(const std::string &bytes, size_t failAfter) {
    limit = failAfter;
    given = 0;
    failedRead = false;
    reader = NewMemoryReader("mem", bytes.data(), bytes.size());
    reader->open(reader);
    reader->read = read;
    reader->failed = failed;
  }
  ~FailingReader() { FreeFileReader(reader); }
};

}  // namespace

// A read that fails in the middle of a file is no end of file: the readers give nothing and say
// nothing of syntax (what was cut short is no fault of the text).
TEST_F(LoadedLibrary, AReadFailureInTheMiddleFailsTheReaders) {
  std::string fdc =
      statement("a.c", "1", capsule("A", "")) + statement("b.c", "2", capsule("B", ""));
  {
    FailingReader failing(fdc, fdc.size() - 5);
    ExecErrorEntry *declared = nullptr;
    EXPECT_EQ(ReadFdcFile(failing.reader, &declared, nullptr, 1), nullptr);
    FailingReader whole(fdc, fdc.size() + 1);
    Drik *driks = ReadFdcFile(whole.reader, &declared, nullptr, 1);
    EXPECT_NE(driks, nullptr);  // the same bytes read to their end load
    while (driks) {
      Drik *next = driks->next;
      FreeDrik(driks);
      driks = next;
    }
  }
  std::string trace = "NT\nFT 1\nDC 2\nTP 3\nTP 4\n";
  for (size_t cut : {size_t{10}, trace.size() - 1}) {
    FailingReader failing(trace, cut);
    CountModeState mode{};
    ExecErrorEntry *reported = nullptr;
    EXPECT_EQ(ReadTraceFile(failing.reader, &reported, nullptr, &mode), nullptr) << cut;
  }
  EXPECT_EQ(gMessages, std::vector<std::string>{});
}

// ---- Loading on several threads

namespace {

// A directory of files that exercise every way a file can load: good files, a syntax error, a
// repeat, a file of unknown format, a missing file, a trace among the FDC files, and (when
// endingAt is set) a file whose metric given twice ends the run.
std::vector<std::string> mixedFiles(const TempDir &dir, int count, int endingAt = -1) {
  std::string children =
      "NODE TYPE = METHOD NAME = \"m\" BRANCH MARK = TP ID = 0 SUM = 1 @a@ /BRANCH "
      "BRANCH MARK = TA ID = 1 SUM = 2 @b\n@/BRANCH /NODE";
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    std::string path = dir / ("f" + n + ".fdc");
    std::string content =
        "VE 2.0a\n" + statement("s" + n + ".c", n + " & " + n, capsule("C" + n, children));
    if (i % 9 == 7)
      content = "VE 2.0a\n" + statement("s" + n + ".c", n, capsule("Bad" + n, "BRANCH"));
    if (i % 13 == 12) content = "VE 2.0a\n" + statement("s3.c", "3 & 3", capsule("C3", children));
    if (i % 17 == 16) content = "neither kind\n";
    if (i == endingAt)
      content = "VE 2.0a\n" + statement("e.c", "1",
                                        capsule("E",
                                                "NODE TYPE = METHOD NAME = \"e\" VG = 1 VG = 2 "
                                                "/NODE"));
    if (i == count / 2) content = "NT \"t\"\nFT 2\nDC 0\nTP 0\n";
    if (i % 19 == 18)
      path = dir / "missing.fdc";
    else
      WriteFile(path, content);
    paths.push_back(path);
  }
  return paths;
}

// Everything a LoadFiles call tells its caller, in order.
struct Told {
  std::vector<std::string> events;
  bool echo = false;  // also print each event on standard output as it comes

  void add(const std::string &event) {
    events.push_back(event);
    if (echo) std::printf("%s\n", event.c_str());
  }
};
Told *gTold = nullptr;

int tellMessage(int kind, const char *id, const char *const *args) {
  std::string s = "message " + std::to_string(kind) + " " + id;
  for (const char *const *a = args; a && *a; ++a) s += std::string(" ") + *a;
  gTold->add(s);
  return 1;
}

void tellStarting(void *data, size_t index, const char *path) {
  static_cast<Told *>(data)->add("starting " + std::to_string(index) + " " + path);
}

void tellLoaded(void *data, size_t index, const char *, int result) {
  static_cast<Told *>(data)->add("loaded " + std::to_string(index) + " " + std::to_string(result));
}

// Loads the files with the given number of threads, computes, and returns what was told plus the
// top-level names and the root's counts.
std::vector<std::string> loadWithJobs(const std::vector<std::string> &paths, unsigned jobs,
                                      bool echo = false) {
  Told told;
  told.echo = echo;
  gTold = &told;
  SetMessageCallback(tellMessage);
  Context *context = CreateContext();
  SetJobs(context, jobs);
  std::vector<const char *> list;
  for (const std::string &p : paths) list.push_back(p.c_str());
  LoadObserver observer{tellStarting, tellLoaded, &told};
  LoadFiles(context, list.data(), list.size(), &observer);
  ComputeCoverage(context);
  View *view = MakeView(context);
  Link *root = GetRootLink(context);
  for (Link *l = GetFirstChild(root); l; l = GetNextLink(l))
    told.add("top " + GetLinkName(l).toStdString());
  for (CoverageType *t = GetFirstCoverageType(context, view, root); t;
       t = GetNextCoverageType(context, t, view, root))
    told.add("root " + GetRateText(t, root));
  ReleaseView(context, view);
  FreeContext(context);
  SetMessageCallback(nullptr);
  gTold = nullptr;
  return told.events;
}

}  // namespace

// Files read on several threads load as they do one after the other: the same messages, each
// between its file's starting and loaded, the same results, Driks, repeats and counts.
TEST(LoadFiles, SeveralThreadsTellAndLoadWhatOneThreadDoes) {
  TempDir dir;
  std::vector<std::string> paths = mixedFiles(dir, 60);
  std::vector<std::string> one = loadWithJobs(paths, 1);
  // What one thread tells is what loading the files one by one tells.
  auto has = [&](const std::string &event) {
    return std::find(one.begin(), one.end(), event) != one.end();
  };
  EXPECT_TRUE(has("loaded 7 " + std::to_string(LOAD_FDC_FAILED)));
  EXPECT_TRUE(has("loaded 16 " + std::to_string(LOAD_UNKNOWN_FORMAT)));
  EXPECT_TRUE(has("loaded 18 " + std::to_string(LOAD_CANNOT_OPEN)));
  EXPECT_TRUE(has("loaded 30 " + std::to_string(LOAD_TRACE)));
  EXPECT_TRUE(has("loaded 12 " + std::to_string(LOAD_FDC)));
  EXPECT_FALSE(has("top C12"));  // a repeat of file 3
  EXPECT_TRUE(has("top C59"));
  auto syntax = std::find_if(one.begin(), one.end(), [](const std::string &e) {
    return e.rfind("message 2 VEZODI_MSG_SYNTAX_ERROR", 0) == 0;
  });
  ASSERT_NE(syntax, one.end());
  EXPECT_EQ(syntax[-1], "starting 7 " + paths[7]);
  for (unsigned jobs : {2u, 3u, 8u}) {
    SCOPED_TRACE(jobs);
    EXPECT_EQ(loadWithJobs(paths, jobs), one);
  }
}

// A file that ends the run ends it as it does on one thread, after what the files before it
// said, whatever the files read ahead of it on other threads said or met.
TEST(LoadFiles, TheRunEndsAtTheFirstEndingInTheOrderOfTheFiles) {
  TempDir dir;
  std::vector<std::string> paths = mixedFiles(dir, 40, 10);
  // A later file that would end the run too, read ahead by another thread.
  WriteFile(paths[25], "VE 2.0a\n" + statement("l.c", "1",
                                               capsule("L",
                                                       "NODE TYPE = METHOD NAME "
                                                       "= \"l\" HALS = 1, 2, 3, "
                                                       "4 HALS = 1, 2, 3, 4 "
                                                       "/NODE")));
  auto run = [&](unsigned jobs) {
    return RunInChild([&]() -> int {
      SetToolIdentity("Quorix", "tinctor");
      loadWithJobs(paths, jobs, true);
      return 0;
    });
  };
  RunResult one = run(1);
  EXPECT_NE(one.status, 0);
  EXPECT_NE(one.out.find("message 2 VEZODI_MSG_INTERNAL_ERROR"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("starting 10 "), std::string::npos);
  EXPECT_EQ(one.out.find("loaded 10 "), std::string::npos);
  EXPECT_EQ(one.out.find("starting 11 "), std::string::npos);
  for (unsigned jobs : {2u, 4u}) {
    SCOPED_TRACE(jobs);
    RunResult r = run(jobs);
    EXPECT_EQ(r.status, one.status);
    EXPECT_EQ(r.out, one.out);
    EXPECT_EQ(r.err, one.err);
  }
}
