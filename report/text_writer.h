// The short text summary on standard output when no other output is asked for: reached, total
// and rate per coverage type, the total that tinctor prints, elements per class, warnings.
#pragma once

#include "output.h"
#include "writer.h"

class TextWriter : public ReportWriter {
 public:
  bool begin(const ReportModel &) override;
  bool file(const ReportModel &, size_t, const FileListing &) override { return true; }
  bool finish(const ReportModel &model) override;

 private:
  OutputFile out_;
};
