// Reviewed and modified list files: entries, take-back lines, the rewrite, and the kind that the
// newest entry gives.
#include "lists.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/subprocess.h"

using namespace testing_support;

namespace {

// Reads a list file and returns what it printed.
std::string readList(const std::string &path, uint8_t kind) {
  testing::internal::CaptureStdout();
  ReadListFile(path.c_str(), kind);
  return testing::internal::GetCapturedStdout();
}

std::string summary(int entries, int capsules, const std::string &path) {
  return "Tinctor: " + std::to_string(entries) + " reviewed methodes for " +
         std::to_string(capsules) + " capsules in File " + path + "\n";
}

class Lists : public testing::Test {
 protected:
  void SetUp() override { ClearLists(); }
  void TearDown() override { ClearLists(); }
  TempDir dir;
};

}  // namespace

TEST_F(Lists, TakeBackLinesRemoveEntriesAndTheFileIsRewritten) {
  std::string path = dir / "r.txt";
  WriteFile(path, "A,f\nA,g\n-A,f\n");
  chmod(path.c_str(), 0640);
  EXPECT_EQ(readList(path, LIST_REVIEWED), summary(1, 1, path));
  EXPECT_EQ(ReadFile(path), "A,g\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(ListKindOf("A", "g"), LIST_REVIEWED);
  EXPECT_EQ(ListKindOf("A", "f"), 0);
}

TEST_F(Lists, AReadOnlyReadFillsTheListsAndNeitherPrintsNorWrites) {
  std::string path = dir / "r.txt";
  WriteFile(path, "A,f\nA,g\n-A,f\n");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ReadListFile(path.c_str(), LIST_REVIEWED, ListRead::ReadOnly));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ReadFile(path), "A,f\nA,g\n-A,f\n");
  EXPECT_EQ(ListKindOf("A", "g"), LIST_REVIEWED);
  EXPECT_EQ(ListKindOf("A", "f"), 0);
  EXPECT_FALSE(ReadListFile((dir / "missing.txt").c_str(), LIST_REVIEWED, ListRead::ReadOnly));
}

TEST_F(Lists, ModifiedFilesUseTheSameSummaryWords) {
  std::string path = dir / "m.txt";
  WriteFile(path, "A,f\nB,g\n");
  EXPECT_EQ(readList(path, LIST_MODIFIED), summary(2, 2, path));
  EXPECT_EQ(ListKindOf("B", "g"), LIST_MODIFIED);
  EXPECT_EQ(ReadFile(path), "A,f\nB,g\n");  // nothing taken back: not rewritten
}

TEST_F(Lists, NamesAreTakenAsWrittenAndOddLinesAreSkipped) {
  std::string path = dir / "r.txt";
  WriteFile(path, "A, f\nno comma\n\n,x\nA,a,b\r\nA,\nB,h");
  EXPECT_EQ(readList(path, LIST_REVIEWED), summary(4, 2, path));
  EXPECT_EQ(ListKindOf("A", " f"), LIST_REVIEWED);
  EXPECT_EQ(ListKindOf("A", "f"), 0);
  EXPECT_EQ(ListKindOf("A", "a,b"), LIST_REVIEWED);  // commas after the first belong to the name
  EXPECT_EQ(ListKindOf("A", "\n"), LIST_REVIEWED);   // an empty name keeps its line end
  EXPECT_EQ(ListKindOf("B", "h"), LIST_REVIEWED);
  EXPECT_EQ(ListKindOf("C", "h"), 0);
}

// A zero byte ends a line as it ends a C string; what follows it up to the line end is not read.
// zero_byte_line.txt came from fuzzing: a capsule name that was a zero byte alone.
TEST_F(Lists, AZeroByteEndsTheLine) {
  std::string found = std::string(TINCTOR_TEST_DATA) + "/fuzz/lists/zero_byte_line.txt";
  std::string path = dir / "r.txt";
  WriteFile(path, ReadFile(found) + "\nA" + std::string(1, '\0') + "B,f\nC,g" +
                      std::string(1, '\0') + "h\n-D,i" + std::string(1, '\0') + "\n");
  EXPECT_EQ(readList(path, LIST_REVIEWED), summary(1, 2, path));
  EXPECT_EQ(FindListCapsule(""), nullptr);
  EXPECT_EQ(ListKindOf("C", "g"), LIST_REVIEWED);
  ASSERT_NE(FindListCapsule("D"), nullptr);
  for (ListCapsule *c = FirstListCapsule(); c; c = c->next) EXPECT_EQ(FindListCapsule(c->name), c);
  EXPECT_EQ(ReadFile(path), "C,g\n");
}

