// One file's page: its coverage per type, its elements (class swatches, counts and rates, jump
// rule, tests, metrics), then the annotated listing: every line with an anchor, its points, its
// texts in their colour states, jumps as links, and below a line its decisions, condition
// couples, ALT alternatives and popup bodies.
#include "html_file.h"

#include <cstdio>

#include "html_assets.h"
#include "tbs_records.h"

namespace {

const char *const kStateNames[] = {"", "reached", "not reached", "partially reached",
                                   "never coloured"};

void appendElements(std::string &out, const ReportModel &model, const FileSummary &file) {
  out += "<section aria-labelledby=\"elements-title\"><h2 id=\"elements-title\">Elements</h2>\n";
  if (file.elements.empty()) {
    out += "<p class=\"muted\">No element.</p></section>\n";
    return;
  }
  out +=
      "<table class=\"sortable\" id=\"elements\"><thead><tr><th><button type=\"button\">Element"
      "</button></th><th><button type=\"button\">Kind</button></th><th><button type=\"button\">"
      "Class</button></th>";
  for (const std::string &t : model.types) {
    out += "<th class=\"num\"><button type=\"button\">";
    AppendEscaped(out, t);
    out += "</button></th>";
  }
  out += "<th>Jump</th><th>Tests</th><th>Metrics</th></tr></thead>\n<tbody>\n";
  for (size_t i = 0; i < file.elements.size(); ++i) {
    const ElementSummary &e = file.elements[i];
    out += "<tr class=\"";
    out += ClassKey(e.nodeClass);
    out += "\"><td><a href=\"#L" + std::to_string(e.line) + "\">";
    AppendEscaped(out, e.name);
    out += "</a></td><td>" + KindName(e.kind) + "</td><td>";
    AppendClass(out, model, e.nodeClass);
    out += "</td>";
    for (size_t t = 0; t < model.types.size(); ++t) AppendRateCell(out, file.elementType(i, t));
    out += "<td>";
    if (e.jumpFollowed) {
      std::string page = PageOf(e.jumpTarget.file);
      if (!page.empty())
        out += "<a href=\"" + page + "#L" + std::to_string(e.jumpTarget.line) + "\">";
      AppendEscaped(out, e.jumpText);
      if (!page.empty()) out += "</a>";
      out += " (" + std::to_string(e.jumpCounts.reached) + "/" +
             std::to_string(e.jumpCounts.total) + ")";
      if (e.jumpNotFullyCovered) out += " <span class=\"mk\">not fully covered</span>";
    }
    out += "</td><td>";
    for (uint32_t k = 0; k < e.testCount; ++k) {
      if (k == 5) {
        out += " and " + std::to_string(e.testCount - 5) + " more";
        break;
      }
      if (k) out += ", ";
      AppendEscaped(out, model.tests[file.testRefs[e.firstTest + k]].name);
    }
    out += "</td><td>";
    if (!e.metrics.empty()) {
      out += "<details><summary>metrics</summary><dl class=\"metrics\">";
      for (size_t k = 0; k < e.metrics.size();) {
        const MetricRow &row = model.metricRows[static_cast<unsigned char>(e.metrics[k])];
        size_t end = e.metrics.find('\0', k + 1);
        std::string_view value(e.metrics.data() + k + 1, end - k - 1);
        k = end + 1;
        out += "<dt>";
        AppendEscaped(out, row.label);
        if (row.index % 2) out += " (subtree)";
        out += "</dt><dd>";
        if (IsUncomputedMetric(value))
          out += "n/a";
        else
          AppendEscaped(out, value);
        out += "</dd>";
      }
      out += "</dl></details>";
    }
    out += "</td></tr>\n";
  }
  out += "</tbody></table></section>\n";
}

// A run of segments: texts in their states, markers, jumps as links.
void appendSegments(std::string &out, const ReportModel &model, const FileListing &listing,
                    const Segment *first, const Segment *end) {
  int32_t openJump = -1;
  for (const Segment *s = first; s != end; ++s) {
    if (s->jump != openJump) {
      if (openJump >= 0)
        out += listing.jumps[size_t(openJump)].target.file >= 0 ? "</a>" : "</span>";
      openJump = s->jump;
      if (openJump >= 0) {
        const JumpLink &j = listing.jumps[size_t(openJump)];
        if (j.target.file >= 0) {
          out += "<a class=\"j\" href=\"" + PageOf(j.target.file) + "#L" +
                 std::to_string(j.target.line) + "\" title=\"jump to ";
          AppendEscaped(out, j.name);
          out += "\">";
        } else {
          out += "<span class=\"j u\" title=\"unresolved jump to ";
          AppendEscaped(out, j.name);
          out += "\"><span class=\"mk\" aria-label=\"unresolved jump\">?</span>";
        }
      }
    }
    (void)model;
    if (s->flags & SEG_SHORTCUT) {
      out += "<span class=\"mk\" title=\"shortcut: an early exit\">&#x2934;</span>";
      continue;
    }
    if (s->flags & SEG_UNREACHABLE) {
      out += "<span class=\"s4 mk\" title=\"never coloured: unreachable\">&#x2205;</span>";
      continue;
    }
    bool span = s->state != 0 || (s->flags & (SEG_COMMENT | SEG_ALT_HEAD | SEG_POPUP_HEAD));
    if (span) {
      out += "<span class=\"";
      if (s->state) out += "s" + std::to_string(s->state);
      if (s->flags & SEG_COMMENT) out += s->state ? " cm" : "cm";
      out += '"';
      if (s->flags & SEG_ALT_HEAD) out += " title=\"ALT head: sums up its alternative\"";
      if (s->flags & SEG_POPUP_HEAD) out += " title=\"popup head: sums up its body\"";
      out += '>';
    }
    AppendEscaped(out, s->text);
    if (span) out += "</span>";
  }
  if (openJump >= 0) out += listing.jumps[size_t(openJump)].target.file >= 0 ? "</a>" : "</span>";
}

void appendPoint(std::string &out, const PointMark &p, bool countMode) {
  const char *code = HitClassCode(p.hitClass);
  std::string label, title;
  if (p.form == POINT_RANGE) {
    label = std::string(code) + " " + std::to_string(p.index) + "-" +
            std::to_string(p.index + p.size - 1);
    title = std::to_string(p.reached) + " of " + std::to_string(p.size) + " reached";
    label += " " + std::to_string(p.reached) + "/" + std::to_string(p.size);
  } else if (p.form == POINT_COMPOUND) {
    label = std::string(code) + " couples";
    title = p.reached ? "condition reached: a couple was found" : "condition not reached";
  } else {
    label = std::string(code) + " " + std::to_string(p.index);
    title = p.reached ? "reached" : "not reached";
    if (countMode) {
      label += " \xc3\x97" + std::to_string(p.hits);
      title += ", " + std::to_string(p.hits) + " times";
    }
  }
  const char *state = p.reached == 0 ? "n" : p.reached == p.size ? "r" : "q";
  out += "<span class=\"pt " + std::string(state) + "\" title=\"" + label + ": " + title + "\">";
  out += label;
  out += p.reached == 0 ? " &#x2717;" : " &#x2713;";
  out += "</span>";
}

void appendOutcome(std::string &out, const Outcome &o) {
  out += "<span class=\"pt ";
  out += o.reached ? "r\">" : "n\">";
  out += o.hasNumber ? std::to_string(o.number) : std::string("?");
  out += o.reached ? " &#x2713; taken" : " &#x2717; not taken";
  out += "</span>";
}

}  // namespace

