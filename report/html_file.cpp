// One file's page: its coverage per type, its elements (class swatches, counts and rates, jump
// rule, tests, metrics), then the annotated listing: every line with an anchor, its points, its
// texts in their colour states, jumps as links, and below a line its decisions, condition
// couples, ALT alternatives and popup bodies.
#include "html_file.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "html_assets.h"
#include "tbs_records.h"
#include "textio.h"

namespace {

// Names for the states 1 to 4 in the order of the legend's s1 to s4 classes; index 0 is never
// read, because appendNotes looks a name up only for states from 1 to TEXT_NEVER_COLOURED.
const char *const kStateNames[] = {"", "reached", "not reached", "partially reached",
                                   "never coloured"};

// Builds the elements table: one row per element with a link to its listing line, its kind and
// class swatch, one rate cell per coverage type read through file.elementType(i, t), then the jump
// and test cells. A file without elements gets a muted sentence and no table.
void appendElements(std::string &out, const ReportModel &model, const FileSummary &file) {
  out += "<section aria-labelledby=\"elements-title\"><h2 id=\"elements-title\">Elements</h2>\n";
  if (file.elements.empty()) {
    out += "<p class=\"muted\">No element.</p></section>\n";
    return;
  }
  // The header columns must stay in step with the cells each row appends: Element, Kind, Class,
  // one column per entry of model.types, Jump, Tests.
  out +=
      "<table class=\"sortable\" id=\"elements\"><thead><tr><th><button type=\"button\">Element"
      "</button></th><th><button type=\"button\">Kind</button></th><th><button type=\"button\">"
      "Class</button></th>";
  for (const std::string &t : model.types) {
    out += "<th class=\"num\"><button type=\"button\">";
    AppendEscaped(out, t);
    out += "</button></th>";
  }
  out += "<th>Jump</th><th>Tests</th></tr></thead>\n<tbody>\n";
  for (size_t i = 0; i < file.elements.size(); ++i) {
    const ElementSummary &e = file.elements[i];
    out += "<tr class=\"";
    // The row's class is the element's class key, so the class styling from ClassStyle applies to
    // the whole row.
    out += ClassKey(e.nodeClass);
    // The fragment #L<line> points at the row id L<n> that WriteFilePage gives each listing line
    // on this page.
    out += "\"><td><a href=\"#L" + std::to_string(e.line) + "\">";
    AppendEscaped(out, e.name);
    out += "</a></td><td>" + KindName(e.kind) + "</td><td>";
    AppendClass(out, model, e.nodeClass);
    out += "</td>";
    // Iterates model.types in the same order as the header loop, so each rate lands under its
    // type.
    for (size_t t = 0; t < model.types.size(); ++t) AppendRateCell(out, file.elementType(i, t));
    out += "<td>";
    // The jump cell stays empty unless the jump was followed. When PageOf gives an empty page
    // name, the jump text is shown without a link, followed by the reached and total counts, for
    // example " (3/4)".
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
    // The names come from model.tests through the slice of file.testRefs that starts at firstTest
    // and holds testCount entries. At most five are named: with testCount 8 the cell lists five
    // names, then " and 3 more".
    for (uint32_t k = 0; k < e.testCount; ++k) {
      if (k == 5) {
        out += " and " + std::to_string(e.testCount - 5) + " more";
        break;
      }
      if (k) out += ", ";
      AppendEscaped(out, model.tests[file.testRefs[e.firstTest + k]].name);
    }
    out += "</td></tr>\n";
  }
  out += "</tbody></table></section>\n";
}

// The metric values of the elements as the library formats them, one column per value that
// any element has; a value the library cannot compute reads "n/a".
void appendMetrics(std::string &out, const ReportModel &model, const FileSummary &file) {
  // Each packed entry in e.metrics is a row byte that indexes metricRows, then the value text,
  // then a NUL. For example, bytes 2, "12", NUL, 5, "3", NUL hold row 2 with value "12" and row 5
  // with value "3". A -1 in column means no element has that row; the first pass marks the rows it
  // sees with 0, and the second pass replaces each 0 with its column number.
  std::vector<int> column(model.metricRows.size(), -1);
  std::vector<size_t> rows;  // the metric rows shown, in the descriptor table's order
  for (const ElementSummary &e : file.elements)
    for (size_t k = 0; k < e.metrics.size(); k = e.metrics.find('\0', k + 1) + 1)
      column[static_cast<unsigned char>(e.metrics[k])] = 0;
  // Columns are numbered in metricRows order, whatever order the elements list them in. If rows 5
  // and 2 were seen, row 2 gets column 0 and row 5 gets column 1.
  for (size_t r = 0; r < column.size(); ++r)
    if (column[r] == 0) {
      column[r] = int(rows.size());
      rows.push_back(r);
    }
  // When no element has any metric, the whole section is left out.
  if (rows.empty()) return;
  out +=
      "<section aria-labelledby=\"metrics-title\"><h2 id=\"metrics-title\">Metrics</h2>\n<p "
      "class=\"muted\">Of each element itself, and of its subtree.</p>\n<div class=\"scroll\">"
      "<table class=\"sortable\" id=\"metrics\"><thead><tr><th><button type=\"button\">"
      "Element</button></th>";
  for (size_t r : rows) {
    out += "<th class=\"num\"><button type=\"button\">";
    AppendEscaped(out, model.metricRows[r].label);
    // An odd row index marks a subtree value, the same split writeMetrics uses for "own" and
    // "subtree" in the JSON.
    if (model.metricRows[r].index % 2) out += " (subtree)";
    out += "</button></th>";
  }
  out += "</tr></thead>\n<tbody>\n";
  // The views point into e.metrics and are refilled for each element. Resetting them to empty
  // makes a metric the element lacks print as an empty cell instead of the previous element's
  // value.
  std::vector<std::string_view> values(rows.size());
  for (const ElementSummary &e : file.elements) {
    // Elements without metrics get no row at all.
    if (e.metrics.empty()) continue;
    std::fill(values.begin(), values.end(), std::string_view());
    for (size_t k = 0; k < e.metrics.size();) {
      size_t end = e.metrics.find('\0', k + 1);
      values[size_t(column[static_cast<unsigned char>(e.metrics[k])])] =
          std::string_view(e.metrics.data() + k + 1, end - k - 1);
      k = end + 1;
    }
    out += "<tr><td>";
    AppendEscaped(out, e.name);
    for (std::string_view v : values) {
      out += "<td>";
      if (IsUncomputedMetric(v))
        out += "n/a";
      else
        AppendEscaped(out, v);
    }
    // Rows and cells are not closed explicitly; the next row or the end of the tbody ends them.
    out += '\n';
  }
  out += "</tbody></table></div></section>\n";
}

// Appends a number in decimal.
void appendNumber(std::string &out, uint64_t n) {
  // A uint64_t has at most 20 decimal digits, so 24 places are enough. The digits are collected
  // lowest first and emitted in reverse, so 305 is stored as 5, 0, 3 and printed as "305". The
  // do-while writes "0" for zero.
  char digits[24];
  int k = 0;
  do {
    digits[k++] = char('0' + n % 10);
    n /= 10;
  } while (n);
  while (k) out += digits[--k];
}

// The end tag has to match what openJump opened for the same index: a link when the target file is
// known (file >= 0), otherwise a span. An index of -1 means no jump is open and nothing is
// written.
void closeJump(std::string &out, const FileListing &listing, int32_t jump) {
  if (jump >= 0) out += listing.jumps[size_t(jump)].target.file >= 0 ? "</a>" : "</span>";
}

// A resolved jump becomes a link to the target page at #L<line>. An unresolved one becomes a span
// of class u that starts with a "?" marker, which keeps the listing text readable.
void openJump(std::string &out, const FileListing &listing, int32_t jump) {
  if (jump < 0) return;
  const JumpLink &j = listing.jumps[size_t(jump)];
  if (j.target.file >= 0) {
    out += "<a href=\"";
    out += PageOf(j.target.file);
    out += "#L";
    appendNumber(out, j.target.line);
    out += "\" title=\"jump to ";
    AppendEscaped(out, j.name);
    out += "\">";
  } else {
    out += "<span class=\"u\" title=\"unresolved jump to ";
    AppendEscaped(out, j.name);
    out += "\"><span class=\"mk\">?</span>";
  }
}

// A run of segments: texts in their states, markers, jumps as links. Neighbours with the same
// state, flags and jump share one element.
void appendSegments(std::string &out, const FileListing &listing, const Segment *first,
                    const Segment *end) {
  // jump holds the index of the jump wrapper that is currently open. A wrapper is closed and
  // reopened only when a segment's jump differs, so neighbouring segments of one jump share one
  // link, and the closeJump after the loop ends the last wrapper.
  int32_t jump = -1;
  for (const Segment *s = first; s != end; ++s) {
    if (s->jump != jump) {
      closeJump(out, listing, jump);
      jump = s->jump;
      openJump(out, listing, jump);
    }
    // Shortcut and unreachable segments are written only as their marker glyph; their text is not
    // emitted.
    if (s->flags & SEG_SHORTCUT) {
      out += "<span class=\"mk\" title=\"shortcut: an early exit\">&#x2934;</span>";
      continue;
    }
    if (s->flags & SEG_UNREACHABLE) {
      out += "<span class=\"s4 mk\" title=\"never coloured: unreachable\">&#x2205;</span>";
      continue;
    }
    // These flags call for a span even when the segment has no state.
    uint8_t shown = s->flags & (SEG_COMMENT | SEG_ALT_HEAD | SEG_POPUP_HEAD);
    // Text with no state and none of these flags is written escaped, with no element around it.
    if (s->state == 0 && shown == 0) {
      AppendEscaped(out, s->text);
      continue;
    }
    // One class needs no quotes; a state and a comment do.
    bool comment = s->flags & SEG_COMMENT;
    // The class value is quoted only when it has two classes. State 2 with a comment gives <span
    // class="s2 cm">, state 2 alone gives <span class=s2>, and a comment alone gives <span
    // class=cm>.
    out += s->state && comment ? "<span class=\"" : "<span class=";
    if (s->state) {
      out += 's';
      // The state is written as a single digit after 's', which gives the legend's s1 to s4.
      out += char('0' + s->state);
    }
    if (comment) out += s->state ? " cm\"" : "cm";
    if (s->flags & SEG_ALT_HEAD) out += " title=\"ALT head: sums up its alternative\"";
    if (s->flags & SEG_POPUP_HEAD) out += " title=\"popup head: sums up its body\"";
    out += '>';
    AppendEscaped(out, s->text);
    // Following segments with the same state, flags and jump go into this span. Comparing the jump
    // as well keeps a span from crossing the edge of a link opened by openJump.
    while (s + 1 != end && s[1].state == s->state && s[1].flags == s->flags &&
           s[1].jump == s->jump) {
      ++s;
      AppendEscaped(out, s->text);
    }
    out += "</span>";
  }
  closeJump(out, listing, jump);
}

// A point: hit class and number (a range's numbers and how many were reached; a condition's
// couples), its count in count mode, and a mark as well as a colour.
void appendPoint(std::string &out, const PointMark &p, bool countMode) {
  // The class depends on how much was reached: pn when nothing was reached, pr when reached equals
  // size, pq in between.
  const char *code = HitClassCode(p.hitClass);
  out += p.reached == 0        ? "<span class=pn"
         : p.reached == p.size ? "<span class=pr"
                               : "<span class=pq";
  // A range shows a title with the reached count, then its first and last index, then reached over
  // size. Index 10, size 4 and reached 3 give "10-13 3/4" with class pq. The cast to uint64_t
  // keeps index + size - 1 from overflowing.
  if (p.form == POINT_RANGE) {
    out += " title=\"";
    appendNumber(out, p.reached);
    out += " of ";
    appendNumber(out, p.size);
    out += " reached\">";
    out += code;
    out += ' ';
    appendNumber(out, p.index);
    out += '-';
    appendNumber(out, uint64_t(p.index) + p.size - 1);
    out += ' ';
    appendNumber(out, p.reached);
    out += '/';
    appendNumber(out, p.size);
  } else if (p.form == POINT_COMPOUND) {
    out += p.reached ? " title=\"condition: a couple was found\">"
                     : " title=\"condition: no couple found\">";
    out += code;
    out += " couples";
  } else {
    out += '>';
    out += code;
    out += ' ';
    appendNumber(out, p.index);
    // In count mode the point's hit count follows its index.
    if (countMode) {
      out += " \xc3\x97";
      appendNumber(out, p.hits);
    }
  }
  out += p.reached == 0 ? " \xe2\x9c\x97</span>" : " \xe2\x9c\x93</span>";
}

// An outcome shows its number, or '?' when it has none, together with taken or not taken, so the
// result does not depend on colour alone.
void appendOutcome(std::string &out, const Outcome &o) {
  out += o.reached ? "<span class=\"pr\">" : "<span class=\"pn\">";
  if (o.hasNumber)
    appendNumber(out, o.number);
  else
    out += '?';
  out += o.reached ? " &#x2713; taken</span>" : " &#x2717; not taken</span>";
}

// The two sides are separated by '/'. A side without a name is shown as '#' and its index, so
// first "a", an empty second name and secondIndex 3 give "a/#3".
void appendCouple(std::string &out, const Couple &couple) {
  out += couple.found ? "<span class=\"pr\">" : "<span class=\"pn\">";
  for (int k = 0; k < 2; ++k) {
    std::string_view name = k ? couple.second : couple.first;
    if (k) out += '/';
    if (name.empty()) {
      out += '#';
      appendNumber(out, k ? couple.secondIndex : couple.firstIndex);
    } else {
      AppendEscaped(out, name);
    }
  }
  out += "</span>";
}

// What stands below line n: decisions, conditions and blocks whose line it is (each kind in
// listing order, the cursors advanced past it).
void appendNotes(std::string &out, const FileListing &listing, uint32_t n, size_t cursor[3]) {
  // At most one note row is written after line n. openRow opens it only when the first note
  // arrives, and its three cells match the number, points and code cells of a listing row, so the
  // notes sit in the code column.
  bool open = false;
  auto openRow = [&] {
    if (!open) out += "<tr class=nt><td><td><td>";
    open = true;
  };
  for (size_t &d = cursor[0]; d < listing.decisions.size() && listing.decisions[d].line <= n; ++d) {
    const DecisionNote &note = listing.decisions[d];
    openRow();
    out += "<div class=\"note\">decision: ";
    for (const Outcome &o : note.outcomes) appendOutcome(out, o);
    if (note.outcomes.empty()) out += "no outcome ";
    if (note.hasDefault) {
      out += " default ";
      appendOutcome(out, note.defaultOutcome);
    }
    out += "</div>";
  }
  for (size_t &c = cursor[1]; c < listing.conditions.size() && listing.conditions[c].line <= n;
       ++c) {
    const ConditionNote &note = listing.conditions[c];
    openRow();
    out += "<div class=\"note\">condition <q>";
    AppendEscaped(out, note.condition);
    out += "</q>: ";
    // There are two passes: found couples first, then the missing ones. A pass with nothing to
    // show prints "none", as in "couples found: none; missing: a/b".
    for (int found = 1; found >= 0; --found) {
      out += found ? "couples found: " : "; missing: ";
      bool any = false;
      for (const Couple &couple : note.couples) {
        if (couple.found != bool(found)) continue;
        if (any) out += ", ";
        appendCouple(out, couple);
        any = true;
      }
      if (!any) out += "none";
    }
    out += "</div>";
  }
  for (size_t &b = cursor[2]; b < listing.blocks.size() && listing.blocks[b].line <= n; ++b) {
    const BlockNote &block = listing.blocks[b];
    openRow();
    out += "<details class=\"note\"><summary>";
    out += block.kind == BLOCK_ALT ? "ALT alternative" : "popup body";
    // This range check keeps the kStateNames lookup within its array; any other state adds no
    // suffix.
    if (block.state > 0 && block.state <= TEXT_NEVER_COLOURED)
      out += std::string(" (") + kStateNames[block.state] + ")";
    out += "</summary><pre>";
    // The body of a block is drawn with the same segment renderer as the listing, so its states
    // and jumps look the same.
    appendSegments(out, listing, block.segments.data(),
                   block.segments.data() + block.segments.size());
    out += "</pre></details>";
  }
  if (open) out += '\n';
}

}  // namespace

