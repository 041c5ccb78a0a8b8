// The JSON export: the run-wide model (inputs, totals per coverage type and class, tests, every
// file and element with its counts, points not reached, tests and metrics, warnings) in the
// layout that docs/report.schema.json describes, written when the run ends.
#pragma once

#include <string>

#include "output.h"
#include "writer.h"

// The schema version the output carries ("version"); raised when the layout changes.
constexpr int kJsonVersion = 1;

class JsonWriter : public ReportWriter {
 public:
  // path: the file to write, or "-" for standard output.
  explicit JsonWriter(std::string path) : path_(std::move(path)) {}
  bool begin(const ReportModel &model) override;
  bool file(const ReportModel &, size_t, const FileListing &) override { return true; }
  bool finish(const ReportModel &model) override;

 private:
  std::string path_;
  OutputFile out_;
};

// A modification time as "2026-12-12T00:00:00Z" (UTC).
std::string IsoTime(int64_t seconds);
