// The index page: inputs, totals per coverage type, elements per class, warnings, tests, the
// elements to test next, and the table of files (sortable and filterable by the script).
#include "html_index.h"

#include "html_assets.h"
#include "json_writer.h"

namespace {

// Non-FDC inputs are listed in the open, and the FDC inputs go into a collapsed details element
// that shows their count. The lambda builds one table filtered by role, so it runs twice.
void appendInputs(std::string &out, const ReportModel &model) {
  out += "<section aria-labelledby=\"inputs-title\"><h2 id=\"inputs-title\">Inputs</h2>\n";
  out += "<p>FDC directory <code>";
  AppendEscaped(out, model.fdcDir);
  out += "</code></p>\n";
  size_t fdcFiles = 0;
  // The comparison adds 1 for each input whose role is "fdc".
  for (const InputFile &f : model.inputs) fdcFiles += f.role == "fdc";
  auto table = [&](bool fdc) {
    out +=
        "<table><thead><tr><th>Role</th><th>Path</th><th class=\"num\">Size</th><th>Modified "
        "(UTC)</th><th>Status</th></tr></thead><tbody>\n";
    for (const InputFile &f : model.inputs) {
      if ((f.role == "fdc") != fdc) continue;
      out += "<tr><td>" + f.role + "</td><td>";
      AppendEscaped(out, f.path);
      // A negative size leaves the cell empty, and IsoTime returns an empty string for a negative
      // time, so unknown values show as blanks.
      out += "</td><td class=\"num\">" + (f.size >= 0 ? std::to_string(f.size) : "") + "</td><td>" +
             IsoTime(f.mtime) + "</td><td>" + f.status;
      if (!f.reason.empty()) {
        out += ": ";
        AppendEscaped(out, f.reason);
      }
      out += "</td></tr>\n";
    }
    out += "</tbody></table>\n";
  };
  table(false);
  out += "<details><summary>" + std::to_string(fdcFiles) + " FDC files</summary>\n";
  table(true);
  out += "</details></section>\n";
}

// After the per-type bars comes one row per node class, from 0 to kNodeClasses - 1, with its count
// from model.classes.
void appendTotals(std::string &out, const ReportModel &model) {
  out +=
      "<section aria-labelledby=\"totals-title\"><h2 id=\"totals-title\">Totals</h2>\n"
      "<table><thead><tr><th>Coverage type</th><th>Reached</th></tr></thead><tbody>\n";
  AppendTypeBars(out, model, model.typeTotals.data(),
                 "Total covered (elements, as tinctor counts them)", model.covered);
  out += "</tbody></table>\n<h3>Elements per class</h3>\n<table><tbody>\n";
  for (int c = 0; c < kNodeClasses; ++c) {
    out += "<tr><td>";
    AppendClass(out, model, NodeClass(c), true);
    out += "</td><td class=\"num\">" + std::to_string(model.classes[size_t(c)]) + "</td></tr>\n";
  }
  out += "</tbody></table></section>\n";
}

// The heading shows the count even when it is zero, and the list is then replaced by "None.".
void appendWarnings(std::string &out, const ReportModel &model) {
  out += "<section aria-labelledby=\"warnings-title\"><h2 id=\"warnings-title\">Warnings (" +
         std::to_string(model.warnings.size()) + ")</h2>\n";
  if (model.warnings.empty()) {
    out += "<p class=\"muted\">None.</p></section>\n";
    return;
  }
  out += "<ul>\n";
  for (const Warning &w : model.warnings) {
    out += "<li><span class=\"muted\">" + w.kind + ":</span> ";
    AppendEscaped(out, w.message);
    out += "</li>\n";
  }
  out += "</ul></section>\n";
}

void appendTests(std::string &out, const ReportModel &model) {
  out += "<section aria-labelledby=\"tests-title\"><h2 id=\"tests-title\">Tests (" +
         std::to_string(model.tests.size()) + ")</h2>\n<ul>\n";
  for (const TestInfo &t : model.tests) {
    out += "<li>";
    AppendEscaped(out, t.name);
    out += " <span class=\"muted\">in ";
    AppendEscaped(out, t.trace);
    out += "</span></li>\n";
  }
  out += "</ul></section>\n";
}

void appendNext(std::string &out, const ReportModel &model) {
  out +=
      "<section aria-labelledby=\"next-title\"><h2 id=\"next-title\">Where to test next</h2>\n"
      "<p class=\"muted\">Elements not fully covered, by cyclomatic number times the share of "
      "their points not reached.</p>\n";
  if (model.nextToTest.empty()) {
    out += "<p class=\"muted\">Nothing left.</p></section>\n";
    return;
  }
  out += "<ol>\n";
  for (const NextToTest &n : model.nextToTest) {
    const FileSummary &f = model.files[n.file];
    const ElementSummary &e = f.elements[n.element];
    out += "<li><a href=\"" + f.page + "#L" + std::to_string(e.line) + "\">";
    AppendEscaped(out, e.name);
    out += "</a> in ";
    AppendEscaped(out, f.sourceName);
    char score[64];
    // The score is printed with one decimal, so 7.26 appears as "7.3".
    std::snprintf(score, sizeof score, "%.1f", n.score);
    out += " <span class=\"muted\">(" + std::string(ClassLabel(e.nodeClass)) + ", " +
           std::to_string(e.counts.covered) + "/" + std::to_string(e.counts.total) + ", score " +
           score + ")</span></li>\n";
  }
  out += "</ol></section>\n";
}

// Each row's cells must follow the header's order: file, capsule, one rate per entry of f.types,
// the file's covered count under "Elements", then one count per class.
void appendFiles(std::string &out, const ReportModel &model) {
  out += "<section aria-labelledby=\"files-title\"><h2 id=\"files-title\">Files (" +
         std::to_string(model.files.size()) +
         ")</h2>\n<p class=\"filter needs-js\"><label for=\"file-filter\">Filter files </label>"
         "<input type=\"search\" id=\"file-filter\" data-filter=\"files\"></p>\n"
         "<table class=\"sortable\" id=\"files\"><thead><tr><th><button type=\"button\">File"
         "</button></th><th><button type=\"button\">Capsule</button></th>";
  for (const std::string &t : model.types) {
    out += "<th class=\"num\"><button type=\"button\">";
    AppendEscaped(out, t);
    out += "</button></th>";
  }
  out += "<th class=\"num\"><button type=\"button\">Elements</button></th>";
  for (int c = 0; c < kNodeClasses; ++c)
    out += std::string("<th class=\"num\"><button type=\"button\">") + ClassLabel(NodeClass(c)) +
           "</button></th>";
  out += "</tr></thead>\n<tbody>\n";
  for (const FileSummary &f : model.files) {
    out += "<tr><td><a href=\"" + f.page + "\">";
    AppendEscaped(out, f.sourceName.empty() ? f.fdcPath : f.sourceName);
    out += "</a></td><td>";
    AppendEscaped(out, f.capsule);
    out += "</td>";
    for (const Counts &c : f.types) AppendRateCell(out, c);
    AppendRateCell(out, f.covered);
    for (uint32_t n : f.classes) out += "<td class=\"num\">" + std::to_string(n) + "</td>";
    out += "</tr>\n";
  }
  out += "</tbody></table></section>\n";
}

}  // namespace

// The order of the sections here is the order they have on the page. Everything before the files
// table is handed to out in one write, then the table and the foot in a second. The function
// always returns true.
bool WriteIndexPage(OutputFile &out, const ReportModel &model) {
  std::string page = PageHead("Coverage report") + ClassStyle(model);
  page +=
      "<a class=\"skip\" href=\"#files-title\">Skip to the files</a>\n<header><h1>Coverage "
      "report</h1>\n<p class=\"meta\">" +
      Counted(model.files.size(), "file") + ", " + Counted(model.tests.size(), "test") + ", " +
      Counted(model.warnings.size(), "warning") + "</p></header>\n<main>\n";
  appendTotals(page, model);
  appendNext(page, model);
  appendWarnings(page, model);
  appendTests(page, model);
  appendInputs(page, model);
  out.write(page);
  page.clear();
  appendFiles(page, model);
  page += "</main>\n";
  page += PageFoot();
  out.write(page);
  return true;
}
