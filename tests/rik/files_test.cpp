// Source-file keys and check: PathKey and FoldKeyText on worked examples, the keys and names of a
// new Drik, and the source-time warnings against files whose times the tests set.
#include "files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "alpha.h"
#include "machine.h"
#include "message.h"
#include "support/messages.h"

namespace {

TEST(PathKey, WorkedExamplesAndSignedBytes) {
  struct Case {
    std::string text;
    uint32_t key;
  } cases[] = {
      {"abc", 0x2B28294Au},
      {"\x61\xE9", 0x2AA34A4Au},  // 0x60E90000: the second byte counts as -23
      {"", 0x4A4A4A4Au},
      {"abcd", 0x2B28292Eu},     // the padding word is zero
      {"aaa\x80", 0x2B2B2ACAu},  // 0x61616080: the last byte counts as -128
      {"\xE9", 0xA34A4A4Au},     // a top byte reads the same either way
      {"abcde", 0x2B28292Eu ^ 0x65000000u},
      {std::string(32762, 'a'), 0x2B2B4A4Au},
      {std::string(32763, 'a'), 0x2B2B2B4Au},  // the longest text that is keyed
      {std::string(32764, 'a'), 0x4A4A4A4Au},  // its 16-bit padded length is no longer positive
      {std::string(40000, 'b'), 0x4A4A4A4Au},
      {std::string(65537, 'c'), 0x4A4A4A4Au},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.size() > 16 ? std::to_string(c.text.size()) + " bytes" : c.text);
    EXPECT_EQ(PathKey(c.text.c_str()), c.key);
  }
}

TEST(PathKeyDeathTest, NullTextIsAnInternalError) {
  EXPECT_EXIT(PathKey(nullptr), ::testing::ExitedWithCode(9),
              "INTERNAL ERROR: Cannot eval file key");
}

TEST(FoldKeyText, ReadsUnsignedBigEndianWordsOfAnyLength) {
  struct Case {
    uint32_t start;
    std::string text;
    uint32_t result;
  } cases[] = {
      {0, "abc", 0x61626300u},
      {0, "\x61\xE9", 0x61E90000u},
      {0, "abcde", 0x04626364u},
      {0x12345678u, "", 0x12345678u},
      {0x0000FFFFu, "abcd", 0x61629C9Bu},
      // Longer than the instrumentor's 1020 bytes: folded whole (256 words cancel out).
      {0, std::string(1024, 'a') + "b", 0x62000000u},
      {0, std::string(4096, 'z') + "xy", 0x78790000u},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.size() > 16 ? std::to_string(c.text.size()) + " bytes" : c.text);
    uint32_t accumulator = c.start;
    FoldKeyText(&accumulator, c.text.c_str());
    EXPECT_EQ(accumulator, c.result);
  }
  uint32_t accumulator = 7;
  FoldKeyText(&accumulator, nullptr);
  EXPECT_EQ(accumulator, 7u);
}

using testing_support::captureMessage;
using testing_support::gMessages;
using testing_support::Message;

// A pool, captured messages and a fresh directory for source files.
class NewDrikTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NewStringPool(&pool_);
    SetCurrentPool(pool_);
    gMessages.clear();
    SetMessageCallback(captureMessage);
    std::string pattern = ::testing::TempDir() + "files_testXXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern + "/";
  }
  void TearDown() override {
    for (const std::string &file : made_) std::remove(file.c_str());
    rmdir(dir_.c_str());
    for (Drik *drik : driks_) CheckedFree(drik);  // no links or types to free here
    SetMessageCallback(nullptr);
    FreeStringPool(pool_);
  }

  // Creates the file at path with the given modification time.
  void makeFile(const std::string &path, int64_t seconds) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    close(fd);
    made_.push_back(path);
    struct timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }

  PoolEntry *entry(const std::string &bytes) {
    return InternBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), pool_);
  }

  // A Drik for the statement's clauses, freed by the fixture.
  Drik *make(const std::string &dir, const std::string &src, uint32_t date,
             const ChecksumRecord *checksum, const char *token = "key",
             const char *encoding = nullptr) {
    Drik *drik = NewDrik(encoding ? entry(encoding) : nullptr, entry(token), entry(src), entry(dir),
                         date, checksum, nullptr, nullptr);
    driks_.push_back(drik);
    return drik;
  }

  StringPool *pool_ = nullptr;
  std::string dir_;
  std::vector<std::string> made_;
  std::vector<Drik *> driks_;
};

TEST_F(NewDrikTest, KeysFromTokenChecksumAndSourcePath) {
  ChecksumRecord one{1, 0x01020304u, 0};
  ChecksumRecord two{2, 0x01020304u, 0xCAFEBABEu};
  uint32_t pathKey = PathKey("C:\\src\\a.c");
  struct Case {
    const char *what;
    const ChecksumRecord *checksum;
    uint32_t ft;
    uint32_t dc;
  } cases[] = {
      {"no CHECKSUM: as CHECKSUM = 0", nullptr, pathKey, 0x6B657900u},
      {"CHECKSUM = n", &one, pathKey, 0x01020304u ^ 0x6B657900u},
      {"CHECKSUM = n & m", &two, 0xCAFEBABEu, 0x01020304u ^ 0x6B657900u},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Drik *drik = make("C:\\src\\", "a.c", 1000, c.checksum);
    EXPECT_EQ(drik->ft, c.ft);
    EXPECT_EQ(drik->dc, c.dc);
  }
  EXPECT_TRUE(gMessages.empty());
}

