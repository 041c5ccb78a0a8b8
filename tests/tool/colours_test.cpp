// The default colours file reader: values as text, partial files, and the bad files.
#include "colours.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/subprocess.h"

using namespace testing_support;

namespace {

std::string table() {
  std::string all;
  for (int i = 0; i < kColourEntries; ++i) all += std::string(ColourEntry(i)) + ",";
  return all;
}

const char *kDefaults =
    "55,155,55,200,255,200,155,55,55,255,200,200,255,128,64,255,240,128,94,94,255,196,247,255,";

}  // namespace

TEST(ColourFile, ValuesAreCutAsText) {
  struct Case {
    std::string content;
    std::string first;  // entry 0 afterwards
  } cases[] = {
      {"R255\n", "255"},
      {" 55 word\n", "55"},
      {"#:255\n", ":255"},
      {"x0255\n", "0255"},
      {"R12/3\n", "12"},
      {"R1\xe9x\n", "1"},
      {"R7\r\n", "7"},
      {"Rz!\n", "z"},
      {"R\t\n", "\t"},                 // the second character always belongs to the value
      {"\xEF\xBB\xBFR255\n", "255"},   // one byte-order mark at the start is skipped
      {"\xEF\xBBR255\n", "\xBBR255"},  // a part of one is text
  };
  TempDir dir;
  for (const Case &c : cases) {
    ResetColourTable();
    WriteFile(dir / "c.txt", c.content);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadColourFile((dir / "c.txt").c_str()), 1) << c.content;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ColourEntry(0), c.first) << c.content;
  }
  ResetColourTable();
}

TEST(ColourFile, ReplacesOnlyTheEntriesItsLinesGive) {
  TempDir dir;
  ResetColourTable();
  WriteFile(dir / "empty.txt", "");
  EXPECT_EQ(ReadColourFile((dir / "empty.txt").c_str()), 1);
  EXPECT_EQ(table(), kDefaults);

  WriteFile(dir / "three.txt", "a1\nb2\nc3\n");
  EXPECT_EQ(ReadColourFile((dir / "three.txt").c_str()), 1);
  EXPECT_EQ(table().substr(0, 6), "1,2,3,");
  EXPECT_EQ(table().substr(6), std::string(kDefaults).substr(10));

  std::string full;
  for (int i = 0; i < 24; ++i) full.append("v").append(std::to_string(100 + i)).append("\n");
  WriteFile(dir / "full.txt", full);
  EXPECT_EQ(ReadColourFile((dir / "full.txt").c_str()), 1);
  EXPECT_EQ(ColourEntry(0), std::string("100"));
  EXPECT_EQ(ColourEntry(23), std::string("123"));
  // A second file overwrites only what it gives.
  EXPECT_EQ(ReadColourFile((dir / "three.txt").c_str()), 1);
  EXPECT_EQ(ColourEntry(2), std::string("3"));
  EXPECT_EQ(ColourEntry(3), std::string("103"));
  ResetColourTable();
}

TEST(ColourFile, BadFilesAreRefusedWithTheirMessage) {
  TempDir dir;
  std::string lines25;
  for (int i = 0; i < 25; ++i) lines25 += "v1\n";
  struct Case {
    std::string name;
    std::string content;  // null-like "<missing>" means the file does not exist
  } cases[] = {
      {"missing.txt", "<missing>"},
      {"long.txt", lines25},
      {"emptyline.txt", "a1\n\nb2\n"},
      {"short.txt", "a1\nb"},
      {"crlf.txt", "x\r\n"},
      {"adir", "<directory>"},     // a directory opens here, but it holds no lines
      {"/proc/self/mem", "<io>"},  // a read error is no end of the file
  };
  for (const Case &c : cases) {
    ResetColourTable();
    std::string path = c.content == "<io>" ? c.name : std::string(dir / c.name);
    if (c.content == "<directory>") std::filesystem::create_directory(path);
    if (c.content[0] != '<') WriteFile(path, c.content);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadColourFile(path.c_str()), 0) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "malformed color file : " + path + " !\n");
  }
  ResetColourTable();
}

TEST(ColourFile, LongLinesArriveInPiecesOf511Characters) {
  TempDir dir;
  ResetColourTable();
  // 600 characters on one line: a piece of 511 (value "1" then 509 more digits), then a piece
  // of the remaining 89 characters and the line feed.
  std::string line = "a" + std::string(510, '1') + "b" + std::string(88, '2') + "\n";
  WriteFile(dir / "c.txt", line);
  EXPECT_EQ(ReadColourFile((dir / "c.txt").c_str()), 1);
  EXPECT_EQ(ColourEntry(0), std::string(510, '1'));
  EXPECT_EQ(ColourEntry(1), std::string(88, '2'));
  ResetColourTable();
}
