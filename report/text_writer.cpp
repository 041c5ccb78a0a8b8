// The text summary: fixed columns, rates as tinctor writes them.
#include "text_writer.h"

#include <algorithm>
#include <cstdio>

bool TextWriter::begin(const ReportModel &) {
  if (out_.open("-")) return true;
  error_ = out_.error();
  return false;
}

bool TextWriter::finish(const ReportModel &model) {
  // The name column is as wide as the longest type name, but at least five.
  size_t width = 5;  // "Total"
  for (const std::string &t : model.types) width = std::max(width, t.size());
  std::string text = "Coverage of " + std::to_string(model.files.size()) +
                     (model.files.size() == 1 ? " file, " : " files, ") +
                     std::to_string(model.tests.size()) +
                     (model.tests.size() == 1 ? " test\n" : " tests\n");
  char line[256];
  for (size_t t = 0; t < model.types.size(); ++t) {
    const Counts &c = model.typeTotals[t];
    // A uint32_t count has at most ten digits, so the fields around the slash keep the rate column
    // aligned.
    std::snprintf(line, sizeof line, "  %-*s %10u/%-10u %s\n", int(width), model.types[t].c_str(),
                  c.reached, c.total, c.rateShort().c_str());
    text += line;
  }
  const Counts &total = model.covered;
  std::snprintf(line, sizeof line, "Total covered %u/%u", total.reached, total.total);
  text += line;
  // Without points no percent is printed, rather than a misleading 0.0%.
  if (total.hasPoints()) {
    // The exact share, not the library's rounded rate, as the thresholds use it.
    std::snprintf(line, sizeof line, " %.1f%%", total.percent());
    text += line;
  }
  text += "\nElements:";
  for (int c = 0; c < kNodeClasses; ++c) {
    text += c ? ", " : " ";
    text += std::to_string(model.classes[size_t(c)]) + " " + ClassLabel(NodeClass(c));
  }
  text += "\n";
  if (!model.warnings.empty()) {
    text += "Warnings: " + std::to_string(model.warnings.size()) + "\n";
    for (const Warning &w : model.warnings) text += "  " + w.message + "\n";
  }
  // The summary goes out in one write; committing "-" flushes standard output without closing it.
  out_.write(text);
  // A failure's path-prefixed reason is copied to error_, which run.cpp prints.
  if (out_.commit()) return true;
  error_ = out_.error();
  return false;
}
