// Loading for the report: the colours and list files read only, the FDC directory scanned as
// tinctor scans it, every trace read with one test per test header, the computation, and what
// tinctor keeps silent about its inputs (files dropped, trace parts that match no file).
#include "collect.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "catalogue.h"
#include "collect_state.h"
#include "colours.h"
#include "console.h"
#include "jobs.h"
#include "lists.h"
#include "message.h"
#include "tbs.h"
#include "textio.h"
#include "traces.h"
#include "vezodi.h"

namespace {

CollectorState *gCollecting = nullptr;  // the collector whose context is sending messages

// The messages that end the run, filled before loading: when memory runs out, saying them must
// not need any.
struct EndingMessages {
  std::string noMemory;                 // the whole line
  std::string fatalBefore, fatalAfter;  // the line around the scanner failure's argument
} gEnding;

void writeError(const std::string &bytes) {
  std::fflush(stdout);
  for (size_t done = 0; done < bytes.size();) {
    ssize_t w = write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
    if (w <= 0) return;
    done += size_t(w);
  }
}

std::string utf8(const QString &text) {
  QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), size_t(bytes.size()));
}

// The library's messages: input problems become warnings, the end of the run an error.
int onLibraryMessage(int kind, const char *id, const char *const *args) {
  QString text = CatalogueText(id);
  if (text.isNull()) text = QString::fromUtf8(id ? id : "");
  QStringList values;
  for (const char *const *a = args; kind == MSG_KIND_SHOWN && a && *a; ++a)
    values << QString::fromUtf8(*a);
  std::string name = id ? id : "";
  if (name == "VEZODI_MSG_NO_MEMORY_LEFT") {
    writeError(gEnding.noMemory);
    return 1;
  }
  if (name == "VEZODI_MSG_FATAL_ERROR") {
    writeError(gEnding.fatalBefore + (args && args[0] ? args[0] : "") + gEnding.fatalAfter);
    return 1;
  }
  std::string message = utf8(FillArgs(text, values));
  if (kind == MSG_KIND_SHOWN) {
    if (gCollecting) gCollecting->warn("message", message);
  } else if (name == "VEZODI_MSG_EXEC_ERROR" && args && args[0] && args[1]) {
    // A notice: its arguments are the declared name and the reporting trace.
    QString filled = FillArgs(text, {QString::fromUtf8(args[0]), QString::fromUtf8(args[1])});
    if (gCollecting) gCollecting->warn("execution", utf8(filled));
  }
  return 1;
}

// Size and modification time of an input.
InputFile describe(const char *role, const std::string &path) {
  InputFile f;
  f.role = role;
  f.path = path;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    f.size = st.st_size;
    f.mtime = st.st_mtime;
  }
  return f;
}

bool isDirectory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Why a file cannot be read: the system's reason.
std::string openFailure(const std::string &path) {
  if (isDirectory(path)) return std::strerror(EISDIR);
  FILE *f = std::fopen(path.c_str(), "r");
  if (f) {
    std::fclose(f);
    return "cannot be opened";
  }
  return std::strerror(errno);
}

// Why LoadFile did not load a file.
std::string loadFailure(int result, const std::string &path) {
  switch (result) {
    case LOAD_CANNOT_OPEN:
      return openFailure(path);
    case LOAD_UNKNOWN_FORMAT:
      return isDirectory(path) ? std::strerror(EISDIR) : "neither an FDC file nor a trace file";
    case LOAD_OLD_FDC:
      return "written by an instrumentor older than version 2.0a";
    case LOAD_FDC_FAILED:
      return "the FDC file has errors (see the messages)";
    case LOAD_TRACE_FAILED:
      return "not a readable trace file (see the messages)";
    case LOAD_READ_FAILED:
      return "it could not be read to its end";
    case LOAD_FDC:
      return "an FDC file, not a trace file";
    default:
      return "a trace file, not an FDC file";
  }
}

// The colour-table texts of every class, and their values where they are numbers 0 to 255.
void readClassColours(ReportModel &model) {
  for (int c = 0; c < kNodeClasses; ++c) {
    ClassTriples triples = TriplesOf(NodeClass(c));
    ClassColours &colours = model.colours[size_t(c)];
    for (int k = 0; k < 6; ++k) {
      int entry = 3 * (k < 3 ? triples.first : triples.second) + k % 3;
      colours.text[size_t(k)] = ColourEntry(entry);
      const std::string &t = colours.text[size_t(k)];
      int value = t.empty() || t.size() > 3 ? -1 : 0;
      for (char ch : t) value = value < 0 || ch < '0' || ch > '9' ? -1 : value * 10 + (ch - '0');
      colours.value[size_t(k)] = value > 255 ? -1 : value;
    }
  }
}

