// The benchmarks' model survey on small loaded files: coverage entries of single-point branches
// and BITCOND vectors, jumps resolved within and across files or not at all, and trace parts
// matched to their files.
#include "model_survey.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "memory_survey.h"
#include "message.h"
#include "support/subprocess.h"
#include "vezodi.h"

namespace {

using testing_support::TempDir;

constexpr const char *kHead =
    "VE 2.0a\n@RIK TOKEN = \"t\" SRC = \"%s\" DIR = \"/s/\" DATE = 1 CHECKSUM = %d\n"
    "SUMS ( \"&Blocks\" = 1, \"&Decisions\" = 2, \"Both\" = 1 + 2 ), ( \"Co&nditions\" = 3, "
    "\"-Vectors\" = 5 )\n";

int quiet(int, const char *, const char *const *) { return 1; }

class ModelSurveyTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (context_) FreeContext(context_);
    SetMessageCallback(nullptr);
  }
  // Writes one statement of source `source` with the items into dir/name.
  std::string write(const std::string &name, const char *source, int checksum,
                    const std::string &items) {
    char head[512];
    std::snprintf(head, sizeof head, kHead, source, checksum);
    std::string path = dir_ / name;
    std::ofstream(path, std::ios::binary) << head << items << "\n/RIK@\n";
    return path;
  }
  // Loads the files (each must load) and computes the coverage.
  Context *load(const std::vector<std::string> &paths) {
    context_ = CreateContext();
    SetMessageCallback(quiet);
    for (const std::string &p : paths) EXPECT_EQ(LoadFile(context_, p.c_str()), LOAD_FDC) << p;
    ComputeCoverage(context_);
    return context_;
  }

  TempDir dir_;
  Context *context_ = nullptr;
};

TEST_F(ModelSurveyTest, EntriesAreSinglePointBranchesAndBitCondVectors) {
  std::string a = write(
      "a.fdc", "a.c", 5,
      "NODE TYPE = FILE NAME = \"a.c\" @f\n@ NODE TYPE = METHOD NAME = \"f\" "
      "BRANCH MARK = TB ID = 4 SUM = 1 @a@ /BRANCH "
      "BRANCH MARK = TB ID = !( 5 ) SUM = 1 @b@ /BRANCH "
      "BRANCH MARK = TB ID = 4 | 5 SUM = 2 @c@ /BRANCH "
      "BRANCH MARK = TP ID = 0 SUM = 1 @d@ BRANCH START MARK = TP ID = 1 SUM = 1 @e@ /BRANCH "
      "BITCOND = ( @r@, @a@, @b@, @c@, @d@, @e@, \"O..\", 10, TE, 3, 5, @x@, @y@ ) /NODE /NODE");
  Context *context = load({a});
  ASSERT_NE(context->firstDrik, nullptr);
  std::array<std::vector<uint32_t>, 4> entries = bench::DrikEntries(context->firstDrik);
  EXPECT_EQ(entries[0], (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(entries[1], (std::vector<uint32_t>{}));
  EXPECT_EQ(entries[2], (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(entries[3], (std::vector<uint32_t>{10, 11, 12, 13}));
  bench::ModelSurvey m = bench::SurveyModel(context);
  EXPECT_EQ(m.uncounted, 1u);
  EXPECT_GE(m.compound, 1u);
  EXPECT_GT(m.bitCondVectors[2], 0u);
  EXPECT_EQ(m.nodesOfKind[16], 1u);
}

TEST_F(ModelSurveyTest, JumpsResolveWithinAndAcrossFilesOrAreListed) {
  std::string a = write(
      "a.fdc", "a.c", 5,
      "NODE TYPE = FILE NAME = \"a.c\" LINK NAME = \"A\" "
      "NODE TYPE = METHOD NAME = \"m\" LINK NAME = \"A::m\" @m\n@ /NODE "
      "NODE TYPE = TRANSITION NAME = \"t\" @void t( ) {\n\t@ JUMP NAME = \"A::m\" @m( );@ /JUMP "
      "@\n}\n@ JUMP NAME = \"B::n\" @n( );@ /JUMP JUMP NAME = \"nowhere\" @x( );@ /JUMP /NODE "
      "/NODE");
  std::string b = write("b.fdc", "b.c", 6,
                        "NODE TYPE = FILE NAME = \"b.c\" LINK NAME = \"B\" "
                        "NODE TYPE = METHOD NAME = \"n\" LINK NAME = \"B::n\" @n\n@ /NODE /NODE");
  bench::ModelSurvey m = bench::SurveyModel(load({a, b}));
  EXPECT_EQ(m.driks, 2u);
  EXPECT_EQ(m.jumps, 3u);
  EXPECT_EQ(m.crossFile, 1u);
  EXPECT_EQ(m.unresolved, std::vector<std::string>{a + ": nowhere"});
  EXPECT_EQ(m.watched, 1u);
  EXPECT_EQ(m.followed, 1u);  // the transition's second line starts with its jump
  EXPECT_EQ(m.topLevelNames, (std::vector<std::string>{"a.c", "b.c"}));
}

// The memory survey counts each record kind as the model holds it, at the allocator's block size.
TEST_F(ModelSurveyTest, MemoryIsCountedPerRecordKind) {
  std::string a = write("a.fdc", "a.c", 5,
                        "NODE TYPE = FILE NAME = \"a.c\" @f\n@ NODE TYPE = METHOD NAME = \"f\" "
                        "BRANCH MARK = TB ID = 4 SUM = 1 @a@ /BRANCH "
                        "BRANCH MARK = TB ID = 4 | 5 SUM = 2 @b@ /BRANCH /NODE /NODE");
  std::vector<bench::MemoryRow> rows = bench::SurveyMemory(load({a}));
  auto row = [&](const std::string &kind) {
    for (const bench::MemoryRow &r : rows)
      if (r.kind == kind) return r;
    return bench::MemoryRow{kind, 0, 0};
  };
  // Texts: "f", its line end, "a" and "b" (the line end after /RIK is no item).
  struct Expected {
    const char *kind;
    uint64_t count;
    uint64_t size;
  };
  for (const Expected &e :
       {Expected{"Drik", 1, sizeof(Drik)}, Expected{"Link", 2, sizeof(Link)},
        Expected{"Branch", 2, sizeof(Branch)}, Expected{"Text", 4, sizeof(Text)},
        Expected{"Element (text)", 4, sizeof(Element)},
        Expected{"Element (other kinds)", 3, sizeof(Element)}}) {
    EXPECT_EQ(row(e.kind).count, e.count) << e.kind;
    EXPECT_EQ(row(e.kind).bytes, e.count * bench::AllocatedBytes(e.size)) << e.kind;
  }
  // The leaf 4, and 4 | 5 with its two leaves.
  EXPECT_EQ(row("Expr (branch)").count, 4u);
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_GE(rows[i - 1].bytes, rows[i].bytes);
}

TEST(MemorySurvey, SmallBlocksComeFromSlabsAndLargerOnesFromMalloc) {
  EXPECT_EQ(bench::AllocatedBytes(1), 8u);
  EXPECT_EQ(bench::AllocatedBytes(40), 40u);
  EXPECT_EQ(bench::AllocatedBytes(128), 128u);
  EXPECT_EQ(bench::AllocatedBytes(129), 144u);
  EXPECT_EQ(bench::AllocatedBytes(1000), 1008u);
}

}  // namespace
