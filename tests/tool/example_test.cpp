// The bundled example: the program's run on it matches examples/expected/, and the excerpts the
// README shows are what the program prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/subprocess.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const fs::path kExample = fs::path(TINCTOR_SOURCE_DIR) / "examples";

// The text of the fenced block that follows the marker in the README.
std::string readmeBlock(const std::string &marker) {
  std::string readme = ReadFile((fs::path(TINCTOR_SOURCE_DIR) / "README.md").string());
  size_t at = readme.find("<!-- " + marker + " -->\n```text\n");
  if (at == std::string::npos) return "";
  at = readme.find('\n', readme.find("```text", at)) + 1;
  return readme.substr(at, readme.find("```\n", at) - at);
}

}  // namespace

// The example's outputs, on one thread and on several alike.
TEST(Example, RunsAsTheReadmeShows) {
  TempDir dir;
  fs::path expected = kExample / "expected";
  RunResult r;
  for (const char *jobs : {"3", "1"}) {
    SCOPED_TRACE(jobs);
    for (const char *name : {"fdc", "trace.txt", "colours.txt", "reviewed.txt", "modified.txt"})
      fs::copy(kExample / name, fs::path(dir.path()) / name,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    r = RunTinctor({"fdc", "trace.txt", "example.col", "colours.txt", "-r", "reviewed.txt", "-m",
                    "modified.txt"},
                   dir.path(),
                   {"QUORIXDIR=", "LANG=C", "LC_ALL=", std::string("TINCTOR_JOBS=") + jobs});
    EXPECT_EQ(std::to_string(r.status) + "\n", ReadFile((expected / "status").string()));
    EXPECT_EQ(r.out, ReadFile((expected / "stdout").string()));
    for (const char *name : {"example.col", "reviewed.tio", "modified.tio"})
      EXPECT_EQ(ReadFile(dir / name), ReadFile((expected / name).string())) << name;
  }

  // The README's excerpt of the output: its first part and its last lines, around "[...]".
  std::string excerpt = readmeBlock("example-output");
  size_t cut = excerpt.find("[...]\n");
  ASSERT_NE(cut, std::string::npos);
  EXPECT_NE(r.out.find(excerpt.substr(0, cut)), std::string::npos);
  std::string tail = excerpt.substr(cut + 6);
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(readmeBlock("example-colours"), ReadFile(dir / "example.col"));
}
