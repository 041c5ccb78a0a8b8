// The HTML report's files: the directory is made if missing, each page goes through its own
// whole-file output, file pages as their files are collected and the index at the end.
#include "html_writer.h"

#include <sys/stat.h>

#include "html_file.h"
#include "html_index.h"
#include "output.h"

bool HtmlWriter::writePage(const std::string &name,
                           const std::function<bool(OutputFile &)> &render) {
  OutputFile out;
  std::string path = dir_ + "/" + name;
  if (!out.open(path) || !render(out) || !out.commit()) {
    error_ = out.error().empty() ? path + ": cannot be written" : out.error();
    return false;
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0) bytes_ += uint64_t(st.st_size);
  return true;
}

bool HtmlWriter::begin(const ReportModel &) { return MakeDirectory(dir_, error_); }

bool HtmlWriter::file(const ReportModel &model, size_t index, const FileListing &listing) {
  return writePage(model.files[index].page,
                   [&](OutputFile &out) { return WriteFilePage(out, model, index, listing); });
}

bool HtmlWriter::finish(const ReportModel &model) {
  return writePage("index.html", [&](OutputFile &out) { return WriteIndexPage(out, model); });
}
