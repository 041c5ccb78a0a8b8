// The context run of the harnesses: loading from memory as LoadFile does after its kind check,
// the computation, the walk in one view, and the release of a run that ended.
#include "walk.h"

#include <string>
#include <vector>

#include "alpha.h"
#include "harness.h"
#include "machine.h"
#include "stx_rik.h"
#include "stx_rik_lexer.h"
#include "tbs_anchors.h"
#include "traces.h"
#include "traces_scanner.h"
#include "vezodi.h"
#include "vezodi_state.h"

namespace fuzz {
namespace {

constexpr const char *kFdcPath = "fuzz.fdc";
constexpr const char *kTracePath = "fuzz.tio";

// The coverage types the view offers for the link, with their counts and rates.
void walkTypes(Context *context, View *view, Link *link) {
  for (CoverageType *type = GetFirstCoverageType(context, view, link); type;
       type = GetNextCoverageType(context, type, view, link)) {
    GetCoverageTypeName(type);
    uint32_t reached = 0, total = 0;
    GetCounts(type, link, &reached, &total);
    FUZZ_CHECK(reached <= total);
    FUZZ_CHECK(GetRate(type, link) == RateOf(reached, total));
    std::string rate = GetRateText(type, link);
    FUZZ_CHECK(total == 0 ? rate == "none" : rate.find('%') != std::string::npos);
  }
}

// Every listing text of the Drik whose first text is first, following the jumps found.
void walkTexts(Context *context, View *view, Text *first) {
  for (Text *text = first; text; text = text->next) {
    GetTextContent(text);
    if (GetTextState(text) & TEXT_IN_JUMP) {
      Link *target = GetJumpTarget(text);
      FUZZ_CHECK(target != nullptr);
      walkTypes(context, view, target);
    }
  }
}

// One link as the driver reads it: name, kind, types, its listing line, its simple points.
void walkLink(Context *context, View *view, Link *link) {
  GetLinkName(link);
  GetLinkKind(link);
  walkTypes(context, view, link);
  if (Text *first = GetFirstText(context, view, link)) {
    if (link->drik && link == link->drik->firstLink) walkTexts(context, view, first);
    if (Text *line = GetTextOfLine(first, GetLinkLine(link) + 1)) {
      GetTextContent(line);
      GetTextState(line);
    }
  }
  uint8_t hitClass = 0;
  uint32_t point = 0;
  for (uint32_t n = 0; GetSimplePoint(link, n, &hitClass, &point); ++n) FUZZ_CHECK(hitClass < 4);
}

// The whole tree from the root, depth first without recursion (nesting can be deep).
void walk(Context *context, View *view) {
  Link *root = GetRootLink(context);
  walkTypes(context, view, root);
  std::vector<Link *> pending;
  for (Link *top = GetFirstChild(root); top; top = GetNextLink(top)) {
    uint32_t ft = 0, dc = 0;
    GetFileLinkName(top, &ft, &dc);
    pending.push_back(top);
    while (!pending.empty()) {
      Link *link = pending.back();
      pending.pop_back();
      walkLink(context, view, link);
      for (Link *child = GetFirstChild(link); child; child = child->nextSibling)
        pending.push_back(child);
    }
  }
}

}  // namespace

template <typename Body>
void ContextRun::step(Body body) {
  if (ended_) return;
  if (EndedRun(body)) {
    ended_ = true;
    recover();
  }
}

ContextRun::ContextRun(unsigned jobs) {
  step([&] {
    context_ = CreateContext();
    SetJobs(context_, jobs);
  });
}

ContextRun::~ContextRun() {
  step([&] {
    FreeContext(context_);
    context_ = nullptr;
  });
  SetCurrentPool(nullptr);
}

bool ContextRun::LoadFdc(const uint8_t *data, size_t size) {
  bool loaded = false;
  step([&] {
    // As LoadFile does: the context's pool and arena take what the reader makes.
    SetCurrentPool(context_->pool);
    ArenaScope arena(context_->arena);
    reader_ = NewMemoryReader(kFdcPath, reinterpret_cast<const char *>(data), size);
    FUZZ_CHECK(reader_->open(reader_));
    Drik *driks = ReadFdcFile(reader_, &context_->declaredExecErrors);
    FreeFileReader(reader_);
    reader_ = nullptr;
    if (!driks) return;
    PoolEntry *path = Intern(kFdcPath);
    Drik *last = driks;
    for (Drik *d = driks; d; d = d->next) {
      d->fdcPath = path;
      d->fdcTime = 0;
      last = d;
    }
    if (context_->lastDrik)
      context_->lastDrik->next = driks;
    else
      context_->firstDrik = driks;
    context_->lastDrik = last;
    loaded = true;
  });
  return loaded;
}

bool ContextRun::LoadFdcFiles(const uint8_t *data, size_t size) {
  static const std::string paths[2] = {ScratchPath("a.fdc"), ScratchPath("b.fdc")};
  static const std::string version = "VE 2.0a\n";
  for (int k = 0; k < 2; ++k) {
    size_t from = k == 0 ? 0 : size / 2;
    std::string content = version;
    content.append(reinterpret_cast<const char *>(data) + from, size - from);
    WriteScratchFile(paths[k], reinterpret_cast<const uint8_t *>(content.data()), content.size());
  }
  int loaded = 0;
  step([&] {
    const char *list[2] = {paths[0].c_str(), paths[1].c_str()};
    LoadObserver observer{nullptr,
                          [](void *data, size_t, const char *, int result) {
                            if (result == LOAD_FDC) ++*static_cast<int *>(data);
                          },
                          &loaded};
    LoadFiles(context_, list, 2, &observer);
  });
  return loaded > 0 && !ended_;
}

bool ContextRun::LoadTrace(const uint8_t *data, size_t size) {
  bool loaded = false;
  step([&] {
    SetCurrentPool(context_->pool);
    ArenaScope arena(context_->arena);
    reader_ = NewMemoryReader(kTracePath, reinterpret_cast<const char *>(data), size);
    FUZZ_CHECK(reader_->open(reader_));
    Test *shared = context_->firstTraceFile ? context_->firstTraceFile->firstTest : nullptr;
    TraceFile *trace =
        ReadTraceFile(reader_, &context_->reportedExecErrors, shared, &context_->countMode);
    FreeFileReader(reader_);
    reader_ = nullptr;
    if (!trace) return;
    trace->path = Intern(kTracePath);
    trace->modificationTime = 0;
    if (context_->lastTraceFile)
      context_->lastTraceFile->next = trace;
    else
      context_->firstTraceFile = trace;
    context_->lastTraceFile = trace;
    loaded = true;
  });
  return loaded;
}

void ContextRun::ComputeAndWalk() {
  step([&] { ComputeCoverage(context_); });
  if (ended_) return;
  step([&] {
    View *view = MakeView(context_);
    walk(context_, view);
    ReleaseView(context_, view);
  });
  // A computed model is navigable: only lack of memory may end the run from here on.
  if (ended_ && LastMessage() != "VEZODI_MSG_NO_MEMORY_LEFT") {
    std::string what = "navigation ended the run after: " + LastMessage();
    InvariantFailed(what.c_str(), __FILE__, __LINE__);
  }
}

void ContextRun::recover() {
  // Static state that points into recorded blocks lets go of them first; the reader's stream
  // and the context's C++ state are no recorded blocks and are closed or deleted here.
  ReleaseTraceScanner();
  if (reader_) reader_->close(reader_);
  reader_ = nullptr;
  LibraryState *state = context_ ? context_->state : nullptr;
  ReleaseAfterEnding();
  if (state) {
    FreeAnchorIndex(state->anchors);
    delete state;
  }
  context_ = nullptr;
}

}  // namespace fuzz