// What loading the FDC directory keeps between the library's reports on each file.
struct FdcLoading {
  CollectorState *s;
  ReportModel *model;
  std::vector<std::pair<size_t, Drik *>> *added;  // the Driks each file added, by input
  Drik *before;                                   // the context's last Drik before the file
  TraceFile *traceBefore;                         // and its last trace file
  size_t count;                                   // files in the directory
};

void fdcStarting(void *data, size_t, const char *) {
  auto *l = static_cast<FdcLoading *>(data);
  l->before = l->s->context->lastDrik;
  l->traceBefore = l->s->context->lastTraceFile;
}

void fdcLoaded(void *data, size_t index, const char *path, int result) {
  auto *l = static_cast<FdcLoading *>(data);
  CollectorState &s = *l->s;
  InputFile f = describe("fdc", path);
  if (result == LOAD_FDC && s.context->lastDrik == l->before) {
    f.status = "duplicate";
    f.reason = "the same as a file loaded before";
    s.warn("duplicate", f.path + " is dropped: " + f.reason);
  } else if (result == LOAD_FDC) {
    f.status = "loaded";
    for (Drik *d = l->before ? l->before->next : s.context->firstDrik; d; d = d->next)
      l->added->push_back({l->model->inputs.size(), d});
  } else if (result == LOAD_TRACE && s.context->lastTraceFile != l->traceBefore) {
    f.status = "loaded";
    f.reason = "a trace file, read as one";
    s.warn("load", f.path + " is " + f.reason);
  } else {
    f.status = "failed";
    f.reason = loadFailure(result, f.path);
    s.warn("load", f.path + " is not loaded: " + f.reason);
  }
  l->model->inputs.push_back(f);
  ShowProgress("loading FDC files", index + 1, l->count);
}

}  // namespace

void CollectorState::warn(const std::string &kind, const std::string &message) {
  if (++warningCounts[kind] > kMaxWarningsPerKind) return;
  model->warnings.push_back({kind, message});
  SayWarning(message);
}

void CollectorState::warnAboutUnlisted() {
  for (const auto &[kind, count] : warningCounts)
    if (count > kMaxWarningsPerKind) {
      std::string text = std::to_string(count - kMaxWarningsPerKind) + " more warnings of kind " +
                         kind + " are not listed";
      model->warnings.push_back({kind, text});
      SayWarning(text);
    }
}

Collector::Collector() : state_(std::make_unique<CollectorState>()) {}

Collector::~Collector() {
  CollectorState &s = *state_;
  if (s.context) {
    for (View *v : s.testViews) ReleaseView(s.context, v);
    if (s.view) ReleaseView(s.context, s.view);
    FreeContext(s.context);
  }
  if (gCollecting == &s) gCollecting = nullptr;
}

