// The shared HTML pieces. The style sheet and the script are inline, so that the pages work
// from file:// with no network; the pages read in full without the script, which only adds
// sorting and filtering and marks the document when it fails.
#include "html_assets.h"

#include <array>
#include <cstdio>

namespace {

// The style sheet that PageHead pastes into every page. Every colour is read through var() from
// custom properties in :root, and the prefers-color-scheme media query redefines only those
// properties, so the dark scheme needs no second set of selectors. Elements with class needs-js
// stay hidden until the script adds the js class to the root element.
const char kStyle[] = R"css(
:root{color-scheme:light dark;--bg:#fff;--fg:#1c1e21;--muted:#5f6368;--line:#d0d4d9;
--head:#f2f4f7;--reach:#d7f5dc;--miss:#ffd9d6;--part:#fff1b8;--never:#e4e6ea;--link:#0b57d0;
--bar:#2e8540;--barbg:#f0c4c0;--focus:#b45309}
@media (prefers-color-scheme:dark){:root{--bg:#17191c;--fg:#e4e6ea;--muted:#a0a6ad;
--line:#3a3f45;--head:#22262b;--reach:#1d4a2a;--miss:#5c2424;--part:#5a4a12;--never:#33373d;
--link:#8ab4f8;--bar:#4caf64;--barbg:#6b3030;--focus:#f5b041}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--fg);font:15px/1.45 system-ui,sans-serif}
header,main,footer{padding:0 1.5rem}
header{border-bottom:1px solid var(--line);padding-bottom:.5rem}
h1{font-size:1.5rem;margin:.6rem 0 .2rem}h2{font-size:1.15rem;margin:1.4rem 0 .5rem}
a{color:var(--link)}
a:focus-visible,button:focus-visible,input:focus-visible,summary:focus-visible{
outline:3px solid var(--focus);outline-offset:2px}
.skip{position:absolute;left:-999px}.skip:focus{left:1rem;top:.5rem;background:var(--bg);padding:.3rem}
.meta,.muted{color:var(--muted)}
table{border-collapse:collapse;margin:.3rem 0}
th,td{border:1px solid var(--line);padding:.2rem .5rem;text-align:left;vertical-align:top}
th{background:var(--head)}
th button{font:inherit;font-weight:600;background:none;border:0;color:inherit;cursor:pointer;padding:0}
th[aria-sort=ascending] button::after{content:" \25B2"}th[aria-sort=descending] button::after{content:" \25BC"}
td.num,th.num{text-align:right;font-variant-numeric:tabular-nums}
.bar{display:inline-block;width:8rem;height:.7rem;background:var(--barbg);vertical-align:middle;margin-right:.5rem}
.bar>span{display:block;height:100%;background:var(--bar)}
.sw{display:inline-block;width:.9rem;height:.9rem;border:1px solid var(--fg);vertical-align:middle;margin-right:2px}
.needs-js{display:none}.js .needs-js{display:block}
.filter{margin:.4rem 0}
.scroll{overflow-x:auto}
#metrics td{text-align:right;font-variant-numeric:tabular-nums}#metrics td:first-child{text-align:left}
.legend span{margin-right:.8rem}
table.listing{font:13px/1.35 ui-monospace,SFMono-Regular,Menlo,Consolas,monospace;width:100%}
table.listing td{border:0;padding:0 .4rem}
table.listing td:first-child{text-align:right;color:var(--muted);user-select:none;width:1%}
table.listing td.p{width:1%;white-space:nowrap}
table.listing td.c{white-space:pre;tab-size:4;width:98%}
table.listing tr:target td{background:var(--head);outline:2px solid var(--focus)}
tr.nt td{padding-bottom:.2rem}
.s1{background:var(--reach)}
.s2{background:var(--miss);text-decoration:underline wavy;text-decoration-thickness:1px}
.s3{background:var(--part);text-decoration:underline dotted}
.s4{background:var(--never);font-style:italic}
.cm{font-style:italic;color:var(--muted)}
.pt,.pr,.pn,.pq{display:inline-block;font-size:11px;border:1px solid var(--line);border-radius:3px;padding:0 .25rem;margin-right:2px}
.pt.r,.pr{background:var(--reach)}.pt.n,.pn{background:var(--miss)}.pq{background:var(--part)}
.mk{font-weight:700}
.u{text-decoration:line-through dotted}
.note{font:12px/1.4 system-ui,sans-serif;margin:.1rem 0}
.note pre{margin:.2rem 0;white-space:pre;tab-size:4}
)css";

// The script first adds the js class to the root, which shows the needs-js blocks. A header button
// of a table.sortable re-sorts its first body's rows by that column: by data-v as a number when
// the cell has it, else by lower-case text. A second click on the same header reverses the order,
// because aria-sort is then ascending. An input with data-filter hides the rows of the table with
// that id whose text lacks the query. data-ready is set on the body only if every step before it
// ran.
const char kScript[] = R"js(
(function () {
  'use strict';
  document.documentElement.classList.add('js');
  function value(row, column) {
    var cell = row.cells[column];
    if (!cell) return '';
    var v = cell.getAttribute('data-v');
    return v === null ? cell.textContent.trim().toLowerCase() : parseFloat(v);
  }
  document.querySelectorAll('table.sortable').forEach(function (table) {
    var heads = table.tHead ? table.tHead.rows[0].cells : [];
    Array.prototype.forEach.call(heads, function (th, column) {
      var button = th.querySelector('button');
      if (!button) return;
      button.addEventListener('click', function () {
        var ascending = th.getAttribute('aria-sort') !== 'ascending';
        Array.prototype.forEach.call(heads, function (h) { h.removeAttribute('aria-sort'); });
        th.setAttribute('aria-sort', ascending ? 'ascending' : 'descending');
        var body = table.tBodies[0];
        var rows = Array.prototype.slice.call(body.rows);
        rows.sort(function (a, b) {
          var x = value(a, column), y = value(b, column);
          var order = x < y ? -1 : x > y ? 1 : 0;
          return ascending ? order : -order;
        });
        rows.forEach(function (row) { body.appendChild(row); });
      });
    });
  });
  document.querySelectorAll('input[data-filter]').forEach(function (input) {
    var table = document.getElementById(input.getAttribute('data-filter'));
    if (!table) return;
    input.addEventListener('input', function () {
      var query = input.value.trim().toLowerCase();
      Array.prototype.forEach.call(table.tBodies[0].rows, function (row) {
        row.hidden = query !== '' && row.textContent.toLowerCase().indexOf(query) < 0;
      });
    });
  });
  document.body.setAttribute('data-ready', '1');
})();
)js";

}  // namespace

// copied is where the pending run of plain characters starts; each special character flushes
// text[copied, i) and then its reference. Example "a<b": "a" is appended, then "&lt;", copied
// becomes 2, and the tail "b" is appended at the end.
void AppendEscaped(std::string &out, std::string_view text) {
  // Runs of characters that need no reference are copied whole.
  static const auto special = [] {
    // The table is built once, on the first call; indexing it by unsigned char keeps bytes above
    // 127 in range, so UTF-8 text passes through unchanged.
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view("&<>\"'")) table[c] = true;
    return table;
  }();
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!special[c]) continue;
    out.append(text.data() + copied, i - copied);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // Only the apostrophe reaches here, the one entry of the table left; it is written as a
      // numeric reference.
      default:
        out += "&#39;";
    }
    copied = i + 1;
  }
  // Copies what follows the last special character, or the whole text when there was none.
  out.append(text.data() + copied, text.size() - copied);
}

