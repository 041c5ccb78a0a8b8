// Micro-benchmarks of the library's hot paths on generated workloads: the string pool, the FDC
// lexer alone, the trace reader alone, the counting of a loaded model, and the driver's walk
// over every link of a model with the listing line after each link (by number of files, to show
// that the walk grows linearly).
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "alpha.h"
#include "bench_model.h"
#include "message.h"
#include "stx_rik_lexer.h"
#include "stx_rik_tokens.h"
#include "traces.h"
#include "vezodi.h"
#include "vezodi_io.h"

namespace {

int quiet(int, const char *, const char *const *) { return 1; }

// The listing lines of a generated model: realistic pool input, many repeats.
const std::vector<std::string> &listingLines() {
  static std::vector<std::string> lines = [] {
    bench::ModelFiles model = bench::WriteModel(40, false);
    std::vector<std::string> out;
    for (const std::string &path : model.fdc) {
      std::string bytes = bench::ReadAll(path);
      size_t start = 0;
      for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
        if (end > start) out.push_back(bytes.substr(start, end - start));
    }
    bench::RemoveModel(model);
    return out;
  }();
  return lines;
}

// Interns range(0) texts (the model's lines, then numbered variants of them) into a fresh pool,
// twice: the second round finds every text.
void BM_PoolIntern(benchmark::State &state) {
  const std::vector<std::string> &lines = listingLines();
  std::vector<std::string> texts;
  for (int64_t i = 0; i < state.range(0); ++i) {
    const std::string &line = lines[static_cast<size_t>(i) % lines.size()];
    texts.push_back(i < static_cast<int64_t>(lines.size()) ? line : line + std::to_string(i));
  }
  for (auto _ : state) {
    StringPool *pool = nullptr;
    NewStringPool(&pool);
    for (int round = 0; round < 2; ++round)
      for (const std::string &t : texts)
        benchmark::DoNotOptimize(InternBytes(t.data(), static_cast<uint32_t>(t.size()), pool));
    FreeStringPool(pool);
  }
  state.SetItemsProcessed(state.iterations() * 2 * state.range(0));
}
BENCHMARK(BM_PoolIntern)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A generated model kept in memory for the lexer and trace benchmarks.
struct MemoryModel {
  std::vector<std::pair<std::string, std::string>> fdc;  // path, bytes
  std::string trace;
  uint64_t fdcBytes = 0;
};

const MemoryModel &memoryModel(uint32_t capsules, uint32_t tests) {
  static std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<MemoryModel>> cache;
  auto &slot = cache[{capsules, tests}];
  if (!slot) {
    slot = std::make_unique<MemoryModel>();
    bench::ModelFiles files = bench::WriteModel(capsules, false, tests);
    for (const std::string &path : files.fdc) slot->fdc.push_back({path, bench::ReadAll(path)});
    slot->trace = bench::ReadAll(files.trace);
    slot->fdcBytes = files.fdcBytes;
    bench::RemoveModel(files);
  }
  return *slot;
}

// The FDC lexer alone over range(0) capsule files, with the reader's version line skipped.
void BM_FdcLexer(benchmark::State &state) {
  const MemoryModel &model = memoryModel(static_cast<uint32_t>(state.range(0)), 3);
  SetMessageCallback(quiet);
  uint64_t tokens = 0;
  for (auto _ : state) {
    StringPool *pool = nullptr;
    NewStringPool(&pool);
    SetCurrentPool(pool);
    for (const auto &[path, bytes] : model.fdc) {
      FileReader *reader = NewMemoryReader(path.c_str(), bytes.data(), bytes.size());
      reader->open(reader);
      char line[64];
      reader->gets(line, sizeof line, reader);
      FdcScanner *scanner = StartFdcScanner(reader, 2);
      FdcTokenValue value;
      while (NextToken(scanner, &value) != FDC_END) ++tokens;
      ReleaseFdcScanner(scanner);
      FreeFileReader(reader);
    }
    FreeStringPool(pool);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * model.fdcBytes));
  state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens) / state.iterations());
  SetMessageCallback(nullptr);
}
BENCHMARK(BM_FdcLexer)->Arg(40)->Arg(200)->Unit(benchmark::kMillisecond);

// The trace reader alone over the trace of 200 capsules with range(0) tests.
void BM_TraceReader(benchmark::State &state) {
  const MemoryModel &model = memoryModel(200, static_cast<uint32_t>(state.range(0)));
  SetMessageCallback(quiet);
  for (auto _ : state) {
    StringPool *pool = nullptr;
    NewStringPool(&pool);
    SetCurrentPool(pool);
    FileReader *reader = NewMemoryReader("trace.txt", model.trace.data(), model.trace.size());
    reader->open(reader);
    ExecErrorEntry *reported = nullptr;
    CountModeState mode{};
    TraceFile *trace = ReadTraceFile(reader, &reported, nullptr, &mode);
    if (!trace) state.SkipWithError("the trace did not load");
    FreeTraceFile(trace);
    FreeExecErrorList(reported);
    FreeFileReader(reader);
    FreeStringPool(pool);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * model.trace.size()));
  SetMessageCallback(nullptr);
}
BENCHMARK(BM_TraceReader)->Arg(3)->Arg(15)->Unit(benchmark::kMillisecond);

