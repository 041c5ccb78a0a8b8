// The HTML report: a directory with index.html and one page per file, named by the program
// ("f0001.html", ...), never after names in the inputs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "output.h"
#include "writer.h"

class HtmlWriter : public ReportWriter {
 public:
  explicit HtmlWriter(std::string dir) : dir_(std::move(dir)) {}
  bool begin(const ReportModel &model) override;
  bool file(const ReportModel &model, size_t index, const FileListing &listing) override;
  bool finish(const ReportModel &model) override;

  // Bytes written in the pages so far.
  uint64_t bytesWritten() const { return bytes_; }

 private:
  bool writePage(const std::string &name, const std::function<bool(OutputFile &)> &render);

  std::string dir_;
  uint64_t bytes_ = 0;
};