TEST_F(Lists, TheNewestEntryDecidesTheKind) {
  WriteFile(dir / "r.txt", "A,f\n");
  WriteFile(dir / "m.txt", "A,f\n");
  readList(dir / "r.txt", LIST_REVIEWED);
  readList(dir / "m.txt", LIST_MODIFIED);
  EXPECT_EQ(ListKindOf("A", "f"), LIST_MODIFIED);
  readList(dir / "r.txt", LIST_REVIEWED);
  EXPECT_EQ(ListKindOf("A", "f"), LIST_REVIEWED);
}

TEST_F(Lists, ATakeBackInASecondFileRewritesItWithTheEntriesOfTheFirst) {
  WriteFile(dir / "one.txt", "A,f\nB,g\n");
  WriteFile(dir / "two.txt", "-A,f\nC,h\n");
  WriteFile(dir / "m.txt", "A,f\n");
  readList(dir / "one.txt", LIST_REVIEWED);
  readList(dir / "m.txt", LIST_MODIFIED);
  EXPECT_EQ(readList(dir / "two.txt", LIST_REVIEWED), summary(0, 1, dir / "two.txt"));
  // Capsules newest first; the modified entry of A stays and is not written.
  EXPECT_EQ(ReadFile(dir / "two.txt"), "C,h\nB,g\n");
  EXPECT_EQ(ListKindOf("A", "f"), LIST_MODIFIED);
}

TEST_F(Lists, ATakeBackForAnUnknownCapsuleCreatesIt) {
  WriteFile(dir / "r.txt", "-Z,f\n");
  EXPECT_EQ(readList(dir / "r.txt", LIST_REVIEWED), summary(0, 1, dir / "r.txt"));
  ASSERT_NE(FindListCapsule("Z"), nullptr);
  EXPECT_EQ(FindListCapsule("Z")->entries, nullptr);
  EXPECT_EQ(ReadFile(dir / "r.txt"), "");
}

TEST_F(Lists, AMissingFileOrADirectoryChangesAndPrintsNothing) {
  EXPECT_EQ(readList(dir / "none.txt", LIST_REVIEWED), "");
  std::filesystem::create_directory(dir / "adir");
  EXPECT_EQ(readList(dir / "adir", LIST_REVIEWED), "");
  EXPECT_FALSE(ListsInUse());
}

// A read error is no end of the file: the list is neither summed up as read nor rewritten.
TEST_F(Lists, AFileThatCannotBeReadIsNamedAndNotRewritten) {
  EXPECT_EQ(readList("/proc/self/mem", LIST_REVIEWED), "Tinctor: Unable to Read /proc/self/mem!\n");
  EXPECT_FALSE(ListsInUse());
}

// One UTF-8 byte-order mark at the start is no part of the first capsule's name.
TEST_F(Lists, AByteOrderMarkAtTheStartIsSkipped) {
  std::string path = dir / "r.txt";
  WriteFile(path, "\xEF\xBB\xBFValve,start\n\xEF\xBB\xBFPump,run\n");
  EXPECT_EQ(readList(path, LIST_REVIEWED), summary(2, 2, path));
  EXPECT_EQ(ListKindOf("Valve", "start"), LIST_REVIEWED);
  EXPECT_EQ(ListKindOf("\xEF\xBB\xBFPump", "run"), LIST_REVIEWED);  // only at the start
}

TEST_F(Lists, LongLinesArriveInPiecesOf4999Characters) {
  std::string name(6000, 'n');
  WriteFile(dir / "r.txt", "A," + name + "\n");
  readList(dir / "r.txt", LIST_REVIEWED);
  EXPECT_EQ(ListKindOf("A", name.substr(0, 4997).c_str()), LIST_REVIEWED);
}

TEST_F(Lists, AListThatCannotBeRewrittenStaysAsItWas) {
  if (geteuid() == 0) GTEST_SKIP() << "root can write into a read-only directory";
  std::string sub = dir / "ro";
  mkdir(sub.c_str(), 0755);
  WriteFile(sub + "/r.txt", "A,f\n-A,f\n");
  chmod(sub.c_str(), 0555);
  std::string out = readList(sub + "/r.txt", LIST_REVIEWED);
  EXPECT_EQ(ReadFile(sub + "/r.txt"), "A,f\n-A,f\n");
  EXPECT_NE(out.find("Tinctor: Unable to Write " + sub + "/r.txt!\n"), std::string::npos) << out;
  chmod(sub.c_str(), 0755);
}
