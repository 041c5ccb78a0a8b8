// Fuzz harness of the trace reader: the input is a trace file, read from memory with a fresh
// string pool and count mode, then read a second time into the test the first reading made (as
// a second trace file of the same context adds its hits). The test's parts and hit arrays are
// checked and read whole, then everything is freed.
//
// TODO(library interface): once CreateContext/LoadFile/ComputeCoverage are in, also join the
// input to a small fixed model and walk it in a view, as the FDC harness does.
#include <cstdio>

#include "alpha.h"
#include "harness.h"
#include "traces.h"
#include "traces_scanner.h"
#include "vezodi_io.h"

namespace {

constexpr const char *kPath = "fuzz.tio";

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Setup();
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
  return 0;
}
