// Where a loaded context's memory goes: every record the library keeps for it, counted by kind,
// with the bytes the checked allocator takes for them, read from the records themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Context;

namespace bench {

// One kind of record: how many the context holds and the bytes they take.
struct MemoryRow {
  std::string kind;    // record kind, e.g. "Element ELT_TEXT" or "pool entry and text"
  uint64_t count = 0;  // records (or blocks) of that kind
  uint64_t bytes = 0;  // bytes they take from the allocator, its rounding included
};

// Surveys a context (before or after ComputeCoverage, no view open): one row per record kind,
// largest first. Standard containers beside the records (the library's indexes) are estimated
// from their element counts. The rows' sum is the model's share of the process's memory.
std::vector<MemoryRow> SurveyMemory(Context *context);

// Bytes the checked allocator takes for a block of size bytes.
uint64_t AllocatedBytes(uint64_t size);

}  // namespace bench
