// The library interface over real FDC and trace files: repeats and redundant files, unique
// top-level names, walking files without nodes, counts per view and at the root, listing lines
// and simple points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files.h"
#include "model_fixture.h"
#include "support/subprocess.h"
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
