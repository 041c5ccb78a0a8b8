// The Cobertura XML export (the coverage-04 DTD layout that CI systems read): a package per
// source directory, a class per source file with the file name its FDC statement gives, and a
// line per listing line that holds coverage points, with hits and, where a line holds several
// points, its condition coverage. Listing line n is reported as source line n.
#pragma once

#include <string>
#include <vector>

#include "output.h"
#include "writer.h"

class CoberturaWriter : public ReportWriter {
 public:
  explicit CoberturaWriter(std::string path) : path_(std::move(path)) {}
  bool begin(const ReportModel &model) override;
  bool file(const ReportModel &model, size_t index, const FileListing &listing) override;
  bool finish(const ReportModel &model) override;

  // One listing line with points, as the class's <line> shows it.
  struct Line {
    uint32_t number;   // listing line
    uint32_t hits;     // the most hits of a point on it (1 for a point reached without counts)
    uint32_t points;   // points on it
    uint32_t reached;  // of which reached
  };
  // The lines of a listing that hold points.
  static std::vector<Line> LinesOf(const FileListing &listing);

 private:
  std::string path_;
  OutputFile out_;
  std::vector<std::vector<Line>> lines_;  // per file
};