TEST_F(NewDrikTest, FieldsAsGivenAndTheRestEmpty) {
  CoverageTypeGroup group{};
  Link link{};
  ChecksumRecord checksum{1, 5, 0};
  PoolEntry *encoding = entry("ISO-8859-1");
  PoolEntry *token = entry("the key");
  Drik *drik = NewDrik(encoding, token, entry("\xE9t\xE9.c"), entry("/d\xE9p\xF4t/"), 0x80000001u,
                       &checksum, &group, &link);
  driks_.push_back(drik);
  EXPECT_EQ(drik->encoding, encoding);
  EXPECT_EQ(drik->keyText, token);
  // Names are decoded with the statement's encoding; the keys use the bytes as written.
  EXPECT_STREQ(EntryText(drik->sourceName), "\xC3\xA9t\xC3\xA9.c");
  EXPECT_STREQ(EntryText(drik->sourceDir), "/d\xC3\xA9p\xC3\xB4t/");
  EXPECT_EQ(drik->ft, PathKey("/d\xE9p\xF4t/\xE9t\xE9.c"));
  EXPECT_EQ(drik->date, static_cast<int32_t>(0x80000001u));
  EXPECT_EQ(drik->coverageTypes, &group);
  EXPECT_EQ(drik->firstLink, &link);
  EXPECT_EQ(drik->markedView, NO_VIEW);
  EXPECT_EQ(drik->tree, nullptr);
  EXPECT_EQ(drik->texts, nullptr);
  EXPECT_EQ(drik->fdcPath, nullptr);
  EXPECT_EQ(drik->fdcTime, 0);
  EXPECT_EQ(drik->hasBitCond, 0);
  EXPECT_EQ(drik->next, nullptr);
}

TEST_F(NewDrikTest, NamesUseTheLocaleEncodingWhenNoneOrAnUnknownOneIsNamed) {
  const char *encodings[] = {nullptr, "no-such-encoding"};
  for (const char *encoding : encodings) {
    SCOPED_TRACE(encoding ? encoding : "none");
    // The locale is UTF-8 here: valid UTF-8 stays, a lone Latin-1 byte is replaced.
    Drik *drik = make("/r\xC3\xA9p/", "x\xE9.c", 0, nullptr, "key", encoding);
    EXPECT_STREQ(EntryText(drik->sourceDir), "/r\xC3\xA9p/");
    EXPECT_STREQ(EntryText(drik->sourceName), "x\xEF\xBF\xBD.c");
  }
}

TEST_F(NewDrikTest, SourceTimeWarningsIgnoreWholeHours) {
  const int64_t onDisk = 1600000000;
  std::string source = dir_ + "a.c";
  makeFile(source, onDisk);
  struct Case {
    int64_t date;
    const char *warning;  // null: none
  } cases[] = {
      {onDisk, nullptr},
      {onDisk + 3600, nullptr},
      {onDisk - 3600, nullptr},
      {onDisk - 7200, nullptr},
      {onDisk - 1, "VEZODI_MSG_SOURCE_CHANGED"},  // the file is newer than the DATE
      {onDisk + 1, "VEZODI_MSG_SOURCE_OLDER"},    // the file is older than the DATE
      {onDisk + 3601, "VEZODI_MSG_SOURCE_OLDER"},
      {onDisk - 1800, "VEZODI_MSG_SOURCE_CHANGED"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.date - onDisk);
    gMessages.clear();
    make(dir_, "a.c", static_cast<uint32_t>(c.date), nullptr);
    std::vector<Message> expected;
    if (c.warning) expected.push_back({2, c.warning, {source}});
    EXPECT_EQ(gMessages, expected);
  }
  gMessages.clear();
  make(dir_, "missing.c", 1, nullptr);
  EXPECT_TRUE(gMessages.empty());
}

TEST_F(NewDrikTest, DirectoryWithoutSeparatorRunsIntoTheName) {
  // DIR "<tmp>/src" and SRC "a.c": the path keyed and checked is "<tmp>/srca.c".
  std::string joined = dir_ + "srca.c";
  makeFile(joined, 1600000000);
  Drik *drik = make(dir_ + "src", "a.c", 1600000000 - 5, nullptr);
  EXPECT_EQ(drik->ft, PathKey(joined.c_str()));
  EXPECT_NE(drik->ft, PathKey((dir_ + "src/a.c").c_str()));
  const std::vector<Message> expected = {{2, "VEZODI_MSG_SOURCE_CHANGED", {joined}}};
  EXPECT_EQ(gMessages, expected);
}

TEST_F(NewDrikTest, FileTimeTruncatesToThirtyTwoBitsAndResetsErrno) {
  std::string file = dir_ + "t.fdc";
  makeFile(file, 1234567890);
  EXPECT_EQ(FileTime(file.c_str()), 1234567890u);
  makeFile(file, (int64_t{1} << 32) + 5);
  EXPECT_EQ(FileTime(file.c_str()), 5u);
  errno = EINVAL;
  EXPECT_EQ(FileTime((dir_ + "absent").c_str()), 0u);
  EXPECT_EQ(errno, 0);
  errno = EINVAL;
  EXPECT_EQ(FileTime(nullptr), 0u);
  EXPECT_EQ(errno, 0);
}

TEST(Checksum, RecordHoldsItsNumbers) {
  ChecksumRecord *checksum = NewChecksum(2, 11, 22);
  EXPECT_EQ(checksum->count, 2);
  EXPECT_EQ(checksum->first, 11u);
  EXPECT_EQ(checksum->second, 22u);
  FreeChecksum(checksum);
  FreeChecksum(nullptr);
}

}  // namespace
