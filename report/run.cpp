// The run: the options, a check that no output would overwrite an input, the collection with
// every asked-for writer fed file by file, then the thresholds.
#include "run.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <cstdio>
#include <memory>
#include <vector>

#include "cobertura_writer.h"
#include "collect.h"
#include "console.h"
#include "html_writer.h"
#include "json_writer.h"
#include "options.h"
#include "text_writer.h"

namespace {

// Whether two paths name the same existing file or directory.
bool sameFile(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// An output that names an input (or the FDC directory) is refused before anything is read.
bool outputsSpareInputs(const Options &o) {
  std::vector<std::string> inputs = o.inputs.traces;
  for (const auto &list : o.inputs.lists) inputs.push_back(list.first);
  if (!o.inputs.colours.empty()) inputs.push_back(o.inputs.colours);
  for (const std::string *output : {&o.json, &o.cobertura}) {
    if (output->empty() || *output == "-") continue;
    for (const std::string &input : inputs)
      if (sameFile(*output, input)) {
        SayError(*output + " is an input; it is not overwritten");
        return false;
      }
    std::string dir =
        output->substr(0, output->rfind('/') == std::string::npos ? 0 : output->rfind('/'));
    if (sameFile(dir.empty() ? "." : dir, o.inputs.fdcDir)) {
      SayError(*output + " is in the FDC directory, which the report does not write into");
      return false;
    }
  }
  if (!o.html.empty() && sameFile(o.html, o.inputs.fdcDir)) {
    SayError(o.html + " is the FDC directory, which the report does not write into");
    return false;
  }
  return true;
}

// The rate a threshold measures, or false when the type is unknown.
bool measured(const ReportModel &model, const Threshold &t, Counts &counts) {
  if (t.type.empty()) {
    counts = model.covered;
    return true;
  }
  for (size_t i = 0; i < model.types.size(); ++i)
    if (model.types[i] == t.type) {
      counts = model.typeTotals[i];
      return true;
    }
  return false;
}

}  // namespace

int RunReport(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  std::vector<std::string> arguments(argv, argv + argc);
  Options options;
  int status = ParseOptions(arguments, options);
  if (status >= 0) return status;
  SetQuiet(options.quiet);
  if (!outputsSpareInputs(options)) return kExitUsage;

  Collector collector;
  ReportModel model;
  if (!collector.load(options.inputs, model)) return kExitInput;
  for (const Threshold &t : options.thresholds) {
    Counts unused;
    if (!measured(model, t, unused)) {
      std::string known;
      for (const std::string &name : model.types) known += (known.empty() ? "" : ", ") + name;
      SayError("--fail-under: no coverage type " + t.type + " (the types are " + known + ")");
      return kExitUsage;
    }
  }

  std::vector<std::unique_ptr<ReportWriter>> writers;
  if (!options.html.empty()) writers.push_back(std::make_unique<HtmlWriter>(options.html));
  if (!options.json.empty()) writers.push_back(std::make_unique<JsonWriter>(options.json));
  if (!options.cobertura.empty())
    writers.push_back(std::make_unique<CoberturaWriter>(options.cobertura));
  if (writers.empty()) writers.push_back(std::make_unique<TextWriter>());
  for (auto &w : writers)
    if (!w->begin(model)) {
      SayError("cannot write " + w->error());
      return kExitInput;
    }
  bool written =
      collector.collect(model, [&](const ReportModel &m, size_t file, const FileListing &listing) {
        for (auto &w : writers)
          if (!w->file(m, file, listing)) {
            SayError("cannot write " + w->error());
            return false;
          }
        return true;
      });
  if (!written) return kExitInput;
  for (auto &w : writers)
    if (!w->finish(model)) {
      SayError("cannot write " + w->error());
      written = false;
    }
  if (!written) return kExitInput;
  if (!options.html.empty()) SayNote("wrote " + options.html + "/index.html");

  status = kExitSuccess;
  for (const Threshold &t : options.thresholds) {
    Counts counts;
    measured(model, t, counts);
    // Without points there is nothing left uncovered: the threshold passes.
    if (!counts.hasPoints() || counts.percent() >= t.percent) continue;
    char text[256];
    std::snprintf(text, sizeof text, "%s rate %.1f%% (%u/%u) is below the required %g%%",
                  t.type.empty() ? "total" : t.type.c_str(), counts.percent(), counts.reached,
                  counts.total, t.percent);
    SayError(text);
    status = kExitBelow;
  }
  return status;
}
