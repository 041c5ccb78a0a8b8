// Whole-file replacement of the driver's list rewrite: content, mode and owner kept, a symbolic
// link followed to the file it names, and no temporary file left behind.
#include "textio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/subprocess.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Counts the entries of a directory so a test can tell whether a temporary file was left beside
// the list; the iterator skips "." and "..", so an empty directory gives 0.
size_t entriesIn(const std::string &dir) {
  size_t n = 0;
  for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++n;
  return n;
}

}  // namespace

// Local 8-bit text is what QString::toLocal8Bit gives, ASCII or not, a zero unit included.
TEST(Local8, IsTheLocal8BitEncoding) {
  // The texts cover the null string, plain ASCII, accented letters, a character outside the basic
  // plane, the 0x7F/0x80 edge and an embedded zero unit.
  const QString texts[] = {QString(),
                           QStringLiteral("Init #2"),
                           QStringLiteral("caf\u00e9"),
                           QStringLiteral("\u00e9t\u00e9 \u20ac"),
                           QString::fromUtf8("a\xF0\x9F\x98\x80"
                                             "b"),
                           QString(QChar(0x7F)) + QChar(0x80),
                           QString(1, QChar(0)) + QStringLiteral("x")};
  for (const QString &text : texts) {
    QByteArray expected = text.toLocal8Bit();
    // The expected string is built with an explicit size, so the zero unit and what follows it are
    // compared rather than cut at the first zero byte.
    EXPECT_EQ(Local8(text), std::string(expected.constData(), static_cast<size_t>(expected.size())))
        << text.toStdString();
  }
}

TEST(ReplaceFileContent, ReplacesTheContentAndKeepsTheMode) {
  TempDir dir;
  const std::string path = dir / "list.txt";
  // Mode 0444 shows that a list without write permission is still replaced.
  for (mode_t mode : {0600, 0640, 0664, 0444}) {
    SCOPED_TRACE(mode);
    // Removing the file first lets each mode start from a freshly written file.
    fs::remove(path);
    WriteFile(path, "A,f\n-A,f\nA,g\n");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(ReplaceFileContent(path, "A,g\n"));
    EXPECT_EQ(ReadFile(path), "A,g\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits.
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(entriesIn(dir.path()), 1u);  // no temporary file stays
  }
  // An empty content must give an empty file, not a failure.
  ASSERT_TRUE(ReplaceFileContent(path, ""));
  EXPECT_EQ(ReadFile(path), "");
}

TEST(ReplaceFileContent, ALinkedListIsReplacedWhereItLivesAndTheLinkStays) {
  TempDir dir;
  fs::create_directory(dir / "lists");
  WriteFile(dir / "lists/real.txt", "old\n");
  fs::create_symlink("lists/real.txt", dir / "link.txt");
  ASSERT_TRUE(ReplaceFileContent(dir / "link.txt", "new\n"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(ReadFile(dir / "lists/real.txt"), "new\n");
  EXPECT_EQ(entriesIn(dir / "lists"), 1u);
  // The two entries are the lists directory and the link itself, so nothing was written beside the
  // link.
  EXPECT_EQ(entriesIn(dir.path()), 2u);
}

TEST(ReplaceFileContent, AnotherUsersListKeepsItsOwnerWhenRootRewritesIt) {
  // Only root can give a file to another owner, so the test is skipped for other users.
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  TempDir dir;
  const std::string path = dir / "list.txt";
  WriteFile(path, "old\n");
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(ReplaceFileContent(path, "new\n"));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

TEST(ReplaceFileContent, AMissingDirectoryFailsAndCreatesNothing) {
  TempDir dir;
  // The parent directory does not exist, so the call must fail without creating it or any
  // temporary file.
  EXPECT_FALSE(ReplaceFileContent(dir / "none/list.txt", "x\n"));
  EXPECT_EQ(entriesIn(dir.path()), 0u);
}
