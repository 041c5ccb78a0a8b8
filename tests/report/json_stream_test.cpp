// The streaming JSON writer: string escaping (quotes, controls, invalid UTF-8) and the fixed
// layout of nested and one-line containers.
#include "json_stream.h"

#include <gtest/gtest.h>

#include "output.h"
#include "support/subprocess.h"

using namespace testing_support;

TEST(JsonStream, StringsAreEscapedAndInvalidUtf8IsReplaced) {
  struct Case {
    std::string text;
    const char *quoted;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tline\nret\r", "\"tab\\tline\\nret\\r\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xe9t\xe9", "\"\\ufffdt\\ufffd\""},           // Latin-1 bytes
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},             // an overlong slash
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // a surrogate
      {"\xe2\x82", "\"\\ufffd\\ufffd\""},             // cut short
  };
  for (const Case &c : cases) EXPECT_EQ(JsonQuoted(c.text), c.quoted) << c.quoted;
}

TEST(JsonStream, ContainersFollowTheLayout) {
  TempDir dir;
  OutputFile out;
  ASSERT_TRUE(out.open(dir / "a.json"));
  JsonStream json(out);
  json.beginObject();
  json.member("n", 1);
  json.key("list");
  json.beginArray(true);
  json.integer(1);
  json.beginObject();  // inside a one-line container, one line too
  json.key("r");
  json.decimal(66.66);
  json.key("x");
  json.null();
  json.endObject();
  json.endArray();
  json.key("empty");
  json.beginArray();
  json.endArray();
  json.key("nested");
  json.beginArray();
  json.boolean(true);
  json.string("s");
  json.endArray();
  json.endObject();
  json.end();
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(ReadFile(dir / "a.json"),
            "{\n  \"n\": 1,\n  \"list\": [1, {\"r\": 66.7, \"x\": null}],\n  \"empty\": [],\n"
            "  \"nested\": [\n    true,\n    \"s\"\n  ]\n}\n");
}