bool Collector::load(const ReportInputs &in, ReportModel &model) {
  CollectorState &s = *state_;
  s.model = &model;
  model.fdcDir = in.fdcDir;
  if (!in.colours.empty()) {
    InputFile f = describe("colours", in.colours);
    if (isDirectory(in.colours) || !ReadColourFile(in.colours.c_str(), ColourRead::Silent)) {
      SayError("malformed colours file " + in.colours);
      return false;
    }
    f.status = "read";
    model.inputs.push_back(f);
  }
  readClassColours(model);
  for (const auto &[path, kind] : in.lists) {
    InputFile f = describe(kind == LIST_REVIEWED ? "reviewed" : "modified", path);
    if (isDirectory(path) || !ReadListFile(path.c_str(), kind, ListRead::ReadOnly)) {
      SayError("cannot read the list file " + path + ": " + openFailure(path));
      return false;
    }
    f.status = "read";
    model.inputs.push_back(f);
  }

  gEnding.noMemory = std::string(kReportName) +
                     ": error: " + utf8(CatalogueText("VEZODI_MSG_NO_MEMORY_LEFT")) + "\n";
  std::string fatal = std::string(kReportName) + ": error: " +
                      utf8(FillArgs(CatalogueText("VEZODI_MSG_FATAL_ERROR"), {"\x01"})) + "\n";
  size_t mark = fatal.find('\x01');
  gEnding.fatalBefore = fatal.substr(0, mark);
  gEnding.fatalAfter = mark == std::string::npos ? std::string() : fatal.substr(mark + 1);
  gCollecting = &s;
  SetMessageCallback(onLibraryMessage);
  s.context = CreateContext();
  SetTraceTestMode(s.context, TRACE_TESTS_SEPARATE);
  bool jobsValid = true;
  SetJobs(s.context, JobsFromEnvironment(&jobsValid));
  if (!jobsValid)
    SayWarning("TINCTOR_JOBS=" + std::string(std::getenv("TINCTOR_JOBS")) +
               " is not a number of threads from 1 on; using " + std::to_string(AvailableCores()) +
               " (every core)");
  std::vector<std::string> names;
  if (!FindFdcFiles(in.fdcDir.c_str(), names)) {
    SayError("cannot read the FDC directory " + in.fdcDir + ": " + std::strerror(errno));
    return false;
  }
  // The Driks each FDC file added, to tell which ones the computation drops.
  std::vector<std::pair<size_t, Drik *>> added;
  std::vector<std::string> paths;
  for (const std::string &name : names) paths.push_back(in.fdcDir + "/" + name);
  FdcLoading loading{&s, &model, &added, nullptr, nullptr, names.size()};
  std::vector<const char *> list;
  for (const std::string &path : paths) list.push_back(path.c_str());
  LoadObserver observer{fdcStarting, fdcLoaded, &loading};
  LoadFiles(s.context, list.data(), list.size(), &observer);
  EndProgress();
  if (!s.context->firstDrik) {
    SayError("no FDC file loaded from " + in.fdcDir);
    return false;
  }
  for (const std::string &path : in.traces) {
    InputFile f = describe("trace", path);
    int result = LoadFile(s.context, path.c_str());
    if (result != LOAD_TRACE) {
      SayError("cannot read the trace file " + path + ": " + loadFailure(result, path));
      return false;
    }
    f.status = "loaded";
    model.newestTrace = std::max(model.newestTrace, f.mtime);
    model.inputs.push_back(f);
  }
  ComputeCoverage(s.context);

  // Files whose every statement repeats the keys of an earlier one are dropped as redundant.
  std::unordered_set<const Drik *> kept;
  for (Drik *d = s.context->firstDrik; d; d = d->next) kept.insert(d);
  for (size_t k = 0; k < added.size(); ++k) {
    if (kept.count(added[k].second)) continue;
    InputFile &f = model.inputs[added[k].first];
    if (f.status == "redundant") continue;
    f.status = "redundant";
    f.reason = "its FT and DC keys are those of a file loaded before";
    s.warn("redundant", f.path + " is dropped: " + f.reason);
  }
  // Trace parts of another build: once per trace file and pair of keys.
  for (TraceFile *t = s.context->firstTraceFile; t; t = t->next) {
    std::unordered_set<uint64_t> told;
    for (Test *test = t->firstTest; test; test = test->next) {
      s.tests.push_back(test);
      model.tests.push_back({std::string_view(EntryText(test->name) ? EntryText(test->name) : ""),
                             std::string_view(EntryText(t->path))});
      for (FilePart *p = test->firstPart; p; p = p->next) {
        if (p->drik) {
          auto [it, fresh] = s.countMode.emplace(p->drik, p->countOriented != 0);
          if (!fresh) it->second = it->second && p->countOriented;
          continue;
        }
        if (!told.insert((uint64_t(p->ft) << 32) | p->dc).second) continue;
        s.warn("tracePart", std::string(EntryText(t->path)) + ": the part FT " +
                                TraceNotation(p->ft) + " DC " + TraceNotation(p->dc) +
                                " matches no loaded FDC file");
      }
    }
  }

  s.view = MakeView(s.context);
  CoverageTypeGroup *groups = s.context->coverageTypes;
  for (CoverageType *t = FirstSelectedType(groups, s.view->index); t;
       t = NextSelectedType(groups, s.view->index, t)) {
    s.columns.add(t);
    model.types.push_back(EntryText(t->name) ? EntryText(t->name) : "");
  }
  model.typeTotals.assign(model.types.size(), Counts{});
  if (s.tests.size() > kMaxTestViews) {
    s.warn("tests", std::to_string(s.tests.size()) +
                        " tests: which test reached each element "
                        "is told for at most " +
                        std::to_string(kMaxTestViews) + " tests");
  } else if (s.tests.size() > 1) {
    for (Test *t : s.tests) s.testViews.push_back(MakeTestView(s.context, t));
  }
  // With the view of everything alone, every file is brought up to date for it at once, on the
  // library's threads (with views per test the files are taken view after view, file by file).
  if (s.testViews.empty()) s.viewQuiet = PrepareView(s.context, s.view);
  int32_t file = 0;
  for (Drik *d = s.context->firstDrik; d; d = d->next) s.anchors.addDrik(d, file++);
  return true;
}
