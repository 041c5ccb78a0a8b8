// Cobertura XML through QXmlStreamWriter over the output file. The lines of each file are kept
// in compact form until the end, since the document's totals come first.
#include "cobertura_writer.h"

#include <QIODevice>
#include <QXmlStreamWriter>
#include <cstdio>
#include <map>

namespace {

// Hands what the XML writer writes to the output file.
class OutputDevice : public QIODevice {
 public:
  // The device opens itself write-only at once, so the XML writer can write through it
  // immediately; it holds only a reference, so the OutputFile must outlive it, as out_ does in
  // finish.
  explicit OutputDevice(OutputFile &out) : out_(out) { open(QIODevice::WriteOnly); }

 protected:
  // Reading is never expected of this device, so every read reports failure.
  qint64 readData(char *, qint64) override { return -1; }
  // Every byte goes straight to the OutputFile, and the full size is always reported as written,
  // so a failure of the file itself never shows in the XML writer's hasError; only the
  // OutputFile's own error reports it.
  qint64 writeData(const char *data, qint64 size) override {
    out_.write(std::string_view(data, size_t(size)));
    return size;
  }

 private:
  OutputFile &out_;
};

// A text for an attribute: UTF-8 decoded, characters XML cannot carry replaced by '?'.
QString xmlText(std::string_view text) {
  // Only control characters below 0x20 are replaced, and tab, line feed and carriage return are
  // kept; a directory name holding 0x01 becomes "?" in that place.
  QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
  for (QChar &c : s)
    if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') &&
        c != QLatin1Char('\r'))
      c = QLatin1Char('?');
  return s;
}

// Four significant digits of part over whole, and "0" when whole is zero: 2 of 3 gives "0.6667"
// and 3 of 3 gives "1".
QString rate(uint64_t part, uint64_t whole) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4g", whole ? double(part) / double(whole) : 0.0);
  return QString::fromLatin1(buffer);
}

// Lines and branches valid and covered.
struct Tally {
  // complexity is not filled by the line overload of add; finish adds each element's vg to it.
  uint64_t lines = 0, linesCovered = 0, branches = 0, branchesCovered = 0, complexity = 0;
  void add(const std::vector<CoberturaWriter::Line> &lines) {
    for (const CoberturaWriter::Line &l : lines) {
      ++this->lines;
      linesCovered += l.hits != 0;
      // Only lines with more than one point count as branches: a line with 3 points, 2 of them
      // reached, adds 3 and 2, while a single-point line counts only toward lines.
      if (l.points > 1) {
        branches += l.points;
        branchesCovered += l.reached;
      }
    }
  }
  // Folds a file's tally into its package's tally and into the document total, complexity
  // included.
  void add(const Tally &t) {
    lines += t.lines;
    linesCovered += t.linesCovered;
    branches += t.branches;
    branchesCovered += t.branchesCovered;
    complexity += t.complexity;
  }
  void rates(QXmlStreamWriter &xml) const {
    xml.writeAttribute("line-rate", rate(linesCovered, lines));
    xml.writeAttribute("branch-rate", rate(branchesCovered, branches));
  }
};

}  // namespace

// pointStart gives, for line n, the range of its points as pointStart[n-1] up to pointStart[n], so
// it holds lineCount()+1 entries; a line with an empty range is left out. A single point
// contributes its hit count and any other point 1 if reached, and the line keeps the largest: a
// single point hit 5 times beside an unreached pair gives hits 5.
std::vector<CoberturaWriter::Line> CoberturaWriter::LinesOf(const FileListing &listing) {
  std::vector<Line> lines;
  for (uint32_t n = 1; n <= listing.lineCount(); ++n) {
    uint32_t first = listing.pointStart[n - 1], end = listing.pointStart[n];
    if (first == end) continue;
    Line line{n, 0, 0, 0};
    for (uint32_t k = first; k < end; ++k) {
      const PointMark &p = listing.points[k];
      line.points += p.size;
      line.reached += p.reached;
      uint32_t hits = p.form == POINT_SINGLE ? p.hits : p.reached != 0;
      if (hits > line.hits) line.hits = hits;
    }
    lines.push_back(line);
  }
  return lines;
}

// On failure, the OutputFile's own error text is kept for the caller.
bool CoberturaWriter::begin(const ReportModel &) {
  if (out_.open(path_)) return true;
  error_ = out_.error();
  return false;
}

// Files may arrive in any index order: the vector grows to fit, and a second call for the same
// index replaces the first lines.
bool CoberturaWriter::file(const ReportModel &, size_t index, const FileListing &listing) {
  if (lines_.size() <= index) lines_.resize(index + 1);
  lines_[index] = LinesOf(listing);
  return true;
}