std::string Escaped(std::string_view text) {
  std::string out;
  AppendEscaped(out, text);
  return out;
}

// The title is the only input text on this part of the page and is escaped. The onerror handler is
// installed before the style sheet and body, so an error in any later script marks the root with
// data-script-error.
std::string PageHead(std::string_view title) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  AppendEscaped(out, title);
  out +=
      "</title>\n<script>window.onerror=function(){document.documentElement.setAttribute("
      "'data-script-error','1')};</script>\n<style>";
  out += kStyle;
  out += "</style>\n</head>\n<body>\n";
  return out;
}

// The version macro is joined by literal concatenation, so it must expand to a string literal. The
// script comes last in the body so the tables it queries already exist when it runs.
std::string PageFoot() {
  std::string out = "<footer><p class=\"muted\">Made by tinctor-report " TINCTOR_VERSION
                    ".</p></footer>\n<script>";
  out += kScript;
  out += "</script>\n</body>\n</html>\n";
  return out;
}

// The cast to uint64_t before multiplying by 100000 keeps large counts from overflowing; 2 of 3
// gives 200000 / 3 = 66666. The division is only done when hasPoints() holds, and -1 sorts rows
// without points below any rate.
void AppendRateCell(std::string &out, const Counts &counts) {
  // The sort value: the share in hundred-thousandths, -1 without points.
  out += "<td class=\"num\" data-v=\"";
  out += counts.hasPoints() ? std::to_string(uint64_t(counts.reached) * 100000 / counts.total)
                            : std::string("-1");
  out += "\">";
  if (counts.hasPoints())
    out += counts.rateShort() + " (" + std::to_string(counts.reached) + "/" +
           std::to_string(counts.total) + ")";
  else
    out += "none";
  out += "</td>";
}

