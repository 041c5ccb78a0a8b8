// The JSON export against its documented schema (docs/report.schema.json), checked by a real
// validator (python3-jsonschema): the example's and the fixture's reports are valid, and a
// document that breaks the schema is refused.
#include <gtest/gtest.h>

#include "report_support.h"

using namespace report_support;

namespace {

const std::string kSchema = (fs::path(TINCTOR_SOURCE_DIR) / "docs/report.schema.json").string();
const std::string kValidator =
    (fs::path(TINCTOR_SOURCE_DIR) / "tests/report/validate_json.py").string();

bool haveJsonSchema() {
  return HaveProgram("/usr/bin/python3") &&
         RunProgram("/usr/bin/python3", {"-c", "import jsonschema"}).status == 0;
}

}  // namespace

TEST(ReportSchema, TheReportsValidateAndABrokenOneDoesNot) {
  REQUIRE_TOOL(haveJsonSchema(), "python3-jsonschema");
  TempDir example, fixture;
  CopyExample(example);
  CopyFixture(fixture);
  RunResult a = RunReport({"fdc", "trace.txt", "--colours", "colours.txt", "-r", "reviewed.txt",
                           "-m", "modified.txt", "--json", "report.json", "-q"},
                          example.path());
  ASSERT_EQ(a.status, 0) << a.err;
  RunResult b = RunReport({"fdc", "smoke.txt", "nightly.txt", "-r", "reviewed.txt", "-m",
                           "modified.txt", "--json", "report.json", "-q"},
                          fixture.path());
  ASSERT_EQ(b.status, 0) << b.err;
  RunResult valid = RunProgram(
      "/usr/bin/python3", {kValidator, kSchema, example / "report.json", fixture / "report.json"});
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;

  // The version the output carries is the schema's; without it the document is refused.
  std::string text = ReadFile(example / "report.json");
  ASSERT_EQ(text.rfind("{\n  \"version\": 1,\n", 0), 0u);
  WriteFile(example / "broken.json", "{\n" + text.substr(text.find('\n', 2) + 1));
  RunResult broken = RunProgram("/usr/bin/python3", {kValidator, kSchema, example / "broken.json"});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.out.find("'version' is a required property"), std::string::npos) << broken.out;
}