// Counting a loaded model: two views are queried in turn at the root, so that every query marks,
// applies the hits to and counts every Drik again.
void BM_CountModel(benchmark::State &state) {
  SetMessageCallback(quiet);
  bench::ModelFiles files = bench::WriteModel(static_cast<uint32_t>(state.range(0)), false);
  Context *context = bench::LoadModel(files);
  View *views[2] = {MakeView(context), MakeView(context)};
  Link *root = GetRootLink(context);
  uint32_t reached = 0, total = 0;
  int turn = 0;
  for (auto _ : state) {
    View *view = views[turn ^= 1];
    for (CoverageType *t = GetFirstCoverageType(context, view, root); t;
         t = GetNextCoverageType(context, t, view, root))
      GetCounts(t, root, &reached, &total);
    benchmark::DoNotOptimize(reached);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files.fdcBytes));
  ReleaseView(context, views[0]);
  ReleaseView(context, views[1]);
  FreeContext(context);
  bench::RemoveModel(files);
  SetMessageCallback(nullptr);
}
BENCHMARK(BM_CountModel)->Arg(40)->Arg(200)->Unit(benchmark::kMillisecond);

// The driver's walk over every link of a model of range(0) small capsule files in one view: the
// coverage types and counts of each link, the listing text of the line after the link's line,
// and for a text inside a resolved jump the jump's target and its counts. Iterations take two
// views in turn, so that each walk also brings every Drik up to date for its view (marks, hits,
// counts, colours) as the driver's one walk does.
void BM_LinkWalk(benchmark::State &state) {
  SetMessageCallback(quiet);
  bench::ModelFiles files = bench::WriteModel(static_cast<uint32_t>(state.range(0)), true);
  Context *context = bench::LoadModel(files);
  View *views[2] = {MakeView(context), MakeView(context)};
  uint64_t links = 0, linesFound = 0, jumps = 0;
  int turn = 0;
  for (auto _ : state) {
    View *view = views[turn ^= 1];
    links = linesFound = jumps = 0;
    uint32_t reached = 0, total = 0;
    for (Link *top = GetFirstChild(GetRootLink(context)); top; top = GetNextLink(top)) {
      for (Link *link = GetFirstChild(top); link; link = GetNextLink(link)) {
        ++links;
        for (CoverageType *t = GetFirstCoverageType(context, view, link); t;
             t = GetNextCoverageType(context, t, view, link))
          GetCounts(t, link, &reached, &total);
        Text *first = GetFirstText(context, view, link);
        Text *text = first ? GetTextOfLine(first, GetLinkLine(link) + 1) : nullptr;
        if (!text) continue;
        ++linesFound;
        if (!(GetTextState(text) & 0x80)) continue;
        Link *target = GetJumpTarget(text);
        ++jumps;
        for (CoverageType *t = GetFirstCoverageType(context, view, target); t;
             t = GetNextCoverageType(context, t, view, target))
          GetCounts(t, target, &reached, &total);
      }
    }
    benchmark::DoNotOptimize(reached);
  }
  state.counters["files"] = static_cast<double>(files.fdc.size());
  state.counters["links"] = static_cast<double>(links);
  state.counters["lines"] = static_cast<double>(linesFound);
  state.counters["jumps"] = static_cast<double>(jumps);
  state.counters["per_link"] =
      benchmark::Counter(static_cast<double>(links), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  state.SetComplexityN(state.range(0));
  ReleaseView(context, views[0]);
  ReleaseView(context, views[1]);
  FreeContext(context);
  bench::RemoveModel(files);
  SetMessageCallback(nullptr);
}
BENCHMARK(BM_LinkWalk)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// A worst case for the construction of branches: one function of range(0) single-point branches
// and range(0) compound ones, each compound expression written twice in either operand order so
// that the second is shared with the first. The load must stay linear in the branches.
void BM_LoadOneLargeFunction(benchmark::State &state) {
  const int64_t n = state.range(0);
  std::string fdc =
      "VE 2.0a\n@RIK TOKEN = \"t\" SRC = \"big.c\" DIR = \"/s/\" DATE = 1 CHECKSUM = 5\n"
      "SUMS ( \"&Blocks\" = 1, \"&Decisions\" = 2 )\n"
      "NODE TYPE = FILE NAME = \"big.c\" @file\n@ NODE TYPE = FUNCTION NAME = \"f\" @void f( )\n@ ";
  for (int64_t i = 0; i < n; ++i)
    fdc += "BRANCH MARK = TP ID = " + std::to_string(i) + " SUM = 1 @s;\n@ /BRANCH ";
  for (int64_t i = 0; i + 1 < n; i += 2) {
    std::string a = std::to_string(i), b = std::to_string(i + 1);
    fdc += "BRANCH MARK = TP ID = " + a + " | " + b + " SUM = 2 @c;\n@ /BRANCH ";
    fdc += "BRANCH MARK = TP ID = " + b + " | " + a + " SUM = 2 @d;\n@ /BRANCH ";
  }
  fdc += "/NODE /NODE\n/RIK@\n";
  bench::ModelFiles files = bench::WriteModel(0, true);
  std::string path = files.dir + "/big.fdc";
  {
    std::FILE *out = std::fopen(path.c_str(), "wb");
    std::fwrite(fdc.data(), 1, fdc.size(), out);
    std::fclose(out);
  }
  SetMessageCallback(quiet);
  for (auto _ : state) {
    Context *context = CreateContext();
    if (LoadFile(context, path.c_str()) != LOAD_FDC) state.SkipWithError("the file did not load");
    ComputeCoverage(context);
    FreeContext(context);
  }
  state.SetItemsProcessed(state.iterations() * 2 * n);
  state.SetComplexityN(n);
  SetMessageCallback(nullptr);
  bench::RemoveModel(files);
}
BENCHMARK(BM_LoadOneLargeFunction)
    ->Arg(10000)
    ->Arg(100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
