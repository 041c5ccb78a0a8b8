// The HTML report: input texts escaped and page names made by the program; and in a real
// browser (headless Chromium), the rendered index and file pages: their rows, the colour states
// of the listing, jump links that lead to anchors that exist, and no script error.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "report_support.h"

using namespace report_support;

namespace {

// The fixture's report in dir/html.
void writeFixtureReport(const TempDir &dir) {
  CopyFixture(dir);
  RunResult r = RunReport({"fdc", "smoke.txt", "nightly.txt", "-r", "reviewed.txt", "-m",
                           "modified.txt", "--html", "html", "-q"},
                          dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
}

// The DOM of a page after its scripts ran, as headless Chromium prints it.
std::string renderedDom(const std::string &page) {
  TempDir profile;
  RunResult r =
      RunProgram("timeout", {"120", "chromium", "--headless", "--no-sandbox", "--disable-gpu",
                             "--disable-quic", "--no-first-run", "--disable-background-networking",
                             "--disable-component-update", "--disable-sync",
                             "--user-data-dir=" + profile.path(), "--enable-logging=stderr",
                             "--v=0", "--dump-dom", "file://" + page});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(ReportHtml, InputTextsAreEscapedAndPageNamesAreTheProgramsOwn) {
  TempDir dir;
  writeFixtureReport(dir);
  std::set<std::string> pages;
  for (const auto &entry : fs::directory_iterator(dir / "html"))
    pages.insert(entry.path().filename().string());
  EXPECT_EQ(pages, (std::set<std::string>{"index.html", "f0001.html", "f0002.html", "f0003.html"}));
  // The capsule "../x.c" wrote nothing beside the report.
  EXPECT_FALSE(fs::exists(dir / "x.html"));
  EXPECT_FALSE(fs::exists(dir / "x.c"));

  std::string escape = ReadFile(dir / "html/f0001.html");
  EXPECT_NE(escape.find("state &lt;/pre&gt;&lt;/td&gt;&lt;script&gt;boom()&lt;/script&gt;;"),
            std::string::npos);
  EXPECT_NE(escape.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_NE(escape.find("&lt;b&gt;bold&lt;/b&gt; &quot;quoted&quot; &#39;single&#39;"),
            std::string::npos);
  EXPECT_EQ(escape.find("<script>boom"), std::string::npos);
  EXPECT_EQ(escape.find("<img"), std::string::npos);
  std::string motor = ReadFile(dir / "html/f0002.html");
  EXPECT_NE(
      motor.find("// Motor &lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &lt;/pre&gt;"),
      std::string::npos);
  // The only scripts of a page are its own two; it loads nothing from anywhere.
  for (const std::string *page : {&escape, &motor}) {
    EXPECT_EQ(count(*page, "<script>"), 2u);
    EXPECT_EQ(page->find("src="), page->find("src=x onerror"));
    EXPECT_EQ(page->find("http"), std::string::npos);
  }
}

TEST(ReportHtml, TheListingShowsPointsCountsDecisionsCouplesAndBlocks) {
  TempDir dir;
  writeFixtureReport(dir);
  std::string motor = ReadFile(dir / "html/f0002.html");
  struct Case {
    const char *what;
    const char *html;
  } cases[] = {
      {"a reached point with its count",
       "<span class=pr>TP 4 \xc3\x97"
       "5 \xe2\x9c\x93</span>"},
      {"a point not reached",
       "<span class=pn>TA 6 \xc3\x97"
       "0 \xe2\x9c\x97</span>"},
      {"nested branches", "<tr id=L15><td>15<td class=p><span class=pr>TP 9"},
      {"the decision's outcomes and default",
       "decision: <span class=\"pr\">5 &#x2713; taken"
       "</span><span class=\"pn\">6 &#x2717; not taken"
       "</span> default <span class=\"pr\">7 &#x2713;"},
      {"a condition with its couple found",
       "condition <q>ready</q>: couples found: <span class=\"pr\">FT/TT</span>; missing: none"},
      {"a condition with its couple missing",
       "condition <q>armed</q>: couples found: none; missing: <span class=\"pn\">TF/TT</span>"},
      {"the shortcut", "if (hot) return;</span><span class=\"mk\" title=\"shortcut"},
      {"texts after the shortcut not reached", "<span class=s2>cool();</span>"},
      {"the ALT head and its alternative", "<summary>ALT alternative (partially reached)"},
      {"the popup body", "<summary>popup body (not reached)</summary><pre>void log(int v) {"},
      {"the comment", "<span class=cm>/* spare */</span>"},
      {"the unreachable marker", "title=\"never coloured: unreachable\">&#x2205;</span>"},
      {"the jump's target counts", "show();</a> (1/1)"},
  };
  for (const Case &c : cases) EXPECT_NE(motor.find(c.html), std::string::npos) << c.what;
  // Panel's parts are counted in one trace and flagged in the other: no counts shown.
  std::string panel = ReadFile(dir / "html/f0003.html");
  EXPECT_NE(panel.find("<span class=pr>TP 0 \xe2\x9c\x93</span>"), std::string::npos);
  EXPECT_EQ(panel.find("\xc3\x97"), std::string::npos);
}

TEST(ReportHtml, PagesRenderInABrowserWithTheirRowsStatesAndJumps) {
  REQUIRE_TOOL(HaveProgram("chromium"), "chromium");
  TempDir dir;
  writeFixtureReport(dir);
  std::string html = fs::canonical(dir / "html").string();

  std::string index = renderedDom(html + "/index.html");
  EXPECT_NE(index.find("<body data-ready=\"1\""), std::string::npos) << index.substr(0, 400);
  EXPECT_EQ(index.find("data-script-error=\""), std::string::npos);
  std::string tbody = index.substr(index.find("id=\"files\""));
  tbody = tbody.substr(0, tbody.find("</tbody>"));
  EXPECT_EQ(count(tbody, "<tr><td>"), 3u);
  for (const char *page : {"href=\"f0001.html\"", "href=\"f0002.html\"", "href=\"f0003.html\""})
    EXPECT_NE(tbody.find(page), std::string::npos) << page;

  std::string motor = renderedDom(html + "/f0002.html");
  EXPECT_NE(motor.find("<body data-ready=\"1\""), std::string::npos);
  EXPECT_EQ(motor.find("data-script-error=\""), std::string::npos);
  EXPECT_EQ(count(motor, "<tr id=\"L"), 23u);
  // Every colour state shows, and the element rows lead to their lines.
  for (const char *state : {"class=\"s1\"", "class=\"s2\"", "class=\"s3\"", "class=\"s4 mk\""})
    EXPECT_NE(motor.find(state), std::string::npos) << state;
  EXPECT_NE(motor.find("<a href=\"#L8\">run</a>"), std::string::npos);
  EXPECT_NE(motor.find("class=\"u\" title=\"unresolved jump to Motor::nowhere\""),
            std::string::npos);
  // The jump to another file leads to a line that the target page has.
  std::smatch jump;
  ASSERT_TRUE(std::regex_search(motor, jump,
                                std::regex("href=\"(f[0-9]{4}\\.html)#(L[0-9]+)\" "
                                           "title=\"jump to Panel::show\"")));
  std::string target = renderedDom(html + "/" + jump[1].str());
  EXPECT_NE(target.find("<tr id=\"" + jump[2].str() + "\">"), std::string::npos);
  EXPECT_NE(target.find("void Panel::show() {"), std::string::npos);
}

TEST(ReportHtml, AScriptErrorOnAPageIsSeen) {
  REQUIRE_TOOL(HaveProgram("chromium"), "chromium");
  TempDir dir;
  writeFixtureReport(dir);
  // The error marker of the pages catches a script that fails: the check above can fail.
  std::string page = ReadFile(dir / "html/index.html");
  page.replace(page.rfind("</body>"), 7, "<script>undefinedFunction();</script></body>");
  WriteFile(dir / "html/broken.html", page);
  std::string dom = renderedDom(fs::canonical(dir / "html").string() + "/broken.html");
  EXPECT_NE(dom.find("data-script-error=\"1\""), std::string::npos);
}

TEST(ReportHtml, JumpsAndElementRowsLeadToTheListingLineOfTheirTarget) {
  // In the example, Pump's BITCOND templates add a line end to the listing: the lines after it
  // are one further down than the FDC reader counted them.
  TempDir dir;
  CopyExample(dir);
  RunResult r = RunReport({"fdc", "trace.txt", "--html", "html", "-q"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::string controller = ReadFile(dir / "html/f0001.html");
  std::string pump = ReadFile(dir / "html/f0002.html");
  EXPECT_NE(controller.find("href=\"f0002.html#L10\" title=\"jump to Pump::stop\""),
            std::string::npos);
  EXPECT_NE(pump.find("<a href=\"#L10\">stop</a>"), std::string::npos);
  EXPECT_NE(pump.find("<tr id=L10><td>10<td class=p><span class=pn>TP 3 \xe2\x9c\x97</span>"
                      "<td class=c><span class=s2>void Pump::stop() {"),
            std::string::npos);
}
