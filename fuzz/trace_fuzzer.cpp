// Fuzz harness of the trace reader: the input is a trace file, read from memory with a fresh
// string pool and count mode, then read a second time into the test the first reading made (as
// a second trace file of the same context adds its hits). The test's parts and hit arrays are
// checked and read whole, then everything is freed. With the FDC reader and the library
// interface built (TINCTOR_FUZZ_FDC_READER), the input is then also loaded into a context beside
// a small fixed model, joined to it by ComputeCoverage, and walked in a view (walk.h).
#include <cstdio>
#include <string>

#include "alpha.h"
#include "harness.h"
#include "traces.h"
#include "traces_scanner.h"
#include "vezodi_io.h"

#ifdef TINCTOR_FUZZ_FDC_READER
#include "tbs_records.h"
#include "vezodi.h"
#include "walk.h"
#endif

namespace {

constexpr const char *kPath = "fuzz.tio";

// A point index costs four bytes of hit array per unit: a few megabytes keep every run short
// while indexes far above those of real traces still fit.
constexpr size_t kTraceMemoryLimit = 4u << 20;

// Checks one test as the reader leaves it, reading every visible hit entry.
void checkTest(const Test *test) {
  FUZZ_CHECK(test->name != nullptr);
  uint32_t parts = 0;
  const FilePart *last = nullptr;
  for (const FilePart *part = test->firstPart; part; part = part->next) {
    ++parts;
    last = part;
    FUZZ_CHECK(FindFilePart(test, part->ft, part->dc) == part);
    FUZZ_CHECK(part->drik == nullptr);
    FUZZ_CHECK(part->countOriented <= 1);
    for (int c = 0; c < HIT_CLASSES; ++c) {
      const HitArray &array = part->hits[c];
      FUZZ_CHECK(array.size % 16 == 0);
      FUZZ_CHECK(array.size <= array.capacity);
      FUZZ_CHECK(array.size == 0 || array.data != nullptr);
      for (uint32_t i = 0; i < array.size; ++i) {
        uint32_t entry = HitEntry(part, c, i);
        FUZZ_CHECK(part->countOriented || entry <= 1);
      }
      FUZZ_CHECK(HitEntry(part, c, array.size) == 0);
    }
  }
  FUZZ_CHECK(parts == test->partCount);
  FUZZ_CHECK(last == test->lastPart);
}

void checkExecErrors(const ExecErrorEntry *first) {
  for (const ExecErrorEntry *e = first; e; e = e->next) FUZZ_CHECK(e->name == Intern(kPath));
}

#ifdef TINCTOR_FUZZ_FDC_READER
// The model the traces are joined to: FT 1 and DC 1 (the DC key folds the TOKEN text over the
// first CHECKSUM number: 0x016F6464 ^ "mode" ^ "l" = 1), a point of every hit class at indexes 0
// to 3, and a decision over two outcomes.
constexpr char kModel[] =
    "@RIK TOKEN = \"model\" SRC = \"model.c\" DIR = \"/src/\" DATE = 1 CHECKSUM = 24077412 & 1\n"
    "SUMS (\"&Statements\" = 1, \"&Calls\" = 2, \"&Decisions\" = 3, \"&Ends\" = 4)\n"
    "NODE TYPE = FILE NAME = \"model.c\" @/* model.c */\n"
    "@NODE TYPE = FUNCTION NAME = \"f\" @int f(int a)\n"
    "{\n"
    "@BRANCH MARK = TP ID = 0 SUM = 1 @  a++;@ /BRANCH\n"
    "BRANCH MARK = TA ID = 1 SUM = 2 @  g();@ /BRANCH\n"
    "DECISION SUM = 3 ID = (2 | 3) | 4\n"
    "BRANCH MARK = TB ID = 2 SUM = 3 @ a > 0@ /BRANCH\n"
    "BRANCH MARK = TB ID = 3 SUM = 3 @ a < 0@ /BRANCH /DECISION\n"
    "BRANCH MARK = TE ID = 0 | 1 SUM = 4 @}@ /BRANCH /NODE /NODE /RIK@\n";

// The input as the trace of a context that holds the model.
void joinToModel(const uint8_t *data, size_t size) {
  fuzz::ContextRun run;
  bool loaded = run.LoadFdc(reinterpret_cast<const uint8_t *>(kModel), sizeof kModel - 1);
  if (run.Ended()) return;  // only for lack of memory
  if (!loaded) {
    std::string why = "the fixed model did not load: " + fuzz::LastMessage();
    fuzz::InvariantFailed(why.c_str(), __FILE__, __LINE__);
  }
  Drik *model = run.context()->firstDrik;
  FUZZ_CHECK(model->ft == 1 && model->dc == 1);
  run.LoadTrace(data, size);
  run.ComputeAndWalk();
}
#endif

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Setup(kTraceMemoryLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  StringPool *pool = nullptr;
  FileReader *reader = nullptr;
  bool ended = fuzz::EndedRun([&] {
    NewStringPool(&pool);
    SetCurrentPool(pool);
    ResetTestCounter();
    ExecErrorEntry *execErrors = nullptr;
    CountModeState countMode{};
    reader = NewMemoryReader(kPath, reinterpret_cast<const char *>(data), size);
    FUZZ_CHECK(reader->open(reader));
    TraceFile *first = ReadTraceFile(reader, &execErrors, nullptr, &countMode);
    if (first) {
      FUZZ_CHECK(first->firstTest != nullptr && first->firstTest->next == nullptr);
      FUZZ_CHECK(first->firstTest->traceFile == first);
      checkTest(first->firstTest);
      FUZZ_CHECK(reader->seek(reader, 0, SEEK_SET) == 0);
      TraceFile *second = ReadTraceFile(reader, &execErrors, first->firstTest, &countMode);
      if (second) FUZZ_CHECK(second->firstTest == nullptr);
      checkTest(first->firstTest);
      FreeTraceFile(second);
    }
    FUZZ_CHECK(countMode.known <= 1 && countMode.countOriented <= 1 && countMode.reported <= 1);
    checkExecErrors(execErrors);
    FreeTraceFile(first);
    FreeExecErrorList(execErrors);
    FreeFileReader(reader);
    reader = nullptr;
    FreeStringPool(pool);
    SetCurrentPool(nullptr);
  });
  if (ended) {
    // The scanner still points at its buffer, a recorded block: it frees it (and stops pointing
    // at it) before the rest is released. The reader's stream is no recorded block.
    ReleaseTraceScanner();
    if (reader) reader->close(reader);
    fuzz::ReleaseAfterEnding();
  }
#ifdef TINCTOR_FUZZ_FDC_READER
  joinToModel(data, size);
#endif
  return 0;
}