bool WriteFilePage(OutputFile &out, const ReportModel &model, size_t index,
                   const FileListing &listing) {
  const FileSummary &file = model.files[index];
  std::string title(file.sourceName.empty() ? file.fdcPath : file.sourceName);
  std::string page = PageHead(title + " \xe2\x80\x94 coverage");
  page +=
      "<a class=\"skip\" href=\"#listing\">Skip to the listing</a>\n<header><nav><a "
      "href=\"index.html\">"
      "Coverage report</a> &#x203A; ";
  AppendEscaped(page, title);
  page += "</nav>\n<h1>";
  AppendEscaped(page, title);
  page += "</h1>\n<p class=\"meta\">FDC file ";
  AppendEscaped(page, file.fdcPath);
  page += " &middot; capsule ";
  AppendEscaped(page, file.capsule);
  page += " &middot; source ";
  AppendEscaped(page, std::string(file.sourceDir) + std::string(file.sourceName));
  page += " &middot; FT " + TraceNotation(file.ft) + " DC " + TraceNotation(file.dc);
  if (file.countMode) page += " &middot; hits counted";
  page +=
      "</p></header>\n<main>\n<section aria-labelledby=\"coverage-title\"><h2 "
      "id=\"coverage-title\">"
      "Coverage</h2>\n<table><tbody>\n";
  for (size_t t = 0; t < model.types.size(); ++t) {
    page += "<tr><th scope=\"row\">";
    AppendEscaped(page, model.types[t]);
    page += "</th><td>";
    AppendBar(page, file.types[t]);
    page += "</td></tr>\n";
  }
  page += "<tr><th scope=\"row\">Elements (as tinctor counts them)</th><td>";
  AppendBar(page, file.covered);
  page += "</td></tr>\n</tbody></table></section>\n";
  appendElements(page, model, file);
  out.write(page);
  page.clear();

  page +=
      "<section aria-labelledby=\"listing\"><h2 id=\"listing\">Listing</h2>\n<p class=\"legend\">"
      "<span class=\"s1\">reached</span><span class=\"s2\">not reached</span><span class=\"s3\">"
      "partially reached</span><span class=\"s4\">never coloured</span><span>plain: no coverage "
      "point</span><span class=\"cm\">comment</span><span class=\"mk\">&#x2934; shortcut</span>"
      "<span class=\"mk\">? unresolved jump</span></p>\n"
      "<table class=\"listing\"><tbody>\n";
  size_t decision = 0, condition = 0, block = 0;
  for (uint32_t n = 1; n <= listing.lineCount(); ++n) {
    std::string number = std::to_string(n);
    page += "<tr id=\"L" + number + "\"><td><a href=\"#L" + number + "\">" + number +
            "</a></td><td class=\"p\">";
    for (uint32_t k = listing.pointStart[n - 1]; k < listing.pointStart[n]; ++k)
      appendPoint(page, listing.points[k], file.countMode);
    page += "</td><td class=\"c\">";
    const Segment *segments = listing.segments.data();
    appendSegments(page, model, listing, segments + listing.lineStart[n - 1],
                   segments + listing.lineStart[n]);
    page += "</td></tr>\n";
    bool notes = false;
    auto openNotes = [&] {
      if (!notes) page += "<tr class=\"nt\"><td></td><td></td><td>";
      notes = true;
    };
    for (; decision < listing.decisions.size() && listing.decisions[decision].line <= n;
         ++decision) {
      const DecisionNote &d = listing.decisions[decision];
      openNotes();
      page += "<div class=\"note\">decision: ";
      for (const Outcome &o : d.outcomes) appendOutcome(page, o);
      if (d.outcomes.empty()) page += "no outcome ";
      if (d.hasDefault) {
        page += " default ";
        appendOutcome(page, d.defaultOutcome);
      }
      page += "</div>";
    }
    for (; condition < listing.conditions.size() && listing.conditions[condition].line <= n;
         ++condition) {
      const ConditionNote &c = listing.conditions[condition];
      openNotes();
      page += "<div class=\"note\">condition <q>";
      AppendEscaped(page, c.condition);
      page += "</q>: ";
      for (int found = 1; found >= 0; --found) {
        page += found ? "couples found: " : "; missing: ";
        bool any = false;
        for (const Couple &couple : c.couples) {
          if (couple.found != bool(found)) continue;
          page += any ? ", " : "";
          page += found ? "<span class=\"pt r\">" : "<span class=\"pt n\">";
          AppendEscaped(page, couple.first.empty() ? "#" + std::to_string(couple.firstIndex)
                                                   : std::string(couple.first));
          page += "/";
          AppendEscaped(page, couple.second.empty() ? "#" + std::to_string(couple.secondIndex)
                                                    : std::string(couple.second));
          page += "</span>";
          any = true;
        }
        if (!any) page += "none";
      }
      page += "</div>";
    }
    for (; block < listing.blocks.size() && listing.blocks[block].line <= n; ++block) {
      const BlockNote &b = listing.blocks[block];
      openNotes();
      page += "<details class=\"note\"><summary>";
      page += b.kind == BLOCK_ALT ? "ALT alternative" : "popup body";
      if (b.state > 0 && b.state <= TEXT_NEVER_COLOURED)
        page += std::string(" (") + kStateNames[b.state] + ")";
      page += "</summary><pre>";
      appendSegments(page, model, listing, b.segments.data(),
                     b.segments.data() + b.segments.size());
      page += "</pre></details>";
    }
    if (notes) page += "</td></tr>\n";
    if (page.size() > (1 << 16)) {
      out.write(page);
      page.clear();
    }
  }
  page += "</tbody></table></section>\n</main>\n";
  page += PageFoot();
  out.write(page);
  return true;
}