// The page is written in two parts. The header, coverage bars, elements and metrics go out first;
// then the listing is built and handed to out whenever it grows past 65536 bytes, so the whole
// listing is never held at once. The function always returns true and leaves the check of the
// output to the caller's commit.
bool WriteFilePage(OutputFile &out, const ReportModel &model, size_t index,
                   const FileListing &listing) {
  const FileSummary &file = model.files[index];
  // When there is no source name, the FDC path is used as the title.
  std::string title(file.sourceName.empty() ? file.fdcPath : file.sourceName);
  std::string page = PageHead(title + " \xe2\x80\x94 coverage") + ClassStyle(model);
  page +=
      "<a class=\"skip\" href=\"#listing\">Skip to the listing</a>\n<header><nav><a "
      "href=\"index.html\">Coverage report</a> &#x203A; ";
  AppendEscaped(page, title);
  page += "</nav>\n<h1>";
  AppendEscaped(page, title);
  page += "</h1>\n<p class=\"meta\">FDC file ";
  AppendEscaped(page, file.fdcPath);
  page += " &middot; capsule ";
  AppendEscaped(page, file.capsule);
  page += " &middot; source ";
  // The directory and the name are joined with no separator added.
  AppendEscaped(page, std::string(file.sourceDir) + std::string(file.sourceName));
  page += " &middot; FT " + TraceNotation(file.ft) + " DC " + TraceNotation(file.dc);
  if (file.countMode) page += " &middot; hits counted";
  page +=
      "</p></header>\n<main>\n<section aria-labelledby=\"coverage-title\"><h2 "
      "id=\"coverage-title\">Coverage</h2>\n<table><tbody>\n";
  AppendTypeBars(page, model, file.types.data(), "Elements (as tinctor counts them)", file.covered);
  page += "</tbody></table></section>\n";
  appendElements(page, model, file);
  appendMetrics(page, model, file);
  out.write(page);
  page.clear();

  page +=
      "<section aria-labelledby=\"listing\"><h2 id=\"listing\">Listing</h2>\n<p "
      "class=\"legend\"><span class=\"s1\">reached</span><span class=\"s2\">not reached</span>"
      "<span class=\"s3\">partially reached</span><span class=\"s4\">never coloured</span>"
      "<span>plain: no coverage point</span><span class=\"cm\">comment</span><span "
      "class=\"pr\">TP 0 &#x2713;</span><span class=\"pn\">TP 1 &#x2717;</span> points "
      "<span class=\"mk\">&#x2934; shortcut</span><span class=\"mk\">? unresolved "
      "jump</span></p>\n<table class=\"listing\"><tbody>\n";
  // One cursor each for decisions, conditions and blocks, in that order, as appendNotes expects;
  // they only move forward over the page.
  size_t cursor[3] = {0, 0, 0};
  const Segment *segments = listing.segments.data();
  for (uint32_t n = 1; n <= listing.lineCount(); ++n) {
    // End tags of cells and rows are left out: the next cell or row ends them.
    page += "<tr id=L";
    appendNumber(page, n);
    page += "><td>";
    appendNumber(page, n);
    page += "<td class=p>";
    for (uint32_t k = listing.pointStart[n - 1]; k < listing.pointStart[n]; ++k)
      appendPoint(page, listing.points[k], file.countMode);
    page += "<td class=c>";
    appendSegments(page, listing, segments + listing.lineStart[n - 1],
                   segments + listing.lineStart[n]);
    page += '\n';
    appendNotes(page, listing, n, cursor);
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
