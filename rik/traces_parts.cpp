// Tests, file parts and hit arrays of the trace reader: test naming, the (ft, dc) index of a
// test's parts, hit arrays that grow geometrically, conversion from counts to flags, freeing.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "alpha.h"
#include "machine.h"
#include "message.h"
#include "traces.h"

namespace {

uint16_t gTestCounter = 0;  // number of the last test made in this process since the reset

// Mixes the two keys into a slot number; FT and DC keys are checksums but may share low bits.
uint32_t partHash(uint32_t ft, uint32_t dc) {
  uint64_t x = (static_cast<uint64_t>(ft) << 32) | dc;
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return static_cast<uint32_t>(x);
}

void insertIntoIndex(FilePart **table, uint32_t slotCount, FilePart *part) {
  uint32_t mask = slotCount - 1;
  uint32_t i = partHash(part->ft, part->dc) & mask;
  while (table[i]) i = (i + 1) & mask;
  table[i] = part;
}

// Keeps the index at most three quarters full, rebuilding it twice as large from the list.
void reserveIndexSlot(Test *test) {
  if (static_cast<uint64_t>(test->partCount + 1) * 4 <= static_cast<uint64_t>(test->partSlots) * 3)
    return;
  uint32_t slotCount = test->partSlots ? test->partSlots * 2 : 16;
  FilePart **table = CheckedNewArray<FilePart *>(slotCount);
  for (FilePart *p = test->firstPart; p; p = p->next) insertIntoIndex(table, slotCount, p);
  CheckedFree(test->partIndex);
  test->partIndex = table;
  test->partSlots = slotCount;
}

// Makes index addressable in the array of elementSize-byte elements: the visible size becomes
// the multiple of 16 above index. The allocation grows by at least half when it has to grow, so
// rising indexes cost few copies while memory stays within 1.5 times what the indexes need.
void growToCover(HitArray &array, uint32_t index, size_t elementSize) {
  if (index >= MAX_POINT_INDEX) ReportInternalError("Point index too large for a hit array");
  if (index < array.size) return;
  uint32_t size = (index / 16 + 1) * 16;
  if (size > array.capacity) {
    uint64_t grown = (static_cast<uint64_t>(array.capacity) * 3 / 2 + 15) / 16 * 16;
    uint64_t capacity = std::min<uint64_t>(std::max<uint64_t>(size, grown), MAX_POINT_INDEX);
    array.data = CheckedRealloc(array.data, capacity * elementSize);
    std::memset(static_cast<char *>(array.data) + array.capacity * elementSize, 0,
                (capacity - array.capacity) * elementSize);
    array.capacity = static_cast<uint32_t>(capacity);
  }
  array.size = size;
}

void freePart(FilePart *part) {
  for (HitArray &array : part->hits) CheckedFree(array.data);
  CheckedFree(part);
}

}  // namespace

void ResetTestCounter() { gTestCounter = 0; }

Test *NewTest() {
  char name[32];
  std::snprintf(name, sizeof name, "Test #%u", static_cast<unsigned>(++gTestCounter));
  Test *test = CheckedNew<Test>();
  test->name = Intern(name);
  return test;
}

Test *NewNamedTest(PoolEntry *name) {
  Test *test = CheckedNew<Test>();
  test->name = name;
  return test;
}

void FreeTest(Test *test) {
  if (!test) return;
  FilePart *part = test->firstPart;
  while (part) {
    FilePart *next = part->next;
    freePart(part);
    part = next;
  }
  CheckedFree(test->partIndex);
  CheckedFree(test->viewSelection);
  CheckedFree(test);
}

void FreeTraceFile(TraceFile *traceFile) {
  if (!traceFile) return;
  Test *test = traceFile->firstTest;
  while (test) {
    Test *next = test->next;
    FreeTest(test);
    test = next;
  }
  CheckedFree(traceFile);
}

FilePart *FindFilePart(const Test *test, uint32_t ft, uint32_t dc) {
  if (!test || test->partSlots == 0) return nullptr;
  uint32_t mask = test->partSlots - 1;
  for (uint32_t i = partHash(ft, dc) & mask;; i = (i + 1) & mask) {
    FilePart *part = test->partIndex[i];
    if (!part) return nullptr;
    if (part->ft == ft && part->dc == dc) return part;
  }
}

FilePart *AddFilePart(Test *test, uint32_t ft, uint32_t dc, uint8_t countOriented) {
  if (!test) ReportInternalError("Null test in AddFilePart()");
  reserveIndexSlot(test);
  FilePart *part = CheckedNew<FilePart>();
  part->ft = ft;
  part->dc = dc;
  part->countOriented = countOriented;
  if (test->lastPart)
    test->lastPart->next = part;
  else
    test->firstPart = part;
  test->lastPart = part;
  ++test->partCount;
  insertIntoIndex(test->partIndex, test->partSlots, part);
  return part;
}

void AddHitCount(FilePart *part, int hitClass, uint32_t index, uint32_t count) {
  if (!part->countOriented) ReportInternalError("Count added to a part that holds flags");
  HitArray &array = part->hits[hitClass];
  growToCover(array, index, sizeof(uint32_t));
  uint32_t &counter = static_cast<uint32_t *>(array.data)[index];
  counter = count > 0xFFFFFFFFu - counter ? 0xFFFFFFFFu : counter + count;
}

void SetHitFlag(FilePart *part, int hitClass, uint32_t index) {
  if (part->countOriented) ReportInternalError("Flag set in a count-oriented part");
  HitArray &array = part->hits[hitClass];
  growToCover(array, index, sizeof(uint8_t));
  static_cast<uint8_t *>(array.data)[index] = 1;
}

void ConvertPartToFlags(FilePart *part) {
  if (!part->countOriented) return;
  for (HitArray &array : part->hits) {
    if (array.size == 0) continue;
    const uint32_t *counts = static_cast<const uint32_t *>(array.data);
    uint8_t *flags = CheckedNewArray<uint8_t>(array.size);
    for (uint32_t i = 0; i < array.size; ++i) flags[i] = counts[i] != 0;
    CheckedFree(array.data);
    array.data = flags;
    array.capacity = array.size;
  }
  part->countOriented = 0;
}
