// Models for the micro-benchmarks: generated workloads written to a scratch directory and loaded
// through the library as the program loads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Context;

namespace bench {

// A workload on disk: its FDC files in name order and its trace.
struct ModelFiles {
  std::string dir;                 // scratch directory; removed by RemoveModel
  std::vector<std::string> fdc;    // FDC file paths, in name order
  std::string trace;               // trace file path
  uint64_t fdcBytes = 0;           // bytes of the FDC files
};

// Writes a workload of capsules files under a new scratch directory (seed 1, the generator's
// default trace). With small, every capsule is cut to 2 states, 3 transitions, 1 choice point and
// 3 operations and holds no 13-condition BITCOND, so that thousands of files stay light.
ModelFiles WriteModel(uint32_t capsules, bool small, uint32_t tests = 3);

// Removes the scratch directory of a workload.
void RemoveModel(const ModelFiles &model);

// A context with the workload's FDC files and trace loaded and its coverage computed; every
// file must load (anything else aborts the benchmark run).
Context *LoadModel(const ModelFiles &model);

// The whole content of a file.
std::string ReadAll(const std::string &path);

}  // namespace bench