// Sized to the model, so that a file never passed to file() gets an empty line list and zero line
// counts.
bool CoberturaWriter::finish(const ReportModel &model) {
  lines_.resize(model.files.size());
  // Packages by source directory, in the order of their first file.
  std::vector<std::string_view> directories;
  std::map<std::string_view, std::vector<size_t>> filesOf;
  std::vector<Tally> fileTally(model.files.size());
  std::map<std::string_view, Tally> packageTally;
  Tally all;
  for (size_t f = 0; f < model.files.size(); ++f) {
    const FileSummary &file = model.files[f];
    // A directory is appended only on its first file, so packages appear in the order of their
    // first file, while the map collects every file index per directory.
    if (!filesOf.count(file.sourceDir)) directories.push_back(file.sourceDir);
    filesOf[file.sourceDir].push_back(f);
    fileTally[f].add(lines_[f]);
    for (const ElementSummary &e : file.elements) fileTally[f].complexity += e.vg;
    packageTally[file.sourceDir].add(fileTally[f]);
    all.add(fileTally[f]);
  }

  // Everything is written only now, because the coverage element's totals must come before any
  // file.
  OutputDevice device(out_);
  QXmlStreamWriter xml(&device);
  xml.setAutoFormatting(true);
  xml.setAutoFormattingIndent(1);
  xml.writeStartDocument();
  xml.writeDTD(QStringLiteral(
      "<!DOCTYPE coverage SYSTEM \"http://cobertura.sourceforge.net/xml/coverage-04.dtd\">"));
  xml.writeStartElement("coverage");
  all.rates(xml);
  xml.writeAttribute("lines-covered", QString::number(all.linesCovered));
  xml.writeAttribute("lines-valid", QString::number(all.lines));
  xml.writeAttribute("branches-covered", QString::number(all.branchesCovered));
  xml.writeAttribute("branches-valid", QString::number(all.branches));
  xml.writeAttribute("complexity", QString::number(all.complexity));
  xml.writeAttribute("version", QStringLiteral("tinctor-report " TINCTOR_VERSION));
  xml.writeAttribute("timestamp", QString::number(model.newestTrace * 1000));
  xml.writeStartElement("sources");
  for (std::string_view dir : directories) xml.writeTextElement("source", xmlText(dir));
  xml.writeEndElement();
  xml.writeStartElement("packages");
  for (std::string_view dir : directories) {
    xml.writeStartElement("package");
    xml.writeAttribute("name", xmlText(dir));
    packageTally[dir].rates(xml);
    xml.writeAttribute("complexity", QString::number(packageTally[dir].complexity));
    xml.writeStartElement("classes");
    for (size_t f : filesOf[dir]) {
      const FileSummary &file = model.files[f];
      xml.writeStartElement("class");
      // A file with a capsule is named after it; otherwise the class takes the source file name.
      xml.writeAttribute("name", xmlText(file.capsule.empty() ? file.sourceName : file.capsule));
      xml.writeAttribute("filename", xmlText(file.sourceName));
      fileTally[f].rates(xml);
      xml.writeAttribute("complexity", QString::number(fileTally[f].complexity));
      xml.writeEmptyElement("methods");
      xml.writeStartElement("lines");
      for (const Line &l : lines_[f]) {
        xml.writeEmptyElement("line");
        xml.writeAttribute("number", QString::number(l.number));
        xml.writeAttribute("hits", QString::number(l.hits));
        // A line is no branch unless it says so (the DTD's default).
        if (l.points > 1) {
          char coverage[64];
          // The percentage is truncated, and the 64-bit product keeps reached*100 from
          // overflowing: 2 of 3 points gives "66% (2/3)".
          std::snprintf(coverage, sizeof coverage, "%u%% (%u/%u)",
                        unsigned(uint64_t(l.reached) * 100 / l.points), l.reached, l.points);
          xml.writeAttribute("branch", "true");
          xml.writeAttribute("condition-coverage", QString::fromLatin1(coverage));
        }
      }
      xml.writeEndElement();  // lines
      xml.writeEndElement();  // class
      // Each file's lines are freed once written, so memory falls as the document goes on.
      lines_[f].clear();
      lines_[f].shrink_to_fit();
    }
    xml.writeEndElement();  // classes
    xml.writeEndElement();  // package
  }
  xml.writeEndElement();  // packages
  xml.writeEndElement();  // coverage
  xml.writeEndDocument();
  // A document the writer could not complete is discarded rather than committed.
  if (xml.hasError()) {
    error_ = path_ + ": the XML could not be written";
    out_.discard();
    return false;
  }
  if (out_.commit()) return true;
  error_ = out_.error();
  return false;
}
