// The interface every output format implements: it renders the report model and never calls the
// library. A writer sees each file once, with its listing, as soon as the file is collected, and
// the whole model at the end.
#pragma once

#include <cstddef>
#include <string>

#include "listing.h"
#include "model.h"

class ReportWriter {
 public:
  virtual ~ReportWriter() = default;
  // Before the first file, with the inputs, types and tests known. False (with error()) when
  // the output cannot be started.
  virtual bool begin(const ReportModel &model) = 0;
  // One file: model.files[index] is complete; the listing is gone after the call.
  virtual bool file(const ReportModel &model, size_t index, const FileListing &listing) = 0;
  // After the last file, with the totals, warnings and lists' diagnostics: writes what is left
  // and puts the output in place.
  virtual bool finish(const ReportModel &model) = 0;
  // "<path>: <reason>" after a failure.
  const std::string &error() const { return error_; }

 protected:
  std::string error_;
};
