// The run: the options, a check that no output would overwrite an input, the collection with
// every asked-for writer fed file by file (on a thread of their own while later files are
// collected), the writers' endings (side by side), then the thresholds.
#include "run.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "cobertura_writer.h"
#include "collect.h"
#include "console.h"
#include "html_writer.h"
#include "jobs.h"
#include "json_writer.h"
#include "options.h"
#include "text_writer.h"
#include "workers.h"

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

using Writers = std::vector<std::unique_ptr<ReportWriter>>;

// Feeds each collected file to the writers. With one thread, at once; with more, on a thread of
// the writers' own while the collector reads the next files: the file's listing changes hands
// (its contents are swapped with a spare listing's), and at most kFilesAhead files wait. The
// writers see the files in order, as they would on one thread.
class FileWriting {
 public:
  FileWriting(Writers &writers, unsigned jobs) : writers_(writers) {
    if (jobs >= 2) thread_ = std::make_unique<WorkerThreads>(1, [this](unsigned) { run(); });
    if (thread_ && thread_->Started() == 0) thread_.reset();
  }
  ~FileWriting() { Finish(); }

  // The collector's sink. False once a writer failed (said by Finish or by this call).
  bool operator()(const ReportModel &model, size_t file, FileListing &listing) {
    if (!thread_) {
      if (failed_) return false;
      failedWriter_ = write(model, file, listing);
      failed_ = failedWriter_ != nullptr;
      return !failed_ || Finish();
    }
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait(lock, [&] { return failed_ || waiting_.size() < kFilesAhead; });
    if (failed_) return false;
    FileListing taken;
    if (!spares_.empty()) {
      taken = std::move(spares_.back());
      spares_.pop_back();
    }
    std::swap(taken, listing);
    waiting_.push_back({&model, file, std::move(taken)});
    changed_.notify_all();
    return true;
  }

  // Waits until every file handed over is written; false when a writer failed, after saying so.
  bool Finish() {
    if (thread_) {
      {
        std::lock_guard<std::mutex> lock(lock_);
        done_ = true;
        changed_.notify_all();
      }
      thread_->Join();
      thread_.reset();
    }
    if (failed_ && !said_) {
      SayError("cannot write " + failedWriter_->error());
      said_ = true;
    }
    return !failed_;
  }

 private:
  static constexpr size_t kFilesAhead = 8;

  struct Waiting {
    const ReportModel *model;
    size_t file;
    FileListing listing;
  };

  // Writes one file with every writer; the writer that failed, or null.
  ReportWriter *write(const ReportModel &model, size_t file, const FileListing &listing) {
    for (auto &w : writers_)
      if (!w->file(model, file, listing)) return w.get();
    return nullptr;
  }

  // The writers' thread: writes the waiting files in order until there are no more.
  void run() {
    for (;;) {
      Waiting next;
      {
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait(lock, [&] { return done_ || !waiting_.empty(); });
        if (waiting_.empty()) return;
        next = std::move(waiting_.front());
        waiting_.pop_front();
      }
      // Only this thread sets failed_ while it runs.
      ReportWriter *failed = failed_ ? nullptr : write(*next.model, next.file, next.listing);
      std::lock_guard<std::mutex> lock(lock_);
      if (failed) {
        failed_ = true;
        failedWriter_ = failed;
      }
      spares_.push_back(std::move(next.listing));
      changed_.notify_all();
    }
  }

  Writers &writers_;
  std::unique_ptr<WorkerThreads> thread_;  // the writers' thread; null with one thread
  std::mutex lock_;
  std::condition_variable changed_;  // a file waits, one was written, or the collection ended
  std::deque<Waiting> waiting_;      // files collected and not written yet, in order
  std::vector<FileListing> spares_;  // listings written, whose memory the collector reuses
  bool done_ = false;                // no more files come
  bool failed_ = false;              // a writer failed; nothing more is written
  bool said_ = false;                // and it was said
  ReportWriter *failedWriter_ = nullptr;
};

// Ends every writer, side by side when there are threads for it (each writer writes its own
// output from the finished model); says each failure. False when any failed.
bool finishWriters(Writers &writers, const ReportModel &model, unsigned jobs) {
  std::vector<char> ok(writers.size(), 0);
  RunTasks(jobs, writers.size(), [&](size_t k, unsigned) { ok[k] = writers[k]->finish(model); });
  bool all = true;
  for (size_t k = 0; k < writers.size(); ++k)
    if (!ok[k]) {
      SayError("cannot write " + writers[k]->error());
      all = false;
    }
  return all;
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
  const unsigned jobs = JobsFromEnvironment();
  FileWriting fileWriting(writers, jobs);
  bool written =
      collector.collect(model, [&](const ReportModel &m, size_t file, FileListing &listing) {
        return fileWriting(m, file, listing);
      });
  if (!fileWriting.Finish() || !written) return kExitInput;
  if (!finishWriters(writers, model, jobs)) return kExitInput;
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