// counts must hold at least model.types.size() entries, in the order of model.types. label is
// appended as is, without escaping.
void AppendTypeBars(std::string &out, const ReportModel &model, const Counts *counts,
                    const char *label, const Counts &elements) {
  for (size_t t = 0; t < model.types.size(); ++t) {
    out += "<tr><th scope=\"row\">";
    AppendEscaped(out, model.types[t]);
    out += "</th><td>";
    AppendBar(out, counts[t]);
    out += "</td></tr>\n";
  }
  out += "<tr><th scope=\"row\">";
  out += label;
  out += "</th><td>";
  AppendBar(out, elements);
  out += "</td></tr>\n";
}

// The percentage, with one decimal, sets the inner span's width; 66.666 becomes "66.7%". The bar
// is aria-hidden, so screen readers read only the counts and rate that follow it.
void AppendBar(std::string &out, const Counts &counts) {
  if (!counts.hasPoints()) {
    out += "<span class=\"muted\">none</span>";
    return;
  }
  char width[32];
  std::snprintf(width, sizeof width, "%.1f", counts.percent());
  out += "<span class=\"bar\" aria-hidden=\"true\"><span style=\"width:";
  out += width;
  out += "%\"></span></span>";
  out += std::to_string(counts.reached) + "/" + std::to_string(counts.total) + " " +
         counts.rateShort();
}

// Each class has six colour values: k = 0 takes values 0 to 2 for the rule .k<class>a, and k = 1
// takes values 3 to 5 for .k<class>b.
std::string ClassStyle(const ReportModel &model) {
  std::string out = "<style>";
  for (int c = 0; c < kNodeClasses; ++c)
    for (int k = 0; k < 2; ++k) {
      const int *v = &model.colours[size_t(c)].value[size_t(3 * k)];
      if (v[0] < 0 || v[1] < 0 || v[2] < 0) continue;  // not a colour: the swatch stays empty
      out += ".k" + std::to_string(c) + (k ? "b" : "a") + "{background:rgb(" +
             std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) + ")}";
    }
  out += "</style>\n";
  return out;
}

// The swatch class names match the rules ClassStyle writes, so the swatches show colour only on
// pages that include that style. With withValues, each swatch's title joins its three escaped
// colour texts with commas.
void AppendClass(std::string &out, const ReportModel &model, NodeClass nodeClass, bool withValues) {
  const ClassColours &colours = model.colours[size_t(nodeClass)];
  for (int k = 0; k < 2; ++k) {
    out += "<span class=\"sw k" + std::to_string(int(nodeClass)) + (k ? "b" : "a") + '"';
    if (withValues) {
      out += " title=\"";
      for (int i = 0; i < 3; ++i) {
        if (i) out += ',';
        AppendEscaped(out, colours.text[size_t(3 * k + i)]);
      }
      out += '"';
    }
    out += "></span>";
  }
  out += ' ';
  out += ClassLabel(nodeClass);
}

// Any negative file number means the jump has no target.
std::string PageOf(int32_t file) { return file >= 0 ? PageName(size_t(file)) : std::string(); }

// Only n == 1 keeps the singular, so 0 gives "0 files".
std::string Counted(size_t n, const char *noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}
