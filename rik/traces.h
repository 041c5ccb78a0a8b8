// Coverage trace files: the records they are read into (trace file, test, file part, hit arrays)
// and the record reader that fills them from the trace scanner's tokens.
//
// Ownership. The context owns its trace files (firstTraceFile list). Each trace file owns the
// tests on its firstTest list, each test its file parts, each part its four hit arrays. All
// tests of one context are merged into one shared test: the first test of the context's first
// trace file. That trace file owns it; every later trace file of the context adds its parts and
// hits into it and holds no test of its own (its firstTest is null). Read with
// ReadTraceFileTests instead, every trace file owns the tests of its own test headers.
// FreeTraceFile frees exactly what its trace file holds, so freeing all trace files of a context
// frees the shared test once.
//
// Hit arrays. A part records either counts (u32, saturating at 0xFFFFFFFF) or flags (bytes, 1 =
// reached), the same for its four arrays, as its countOriented field says. A part goes from
// counts to flags at most once and never back. The visible size of an array is the multiple of
// 16 that covers the highest index recorded; entries at and beyond the size read as zero.
#pragma once

#include <cstdint>

struct PoolEntry;
struct Drik;
struct FileReader;
struct ExecErrorEntry;
struct CountModeState;
struct FilePart;
struct Test;

// Hit classes: the record codes TP, TA, TB, TE select hit array 0, 1, 2, 3 of a part.
constexpr int HIT_TP = 0;
constexpr int HIT_TA = 1;
constexpr int HIT_TB = 2;
constexpr int HIT_TE = 3;
constexpr int HIT_CLASSES = 4;

// Point indexes from this value on are refused ("point index too large"): instrumentors number
// points densely from 0, so such an index means a damaged file, not a big one.
constexpr uint32_t MAX_POINT_INDEX = 0x80000000u;

// One loaded trace file.
struct TraceFile {
  PoolEntry *path;            // interned path of the file; set by LoadFile
  uint32_t modificationTime;  // modification time of the file in seconds; set by LoadFile
  Test *firstTest;            // tests this file holds (the shared test, or none); owned
  TraceFile *next;            // next trace file of the context, in load order; null at the end
};

// One test: a set of file parts with their hits.
struct Test {
  PoolEntry *name;         // interned "Test #n"; a separate test's own name (ReadTraceFileTests)
  PoolEntry *date;         // interned test date; always null (dates are read and not kept)
  uint8_t *viewSelection;  // per view index: 1 = counts in that view; owned; null until needed
  FilePart *firstPart;     // file parts in order of first appearance; owned
  TraceFile *traceFile;    // the trace file that holds the test
  Test *next;              // next test of the trace file; null at the end
  FilePart *lastPart;      // last part of firstPart's list, for appending
  FilePart **partIndex;    // open-addressed table of the parts by (ft, dc); owned; null while empty
  uint32_t partSlots;      // number of slots of partIndex (a power of two, or 0)
  uint32_t partCount;      // number of parts on the list
};

// The hits of one class in one file part.
struct HitArray {
  uint32_t size;      // visible number of elements: a multiple of 16, 0 while empty
  void *data;         // size u32 counters (count-oriented part) or size bytes (flags); owned
  uint32_t capacity;  // elements allocated at data (>= size); those from size on are zero
};

// The hits of one test in one instrumented source file, addressed by the file's FT and DC keys.
struct FilePart {
  uint32_t ft;                 // FT key of the source file
  uint32_t dc;                 // DC key of the source file
  Drik *drik;                  // first Drik with these keys (set by ComputeCoverage), or null
  uint8_t countOriented;       // 1 while the hit arrays hold counts, 0 when they hold flags
  HitArray hits[HIT_CLASSES];  // per hit class: TP, TA, TB, TE
  FilePart *next;              // next part of the test, in order of first appearance
};

// Reads one trace file through reader, which must be open and positioned at the start.
// reportedExecErrors: the context's list of reported execution errors; every EI record puts an
// entry at its front (kept even when the file fails). sharedTest: the context's shared test, or
// null before its first trace file; hits go into it. countMode: the context's count mode,
// updated by every test header.
// Returns a new trace file (path and modificationTime left for the caller), holding the shared
// test when this file created it. Returns null when the file had a lexical or syntax error
// (already reported) or no test at all; a test it created is then freed, while what it did to
// an existing shared test and to the two context lists stays.
TraceFile *ReadTraceFile(FileReader *reader, ExecErrorEntry **reportedExecErrors, Test *sharedTest,
                         CountModeState *countMode);

// Reads one trace file as ReadTraceFile does, except that every test header (NT) starts a test
// of its own instead of joining a shared one: the test is named by the header's string or,
// without one, "path:line" of its NT line, and its parts record counts as its own header says.
// The new trace file holds the tests it made, in file order. Returns null on failure, with the
// tests it made freed (execution-error entries and the count mode stay as they were changed).
TraceFile *ReadTraceFileTests(FileReader *reader, ExecErrorEntry **reportedExecErrors,
                              CountModeState *countMode);

// Restarts the numbering of created tests ("Test #1" next); CreateContext calls it.
void ResetTestCounter();

// Frees the trace file with the tests it holds, their parts and hit arrays. Null is accepted.
// The next field is not followed.
void FreeTraceFile(TraceFile *traceFile);

// The part of test with keys (ft, dc), or null. Does not walk the part list.
FilePart *FindFilePart(const Test *test, uint32_t ft, uint32_t dc);

// Test and part construction, used by the reader.

// A new test named "Test #n" with the next value of the test counter (interned in the current
// pool); no date, no view selection, no parts.
Test *NewTest();
// A new test with the given interned name; no date, no view selection, no parts. The test
// counter is not used.
Test *NewNamedTest(PoolEntry *name);
// Frees the test with its parts and hit arrays (not its next test). Null is accepted.
void FreeTest(Test *test);
// Appends a part with keys (ft, dc), the given countOriented and four empty hit arrays to the
// test's list and index; the keys must not be there yet.
FilePart *AddFilePart(Test *test, uint32_t ft, uint32_t dc, uint8_t countOriented);

// Hit-array operations, used by the reader. index must be below MAX_POINT_INDEX; an array grows
// to (index div 16 + 1) * 16 visible elements when index is not below its size.
// Adds count to the counter at index (the part must be count-oriented), saturating at 0xFFFFFFFF.
void AddHitCount(FilePart *part, int hitClass, uint32_t index, uint32_t count);
// Sets the flag at index to 1 (the part must hold flags).
void SetHitFlag(FilePart *part, int hitClass, uint32_t index);
// Turns a count-oriented part into flags: each non-empty array becomes a byte array of the same
// size with 1 where the counter was non-zero; countOriented becomes 0. No effect on flags.
void ConvertPartToFlags(FilePart *part);

// The visible size of a part's hit array of class hitClass (0..3): a multiple of 16.
inline uint32_t HitArraySize(const FilePart *part, int hitClass) {
  return part->hits[hitClass].size;
}

// Entry index of a part's hit array of class hitClass: the count when the part is
// count-oriented, else the flag (0 or 1); 0 at or beyond the array's size.
inline uint32_t HitEntry(const FilePart *part, int hitClass, uint32_t index) {
  const HitArray &array = part->hits[hitClass];
  if (index >= array.size) return 0;
  return part->countOriented ? static_cast<const uint32_t *>(array.data)[index]
                             : static_cast<const uint8_t *>(array.data)[index];
}
